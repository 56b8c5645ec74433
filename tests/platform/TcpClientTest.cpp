// SPDX-License-Identifier: MIT
// The TCP client against a listener the test opens on 127.0.0.1.
#include "platform/TcpClient.h"

#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

namespace {

using platform::TcpClient;

using testsupport::CloseSocket;
using testsupport::kNoSocket;
using testsupport::LoopbackSocket;
using testsupport::Receive;
using testsupport::ReceiveSome;

TEST(TcpClientTest, ConnectsAndSendsBytes) {
    LoopbackSocket listener(true);
    ASSERT_NE(listener.Port(), 0);
    TcpClient client;
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000)) << client.LastError();
    EXPECT_TRUE(client.IsConnected());
    const auto peer = listener.Accept();
    ASSERT_NE(peer, kNoSocket);
    const std::string message = "frame 1\r\n";
    EXPECT_TRUE(client.Send(message.data(), message.size()));
    EXPECT_EQ(Receive(peer, message.size()), message);
    client.Close();
    EXPECT_FALSE(client.IsConnected());
    char byte = 0;
    EXPECT_EQ(ReceiveSome(peer, &byte, 1), 0); // the peer sees the close
    CloseSocket(peer);
}

TEST(TcpClientTest, ConnectsByName) {
    LoopbackSocket listener(true);
    TcpClient client;
    EXPECT_TRUE(client.Connect("localhost", listener.Port(), 2000)) << client.LastError();
}

TEST(TcpClientTest, RefusedConnectionFails) {
    LoopbackSocket notListening(false); // bound but not listening: the port refuses
    ASSERT_NE(notListening.Port(), 0);
    TcpClient client;
    EXPECT_FALSE(client.Connect("127.0.0.1", notListening.Port(), 2000));
    EXPECT_FALSE(client.IsConnected());
#if !defined(_WIN32) // Winsock's text is only the code
    EXPECT_NE(client.LastError().find("refused"), std::string::npos) << client.LastError();
#endif
    EXPECT_EQ(client.LastErrorCode(), testsupport::kConnectionRefused);
    EXPECT_EQ(client.LastErrorStep(), platform::TcpStep::Connect);
    EXPECT_FALSE(client.Send("x", 1));
    EXPECT_EQ(client.SendOnce("x", 1), -1);
    EXPECT_EQ(client.LastErrorStep(), platform::TcpStep::Send);
    client.ShutdownSend(); // quiet without a connection
}

// One send call, then the sending side shut down: the peer reads the bytes and then end of stream
// while the client's socket is still open.
TEST(TcpClientTest, SendOnceThenShutdownEndsTheStream) {
    LoopbackSocket listener(true);
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000)) << client.LastError();
    const auto peer = listener.Accept();
    ASSERT_NE(peer, kNoSocket);
    const std::string message("abc\0", 4);
    EXPECT_EQ(client.SendOnce(message.data(), message.size()), 4);
    client.ShutdownSend();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(Receive(peer, 100), message); // Receive stops at end of stream
    CloseSocket(peer);
}

TEST(TcpClientTest, NetworkStartupSucceeds) {
    int error = -1;
    EXPECT_TRUE(platform::NetworkStartup(error));
    EXPECT_EQ(error, 0);
    platform::NetworkCleanup();
}

TEST(TcpClientTest, UnknownHostFails) {
    TcpClient client;
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 80, 2000));
    EXPECT_FALSE(client.LastError().empty());
}

TEST(TcpClientTest, SendToClosedPeerFailsWithoutSignal) {
    LoopbackSocket listener(true);
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000));
    CloseSocket(listener.Accept()); // the peer goes away at once
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) { // the first sends may still be accepted
        failed = !client.Send(block.data(), block.size());
    }
    EXPECT_TRUE(failed); // and no SIGPIPE ended the test program
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
