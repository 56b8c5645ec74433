// SPDX-License-Identifier: MIT
#pragma once
// IPv4 UDP sockets for the GigE Vision client: bind, send to, receive with a time-out, a large
// receive buffer, broadcast, non-blocking drains and scattered receives (a packet's header into
// one buffer and its payload straight into another).
//
// Addresses and ports are in host order (a.b.c.d is a in the top byte). Each socket keeps the
// process's network stack started for its lifetime (Winsock on Windows). One thread uses a socket
// at a time, except that any thread may call LocalEndpoint and LastError* after Open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct UdpEndpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

// The limited broadcast address 255.255.255.255.
inline constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;

// One IPv4 address of one of the machine's network interfaces, with its mask.
struct NetworkInterface {
    std::string name;
    uint32_t address = 0;
    uint32_t mask = 0;
    bool loopback = false;
    // The directed broadcast address of the interface's network.
    uint32_t Broadcast() const { return address | ~mask; }
};

// The IPv4 interfaces that are up. Empty (no failure) when the system lists none.
std::vector<NetworkInterface> ListNetworkInterfaces();

// The local address the system sends from to reach remote (the address a device must send its
// stream to); 0 when no route leads there.
uint32_t LocalAddressFor(uint32_t remote);

// What a receive found.
enum class UdpReceive { Datagram, TimedOut, Failed };

class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens a socket bound to address:port (0 and 0: any address, a port the system picks).
    // False (LastError set) when the stack, the socket or the bind fails.
    bool Open(uint32_t address = 0, uint16_t port = 0);
    void Close();
    bool IsOpen() const;

    // Asks for a kernel receive buffer of bytes; true when the system accepted the request
    // (ReceiveBufferSize tells what it granted, which may be less).
    bool SetReceiveBuffer(int bytes);
    int ReceiveBufferSize() const;
    // Allows sending to broadcast addresses.
    bool EnableBroadcast(bool on);
    // The bound address and port (the port the system picked when 0 was asked).
    UdpEndpoint LocalEndpoint() const;

    // Sends one datagram; false (LastError set) when the system refused it.
    bool SendTo(const UdpEndpoint& to, const void* data, size_t size);

    // Waits up to timeoutMs for a datagram and reads it: size receives the datagram's full length,
    // which is more than capacity when it was cut (then only capacity bytes are stored).
    UdpReceive Receive(void* data, size_t capacity, size_t& size, UdpEndpoint* from, uint32_t timeoutMs);
    // Waits up to timeoutMs until a datagram is queued.
    bool WaitReadable(uint32_t timeoutMs);
    // Reads one queued datagram without waiting: the head bytes into head, the rest into body.
    // size is the datagram's full length (more than headSize + bodySize when it was cut).
    // TimedOut when nothing is queued.
    UdpReceive ReceiveNow(void* head, size_t headSize, void* body, size_t bodySize, size_t& size,
                          UdpEndpoint* from);

    // Text and OS error number (errno, WSAGetLastError) of the last failure, for log lines.
    std::string LastError() const;
    int LastErrorCode() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// "a.b.c.d" for a host-order address.
inline std::string FormatIpv4(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace platform
