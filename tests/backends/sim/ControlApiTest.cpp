// SPDX-License-Identifier: MIT
// The C control API drives the same platform as the C++ one.
#include "camsim/CamSimControl.h"

#include "SimFixture.h"

#include <string>

namespace {

using camsim_test::RecordingFactory;
using camsim_test::SimTest;

// The C functions return 1 on success and 0 on refusal, so every check below compares against
// those two ints.
class ControlApi : public SimTest {
protected:
    // The empty filter counts every plugged camera.
    int Enumerated() {
        sdk::DeviceInfoList devices;
        return sys.EnumerateDevices(devices, {});
    }
    static std::string Serial(int index) {
        char buffer[32] = {};
        return CamSimCameraSerial(index, buffer, sizeof(buffer)) ? std::string(buffer) : "<none>";
    }
};

TEST_F(ControlApi, ChoosesCamerasAndRefusesBadSetsWithoutChangingTheCurrentOne) {
    const char* models[] = {"QX-1920UC", "QX-1300GM"};
    const char* serials[] = {"31000001", "31000002"};
    ASSERT_EQ(CamSimSetCameras(models, serials, 2), 1);
    EXPECT_EQ(CamSimCameraCount(), 2);
    EXPECT_EQ(Enumerated(), 2);
    EXPECT_EQ(Serial(0), "31000001");
    EXPECT_EQ(Serial(1), "31000002");
    EXPECT_EQ(Serial(2), "<none>");
    // The serial "31000001" has 8 characters and needs a ninth byte for the NUL, so an 8-byte
    // buffer is refused.
    char tooSmall[8] = {};
    EXPECT_EQ(CamSimCameraSerial(0, tooSmall, sizeof(tooSmall)), 0) << "8 characters and the NUL";

    // The next five calls are each refused: an unknown model, a duplicated serial, an empty
    // serial, null arrays, and a negative count. The check after them shows the two-camera set is
    // still current.
    const char* unknownModel[] = {"QX-0000XX"};
    const char* repeated[] = {"41000001", "41000001"};
    const char* empty[] = {""};
    EXPECT_EQ(CamSimSetCameras(unknownModel, serials, 1), 0);
    EXPECT_EQ(CamSimSetCameras(models, repeated, 2), 0);
    EXPECT_EQ(CamSimSetCameras(models, empty, 1), 0);
    EXPECT_EQ(CamSimSetCameras(nullptr, nullptr, 1), 0);
    EXPECT_EQ(CamSimSetCameras(models, serials, -1), 0);
    EXPECT_EQ(Serial(0), "31000001") << "a refused set changes nothing";

    // Reset brings back the default set of three cameras.
    EXPECT_EQ(CamSimResetToDefault(), 1);
    EXPECT_EQ(CamSimCameraCount(), 3);
    EXPECT_EQ(Serial(2), "22000003");
}

// Unplugging an unknown or null serial is refused, and so is replugging a plugged camera or
// unplugging one twice. The open camera learns of the removal on its own, so WaitFor polls for it.
// Enumeration drops to 2 cameras and returns to 3 after the replug.
TEST_F(ControlApi, UnplugAndReplugReachTheOpenCamera) {
    auto& camera = Open("21000001");
    EXPECT_EQ(CamSimUnplug("99999999"), 0);
    EXPECT_EQ(CamSimUnplug(nullptr), 0);
    EXPECT_EQ(CamSimReplug("21000001"), 0) << "plugged already";
    ASSERT_EQ(CamSimUnplug("21000001"), 1);
    EXPECT_EQ(CamSimUnplug("21000001"), 0);
    EXPECT_TRUE(camsim_test::WaitFor([&] { return camera.IsCameraDeviceRemoved(); }));
    EXPECT_EQ(Enumerated(), 2);
    ASSERT_EQ(CamSimReplug("21000001"), 1);
    EXPECT_EQ(Enumerated(), 3);
}

TEST_F(ControlApi, FrameClockAndCounters) {
    RecordingFactory factory;
    auto& camera = Open("21000002");
    camera.SetBufferFactory(&factory);
    // Turning on the manual clock is refused for an unknown serial. Advancing the clock is refused
    // until the camera grabs.
    ASSERT_EQ(CamSimSetManualFrameClock("21000002", 1), 1);
    EXPECT_EQ(CamSimSetManualFrameClock("99999999", 1), 0);
    EXPECT_EQ(CamSimAdvanceFrameClock("21000002", 1), 0) << "not grabbing";
    camera.SetMaxNumBuffer(2);
    camera.StartGrabbing();
    // Nothing is retrieved, so the two buffers fill on the first two ticks. The third tick finds
    // no free buffer and counts as skipped.
    ASSERT_EQ(CamSimAdvanceFrameClock("21000002", 3), 1);
    uint64_t generated = 0;
    uint64_t skipped = 0;
    // The counters change off the test thread, so the wait polls until both reads succeed and the
    // two counts add up to 3.
    ASSERT_TRUE(camsim_test::WaitFor([&] {
        return CamSimFramesGenerated("21000002", &generated) == 1 &&
               CamSimFramesSkipped("21000002", &skipped) == 1 && generated + skipped == 3;
    }));
    EXPECT_EQ(generated, 2u) << "two buffers";
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(CamSimFramesGenerated("99999999", &generated), 0);
    // A null output pointer is refused even for a known camera.
    EXPECT_EQ(CamSimFramesGenerated("21000002", nullptr), 0);
    camera.StopGrabbing();
}

TEST_F(ControlApi, WriteFaultsDeviceValuesAndActionAnswers) {
    auto& camera = Open("21000001");
    // The failure is armed only for the next write of Width. Its message must come back in the
    // exception, and Width keeps its default of 1296.
    ASSERT_EQ(CamSimFailNextWrite("21000001", "Width", "no ack"), 1);
    EXPECT_EQ(CamSimFailNextWrite("99999999", nullptr, nullptr), 0);
    try {
        Set(camera.GetNodeMap(), "Width", "640");
        ADD_FAILURE() << "the write should have failed";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no ack"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Get(camera.GetNodeMap(), "Width"), "1296");

    // SetDeviceValue changes the value on the device side, and the node map shows it. An unknown
    // feature or value text that does not parse is refused.
    EXPECT_EQ(CamSimSetDeviceValue("21000001", "Width", "800"), 1);
    EXPECT_EQ(Get(camera.GetNodeMap(), "Width"), "800");
    EXPECT_EQ(CamSimSetDeviceValue("21000001", "NoSuchFeature", "1"), 0);
    EXPECT_EQ(CamSimSetDeviceValue("21000001", "Width", "wide"), 0) << "a bad value text";

    EXPECT_EQ(CamSimSetActionStatus("21000001", 0xE1018015u), 1);
    EXPECT_EQ(CamSimSetActionStatus("99999999", 0), 0);
    // FireLine is refused while the camera does not grab, whatever the line argument.
    EXPECT_EQ(CamSimFireLine("21000001", nullptr), 0) << "not grabbing";
}

} // namespace
