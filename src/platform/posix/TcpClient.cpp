// SPDX-License-Identifier: MIT
// A blocking TCP client on BSD sockets. The connect runs non-blocking under poll(2) so that it
// honours its time-out; the socket is then blocking again. Sends use MSG_NOSIGNAL: a peer that
// went away gives an error, never SIGPIPE.
#include "platform/TcpClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

std::string ErrnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

bool SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

} // namespace

struct TcpClient::Impl {
    int fd = -1;
    std::string lastError;

    void CloseSocket() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    // Connects one resolved address within the time left; the socket is kept on success.
    bool ConnectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline, bool forever) {
        const int s = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
        if (s < 0) {
            lastError = ErrnoText("socket", errno);
            return false;
        }
        if (!SetNonBlocking(s, true)) {
            lastError = ErrnoText("fcntl", errno);
            ::close(s);
            return false;
        }
        int result = ::connect(s, address.ai_addr, address.ai_addrlen);
        if (result != 0 && errno != EINPROGRESS && errno != EINTR) {
            lastError = ErrnoText("connect", errno);
            ::close(s);
            return false;
        }
        if (result != 0) {
            for (;;) {
                int waitMs = -1;
                if (!forever) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count();
                    waitMs = left > 0 ? static_cast<int>(left) : 0;
                }
                pollfd p{s, POLLOUT, 0};
                const int ready = ::poll(&p, 1, waitMs);
                if (ready < 0 && errno == EINTR) {
                    continue;
                }
                if (ready < 0) {
                    lastError = ErrnoText("poll", errno);
                    ::close(s);
                    return false;
                }
                if (ready == 0) {
                    lastError = "connect: timed out";
                    ::close(s);
                    return false;
                }
                break;
            }
            int error = 0;
            socklen_t length = sizeof(error);
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            if (error != 0) {
                lastError = ErrnoText("connect", error);
                ::close(s);
                return false;
            }
        }
        if (!SetNonBlocking(s, false)) {
            lastError = ErrnoText("fcntl", errno);
            ::close(s);
            return false;
        }
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        fd = s;
        return true;
    }
};

TcpClient::TcpClient() : mImpl(std::make_unique<Impl>()) {}

TcpClient::~TcpClient() {
    mImpl->CloseSocket();
}

bool TcpClient::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
    mImpl->CloseSocket();
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (status != 0) {
        mImpl->lastError = std::string("getaddrinfo ") + host + ": " +
                           (status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status));
        return false;
    }
    bool connected = false;
    for (const addrinfo* a = addresses; a != nullptr && !connected; a = a->ai_next) {
        connected = mImpl->ConnectOne(*a, deadline, forever);
    }
    ::freeaddrinfo(addresses);
    if (connected) {
        mImpl->lastError.clear();
    }
    return connected;
}

bool TcpClient::Send(const void* data, size_t size) {
    if (mImpl->fd < 0) {
        mImpl->lastError = "send: not connected";
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(mImpl->fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            mImpl->lastError = ErrnoText("send", errno);
            mImpl->CloseSocket();
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void TcpClient::Close() {
    mImpl->CloseSocket();
}

bool TcpClient::IsConnected() const {
    return mImpl->fd >= 0;
}

std::string TcpClient::LastError() const {
    return mImpl->lastError;
}

} // namespace platform
