// SPDX-License-Identifier: MIT
#pragma once
// The test's side of TCP on 127.0.0.1, on BSD sockets and on Winsock alike: a socket bound to a
// port the system picks (listening when asked), and the few calls the tests make on accepted
// connections. On Windows each LoopbackSocket keeps Winsock started for its lifetime.

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

#if defined(_WIN32)
using SocketHandle = SOCKET;
inline const SocketHandle kNoSocket = INVALID_SOCKET;
// The error code TcpClient::LastErrorCode gives for a refused connection.
inline constexpr int kConnectionRefused = WSAECONNREFUSED;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
inline constexpr int kConnectionRefused = ECONNREFUSED;
#endif

inline void CloseSocket(SocketHandle socket) {
    if (socket == kNoSocket) {
        return;
    }
#if defined(_WIN32)
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

// True when socket has something to read (a connection to accept, data or end of stream) within
// timeoutMs.
inline bool WaitReadable(SocketHandle socket, int timeoutMs) {
#if defined(_WIN32)
    WSAPOLLFD p{socket, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, timeoutMs) > 0;
#else
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
#endif
}

// One recv: the byte count, 0 at end of stream, negative on error.
inline long ReceiveSome(SocketHandle socket, char* buffer, size_t size) {
#if defined(_WIN32)
    return ::recv(socket, buffer, static_cast<int>(size), 0);
#else
    return static_cast<long>(::recv(socket, buffer, size, 0));
#endif
}

// Reads until size bytes have come or the stream ends.
inline std::string Receive(SocketHandle socket, size_t size) {
    std::string data;
    char buffer[256];
    while (data.size() < size) {
        const long got = ReceiveSome(socket, buffer, sizeof(buffer));
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    return data;
}

class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) {
#if defined(_WIN32)
        WSADATA data{};
        mStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        mSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
        mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
        if (mSocket == kNoSocket) {
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            (listening && ::listen(mSocket, 64) != 0)) {
            return;
        }
        socklen_t length = sizeof(address);
        ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~LoopbackSocket() {
        CloseSocket(mSocket);
#if defined(_WIN32)
        if (mStarted) {
            ::WSACleanup();
        }
#endif
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // 0 when the socket could not be set up.
    uint16_t Port() const { return mPort; }
    SocketHandle Handle() const { return mSocket; }
    // Blocks until a connection comes; kNoSocket on error.
    SocketHandle Accept() const { return ::accept(mSocket, nullptr, nullptr); }

private:
    SocketHandle mSocket = kNoSocket;
    uint16_t mPort = 0;
#if defined(_WIN32)
    bool mStarted = false;
#endif
};

} // namespace testsupport
