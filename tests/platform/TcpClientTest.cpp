// SPDX-License-Identifier: MIT
// The TCP client against a listener the test opens on 127.0.0.1.
#include "platform/TcpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using platform::TcpClient;

// A socket bound to 127.0.0.1 on a port the system picks; listening when asked.
class LocalSocket {
public:
    explicit LocalSocket(bool listening) {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            (listening && listen(mFd, 4) != 0)) {
            return;
        }
        socklen_t length = sizeof(address);
        getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~LocalSocket() { close(mFd); }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    uint16_t Port() const { return mPort; }
    int Accept() const { return accept(mFd, nullptr, nullptr); }

private:
    int mFd = -1;
    uint16_t mPort = 0;
};

std::string Receive(int fd, size_t size) {
    std::string data;
    char buffer[256];
    while (data.size() < size) {
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    return data;
}

TEST(TcpClientTest, ConnectsAndSendsBytes) {
    LocalSocket listener(true);
    ASSERT_NE(listener.Port(), 0);
    TcpClient client;
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000)) << client.LastError();
    EXPECT_TRUE(client.IsConnected());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const std::string message = "frame 1\r\n";
    EXPECT_TRUE(client.Send(message.data(), message.size()));
    EXPECT_EQ(Receive(peer, message.size()), message);
    client.Close();
    EXPECT_FALSE(client.IsConnected());
    char byte = 0;
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0); // the peer sees the close
    close(peer);
}

TEST(TcpClientTest, ConnectsByName) {
    LocalSocket listener(true);
    TcpClient client;
    EXPECT_TRUE(client.Connect("localhost", listener.Port(), 2000)) << client.LastError();
}

TEST(TcpClientTest, RefusedConnectionFails) {
    LocalSocket notListening(false); // bound but not listening: the port refuses
    ASSERT_NE(notListening.Port(), 0);
    TcpClient client;
    EXPECT_FALSE(client.Connect("127.0.0.1", notListening.Port(), 2000));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_NE(client.LastError().find("refused"), std::string::npos) << client.LastError();
    EXPECT_EQ(client.LastErrorCode(), ECONNREFUSED);
    EXPECT_EQ(client.LastErrorStep(), platform::TcpStep::Connect);
    EXPECT_FALSE(client.Send("x", 1));
    EXPECT_EQ(client.SendOnce("x", 1), -1);
    EXPECT_EQ(client.LastErrorStep(), platform::TcpStep::Send);
    client.ShutdownSend(); // quiet without a connection
}

// One send call, then the sending side shut down: the peer reads the bytes and then end of stream
// while the client's socket is still open.
TEST(TcpClientTest, SendOnceThenShutdownEndsTheStream) {
    LocalSocket listener(true);
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000)) << client.LastError();
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const std::string message("abc\0", 4);
    EXPECT_EQ(client.SendOnce(message.data(), message.size()), 4);
    client.ShutdownSend();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(Receive(peer, 100), message); // Receive stops at end of stream
    close(peer);
}

TEST(TcpClientTest, NetworkStartupHasNothingToDoHere) {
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
    LocalSocket listener(true);
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000));
    close(listener.Accept()); // the peer goes away at once
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) { // the first sends may still be accepted
        failed = !client.Send(block.data(), block.size());
    }
    EXPECT_TRUE(failed); // and no SIGPIPE ended the test program
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
