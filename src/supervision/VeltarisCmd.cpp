// SPDX-License-Identifier: MIT
#include "supervision/VeltarisCmd.h"

#include "logger/Logger.h"

#include <exception>

namespace {

constexpr int kNoPort = -1; // "###: "
// Used for the lines written once a connection exists; the lines before that use kNoPort.
constexpr int kSource = Logger_1_3::kDriverSource;
constexpr const char* kLocalHost = "127.0.0.1";

} // namespace

VeltarisCmd::VeltarisCmd() {
    int error = 0;
    // Send refuses to do anything while this is false, so a failed start-up turns every later send
    // into one error line and false.
    mWsaReady = platform::NetworkStartup(error);
    if (!mWsaReady) {
        LOG_ERR(kNoPort, "VeltarisCmd::VeltarisCmd", "WSAStartup Failed. Error=", error);
    }
}

VeltarisCmd::~VeltarisCmd() {
    platform::NetworkCleanup();
}

std::string VeltarisCmd::WireText(int port, const std::string& text) {
    std::string wire = kLocalHost;
    wire += ':';
    wire += std::to_string(port);
    wire += ':';
    wire += text;
    wire += '\0';
    return wire;
}

bool VeltarisCmd::Send(int port, const std::string& text) {
    static constexpr const char* kFunction = "VeltarisCmd::Send";
    if (!mWsaReady) {
        LOG_ERR(kNoPort, kFunction, "WSA not initialised");
        return false;
    }
    // Only the low 16 bits of a larger number would reach the network: the message would go to
    // some other program's port.
    if (port < 1 || port > 65535) {
        LOG_ERR(kNoPort, kFunction, "Message port out of range (1..65535): ", port);
        return false;
    }
    // Lives until Send returns, so each return path below shuts the connection down and closes it.
    ASocket socket(port);
    if (!socket.IsConnected()) {
        LOG_ERR(kNoPort, kFunction, "Socket not initialised on port ", port);
        return false;
    }
    const std::string wire = WireText(port, text);
    const long sent = socket.Client().SendOnce(wire.data(), wire.size());
    if (sent < 0) {
        LOG_ERR(kSource, kFunction, "send failed with error=", socket.Client().LastErrorCode());
        return false;
    }
    LOG_TRACE(kSource, kFunction, "sent ", sent, " bytes");
    return true;
}

VeltarisCmd::ASocket::ASocket(int port) {
    static constexpr const char* kFunction = "VeltarisCmd::ASocket::ASocket";
    // Send has already limited port to 1..65535, so the narrowing cast keeps the value unchanged.
    if (mClient.Connect(kLocalHost, static_cast<uint16_t>(port), kConnectTimeoutMs)) {
        mConnected = true;
        return;
    }
    // Tells a failure to create the socket apart from a failure to connect, using the step the
    // client records.
    if (mClient.LastErrorStep() == platform::TcpStep::Socket) {
        LOG_ERR(kNoPort, kFunction, "Could not create socket, error=", mClient.LastErrorCode());
    } else {
        LOG_ERR(kNoPort, kFunction, "connect failed with error=", mClient.LastErrorCode());
    }
}

VeltarisCmd::ASocket::~ASocket() {
    mClient.ShutdownSend();
    mClient.Close();
}

bool SendHostMessage(int port, const char* text) {
    try {
        VeltarisCmd command;
        // A null text is sent as an empty text, so the host still receives the address and port
        // prefix.
        return command.Send(port, text != nullptr ? std::string(text) : std::string());
    } catch (const std::exception& e) {
        // Only an allocation can throw here; the caller must never see it.
        Logger_1_3::LogException(kSource, "SendHostMessage", &e);
    } catch (...) {
        Logger_1_3::LogException(kSource, "SendHostMessage", nullptr);
    }
    return false;
}
