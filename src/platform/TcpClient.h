// SPDX-License-Identifier: MIT
#pragma once
// A blocking TCP client. One thread uses an object at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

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
    void Close();
    bool IsConnected() const;
    // Text of the last failure, for log lines.
    std::string LastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform
