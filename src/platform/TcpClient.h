// SPDX-License-Identifier: MIT
#pragma once
// A blocking TCP client. One thread uses an object at a time.
//
// Failures keep a text (LastError, for log lines), the OS error number (LastErrorCode: errno on
// POSIX, WSAGetLastError on Windows) and the step that failed (LastErrorStep).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Starts the process's network stack for one user (Winsock's WSAStartup 2.2 on Windows; nothing to
// do on POSIX). Pair every successful or failed call with NetworkCleanup: the stack counts them.
// error receives the OS error number on failure.
bool NetworkStartup(int& error);
void NetworkCleanup();

enum class TcpStep { None, Resolve, Socket, Connect, Send };

class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Connects to host (numeric address or name) and port within timeoutMs.
    bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs);
    // Sends all bytes; false when the connection failed.
    bool Send(const void* data, size_t size);
    // One send call without retrying a partial send: the bytes taken, or -1 on failure (the
    // connection stays as it is).
    long SendOnce(const void* data, size_t size);
    // Shuts down the sending side (the peer reads end of stream); quiet when not connected.
    void ShutdownSend();
    void Close();
    bool IsConnected() const;
    // Text of the last failure, for log lines.
    std::string LastError() const;
    // OS error number of the last failure (0 when it had none, as for a time-out or a failed
    // name look-up), and the step that failed.
    int LastErrorCode() const;
    TcpStep LastErrorStep() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform
