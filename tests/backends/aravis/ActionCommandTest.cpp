// SPDX-License-Identifier: MIT
// GigE Vision action commands: the ACTION_CMD and ACTION_ACK packets, and the sender against a small
// UDP responder of the test on 127.0.0.x (answers with each status, silence, strangers, room).
#include "backends/aravis/GigEActionCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace aravistest {
namespace {

using camdrv_aravis::ActionAckPacket;
using camdrv_aravis::ActionCommandPacket;

// Traced: requestId 0x1234 lands big-endian in bytes 6-7, deviceKey in 8-11, groupKey in 12-15 and
// groupMask in 16-19; bytes 4-5 hold 0x000C, the 12 bytes of keys and mask, since no action time
// is set.
TEST(ActionCommandPacket, ImmediateCommandHasTheGigEVisionLayout) {
    ActionCommandPacket command;
    command.requestId = 0x1234;
    command.deviceKey = 0x11223344;
    command.groupKey = 0x55667788;
    command.groupMask = 0x000000FF;
    EXPECT_THAT(camdrv_aravis::EncodeActionCommand(command),
                ::testing::ElementsAre(0x42, 0x01, 0x01, 0x00, 0x00, 0x0C, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44,
                                       0x55, 0x66, 0x77, 0x88, 0x00, 0x00, 0x00, 0xFF));
}

TEST(ActionCommandPacket, EncodeAndDecodeRoundTrip) {
    // Runs once without an action time and once with one; the time adds 8 bytes, so the packet
    // grows from 20 to 28.
    for (const std::optional<uint64_t> time :
         {std::optional<uint64_t>(), std::optional<uint64_t>(0x0102030405060708)}) {
        ActionCommandPacket command;
        command.requestId = 7;
        command.deviceKey = 0xDEADBEEF;
        command.groupKey = 1;
        command.groupMask = 0x80000001;
        command.actionTime = time;
        const auto bytes = camdrv_aravis::EncodeActionCommand(command);
        EXPECT_EQ(bytes.size(), time ? 28u : 20u);
        ActionCommandPacket decoded;
        ASSERT_TRUE(camdrv_aravis::DecodeActionCommand(bytes.data(), bytes.size(), decoded));
        EXPECT_EQ(decoded.requestId, 7);
        EXPECT_EQ(decoded.deviceKey, 0xDEADBEEFu);
        EXPECT_EQ(decoded.groupKey, 1u);
        EXPECT_EQ(decoded.groupMask, 0x80000001u);
        EXPECT_EQ(decoded.actionTime, time);
        // acknowledge was never set on the command here, yet it decodes as true.
        EXPECT_TRUE(decoded.acknowledge);
    }
    const auto ack = camdrv_aravis::EncodeActionAck({0x8015, 9});
    // Status 0x8015 fills the first two bytes and ack id 9 the last two, both big-endian.
    EXPECT_THAT(ack, ::testing::ElementsAre(0x80, 0x15, 0x01, 0x01, 0x00, 0x00, 0x00, 0x09));
    ActionAckPacket decoded;
    ASSERT_TRUE(camdrv_aravis::DecodeActionAck(ack.data(), ack.size(), decoded));
    EXPECT_EQ(decoded.status, 0x8015);
    EXPECT_EQ(decoded.ackId, 9);
}

TEST(ActionCommandPacket, MalformedPacketsAreRefused) {
    ActionCommandPacket command;
    auto good = camdrv_aravis::EncodeActionCommand(command);
    ActionCommandPacket out;
    auto wrongKey = good;
    wrongKey[0] = 0x43;
    auto wrongCommand = good;
    wrongCommand[3] = 0x02;
    auto wrongLength = good;
    // 20 is the 12 bytes of keys and mask plus 8 for a time, but the packet holds only 20 bytes in
    // total.
    wrongLength[5] = 20; // claims a time it does not carry
    for (const auto& bytes : {wrongKey, wrongCommand, wrongLength}) {
        EXPECT_FALSE(camdrv_aravis::DecodeActionCommand(bytes.data(), bytes.size(), out));
    }
    // A packet cut to 10 bytes is too short even for the keys.
    EXPECT_FALSE(camdrv_aravis::DecodeActionCommand(good.data(), 10, out));
    ActionAckPacket ack;
    // The answer decoder must refuse both the full command packet and a 4-byte slice of it.
    EXPECT_FALSE(camdrv_aravis::DecodeActionAck(good.data(), good.size(), ack)) << "a command is no answer";
    EXPECT_FALSE(camdrv_aravis::DecodeActionAck(good.data(), 4, ack));
}

// A UDP socket bound to address:port (0: any port).
int BoundSocket(const char* address, uint16_t port = 0) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // With port 0 the system picks a free port, which PortOf then reads back.
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &local.sin_addr);
    // On a failed socket or bind the test is marked failed, and the descriptor is still returned.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ADD_FAILURE() << "cannot bind " << address;
    }
    return fd;
}

uint16_t PortOf(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // getsockname gives the port in network order, so ntohs turns it into host order.
    return ntohs(local.sin_port);
}

// Answers one action command received on its address (127.0.0.2, or the loopback network's broadcast
// address) as its script says: each reply goes out from a socket of the given address.
class Responder {
public:
    struct Reply {
        const char* from;
        std::vector<uint8_t> bytes;
    };
    using Script = std::function<std::vector<Reply>(const ActionCommandPacket&)>;

    explicit Responder(Script script, const char* address = "127.0.0.2")
        : mAddress(address), mSocket(BoundSocket(address)), mScript(std::move(script)) {
        // Started in the body, after every member is initialised, since Run reads mSocket, mScript
        // and mReceived.
        mThread = std::thread([this] { Run(); });
    }
    ~Responder() {
        // Joins before closing the socket; Run ends after one command or after polling 5 seconds
        // in vain.
        mThread.join();
        ::close(mSocket);
    }
    uint16_t Port() const { return PortOf(mSocket); }
    ActionCommandPacket Received() const { return mReceived; }

private:
    void Run() {
        pollfd p{mSocket, POLLIN, 0};
        // Waits at most 5000 ms for one datagram; on silence nothing is recorded and Received()
        // stays a default packet.
        if (::poll(&p, 1, 5000) <= 0) {
            return;
        }
        uint8_t buffer[600];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size =
            ::recvfrom(mSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Anything that is not a well-formed action command ends the responder without a reply.
        if (size <= 0 || !camdrv_aravis::DecodeActionCommand(buffer, static_cast<size_t>(size), mReceived)) {
            return;
        }
        // Every reply goes back to the address and port the command came from, in script order.
        for (const Reply& reply : mScript(mReceived)) {
            const int out = mAddress == reply.from ? mSocket : BoundSocket(reply.from);
            ::sendto(out, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
            if (out != mSocket) {
                ::close(out);
            }
        }
    }

    std::string mAddress;
    int mSocket;
    Script mScript;
    ActionCommandPacket mReceived;
    std::thread mThread;
};

struct Issued {
    bool sent = false;
    std::vector<sdk::ActionCommandResult> answers;
};

// count goes in as the capacity and comes back as the number of answers filled, so results is cut
// to it; 300 is the wait given to the sender for answers.
Issued Issue(const Responder& responder, const ActionCommandPacket& command, uint32_t room = 20,
             const char* address = "127.0.0.2") {
    std::vector<sdk::ActionCommandResult> results(room);
    uint32_t count = room;
    Issued issued;
    issued.sent = camdrv_aravis::GigEActionCommand::Issue(command, address, responder.Port(), 300, &count,
                                                          results.data());
    results.resize(count);
    issued.answers = results;
    return issued;
}

std::vector<uint8_t> Ack(uint16_t status, const ActionCommandPacket& command) {
    // An acknowledge that echoes the command's request id.
    return camdrv_aravis::EncodeActionAck({status, command.requestId});
}

TEST(ActionCommandSender, EachStatusOfTheAnswerReachesTheCaller) {
    // Status 0 reaches the caller as 0; each other status keeps its 16 bits in the low half of the
    // result with 0xE101 above them, e.g. 0x8013 becomes 0xE1018013.
    const std::pair<uint16_t, uint32_t> cases[] = {{0x0000, 0u},
                                                   {0x8013, 0xE1018013u},
                                                   {0x8015, 0xE1018015u},
                                                   {0x8016, 0xE1018016u},
                                                   {0x8006, 0xE1018006u}};
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        // Captured by an init-capture, since a structured binding cannot be captured directly
        // before C++20.
        Responder responder([status = status](const ActionCommandPacket& c) {
            return std::vector<Responder::Reply>{{"127.0.0.2", Ack(status, c)}};
        });
        ActionCommandPacket command;
        command.deviceKey = 0x1111;
        command.groupKey = 0x2222;
        command.groupMask = 0x3;
        command.actionTime = 123456789;
        const Issued issued = Issue(responder, command);
        EXPECT_TRUE(issued.sent);
        ASSERT_EQ(issued.answers.size(), 1u);
        EXPECT_EQ(issued.answers[0].deviceAddress, "127.0.0.2");
        EXPECT_EQ(issued.answers[0].status, expected);
        // The command the responder decoded must carry the keys, mask and time that were sent.
        EXPECT_EQ(responder.Received().deviceKey, 0x1111u);
        EXPECT_EQ(responder.Received().groupKey, 0x2222u);
        EXPECT_EQ(responder.Received().groupMask, 0x3u);
        EXPECT_EQ(responder.Received().actionTime, std::optional<uint64_t>(123456789));
    }
}

TEST(ActionCommandSender, SilenceGivesNoAnswersWithinTheWindow) {
    Responder responder([](const ActionCommandPacket&) { return std::vector<Responder::Reply>{}; });
    // Sent stays true: a command with no answers within the window is still a successful send.
    const Issued issued = Issue(responder, ActionCommandPacket{});
    EXPECT_TRUE(issued.sent);
    EXPECT_TRUE(issued.answers.empty());
}

// Answers to another request, answers that are no acknowledge and answers from another address than
// the one the command went to count for nothing.
TEST(ActionCommandSender, StrangeAnswersAreIgnored) {
    Responder responder([](const ActionCommandPacket& c) {
        ActionCommandPacket other = c;
        return std::vector<Responder::Reply>{
            {"127.0.0.2", camdrv_aravis::EncodeActionAck({0, static_cast<uint16_t>(c.requestId + 1)})},
            {"127.0.0.2", camdrv_aravis::EncodeActionCommand(other)},
            {"127.0.0.3", Ack(0, c)},
            {"127.0.0.2", Ack(0x8015, c)},
        };
    });
    const Issued issued = Issue(responder, ActionCommandPacket{});
    ASSERT_EQ(issued.answers.size(), 1u);
    EXPECT_EQ(issued.answers[0].status, 0xE1018015u);
}

TEST(ActionCommandSender, ABroadcastCollectsEveryAnswerUpToTheRoomGiven) {
    auto script = [](const ActionCommandPacket& c) {
        return std::vector<Responder::Reply>{{"127.0.0.2", Ack(0, c)}, {"127.0.0.3", Ack(0x8016, c)}};
    };
    {
        Responder responder(script);
        const Issued issued = Issue(responder, ActionCommandPacket{}, 20, "127.0.0.2");
        EXPECT_EQ(issued.answers.size(), 1u) << "unicast: only the addressed camera counts";
    }
    {
        // 127.255.255.255 reaches every 127.x address of the loopback network.
        Responder responder(script, "127.255.255.255");
        const Issued issued = Issue(responder, ActionCommandPacket{}, 20, "127.255.255.255");
        ASSERT_EQ(issued.answers.size(), 2u);
        EXPECT_EQ(issued.answers[1].deviceAddress, "127.0.0.3");
        EXPECT_EQ(issued.answers[1].status, 0xE1018016u);
    }
    {
        Responder responder(script, "127.255.255.255");
        // With room 1 the second answer is dropped, and results does not overflow.
        const Issued issued = Issue(responder, ActionCommandPacket{}, 1, "127.255.255.255");
        EXPECT_EQ(issued.answers.size(), 1u);
    }
}

TEST(ActionCommandSender, BadAddressesAreNotSent) {
    // An empty string, a name, an octet above 255 and only three octets are all refused.
    for (const char* address : {"", "camera", "256.1.1.1", "1.2.3"}) {
        uint32_t count = 1;
        sdk::ActionCommandResult result;
        EXPECT_FALSE(camdrv_aravis::GigEActionCommand::Issue({}, address, 3956, 100, &count, &result))
            << address;
        // count, set to 1 beforehand, comes back 0 when nothing is sent.
        EXPECT_EQ(count, 0u);
    }
}

} // namespace
} // namespace aravistest
