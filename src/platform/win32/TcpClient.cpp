// SPDX-License-Identifier: MIT
// A blocking TCP client on Winsock 2.2 (NetworkStartup / NetworkCleanup are WSAStartup 2.2 and
// WSACleanup; the caller brackets its use of the client with them). The connect runs non-blocking
// under select so that it honours its time-out; the socket is then blocking again.
#include "platform/TcpClient.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <string>

namespace platform {
namespace {

std::string ErrorText(const char* what, int error) {
    return std::string(what) + " failed with error=" + std::to_string(error);
}

// Switches Winsock's FIONBIO mode: 1 makes the socket non-blocking and 0 makes it blocking again.
// The result is true only when ioctlsocket returns 0.
bool SetNonBlocking(SOCKET s, bool on) {
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

} // namespace

// On return, error holds WSAStartup's own return code, which is 0 on success, so the caller can
// report it without calling WSAGetLastError.
bool NetworkStartup(int& error) {
    WSADATA data{};
    error = ::WSAStartup(MAKEWORD(2, 2), &data);
    return error == 0;
}

void NetworkCleanup() {
    ::WSACleanup();
}

// Holds one socket, which is INVALID_SOCKET whenever no connection is held, and the last failure
// as a step, a code and a text. IsConnected and the error getters read these fields directly.
struct TcpClient::Impl {
    SOCKET socket = INVALID_SOCKET;
    std::string lastError;
    int lastErrorCode = 0;
    TcpStep lastErrorStep = TcpStep::None;

    // Overwrites all three fields together. Connect calls it with None, 0 and an empty text to
    // clear an earlier failure after a success.
    void Fail(TcpStep step, int code, std::string text) {
        lastErrorStep = step;
        lastErrorCode = code;
        lastError = std::move(text);
    }
    void Fail(TcpStep step, const char* what, int code) { Fail(step, code, ErrorText(what, code)); }

    // Shuts the sending side before closing, so the peer sees the end of the stream. Resetting to
    // INVALID_SOCKET makes repeated calls harmless and makes a later Send fail as not connected.
    void CloseSocket() {
        if (socket != INVALID_SOCKET) {
            ::shutdown(socket, SD_SEND);
            ::closesocket(socket);
            socket = INVALID_SOCKET;
        }
    }

    // Tries one resolved address. On each failure path the new socket is closed and the stored
    // socket is left untouched, so Connect can move on to the next address. Only a completed
    // connect is stored.
    bool ConnectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline, bool forever) {
        const SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
        if (s == INVALID_SOCKET) {
            Fail(TcpStep::Socket, "socket", ::WSAGetLastError());
            return false;
        }
        if (!SetNonBlocking(s, true)) {
            Fail(TcpStep::Socket, "ioctlsocket", ::WSAGetLastError());
            ::closesocket(s);
            return false;
        }
        // A non-blocking connect normally reports WSAEWOULDBLOCK while it proceeds. An immediate
        // success skips the wait and goes straight to blocking mode.
        if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
                Fail(TcpStep::Connect, "connect", error);
                ::closesocket(s);
                return false;
            }
            timeval wait{};
            // The remaining time comes from one deadline that is shared by every address. For
            // example, 1500 ms left gives tv_sec 1 and tv_usec 500000. A deadline already passed
            // gives 0, so select only polls.
            if (!forever) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                const long ms = left > 0 ? static_cast<long>(left) : 0;
                wait.tv_sec = ms / 1000;
                wait.tv_usec = (ms % 1000) * 1000;
            }
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            // Winsock ignores the first argument. A completed connect shows in the writable set
            // and a failed one in the failed set. A result of 0 means the wait ran out.
            const int ready = ::select(0, nullptr, &writable, &failed, forever ? nullptr : &wait);
            if (ready == SOCKET_ERROR) {
                Fail(TcpStep::Connect, "select", ::WSAGetLastError());
                ::closesocket(s);
                return false;
            }
            if (ready == 0) {
                Fail(TcpStep::Connect, WSAETIMEDOUT, "connect: timed out");
                ::closesocket(s);
                return false;
            }
            // SO_ERROR carries the outcome of the pending connect. If getsockopt itself fails, its
            // own error stands in as the connect's error.
            int soError = 0;
            int length = sizeof soError;
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
                soError = ::WSAGetLastError();
            }
            // A socket that is in the failed set but has no SO_ERROR is still counted as refused,
            // so it is never taken for a connection.
            if (soError == 0 && FD_ISSET(s, &failed)) {
                soError = WSAECONNREFUSED;
            }
            if (soError != 0) {
                Fail(TcpStep::Connect, "connect", soError);
                ::closesocket(s);
                return false;
            }
        }
        // Back to blocking, so that Send and SendOnce wait for the stack instead of failing with
        // WSAEWOULDBLOCK.
        if (!SetNonBlocking(s, false)) {
            Fail(TcpStep::Connect, "ioctlsocket", ::WSAGetLastError());
            ::closesocket(s);
            return false;
        }
        // Turns off send coalescing. The result is ignored, so a failure here does not fail the
        // connect.
        const BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        socket = s;
        return true;
    }
};

TcpClient::TcpClient() : mImpl(std::make_unique<Impl>()) {}

TcpClient::~TcpClient() {
    mImpl->CloseSocket();
}

// Closes any earlier connection first. The deadline is taken before name resolution, so time spent
// in getaddrinfo, which the timeout does not bound, counts against it. 0xFFFFFFFF waits without
// limit.
bool TcpClient::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
    mImpl->CloseSocket();
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The service is always the decimal port, so no service-name lookup takes place.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    // getaddrinfo returns its error code directly, and that code is stored as the failure code.
    if (status != 0) {
        mImpl->Fail(TcpStep::Resolve, status,
                    "getaddrinfo " + host + " failed with error=" + std::to_string(status));
        return false;
    }
    bool connected = false;
    // Addresses are tried in the order returned, stopping at the first success. After a total
    // failure, the stored error is that of the last address tried.
    for (const addrinfo* a = addresses; a != nullptr && !connected; a = a->ai_next) {
        connected = mImpl->ConnectOne(*a, deadline, forever);
    }
    ::freeaddrinfo(addresses);
    if (connected) {
        mImpl->Fail(TcpStep::None, 0, std::string());
    }
    return connected;
}

// Loops until every byte has been accepted, each call capped at 0x40000000 bytes so the length
// fits an int. A size of 0 returns true without sending. Any failure closes the socket, so
// IsConnected turns false.
bool TcpClient::Send(const void* data, size_t size) {
    if (mImpl->socket == INVALID_SOCKET) {
        mImpl->Fail(TcpStep::Send, WSAENOTCONN, "send: not connected");
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
        const int sent = ::send(mImpl->socket, bytes, chunk, 0);
        if (sent == SOCKET_ERROR) {
            mImpl->Fail(TcpStep::Send, "send", ::WSAGetLastError());
            mImpl->CloseSocket();
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Makes one send call and returns how many bytes it took, which may be fewer than size. Unlike
// Send, a failure leaves the socket open.
long TcpClient::SendOnce(const void* data, size_t size) {
    if (mImpl->socket == INVALID_SOCKET) {
        mImpl->Fail(TcpStep::Send, WSAENOTCONN, "send: not connected");
        return -1;
    }
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    const int sent = ::send(mImpl->socket, static_cast<const char*>(data), chunk, 0);
    if (sent == SOCKET_ERROR) {
        mImpl->Fail(TcpStep::Send, "send", ::WSAGetLastError());
        return -1;
    }
    return sent;
}

// A half-close: the socket stays valid and IsConnected stays true until Close.
void TcpClient::ShutdownSend() {
    if (mImpl->socket != INVALID_SOCKET) {
        ::shutdown(mImpl->socket, SD_SEND);
    }
}

void TcpClient::Close() {
    mImpl->CloseSocket();
}

bool TcpClient::IsConnected() const {
    return mImpl->socket != INVALID_SOCKET;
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
