// SPDX-License-Identifier: MIT
// The host message channel against a listener of the test on 127.0.0.1.
#include "supervision/VeltarisCmd.h"

#include "camera/CameraTestSupport.h"
#include "support/MessageListener.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::MessageListener;

// A port on 127.0.0.1 that is bound but not listening: connects to it are refused.
class RefusingPort {
public:
    int Port() const { return mSocket.Port(); }

private:
    testsupport::LoopbackSocket mSocket{false};
};

class VeltarisCmdTest : public ::testing::Test {
protected:
    camtest::LogRecorder mLog;
};

TEST_F(VeltarisCmdTest, ListenerReceivesPrefixPortMessageAndNulThenEndOfStream) {
    MessageListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string text = "LogMsg;level=-1; msg=Connection lost, camera Corvane QX-1300GM (21000001)";
    EXPECT_TRUE(SendHostMessage(listener.Port(), text.c_str()));
    EXPECT_TRUE(SendHostMessage(listener.Port(), ""));
    ASSERT_TRUE(listener.WaitForCount(2));

    std::string expected = "127.0.0.1:" + std::to_string(listener.Port()) + ":" + text;
    expected += '\0';
    std::string empty = "127.0.0.1:" + std::to_string(listener.Port()) + ":";
    empty += '\0';
    // Each message came on a connection of its own, which ended right after the NUL byte.
    EXPECT_EQ(listener.Messages(), (std::vector<std::string>{expected, empty}));
    EXPECT_EQ(VeltarisCmd::WireText(listener.Port(), text), expected);
    EXPECT_TRUE(
        mLog.Has("#99: trace: sent " + std::to_string(expected.size()) + " bytes {VeltarisCmd::Send}"));
    EXPECT_TRUE(mLog.Has("#99: trace: sent " + std::to_string(empty.size()) + " bytes"));
    EXPECT_EQ(mLog.OwnCount("ERR: "), 0u);
}

// No host listens: false after the connect line and the socket line, and nothing thrown.
TEST_F(VeltarisCmdTest, NoListenerGivesTwoErrorLinesAndFalse) {
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    bool sent = true;
    EXPECT_NO_THROW(
        sent = SendHostMessage(refusing.Port(), "LogMsg;level=0; msg=Connection restored, camera x"));
    EXPECT_FALSE(sent);
    const std::string port = std::to_string(refusing.Port());
    EXPECT_EQ(mLog.OwnCount("ERR: "), 2u);
    EXPECT_TRUE(mLog.InOrder(
        {"###: ERR: connect failed with error=" + std::to_string(testsupport::kConnectionRefused) +
             " {VeltarisCmd::ASocket::ASocket}",
         "###: ERR: Socket not initialised on port " + port + " {VeltarisCmd::Send}"}));
}

class VeltarisCmdPortTest : public VeltarisCmdTest, public ::testing::WithParamInterface<int> {};

// A port beyond 16 bits must not reach the port of its low 16 bits (here: the listener's).
TEST_P(VeltarisCmdPortTest, PortOutsideTheTcpRangeIsRefused) {
    MessageListener listener;
    ASSERT_NE(listener.Port(), 0);
    const int port = GetParam() == 0 ? 0 : listener.Port() + GetParam();
    EXPECT_FALSE(SendHostMessage(port, "LogMsg;level=-1; msg=Connection lost, camera x"));
    EXPECT_EQ(mLog.OwnCount("ERR: "), 1u);
    EXPECT_TRUE(mLog.Has("###: ERR: Message port out of range (1..65535): " + std::to_string(port) +
                         " {VeltarisCmd::Send}"));
    // A message that did reach the listener would come before this one.
    ASSERT_TRUE(SendHostMessage(listener.Port(), "probe"));
    ASSERT_TRUE(listener.WaitForCount(1));
    EXPECT_EQ(listener.Size(), 1u);
    EXPECT_EQ(listener.Count("probe"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ports, VeltarisCmdPortTest, ::testing::Values(0, 65536, -65536, 131072),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0  ? std::string("Zero")
                                    : info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                     : "Plus" + std::to_string(info.param);
                         });

// Sends from several threads at once share nothing: every message arrives whole, once.
TEST_F(VeltarisCmdTest, OverlappingSendsArriveWhole) {
    MessageListener listener;
    ASSERT_NE(listener.Port(), 0);
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = "m" + std::to_string(t) + "." + std::to_string(i) + ";";
                EXPECT_TRUE(SendHostMessage(listener.Port(), text.c_str()));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(listener.WaitForCount(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            std::string wire = "127.0.0.1:" + std::to_string(listener.Port()) + ":m" + std::to_string(t) +
                               "." + std::to_string(i) + ";";
            wire += '\0';
            const auto messages = listener.Messages();
            EXPECT_EQ(std::count(messages.begin(), messages.end(), wire), 1) << wire;
        }
    }
}

} // namespace
