// SPDX-License-Identifier: MIT
// Action commands to simulated GigE cameras on loopback addresses: which camera acts, immediate
// and scheduled commands, and the answers with chosen status codes.
#include "CameraTestSupport.h"

#include "camera/ActionCommandArguments.h"
#include "camera/Camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

using camtest::CameraFixture;
using Parameter_1_12::ParamValue;

namespace {

constexpr const char* kSerialA = "21000011";
constexpr const char* kSerialB = "21000012";
// The same addresses as the cameras mounted in SetUp; replies and log lines end with the address
// of the camera that answered.
constexpr const char* kAddressA = "127.0.0.11";
constexpr const char* kAddressB = "127.0.0.12";

std::mutex gMutex;
std::condition_variable gChanged;
// Indexed by port: SetUp opens A on port 0 and B on port 1, so the callback's port picks the
// counter.
int gCalls[2] = {0, 0};

void CAMDRV_CALL OnComplete(int /*grabber*/, int port) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gCalls[port];
    gChanged.notify_all();
}

// Fixed loopback addresses place both cameras under the subnet address used by ToSubnet.
camsim::CameraSpec GigEAt(const std::string& serial, const std::string& address) {
    camsim::CameraSpec camera = camtest::Mounted(camsim::GigEMonoModel(), serial);
    camera.ipAddress = address;
    return camera;
}

// Only the address is set; the other fields keep their defaults, which the log shows as key=0,
// group=1, mask=1, time=0.
ActionCommandArguments ToSubnet() {
    ActionCommandArguments arguments;
    arguments.address = "127.0.0.255";
    return arguments;
}

class CameraActionCommandTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        Start({GigEAt(kSerialA, "127.0.0.11"), GigEAt(kSerialB, "127.0.0.12")});
        int32_t size[2] = {0, 0};
        mA = &BySerial(kSerialA);
        mB = &BySerial(kSerialB);
        ASSERT_TRUE(Open(*mA, 0, size));
        ASSERT_TRUE(Open(*mB, 1, size));
        std::lock_guard<std::mutex> lock(gMutex);
        // Counters are reset under the lock at the end of setup, after both opens.
        gCalls[0] = gCalls[1] = 0;
    }
    // Continuous acquisition triggered by the action command.
    static void ArmForAction(Camera& camera) {
        ParamValue text;
        text.SetText("Action1");
        // The source is set to Action1 before the mode is turned On; continuous grabbing then
        // gives one frame per matching action.
        ASSERT_TRUE(camera.SetProperty("FrameStart_TriggerSource", text, true));
        text.SetText("On");
        ASSERT_TRUE(camera.SetProperty("FrameStart_TriggerMode", text, true));
        camera.SetCompleteCallback(OnComplete);
        camera.SetContinuousGrab(true);
    }

    Camera* mA = nullptr;
    Camera* mB = nullptr;
};

// Only the camera whose group key matches acts and delivers an image.
TEST_F(CameraActionCommandTest, OnlyTheMatchingCameraDeliversAnImage) {
    ArmForAction(*mA);
    ArmForAction(*mB);
    ParamValue group;
    group.SetInt(2);
    // B moves to group 2, so the default group 1 reaches A alone.
    ASSERT_TRUE(mB->SetProperty("ActionGroupKey", group, false));

    std::string reply;
    EXPECT_TRUE(mA->ExecuteActionCommand(ToSubnet(), reply));
    EXPECT_EQ(reply, "");
    {
        std::unique_lock<std::mutex> lock(gMutex);
        ASSERT_TRUE(gChanged.wait_for(lock, std::chrono::seconds(20), [] { return gCalls[0] == 1; }));
    }
    // B generated no frame at all, not just no callback.
    EXPECT_EQ(camsim::FramesGenerated(kSerialB), 0u);
    EXPECT_TRUE(mLog.InOrder({"Info: Actual ActionCommand: key=0, group=1, mask=1, ip=127.0.0.255, time=0",
                              "Info: Action command succeeds. Total cameras=1. Result by camera : ",
                              std::string("Info:    ActionCommand OK for ") + kAddressA + " {"}));

    // Group 2 through camera A's port reaches camera B alone.
    ActionCommandArguments toGroup2 = ToSubnet();
    // Sent through A's port, the command still reaches B only; A's count stays at 1.
    toGroup2.groupKey = 2;
    EXPECT_TRUE(mA->ExecuteActionCommand(toGroup2, reply));
    std::unique_lock<std::mutex> lock(gMutex);
    ASSERT_TRUE(gChanged.wait_for(lock, std::chrono::seconds(20), [] { return gCalls[1] == 1; }));
    EXPECT_EQ(gCalls[0], 1);
}

struct StatusCase {
    const char* name;
    // The status the simulated camera A answers with.
    uint32_t status;
    const char* logLine;
    const char* replyLine;
};

class ActionStatusTest : public CameraActionCommandTest, public ::testing::WithParamInterface<StatusCase> {};

// Camera A answers with the chosen status, camera B is out of the group.
TEST_P(ActionStatusTest, FailedAnswersAreLoggedAndReplied) {
    const StatusCase& c = GetParam();
    camsim::SetActionStatus(kSerialA, c.status);
    ParamValue group;
    group.SetInt(2);
    ASSERT_TRUE(mB->SetProperty("ActionGroupKey", group, false));
    std::string reply;
    // Only A is in group 1 and it answers with a failure, so the command fails; the reply is a
    // newline, the text and A's address.
    EXPECT_FALSE(mB->ExecuteActionCommand(ToSubnet(), reply));
    EXPECT_EQ(reply, std::string("\n") + c.replyLine + " " + kAddressA);
    EXPECT_TRUE(mLog.Has(std::string("INFO:    ") + c.logLine + " " + kAddressA + " {"));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ActionStatusTest,
    ::testing::Values(
        StatusCase{"NotSynchronized", 0xE1018013u,
                   "The device is not synchronized to a master clock. Command ignored for",
                   "Device not synchronized to a master clock. Ignored for"},
        StatusCase{"QueueFull", 0xE1018015u, "Queue is full. Request discarded for",
                   "Queue is full. Discarded for"},
        StatusCase{"PastTime", 0xE1018016u,
                   "Requested executed, but made at a past time point. Possible de-synchronization for",
                   "Requested made at a point in time in the past"},
        StatusCase{"Unrecognized", 0xBEEFu, "Unrecognized Action Command error code 0xbeef for",
                   "Unrecognized Action Command error code 0xbeef"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(CameraActionCommandTest, OneExecutedAnswerMakesTheCommandSucceed) {
    // B answers queue full while A executes: the command succeeds, but the reply still lists B's
    // failure.
    camsim::SetActionStatus(kSerialB, 0xE1018015u);
    std::string reply;
    EXPECT_TRUE(mA->ExecuteActionCommand(ToSubnet(), reply));
    EXPECT_EQ(reply, std::string("\nQueue is full. Discarded for ") + kAddressB);
    EXPECT_TRUE(mLog.Has("Total cameras=2. Result by camera : "));
}

// A time in the past is scheduled and answered as such; time 0 is immediate.
TEST_F(CameraActionCommandTest, NonZeroTimeSchedulesTheCommand) {
    ActionCommandArguments scheduled = ToSubnet();
    scheduled.address = "127.0.0.11";
    // Time 1 lies in the past for the camera, so it answers past-time and the command fails; time
    // 0 executes at once.
    scheduled.actionTime = 1;
    std::string reply;
    EXPECT_FALSE(mA->ExecuteActionCommand(scheduled, reply));
    EXPECT_EQ(reply, std::string("\nRequested made at a point in time in the past ") + kAddressA);
    EXPECT_TRUE(mLog.Has("ip=127.0.0.11, time=1 {"));

    scheduled.actionTime = 0;
    reply.clear();
    EXPECT_TRUE(mA->ExecuteActionCommand(scheduled, reply));
    EXPECT_EQ(reply, "");
}

TEST_F(CameraActionCommandTest, NoAnswerOrNoAddressFails) {
    ActionCommandArguments nobody = ToSubnet();
    // No camera uses this address: the log still says the command succeeds with zero cameras, yet
    // the result is false and the reply empty.
    nobody.address = "127.0.0.99";
    std::string reply;
    EXPECT_FALSE(mA->ExecuteActionCommand(nobody, reply));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(mLog.Has("Action command succeeds. Total cameras=0. Result by camera : "));

    ActionCommandArguments bad = ToSubnet();
    bad.address = "not an address";
    // An address that cannot be parsed fails with an error log and leaves the reply empty.
    EXPECT_FALSE(mA->ExecuteActionCommand(bad, reply));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(mLog.Has("ERR: ActionCommand FAILED"));
}

TEST_F(CameraActionCommandTest, KeysAreSentAsGiven) {
    ActionCommandArguments arguments = ToSubnet();
    arguments.deviceKey = 0x12345678u;
    // The log prints keys as signed 32-bit numbers: 0xFFFFFFFF appears as -1, 0x12345678 as
    // 305419896.
    arguments.groupKey = 0xFFFFFFFFu;
    arguments.groupMask = 3;
    std::string reply;
    EXPECT_FALSE(mA->ExecuteActionCommand(arguments, reply)); // no camera has that device key
    EXPECT_TRUE(mLog.Has("Actual ActionCommand: key=305419896, group=-1, mask=3, ip=127.0.0.255, time=0"));
}

} // namespace
