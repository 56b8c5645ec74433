// SPDX-License-Identifier: MIT
// Properties through the loaded driver: continuous acquisition switched by a property and counted
// by completion callbacks, and the host threshold raised by a property.
#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using hosttest::RecordLine;

// Serial of the only simulated camera in this suite; AdvanceFrameClock is called with it to
// release one frame.
constexpr const char* kSerial = "41000001";

// gMutex guards gCallbacks; gChanged is notified on every completion so that WaitForCallbacks
// wakes and checks the count again.
std::mutex gMutex;
std::condition_variable gChanged;
int gCallbacks = 0;

// Called by the driver, possibly from its own thread, once per completed image; it only counts.
void CAMDRV_CALL OnComplete(int /*grabber*/, int /*port*/) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gCallbacks;
    gChanged.notify_all();
}

class HostPropertiesTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        camsim::SetCameras({camsim::CameraSpec{camsim::GigEMonoModel(), kSerial, "127.0.0.31", ""}});
        // With a manual clock, a frame appears only when the test advances the clock.
        camsim::SetManualFrameClock("", true);
        {
            // The counter is global and outlives each test, so it is reset before the callback is
            // installed.
            std::lock_guard<std::mutex> lock(gMutex);
            gCallbacks = 0;
        }
        ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
        const char** names = mDriver.getCVLCameraConfigNames();
        ASSERT_NE(names, nullptr);
        ASSERT_NE(names[0], nullptr);
        int size[2] = {0, 0};
        // Every test addresses grabber 0, port 4, bound here to the first configured camera.
        ASSERT_EQ(mDriver.openCVLPort(0, 4, names[0], size), 1);
        ASSERT_EQ(mDriver.setCompleteCallback(0, 4, OnComplete), 1);
    }
    void TearDown() override {
        // Skipped when the exports were never bound, for example after a failed load.
        if (mDriver.finalize != nullptr) {
            mDriver.closeCVLPort(0, 4);
            EXPECT_EQ(mDriver.finalize(), 1);
        }
        camsim::ResetToDefault();
        HostTest::TearDown();
    }
    // Waits at most kDeliveryBound for the running total; for example, frame 2 waits until
    // gCallbacks is at least 2, and false means a timeout.
    static bool WaitForCallbacks(int count) {
        std::unique_lock<std::mutex> lock(gMutex);
        return gChanged.wait_for(lock, hosttest::kDeliveryBound, [&] { return gCallbacks >= count; });
    }
};

TEST_F(HostPropertiesTest, ContinuousAcquisitionIsSwitchedByProperty) {
    ASSERT_EQ(mDriver.setProperty(0, 4, "continuous", 1), 1);
    int value = 0;
    // The name is asked for with a different case from the set, so the driver must match names
    // regardless of case.
    ASSERT_EQ(mDriver.getProperty(0, 4, "Continuous", &value), 1);
    EXPECT_EQ(value, 1);
    for (int frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(camsim::AdvanceFrameClock(kSerial));
        ASSERT_TRUE(WaitForCallbacks(frame)) << frame;
    }
    ASSERT_EQ(mDriver.getProperty(0, 4, "FrameCount", &value), 1);
    EXPECT_EQ(value, 3);

    ASSERT_EQ(mDriver.setProperty(0, 4, "continous", 0), 1);
    ASSERT_EQ(mDriver.getProperty(0, 4, "continuous", &value), 1);
    EXPECT_EQ(value, 0);
    // With continuous acquisition off, no grab is pending, so advancing the clock delivers nothing
    // and answers false.
    EXPECT_FALSE(camsim::AdvanceFrameClock(kSerial)); // the camera no longer grabs
    char answer[16] = "";
    ASSERT_EQ(mDriver.execCmd(0, 4, "get", "FrameCount", answer, sizeof answer), 1);
    EXPECT_STREQ(answer, "3");
}

TEST_F(HostPropertiesTest, RaisedLogLevelBringsTraceLinesToTheHost) {
    int value = 0;
    // Read at the default level, so its trace must not reach the host; the count of exactly one at
    // the end checks this.
    ASSERT_EQ(mDriver.getProperty(0, 4, "Width", &value), 1);
    ASSERT_EQ(mDriver.setProperty(0, 4, "loglevel", 3), 1);
    // A non-negative answer means the line reached the host in time.
    EXPECT_GE(mRecorder->WaitFor("#99: INFO: Log level set to 3 {setProperty}"), 0);
    ASSERT_EQ(mDriver.getProperty(0, 4, "Width", &value), 1);
    EXPECT_GE(mRecorder->WaitFor("#99: trace: getProperty, portNo=4, prop=Width {getProperty}"), 0);
    EXPECT_GE(mRecorder->WaitFor("#4: trace: Camera::GetProperty: prop=Width {Camera::GetProperty}"), 0);
    EXPECT_EQ(mRecorder->Count("trace: getProperty, portNo=4, prop=Width"), 1);
    ASSERT_EQ(mDriver.setProperty(0, 4, "LogLevel", 1), 1);
}

} // namespace
