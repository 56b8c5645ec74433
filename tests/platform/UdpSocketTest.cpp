// SPDX-License-Identifier: MIT
// UDP sockets on 127.0.0.1: send and receive with the sender's endpoint, time-outs, cut datagrams
// showing that they were cut, scattered receives, drains and the local address toward a peer.
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::UdpEndpoint;
using platform::UdpReceive;
using platform::UdpSocket;

constexpr uint32_t kLoopback = 0x7F000001;

TEST(UdpSocketTest, SendsAndReceivesWithTheSender) {
    UdpSocket a;
    UdpSocket b;
    // Port 0 leaves the choice of a free port to the system; the test reads the chosen one back
    // through LocalEndpoint.
    ASSERT_TRUE(a.Open(kLoopback, 0)) << a.LastError();
    ASSERT_TRUE(b.Open(kLoopback, 0)) << b.LastError();
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(a.LocalEndpoint().address, kLoopback);
    EXPECT_NE(a.LocalEndpoint().port, 0);
    // Asks for 1 << 20 bytes but only checks that some positive size is reported, not that the
    // request was met.
    EXPECT_TRUE(b.SetReceiveBuffer(1 << 20)) << b.LastError();
    EXPECT_GT(b.ReceiveBufferSize(), 0);
    EXPECT_TRUE(a.EnableBroadcast(true)) << a.LastError();

    const std::string message = "datagram";
    ASSERT_TRUE(a.SendTo(b.LocalEndpoint(), message.data(), message.size())) << a.LastError();
    char buffer[64] = {};
    size_t size = 0;
    UdpEndpoint from;
    // The last argument bounds the wait; 20000 is long enough that a slow loopback does not fail
    // the test, while the later call passes 10 to watch a short wait run out.
    ASSERT_EQ(b.Receive(buffer, sizeof buffer, size, &from, 20000), UdpReceive::Datagram);
    EXPECT_EQ(std::string(buffer, size), message);
    EXPECT_EQ(from, a.LocalEndpoint());
    // Nothing more queued: a drain ends at once, a wait after its time.
    EXPECT_EQ(b.ReceiveNow(buffer, sizeof buffer, nullptr, 0, size, &from), UdpReceive::TimedOut);
    EXPECT_EQ(b.Receive(buffer, sizeof buffer, size, &from, 10), UdpReceive::TimedOut);
}

TEST(UdpSocketTest, CutDatagramsShowTheyWereCut) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.Open(kLoopback, 0));
    ASSERT_TRUE(b.Open(kLoopback, 0));
    const std::string message(100, 'x');
    ASSERT_TRUE(a.SendTo(b.LocalEndpoint(), message.data(), message.size()));
    char buffer[10];
    size_t size = 0;
    // Only 10 of the 100 bytes fit; size reports more than the buffer holds, which is how a caller
    // tells a cut datagram.
    ASSERT_EQ(b.Receive(buffer, sizeof buffer, size, nullptr, 20000), UdpReceive::Datagram);
    EXPECT_GT(size, sizeof buffer);
}

TEST(UdpSocketTest, ScatteredReceiveSplitsHeadAndBody) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.Open(kLoopback, 0));
    ASSERT_TRUE(b.Open(kLoopback, 0));
    const std::string message = "HEADbody bytes";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.SendTo(b.LocalEndpoint(), message.data(), message.size()));
    }
    // Waits for the first datagram so that the loop below starts with data queued.
    ASSERT_TRUE(b.WaitReadable(20000));
    // Every queued datagram, one read each, until none is left (the third may still be on its way).
    int read = 0;
    // The cap on tries ends the loop if a datagram never arrives, so a loss fails the count
    // instead of hanging the test.
    for (int tries = 0; read < 3 && tries < 1000000; ++tries) {
        char head[4] = {};
        char body[32] = {};
        size_t size = 0;
        // The first 4 bytes fill head and the rest goes to body, while size counts the whole
        // datagram (14 here).
        const UdpReceive got = b.ReceiveNow(head, sizeof head, body, sizeof body, size, nullptr);
        if (got == UdpReceive::TimedOut) {
            b.WaitReadable(20000);
            continue;
        }
        ASSERT_EQ(got, UdpReceive::Datagram);
        EXPECT_EQ(size, message.size());
        EXPECT_EQ(std::string(head, 4), "HEAD");
        // The body holds size - 4 = 10 bytes, "body bytes".
        EXPECT_EQ(std::string(body, size - 4), "body bytes");
        ++read;
    }
    EXPECT_EQ(read, 3);
}

TEST(UdpSocketTest, ClosedSocketsFailQuietly) {
    UdpSocket socket;
    EXPECT_FALSE(socket.IsOpen());
    // Sending on a socket that was never opened returns false and leaves a message in LastError
    // rather than throwing.
    EXPECT_FALSE(socket.SendTo({kLoopback, 9}, "x", 1));
    EXPECT_FALSE(socket.LastError().empty());
    char buffer[4];
    size_t size = 0;
    EXPECT_EQ(socket.ReceiveNow(buffer, sizeof buffer, nullptr, 0, size, nullptr), UdpReceive::Failed);
    // A closed socket reports the default endpoint.
    EXPECT_EQ(socket.LocalEndpoint(), UdpEndpoint{});
}

TEST(UdpSocketTest, LocalAddressTowardAPeer) {
    EXPECT_EQ(platform::LocalAddressFor(kLoopback), kLoopback);
    EXPECT_EQ(platform::FormatIpv4(0xC0A80A05), "192.168.10.5");
}

} // namespace
