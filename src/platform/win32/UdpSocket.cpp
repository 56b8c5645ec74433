// SPDX-License-Identifier: MIT
// UDP sockets on Winsock 2.2: each socket keeps the stack started (NetworkStartup) while it is
// open; WSAPoll for time-outs; WSARecvFrom with two buffers for scattered receives; the "port
// unreachable" reports of earlier sends are switched off (SIO_UDP_CONNRESET), so that they do not
// end a receive; the interface list from SIO_GET_INTERFACE_LIST (no library beyond ws2_32).
#include "platform/UdpSocket.h"

#include "platform/TcpClient.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <string>

#ifndef SIO_UDP_CONNRESET
// Defined only when the headers in use lack it, so Open can issue this ioctl either way.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace platform {
namespace {

// UdpEndpoint holds the address and port in host order; they are converted to network order here
// and back in FromSockaddr. Address 0 with port 0 lets bind choose any interface and a free port.
sockaddr_in ToSockaddr(const UdpEndpoint& endpoint) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(endpoint.address);
    a.sin_port = htons(endpoint.port);
    return a;
}

UdpEndpoint FromSockaddr(const sockaddr_in& a) {
    return UdpEndpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

} // namespace

// Starts Winsock for its own use and always cleans up, even after a failed start-up. Only
// interfaces that are up and IPv4 are kept, and at most 64 entries fit the buffer. Any failure
// gives an empty list.
std::vector<NetworkInterface> ListNetworkInterfaces() {
    std::vector<NetworkInterface> result;
    int error = 0;
    if (!NetworkStartup(error)) {
        NetworkCleanup();
        return result;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        INTERFACE_INFO items[64];
        DWORD bytes = 0;
        if (::WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, items, sizeof items, &bytes, nullptr,
                       nullptr) == 0) {
            // The number of entries is the count of bytes written divided by the entry size.
            const size_t count = bytes / sizeof(INTERFACE_INFO);
            for (size_t i = 0; i < count; ++i) {
                if ((items[i].iiFlags & IFF_UP) == 0 || items[i].iiAddress.Address.sa_family != AF_INET) {
                    continue;
                }
                NetworkInterface item;
                // The index counts skipped entries too, so names need not be consecutive. For
                // example, if entries 0 and 2 are kept, they are named "interface 0" and
                // "interface 2".
                item.name = "interface " + std::to_string(i);
                item.address = ntohl(items[i].iiAddress.AddressIn.sin_addr.s_addr);
                item.mask = ntohl(items[i].iiNetmask.AddressIn.sin_addr.s_addr);
                item.loopback = (items[i].iiFlags & IFF_LOOPBACK) != 0;
                result.push_back(std::move(item));
            }
        }
        ::closesocket(s);
    }
    NetworkCleanup();
    return result;
}

// Returns the local IPv4 address, in host order, that the system would use to reach remote. It
// returns 0 when start-up, socket, connect or getsockname fails.
uint32_t LocalAddressFor(uint32_t remote) {
    int error = 0;
    uint32_t address = 0;
    if (NetworkStartup(error)) {
        const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s != INVALID_SOCKET) {
            // A connected datagram socket sends nothing: the system only picks the route.
            const sockaddr_in peer = ToSockaddr(UdpEndpoint{remote, 9});
            sockaddr_in local{};
            int length = sizeof local;
            if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
                address = ntohl(local.sin_addr.s_addr);
            }
            ::closesocket(s);
        }
    }
    NetworkCleanup();
    return address;
}

// started records a NetworkStartup that Close must balance. socket is valid only after Open has
// finished every step.
struct UdpSocket::Impl {
    SOCKET socket = INVALID_SOCKET;
    bool started = false;
    std::string lastError;
    int lastErrorCode = 0;

    // Returns false so that callers can return its result directly.
    bool Fail(const char* what, int code) {
        lastErrorCode = code;
        lastError = std::string(what) + " failed with error=" + std::to_string(code);
        return false;
    }
    // Reads WSAGetLastError, so it must be called right after the failing call and before any
    // other Winsock call.
    bool Fail(const char* what) { return Fail(what, ::WSAGetLastError()); }
};

UdpSocket::UdpSocket() : mImpl(std::make_unique<Impl>()) {}

UdpSocket::~UdpSocket() {
    Close();
}

// Closes any earlier socket first. On each failure path Close runs last, leaving no socket and the
// Winsock start-up count as it was before. Port 0 lets the system choose a port, which
// LocalEndpoint then reports.
bool UdpSocket::Open(uint32_t address, uint16_t port) {
    Close();
    int error = 0;
    mImpl->started = true; // a failed start-up is paired with a cleanup as well
    if (!NetworkStartup(error)) {
        Close();
        return mImpl->Fail("WSAStartup", error);
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        // The error is recorded before Close, because closing and cleanup could replace the
        // thread's last Winsock error.
        mImpl->Fail("socket");
        Close();
        return false;
    }
    // The ioctl's result is ignored; if it fails, those reports stay switched on.
    BOOL report = FALSE;
    DWORD bytes = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
    const sockaddr_in local = ToSockaddr(UdpEndpoint{address, port});
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // s is not stored in mImpl yet, so it is closed here; Close then only balances the
        // start-up.
        mImpl->Fail("bind");
        ::closesocket(s);
        Close();
        return false;
    }
    // Non-blocking throughout: every read is preceded by a wait, or is a drain that must not wait.
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    // The socket is stored only now, so IsOpen is true only for a bound, non-blocking socket.
    mImpl->socket = s;
    return true;
}

void UdpSocket::Close() {
    if (mImpl->socket != INVALID_SOCKET) {
        ::closesocket(mImpl->socket);
        mImpl->socket = INVALID_SOCKET;
    }
    if (mImpl->started) {
        NetworkCleanup();
        mImpl->started = false;
    }
}

bool UdpSocket::IsOpen() const {
    return mImpl->socket != INVALID_SOCKET;
}

// On a closed socket setsockopt fails and the failure is recorded like any other.
bool UdpSocket::SetReceiveBuffer(int bytes) {
    if (::setsockopt(mImpl->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                     sizeof bytes) != 0) {
        return mImpl->Fail("setsockopt SO_RCVBUF");
    }
    return true;
}

// Returns 0 when the option cannot be read, for example on a closed socket.
int UdpSocket::ReceiveBufferSize() const {
    int bytes = 0;
    int length = sizeof bytes;
    if (::getsockopt(mImpl->socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bytes), &length) != 0) {
        return 0;
    }
    return bytes;
}

// Broadcast must be enabled before SendTo can send to a broadcast address.
bool UdpSocket::EnableBroadcast(bool on) {
    const BOOL value = on ? TRUE : FALSE;
    if (::setsockopt(mImpl->socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value),
                     sizeof value) != 0) {
        return mImpl->Fail("setsockopt SO_BROADCAST");
    }
    return true;
}

// Returns a zero endpoint when the socket is closed or getsockname fails.
UdpEndpoint UdpSocket::LocalEndpoint() const {
    sockaddr_in local{};
    int length = sizeof local;
    if (mImpl->socket == INVALID_SOCKET ||
        ::getsockname(mImpl->socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return {};
    }
    return FromSockaddr(local);
}

// Sends one datagram. A closed socket is reported with WSAENOTSOCK without calling Winsock.
bool UdpSocket::SendTo(const UdpEndpoint& to, const void* data, size_t size) {
    if (mImpl->socket == INVALID_SOCKET) {
        return mImpl->Fail("sendto", WSAENOTSOCK);
    }
    const sockaddr_in peer = ToSockaddr(to);
    if (::sendto(mImpl->socket, static_cast<const char*>(data), static_cast<int>(size), 0,
                 reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR) {
        return mImpl->Fail("sendto");
    }
    return true;
}

// WSAPoll takes a signed int and treats a negative value as wait forever, so the timeout is
// clamped. 0xFFFFFFFF becomes 0x7FFFFFFF, and 0 only checks. Both a time-out and a poll error give
// false.
bool UdpSocket::WaitReadable(uint32_t timeoutMs) {
    if (mImpl->socket == INVALID_SOCKET) {
        return false;
    }
    WSAPOLLFD p{mImpl->socket, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, static_cast<INT>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs)) > 0;
}

// Uses only a single buffer. A closed socket gives Failed, while a poll error on an open socket is
// reported as TimedOut.
UdpReceive UdpSocket::Receive(void* data, size_t capacity, size_t& size, UdpEndpoint* from,
                              uint32_t timeoutMs) {
    size = 0;
    if (!WaitReadable(timeoutMs)) {
        return mImpl->socket == INVALID_SOCKET ? UdpReceive::Failed : UdpReceive::TimedOut;
    }
    return ReceiveNow(data, capacity, nullptr, 0, size, from);
}

// Reads without waiting. One datagram is scattered over head and then body, and the second buffer
// is used only when bodySize is above 0. An empty queue (WSAEWOULDBLOCK) is reported as TimedOut.
UdpReceive UdpSocket::ReceiveNow(void* head, size_t headSize, void* body, size_t bodySize, size_t& size,
                                 UdpEndpoint* from) {
    size = 0;
    if (mImpl->socket == INVALID_SOCKET) {
        mImpl->Fail("WSARecvFrom", WSAENOTSOCK);
        return UdpReceive::Failed;
    }
    WSABUF parts[2] = {{static_cast<ULONG>(headSize), static_cast<CHAR*>(head)},
                       {static_cast<ULONG>(bodySize), static_cast<CHAR*>(body)}};
    sockaddr_in peer{};
    INT peerLength = sizeof peer;
    DWORD got = 0;
    DWORD flags = 0;
    const int result = ::WSARecvFrom(mImpl->socket, parts, bodySize > 0 ? 2 : 1, &got, &flags,
                                     reinterpret_cast<sockaddr*>(&peer), &peerLength, nullptr, nullptr);
    if (result == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            return UdpReceive::TimedOut;
        }
        if (error != WSAEMSGSIZE) {
            mImpl->Fail("WSARecvFrom", error);
            return UdpReceive::Failed;
        }
        // A cut datagram is reported as one byte longer than the buffers hold, so a caller detects
        // it by size > headSize + bodySize. For example, 100 + 1400 gives 1501.
        got = static_cast<DWORD>(headSize + bodySize + 1); // cut: Winsock does not tell the real length
    }
    size = got;
    // The sender is filled in for each datagram, including a cut one.
    if (from != nullptr) {
        *from = FromSockaddr(peer);
    }
    return UdpReceive::Datagram;
}

// Successful calls do not clear this field, so it holds the most recent failure.
std::string UdpSocket::LastError() const {
    return mImpl->lastError;
}

int UdpSocket::LastErrorCode() const {
    return mImpl->lastErrorCode;
}

} // namespace platform
