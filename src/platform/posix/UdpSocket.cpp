// SPDX-License-Identifier: MIT
// UDP sockets on BSD sockets: poll(2) for time-outs, recvmsg with two buffers for scattered
// receives, MSG_TRUNC so that a cut datagram shows its real length, getifaddrs for interfaces.
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {
namespace {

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

// Keeps only IPv4 entries on interfaces that are up. getifaddrs yields one entry per address, so
// an interface with two IPv4 addresses appears twice. When getifaddrs fails the result is empty;
// without a netmask, mask keeps NetworkInterface's own value.
std::vector<NetworkInterface> ListNetworkInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return result;
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        NetworkInterface item;
        item.name = i->ifa_name != nullptr ? i->ifa_name : "";
        item.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (i->ifa_netmask != nullptr) {
            item.mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        }
        item.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return result;
}

// Gives, in host order, the local IPv4 address the system's routing would use to reach remote, or
// 0 when the socket, connect or getsockname fails.
uint32_t LocalAddressFor(uint32_t remote) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    // A connected datagram socket sends nothing: the system only picks the route.
    const sockaddr_in peer = ToSockaddr(UdpEndpoint{remote, 9});
    sockaddr_in local{};
    socklen_t length = sizeof local;
    uint32_t address = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        address = ntohl(local.sin_addr.s_addr);
    }
    ::close(fd);
    return address;
}

// An fd of -1 means closed; lastError and lastErrorCode keep the most recent failure until another
// one replaces them.
struct UdpSocket::Impl {
    int fd = -1;
    std::string lastError;
    int lastErrorCode = 0;

    // Reads errno itself, so it must run straight after the failing call. It always returns false,
    // so callers can return its result.
    bool Fail(const char* what) {
        lastErrorCode = errno;
        lastError = std::string(what) + ": " + std::strerror(lastErrorCode);
        return false;
    }
};

UdpSocket::UdpSocket() : mImpl(std::make_unique<Impl>()) {}

UdpSocket::~UdpSocket() {
    Close();
}

// Closes any earlier socket first. Port 0 lets the system choose one, which LocalEndpoint then
// reports, and address 0 binds every interface. If bind fails the new descriptor is closed, so the
// object stays closed.
bool UdpSocket::Open(uint32_t address, uint16_t port) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return mImpl->Fail("socket");
    }
    const sockaddr_in local = ToSockaddr(UdpEndpoint{address, port});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        mImpl->Fail("bind");
        ::close(fd);
        return false;
    }
    mImpl->fd = fd;
    return true;
}

void UdpSocket::Close() {
    if (mImpl->fd >= 0) {
        ::close(mImpl->fd);
        mImpl->fd = -1;
    }
}

bool UdpSocket::IsOpen() const {
    return mImpl->fd >= 0;
}

// The kernel may cap the size asked for; ReceiveBufferSize reports what was granted.
bool UdpSocket::SetReceiveBuffer(int bytes) {
    if (::setsockopt(mImpl->fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        return mImpl->Fail("setsockopt SO_RCVBUF");
    }
    return true;
}

// Returns 0 when the query fails, which includes a closed socket.
int UdpSocket::ReceiveBufferSize() const {
    int bytes = 0;
    socklen_t length = sizeof bytes;
    if (::getsockopt(mImpl->fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0) {
        return 0;
    }
    return bytes / 2; // Linux reports twice the granted size (its bookkeeping included)
}

bool UdpSocket::EnableBroadcast(bool on) {
    const int value = on ? 1 : 0;
    if (::setsockopt(mImpl->fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
        return mImpl->Fail("setsockopt SO_BROADCAST");
    }
    return true;
}

// Gives a value-initialised endpoint when the socket is closed or getsockname fails.
UdpEndpoint UdpSocket::LocalEndpoint() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (mImpl->fd < 0 || ::getsockname(mImpl->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return {};
    }
    return FromSockaddr(local);
}

// A datagram is sent whole or not at all, so unlike TCP there is no loop for partial sends, only a
// retry on EINTR. With no socket, errno is set to EBADF first, so Fail records a real code.
bool UdpSocket::SendTo(const UdpEndpoint& to, const void* data, size_t size) {
    if (mImpl->fd < 0) {
        errno = EBADF;
        return mImpl->Fail("sendto");
    }
    const sockaddr_in peer = ToSockaddr(to);
    ssize_t sent = -1;
    do {
        sent = ::sendto(mImpl->fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer),
                        sizeof peer);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return mImpl->Fail("sendto");
    }
    return true;
}

// poll takes a signed int, so the time-out is capped at 0x7FFFFFFF ms: 0xFFFFFFFF becomes
// 2147483647 ms, not an endless wait. Time-out, poll failure and a closed socket all give false,
// and a retry after EINTR waits the full time again.
bool UdpSocket::WaitReadable(uint32_t timeoutMs) {
    if (mImpl->fd < 0) {
        return false;
    }
    pollfd p{mImpl->fd, POLLIN, 0};
    int ready = -1;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Waits, then reads into a single buffer. A false wait is Failed only when the socket is closed; a
// poll error on an open socket is also reported as TimedOut.
UdpReceive UdpSocket::Receive(void* data, size_t capacity, size_t& size, UdpEndpoint* from,
                              uint32_t timeoutMs) {
    size = 0;
    if (!WaitReadable(timeoutMs)) {
        return mImpl->fd < 0 ? UdpReceive::Failed : UdpReceive::TimedOut;
    }
    return ReceiveNow(data, capacity, nullptr, 0, size, from);
}

// Never blocks. The datagram fills head first, then body. MSG_TRUNC makes size the datagram's full
// length even when it did not fit: a 1500-byte datagram with head 28 and body 1000 gives size 1500
// with 1028 bytes stored, so callers compare size with the buffers to detect a cut.
UdpReceive UdpSocket::ReceiveNow(void* head, size_t headSize, void* body, size_t bodySize, size_t& size,
                                 UdpEndpoint* from) {
    size = 0;
    if (mImpl->fd < 0) {
        errno = EBADF;
        mImpl->Fail("recvmsg");
        return UdpReceive::Failed;
    }
    iovec parts[2] = {{head, headSize}, {body, bodySize}};
    sockaddr_in peer{};
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = parts;
    // When bodySize is 0 only the head buffer is passed, so body may then be null.
    message.msg_iovlen = bodySize > 0 ? 2 : 1;
    ssize_t got = -1;
    do {
        got = ::recvmsg(mImpl->fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Nothing queued counts as TimedOut and records no error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return UdpReceive::TimedOut;
        }
        mImpl->Fail("recvmsg");
        return UdpReceive::Failed;
    }
    size = static_cast<size_t>(got);
    if (from != nullptr) {
        *from = FromSockaddr(peer);
    }
    return UdpReceive::Datagram;
}

std::string UdpSocket::LastError() const {
    return mImpl->lastError;
}

int UdpSocket::LastErrorCode() const {
    return mImpl->lastErrorCode;
}

} // namespace platform
