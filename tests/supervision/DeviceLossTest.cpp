// SPDX-License-Identifier: MIT
// A camera of the camera list loses its device on the simulated platform: it is closed, the host's
// listener hears of the loss, the reopen thread (manual clock, passes on request) opens it again
// with its stored configuration and grabbing resumes.
#include "SupervisionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using camtest::CameraFixture;
using supervisiontest::gNow;
using supervisiontest::kPassBoundMs;
using testsupport::MessageListener;

constexpr const char* kSerial = "21000001";

// Images delivered to the host, per port.
struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, int> perPort;
};
Delivered gDelivered;

void OnComplete(int /*grabber*/, int port) {
    std::lock_guard<std::mutex> lock(gDelivered.mutex);
    ++gDelivered.perPort[port];
    gDelivered.changed.notify_all();
}

int DeliveredOn(int port) {
    std::lock_guard<std::mutex> lock(gDelivered.mutex);
    return gDelivered.perPort[port];
}

bool WaitDelivered(int port, int count) {
    std::unique_lock<std::mutex> lock(gDelivered.mutex);
    return gDelivered.changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return gDelivered.perPort[port] >= count; });
}

class DeviceLossTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        ASSERT_NE(mListener.Port(), 0);
        std::lock_guard<std::mutex> lock(gDelivered.mutex);
        gDelivered.perPort.clear();
    }
    // The camera open on port with the reconnect settings given (and the listener's port).
    Camera& OpenWith(int port, const std::string& general) {
        Start();
        Camera& camera = BySerial(kSerial);
        // The general settings count for a camera that has a section of its own.
        WriteIni("[Port.0." + std::to_string(port) + "]\n$Camera=" + camera.GetName() +
                 "\n[General]\nReconnectMsgPort=" + std::to_string(mListener.Port()) + "\n" + general);
        camera.SetCompleteCallback(&OnComplete);
        int32_t size[2] = {};
        EXPECT_TRUE(Open(camera, port, size));
        return camera;
    }
    static CameraReopenThread& Reopen() { return CameraList::Instance().GetReopenThread(); }
    void PassAt(uint64_t lossTime, uint64_t ms) {
        gNow = lossTime + ms;
        ASSERT_TRUE(Reopen().RunPassNow(kPassBoundMs));
    }
    std::string Message(int level, const char* text, const Camera& camera) {
        return MessageListener::LogMessage(mListener.Port(), level, text, camera.GetName());
    }

    supervisiontest::ReopenTime mTime;
    MessageListener mListener;
};

TEST_F(DeviceLossTest, ContinuousGrabbingCameraIsReopenedAndDeliversAgain) {
    Camera& camera = OpenWith(2, "ReconnectWaitSeconds=1\n");
    camera.SetContinuousGrab(true);
    ASSERT_TRUE(WaitDelivered(2, 3));

    const uint64_t lossTime = gNow;
    ASSERT_TRUE(camsim::Unplug(kSerial));
    ASSERT_TRUE(mListener.WaitFor("Connection lost"));
    EXPECT_EQ(mListener.Messages().front(), Message(-1, "Connection lost", camera));
    EXPECT_FALSE(camera.IsOpen());
    EXPECT_TRUE(Reopen().IsCameraLost(&camera));
    EXPECT_FALSE(camera.GetSdkCamera().IsDeviceAttached()) << "the device was destroyed";
    EXPECT_TRUE(mLog.InOrder(
        {"#2: INFO: Camera removal detected:  camera " + camera.GetName(), "#2: Info: Camera closing",
         "#99: INFO: Will try to reconnect indefinitely for each 1.000000s camera " + camera.GetName()}));

    PassAt(lossTime, 1001); // still unplugged: tried and kept
    EXPECT_TRUE(mLog.Has("#2: trace: Device not enumerated - reopen skipped"));
    EXPECT_TRUE(Reopen().IsCameraLost(&camera));

    ASSERT_TRUE(camsim::Replug(kSerial));
    const int before = DeliveredOn(2);
    PassAt(lossTime, 2001);
    EXPECT_TRUE(camera.IsOpen());
    EXPECT_FALSE(Reopen().IsCameraLost(&camera));
    EXPECT_TRUE(mLog.InOrder({"#99: INFO: Attempting reopen for  camera " + camera.GetName(),
                              "#2: Info: reOpening camera " + camera.GetName(), "#2: Info: Open OK",
                              "#99: INFO: Reopen success for  camera " + camera.GetName()}));
    ASSERT_TRUE(mListener.WaitFor("Connection restored"));
    EXPECT_EQ(mListener.Messages(), (std::vector<std::string>{Message(-1, "Connection lost", camera),
                                                              Message(0, "Connection restored", camera)}));
    // The open sequence started grabbing again: images reach the host on the camera's port.
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_TRUE(WaitDelivered(2, before + 3));
}

// The camera list is destroyed while the reopen thread is inside a camera's open (a device slow to
// answer): the thread cannot be stopped, so the list keeps it and every camera rather than deleting
// what the thread goes on using once the open returns.
TEST_F(DeviceLossTest, AReopenThreadThatCannotBeStoppedKeepsWhatItUses) {
    Camera& camera = OpenWith(1, "ReconnectWaitSeconds=1\nReconnectTryCount=1\n");
    const uint64_t lossTime = gNow;
    ASSERT_TRUE(camsim::Unplug(kSerial));
    ASSERT_TRUE(mListener.WaitFor("Connection lost"));
    ASSERT_TRUE(camsim::Replug(kSerial));
    camsim::HoldOpen(kSerial);
    gNow = lossTime + 1001;
    EXPECT_FALSE(Reopen().RunPassNow(0)); // the pass starts and stays in the camera's open
    ASSERT_TRUE(camsim::WaitForHeldOpen(kSerial, kPassBoundMs));
    {
        const supervisiontest::StopWait shortWait(10);
        CameraList::DestroyInstance();
    }
    EXPECT_TRUE(mLog.Has("#99: ERR: CameraList dtor: the reopen thread did not end, it is kept with every camera"));

    const int leaving = testsupport::HostLog().Count("CameraReopenThread::ThreadMain: leaving");
    camsim::ReleaseOpen(kSerial);
    // The thread finishes the open on the kept camera, reports it and ends.
    ASSERT_GE(testsupport::HostLog().WaitFor("CameraReopenThread::ThreadMain: leaving", leaving + 1,
                                             std::chrono::milliseconds(kPassBoundMs)),
              0);
    EXPECT_TRUE(mLog.Has("#99: INFO: Reopen success for  camera " + camera.GetName()));
    EXPECT_TRUE(camera.IsOpen());
    ASSERT_TRUE(mListener.WaitFor("Connection restored"));
}

// The host binds the camera again before the reopen thread's turn: the thread only reports it.
TEST_F(DeviceLossTest, HostReopeningFirstIsReportedAndSingleGrabsWork) {
    Camera& camera = OpenWith(0, "");
    const uint64_t lossTime = gNow;
    ASSERT_TRUE(camsim::Unplug(kSerial));
    ASSERT_TRUE(mListener.WaitFor("Connection lost"));
    ASSERT_TRUE(camsim::Replug(kSerial));

    int32_t size[2] = {};
    bool wasLost = false;
    mLog.Clear();
    ASSERT_TRUE(Open(camera, 0, size, &wasLost));
    EXPECT_TRUE(wasLost);
    EXPECT_FALSE(mLog.Has("INFO: Opening camera")) << "a lost camera opens quietly";
    EXPECT_TRUE(mLog.Has("#0: Info: reOpening camera "));

    PassAt(lossTime, 1); // not due, but found open
    EXPECT_FALSE(mLog.Has("Attempting reopen"));
    EXPECT_FALSE(Reopen().IsCameraLost(&camera));
    ASSERT_TRUE(mListener.WaitFor("Connection restored"));
    EXPECT_EQ(mListener.Messages().back(), Message(0, "Connection restored", camera));

    ASSERT_TRUE(camera.Grab());
    EXPECT_TRUE(WaitDelivered(0, 1));
}

// A closed camera holds no device connection: its unplugging is not even reported.
TEST_F(DeviceLossTest, ClosedOrNeverOpenedCamerasAreNotSupervised) {
    Camera& camera = OpenWith(1, "");
    camera.Close(false);
    Camera& other = BySerial("21000002");
    mLog.Clear();
    ASSERT_TRUE(camsim::Unplug(kSerial));
    ASSERT_TRUE(camsim::Unplug("21000002"));
    PassAt(gNow, 60000);
    EXPECT_FALSE(Reopen().IsCameraLost(&camera));
    EXPECT_FALSE(Reopen().IsCameraLost(&other));
    EXPECT_FALSE(mLog.Has("removal detected"));
    EXPECT_EQ(mListener.Size(), 0u);
}

} // namespace
