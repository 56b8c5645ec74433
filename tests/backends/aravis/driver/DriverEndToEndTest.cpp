// SPDX-License-Identifier: MIT
// The driver on Aravis end to end, against Aravis's fake GigE cameras in a private network: cameras
// listed by name, opened with stored INI values, single and continuous grabs whose pixels match the
// fake camera's pattern, properties, and a camera that is lost mid-stream, reported to the host and
// reopened when it comes back.
#include "backends/aravis/driver/DriverFixture.h"
#include "support/MessageListener.h"

#include <fstream>
#include <thread>

namespace aravistest {
namespace {

// The fake camera draws a diagonal ramp that moves by one step per frame:
// pixel(x, y) = (x + y + k) mod 255, k from the frame number.
::testing::AssertionResult ShowsFakePattern(DriverTest& test, int port, int width, int height,
                                            int* shift = nullptr) {
    int k = -1;
    for (int y = 0; y < height; ++y) {
        const std::vector<uint8_t> row = test.RowOf(port, y, width);
        if (k < 0) {
            k = row[0];
        }
        for (int x = 0; x < width; ++x) {
            if (row[static_cast<size_t>(x)] != (x + y + k) % 255) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << int(row[static_cast<size_t>(x)])
                       << ", not " << (x + y + k) % 255;
            }
        }
    }
    if (shift != nullptr) {
        *shift = k;
    }
    return ::testing::AssertionSuccess();
}

class DriverEndToEnd : public DriverTest {
protected:
    void WriteIni(const std::string& text) { std::ofstream(mSystemPath / "Orvandel.ini") << text; }

    // Grabs one image on port and waits for its completion callback.
    bool GrabOne(int port) {
        const int before = mCompletions->Count(port);
        return mDriver.doCVLGrab(0, port) == 1 && mCompletions->WaitFor(port, before + 1);
    }
};

TEST_F(DriverEndToEnd, ListsCamerasOpensThemWithStoredValuesAndGrabsSingleImages) {
    FakeCamera first("127.0.0.2", "E2E0001");
    FakeCamera second("127.0.0.3", "E2E0002");
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    WriteIni("[Port.0.0]\n$Camera=" + first.Name() + "\nWidth=256\nHeight=128\n");

    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 2);
    const std::vector<std::string> names = CameraNames();
    EXPECT_NE(std::find(names.begin(), names.end(), first.Name()), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), second.Name()), names.end());

    // The stored size reached the camera: the driver reads it back, and the camera sends images of it.
    int size[2] = {};
    ASSERT_EQ(mDriver.openCVLPort(0, 0, first.Name().c_str(), size), 1);
    EXPECT_EQ(size[0], 256);
    EXPECT_EQ(size[1], 128);
    int other[2] = {};
    ASSERT_EQ(mDriver.openCVLPort(0, 1, second.Name().c_str(), other), 1);
    EXPECT_EQ(other[0], 512);
    EXPECT_EQ(other[1], 512);
    mDriver.setCompleteCallback(0, 0, OnComplete);
    mDriver.setCompleteCallback(0, 1, OnComplete);

    int previous = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GrabOne(0));
        int shift = -1;
        EXPECT_TRUE(ShowsFakePattern(*this, 0, 256, 128, &shift));
        EXPECT_NE(shift, previous) << "a single grab delivered an old image";
        previous = shift;
    }
    ASSERT_TRUE(GrabOne(1));
    EXPECT_TRUE(ShowsFakePattern(*this, 1, 512, 512));

    mDriver.closeCVLPort(0, 0);
    mDriver.closeCVLPort(0, 1);
    EXPECT_EQ(mDriver.finalize(), 1);
}

TEST_F(DriverEndToEnd, GrabsContinuouslyAndAnswersProperties) {
    FakeCamera camera("127.0.0.4", "E2E0003");
    ASSERT_TRUE(camera.Start());
    WriteIni("[Port.0.2]\n$Camera=" + camera.Name() + "\nWidth=320\nHeight=240\n");
    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    int size[2] = {};
    ASSERT_EQ(mDriver.openCVLPort(0, 2, camera.Name().c_str(), size), 1);
    mDriver.setCompleteCallback(0, 2, OnComplete);

    int value = 0;
    ASSERT_EQ(mDriver.getProperty(0, 2, "Width", &value), 1);
    EXPECT_EQ(value, 320);
    ASSERT_EQ(mDriver.getProperty(0, 2, "Height", &value), 1);
    EXPECT_EQ(value, 240);

    ASSERT_EQ(mDriver.setProperty(0, 2, "continuous", 1), 1);
    ASSERT_TRUE(mCompletions->WaitFor(2, 20));
    ASSERT_EQ(mDriver.setProperty(0, 2, "continuous", 0), 1);
    EXPECT_TRUE(ShowsFakePattern(*this, 2, 320, 240));
    ASSERT_EQ(mDriver.getProperty(0, 2, "FrameCount", &value), 1);
    EXPECT_GE(value, 20);

    mDriver.closeCVLPort(0, 2);
    EXPECT_EQ(mDriver.finalize(), 1);
}

// Unplugged mid-stream and plugged in again: the host's message service hears "Connection lost",
// the driver reopens the camera by itself when it is back with the same serial number, the service
// hears "Connection restored", and continuous images arrive again on the same port.
TEST_F(DriverEndToEnd, LostCameraIsReportedReopenedAndStreamsAgainWhenItReturns) {
    testsupport::MessageListener listener;
    ASSERT_NE(listener.Port(), 0);
    FakeCamera camera("127.0.0.5", "E2E0004");
    ASSERT_TRUE(camera.Start());
    WriteIni("[Port.0.3]\n$Camera=" + camera.Name() + "\n[General]\nReconnectMsgPort=" +
             std::to_string(listener.Port()) + "\nReconnectWaitSeconds=1\n");
    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    int size[2] = {};
    ASSERT_EQ(mDriver.openCVLPort(0, 3, camera.Name().c_str(), size), 1);
    mDriver.setCompleteCallback(0, 3, OnComplete);
    ASSERT_EQ(mDriver.setProperty(0, 3, "continuous", 1), 1);
    ASSERT_TRUE(mCompletions->WaitFor(3, 3));

    // Gone as if unplugged: Aravis's heartbeat notices within its time-out (about 5 s); closing the
    // lost camera then spends a few more seconds on control writes that nobody answers.
    camera.Stop(SIGKILL);
    ASSERT_TRUE(listener.WaitFor("Connection lost", 1, std::chrono::seconds(60)));
    EXPECT_EQ(listener.Messages(), std::vector<std::string>{testsupport::MessageListener::LogMessage(
                                       listener.Port(), -1, "Connection lost", camera.Name())});
    EXPECT_TRUE(mLines->WaitFor("Camera removal detected"));

    // Back with the same serial number: the reopen thread finds it (one discovery per attempt).
    ASSERT_TRUE(camera.Start());
    ASSERT_TRUE(listener.WaitFor("Connection restored", 1, std::chrono::seconds(60)));
    EXPECT_EQ(listener.Messages().back(), testsupport::MessageListener::LogMessage(
                                              listener.Port(), 0, "Connection restored", camera.Name()));
    const int atRestore = mCompletions->Count(3);
    ASSERT_TRUE(mCompletions->WaitFor(3, atRestore + 5)) << "continuous images resume after the reopen";
    ASSERT_EQ(mDriver.setProperty(0, 3, "continuous", 0), 1);
    EXPECT_TRUE(ShowsFakePattern(*this, 3, size[0], size[1]));
    EXPECT_EQ(mLines->Count("Reopen success for"), 1);
    EXPECT_EQ(listener.Size(), 2u);

    mDriver.closeCVLPort(0, 3);
    EXPECT_EQ(mDriver.finalize(), 1);
}

// Answers the action commands that reach address:3956 with the given GigE Vision status, until
// stopped; counts them.
class ActionResponder {
public:
    ActionResponder(const char* address, uint16_t status) : mStatus(status) {
        mSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(3956);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        mBound = mSocket >= 0 && ::bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        mThread = std::thread([this] { Run(); });
    }
    ~ActionResponder() {
        mStop = true;
        mThread.join();
        ::close(mSocket);
    }
    bool Bound() const { return mBound; }
    int Commands() const { return mCommands; }
    uint32_t GroupKey() const { return mGroupKey; }

private:
    void Run() {
        while (!mStop && mBound) {
            pollfd p{mSocket, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            uint8_t in[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                ::recvfrom(mSocket, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 20 || in[0] != 0x42 || in[2] != 0x01 || in[3] != 0x00) {
                continue;
            }
            mGroupKey =
                (uint32_t(in[12]) << 24) | (uint32_t(in[13]) << 16) | (uint32_t(in[14]) << 8) | in[15];
            ++mCommands;
            const uint8_t ack[8] = {uint8_t(mStatus >> 8), uint8_t(mStatus), 0x01, 0x01, 0, 0, in[6], in[7]};
            ::sendto(mSocket, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    uint16_t mStatus;
    int mSocket = -1;
    bool mBound = false;
    std::atomic<bool> mStop{false};
    std::atomic<int> mCommands{0};
    std::atomic<uint32_t> mGroupKey{0};
    std::thread mThread;
};

// The "ActionCommand" text command goes out on the wire to the address it names, and the camera's
// answer comes back into the reply.
TEST_F(DriverEndToEnd, ActionCommandsReachTheAddressAndTheirAnswersComeBack) {
    FakeCamera camera("127.0.0.6", "E2E0005");
    ASSERT_TRUE(camera.Start());
    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    int size[2] = {};
    ASSERT_EQ(mDriver.openCVLPort(0, 4, camera.Name().c_str(), size), 1);
    char answer[256] = {};
    {
        ActionResponder late("127.0.0.7", 0x8016);
        ASSERT_TRUE(late.Bound());
        EXPECT_EQ(mDriver.execCmd(0, 4, "set", "ActionCommand={group=5; mask=3; ip=127.0.0.7}", answer,
                                  sizeof answer),
                  0);
        EXPECT_EQ(std::string(answer), "\nRequested made at a point in time in the past 127.0.0.7");
        EXPECT_EQ(late.Commands(), 1);
        EXPECT_EQ(late.GroupKey(), 5u);
    }
    {
        ActionResponder ok("127.0.0.7", 0);
        ASSERT_TRUE(ok.Bound());
        EXPECT_EQ(mDriver.execCmd(0, 4, "set", "ActionCommand={ip=127.0.0.7}", answer, sizeof answer), 1);
        EXPECT_EQ(ok.Commands(), 1);
    }
    mDriver.closeCVLPort(0, 4);
    EXPECT_EQ(mDriver.finalize(), 1);
}

} // namespace
} // namespace aravistest
