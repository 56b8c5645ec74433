// SPDX-License-Identifier: MIT
#pragma once
// The one-way message channel to the host application: one TCP connection to 127.0.0.1 per
// message, on the port where the host's TCP/IP service listens. The bytes on the wire are
// "127.0.0.1:" + port in decimal + ":" + text + one NUL byte; nothing is read back, and the sending
// side is shut down before the socket closes.
//
// Thread use: one object per send and thread (SendHostMessage makes one for each message); objects
// share nothing, so sends may overlap in several threads. Nothing throws: every failure is one
// level-1 line and a false result.

#include "platform/TcpClient.h"

#include <string>

class VeltarisCmd {
public:
    // Starts the network stack ("WSAStartup Failed. Error=" when it cannot).
    VeltarisCmd();
    // Cleans the network stack up, whether or not the start-up succeeded.
    ~VeltarisCmd();
    VeltarisCmd(const VeltarisCmd&) = delete;
    VeltarisCmd& operator=(const VeltarisCmd&) = delete;

    // Sends text to the host's listener on port (1..65535) over a fresh connection. True when the
    // one send call succeeded (a partial send is not retried); false, after its log lines, when the
    // network stack is not started, the port is out of range, the connection fails or the send
    // fails.
    bool Send(int port, const std::string& text);

    // The bytes Send puts on the wire for port and text, the closing NUL included.
    static std::string WireText(int port, const std::string& text);

    // How long a connect may take. A local listener answers at once; only a listener whose
    // backlog is full keeps a connect waiting, and the caller's thread must not hang on it.
    static constexpr uint32_t kConnectTimeoutMs = 5000;

    // One TCP client connection to 127.0.0.1: connected by the constructor, shut down (sending
    // side) and closed by the destructor.
    class ASocket {
    public:
        explicit ASocket(int port);
        ~ASocket();
        ASocket(const ASocket&) = delete;
        ASocket& operator=(const ASocket&) = delete;

        bool IsConnected() const { return mConnected; }
        platform::TcpClient& Client() { return mClient; }

    private:
        bool mConnected = false;
        platform::TcpClient mClient;
    };

private:
    bool mWsaReady = false;
};

// Sends one text to the host's listener on port with a VeltarisCmd of its own; the result of Send.
// Any thread.
bool SendHostMessage(int port, const char* text);
