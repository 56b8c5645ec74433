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

// Takes the code as an argument because callers save errno first; a later close() could change it.
// For example, ("socket", EMFILE) gives "socket: " followed by the system's text for that code.
std::string ErrnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Reads the current flags and flips only O_NONBLOCK, so the other status flags are kept. It
// returns false when either fcntl call fails, and errno is left from the call that failed.
bool SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

} // namespace

// BSD sockets need no start-up step, so this reports success with code 0; NetworkCleanup below
// likewise does nothing.
bool NetworkStartup(int& error) {
    error = 0;
    return true;
}

void NetworkCleanup() {}

// An fd of -1 means no connection. The three error fields name the failing step, its errno-style
// code and the text, and a successful Connect clears them.
struct TcpClient::Impl {
    int fd = -1;
    std::string lastError;
    int lastErrorCode = 0;
    TcpStep lastErrorStep = TcpStep::None;

    // Overwrites all three fields at once; Connect calls it with TcpStep::None, 0 and empty text
    // to clear the record.
    void Fail(TcpStep step, int code, std::string text) {
        lastErrorStep = step;
        lastErrorCode = code;
        lastError = std::move(text);
    }

    // Resets fd to -1, so a second call, Close or the destructor finds nothing to close.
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
            const int error = errno;
            Fail(TcpStep::Socket, error, ErrnoText("socket", error));
            return false;
        }
        // In non-blocking mode connect returns at once with EINPROGRESS, and poll below can bound
        // the wait.
        if (!SetNonBlocking(s, true)) {
            const int error = errno;
            Fail(TcpStep::Socket, error, ErrnoText("fcntl", error));
            ::close(s);
            return false;
        }
        int result = ::connect(s, address.ai_addr, address.ai_addrlen);
        // EINPROGRESS and EINTR both mean the handshake goes on in the background. Any other error
        // fails only this address, and Connect goes on to the next one.
        if (result != 0 && errno != EINPROGRESS && errno != EINTR) {
            const int error = errno;
            Fail(TcpStep::Connect, error, ErrnoText("connect", error));
            ::close(s);
            return false;
        }
        if (result != 0) {
            for (;;) {
                // -1 makes poll wait without limit. Otherwise the time left is measured again on
                // each pass, so a retry after EINTR does not restart the full time-out: with 5000
                // ms and an interruption at 1200 ms, the next poll waits 3800 ms. Past the
                // deadline it polls with 0, so a connection that already finished still counts.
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
                    const int error = errno;
                    Fail(TcpStep::Connect, error, ErrnoText("poll", error));
                    ::close(s);
                    return false;
                }
                // No readiness before the deadline is recorded as ETIMEDOUT.
                if (ready == 0) {
                    Fail(TcpStep::Connect, ETIMEDOUT, "connect: timed out");
                    ::close(s);
                    return false;
                }
                break;
            }
            // Writable alone does not mean connected: SO_ERROR holds the outcome, 0 on success or
            // a code such as ECONNREFUSED.
            int error = 0;
            socklen_t length = sizeof(error);
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            if (error != 0) {
                Fail(TcpStep::Connect, error, ErrnoText("connect", error));
                ::close(s);
                return false;
            }
        }
        // Blocking again, so Send waits until the kernel takes all its bytes.
        if (!SetNonBlocking(s, false)) {
            const int error = errno;
            Fail(TcpStep::Connect, error, ErrnoText("fcntl", error));
            ::close(s);
            return false;
        }
        // TCP_NODELAY sends small writes at once instead of holding them back to merge; a failure
        // here is ignored.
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

// Drops any earlier connection, resolves the host, then tries each address in order. All addresses
// share one deadline, so later ones get only the time that remains.
bool TcpClient::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
    mImpl->CloseSocket();
    // 0xFFFFFFFF means no limit, and the deadline is then never read.
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is the port as a decimal string, so it is marked numeric; AF_UNSPEC admits both
    // IPv4 and IPv6 results.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (status != 0) {
        // getaddrinfo has its own status codes. Only EAI_SYSTEM puts the cause in errno, so
        // otherwise the code is 0 and the text comes from gai_strerror.
        const int error = status == EAI_SYSTEM ? errno : 0;
        mImpl->Fail(TcpStep::Resolve, error,
                    std::string("getaddrinfo ") + host + ": " +
                        (status == EAI_SYSTEM ? std::strerror(error) : ::gai_strerror(status)));
        return false;
    }
    bool connected = false;
    // Stops at the first address that connects; if all fail, the error recorded is the last
    // address's.
    for (const addrinfo* a = addresses; a != nullptr && !connected; a = a->ai_next) {
        connected = mImpl->ConnectOne(*a, deadline, forever);
    }
    ::freeaddrinfo(addresses);
    if (connected) {
        mImpl->Fail(TcpStep::None, 0, {});
    }
    return connected;
}

// Loops because send may accept fewer bytes than asked: of 10000 bytes, if 4096 go, the next call
// starts at offset 4096 with 5904 left. Any error other than EINTR closes the socket, so
// IsConnected turns false.
bool TcpClient::Send(const void* data, size_t size) {
    if (mImpl->fd < 0) {
        mImpl->Fail(TcpStep::Send, ENOTCONN, "send: not connected");
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(mImpl->fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            mImpl->Fail(TcpStep::Send, error, ErrnoText("send", error));
            mImpl->CloseSocket();
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Makes one send call and returns the count accepted, which may be less than size, or -1. Unlike
// Send, a failure here leaves the socket open.
long TcpClient::SendOnce(const void* data, size_t size) {
    if (mImpl->fd < 0) {
        mImpl->Fail(TcpStep::Send, ENOTCONN, "send: not connected");
        return -1;
    }
    ssize_t sent = -1;
    do {
        sent = ::send(mImpl->fd, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int error = errno;
        mImpl->Fail(TcpStep::Send, error, ErrnoText("send", error));
        return -1;
    }
    return static_cast<long>(sent);
}

// Half-close: the peer sees end of stream while the descriptor stays open until Close; it does
// nothing when not connected.
void TcpClient::ShutdownSend() {
    if (mImpl->fd >= 0) {
        ::shutdown(mImpl->fd, SHUT_WR);
    }
}

void TcpClient::Close() {
    mImpl->CloseSocket();
}

// Shows only that a descriptor is held, from a successful Connect until Close, a failed Send, the
// next Connect or destruction; it does not probe the peer.
bool TcpClient::IsConnected() const {
    return mImpl->fd >= 0;
}

std::string TcpClient::LastError() const {
    return mImpl->lastError;
}

int TcpClient::LastErrorCode() const {
    return mImpl->lastErrorCode;
}

TcpStep TcpClient::LastErrorStep() const {
    return mImpl->lastErrorStep;
}

} // namespace platform
