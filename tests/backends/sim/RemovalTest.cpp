// SPDX-License-Identifier: MIT
#include "SimFixture.h"

#include <condition_variable>
#include <thread>

namespace {

using camsim_test::RecordingFactory;
using camsim_test::SimTest;

// Records the removal report and, like a driver, closes and destroys the device from it.
class RemovalHandler : public sdk::IConfigurationEventHandler {
public:
    // The platform calls this from its own thread. Stopping, closing, detaching and destroying the
    // camera inside the callback is the path the deadlock test exercises.
    void OnCameraDeviceRemoved(sdk::IInstantCamera& camera) override {
        camera.StopGrabbing();
        camera.Close();
        camera.DetachDevice();
        camera.DestroyDevice();
        std::lock_guard lock(mMutex);
        // The thread id is kept so the test can show the report did not arrive on its own thread.
        mThread = std::this_thread::get_id();
        mRemoved = true;
        mCv.notify_all();
    }
    bool WaitRemoved() {
        std::unique_lock lock(mMutex);
        // The predicate guards against spurious wakeups; the call returns false if no report comes
        // within 5 s.
        return mCv.wait_for(lock, std::chrono::seconds(5), [this] { return mRemoved; });
    }
    std::thread::id Thread() {
        std::lock_guard lock(mMutex);
        return mThread;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mRemoved = false;
    std::thread::id mThread;
};

class Removal : public SimTest {};

TEST_F(Removal, UnplugWhileGrabbingIsReportedOnAnotherThreadWithoutDeadlock) {
    RecordingFactory factory;
    RemovalHandler handler;
    auto& camera = Open("21000002");
    // The recording factory lets the test check afterwards that every buffer came back.
    camera.SetBufferFactory(&factory);
    camera.RegisterConfiguration(&handler, sdk::RegistrationMode::Append, sdk::Cleanup::None);
    auto* width = camera.GetNodeMap().GetNode("Width");
    camera.StartGrabbing();
    sdk::GrabResultPtr result;
    ASSERT_TRUE(camera.RetrieveResult(5000, result)); // free running

    // Unplug succeeds once; a second call for the same serial returns false.
    ASSERT_TRUE(camsim::Unplug("21000002"));
    EXPECT_FALSE(camsim::Unplug("21000002"));
    // A node held from before the unplug throws on read at once, even before the handler has run.
    EXPECT_THROW(width->ToString(), sdk::AccessException);
    ASSERT_TRUE(handler.WaitRemoved());
    EXPECT_NE(handler.Thread(), std::this_thread::get_id());
    EXPECT_FALSE(camera.IsDeviceAttached());
    result.reset();
    // Once the last grab result is released, every buffer has gone back to the factory with its
    // own context.
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.mismatches, 0u);

    sdk::DeviceInfoList devices;
    // Two of the three default cameras stay enumerable until the serial is plugged back in.
    EXPECT_EQ(sys.EnumerateDevices(devices, {}), 2);
    ASSERT_TRUE(camsim::Replug("21000002"));
    EXPECT_EQ(sys.EnumerateDevices(devices, {}), 3);
}

TEST_F(Removal, RemovedDeviceRefusesUseUntilReattached) {
    auto& camera = Open("21000001");
    ASSERT_TRUE(camsim::Unplug("21000001"));
    // The removal is noticed asynchronously, hence the polling wait.
    EXPECT_TRUE(camsim_test::WaitFor([&] { return camera.IsCameraDeviceRemoved(); }));
    EXPECT_THROW(camera.StartGrabbing(), sdk::RuntimeException);
    EXPECT_THROW(camera.ExecuteSoftwareTrigger(), sdk::RuntimeException);
    camera.Close();
    EXPECT_THROW(camera.Open(), sdk::RuntimeException);
    camsim::Replug("21000001");
    EXPECT_THROW(camera.Open(), sdk::RuntimeException) << "the old device object is stale";
    // Only destroying the old device and attaching one created from a fresh enumeration makes the
    // camera usable again.
    camera.DestroyDevice();
    sdk::DeviceInfo filter;
    filter.serialNumber = "21000001";
    sdk::DeviceInfoList devices;
    ASSERT_EQ(sys.EnumerateDevices(devices, {filter}), 1);
    camera.Attach(sys.CreateDevice(devices[0]));
    camera.Open();
    EXPECT_FALSE(camera.IsCameraDeviceRemoved());
    EXPECT_EQ(Get(camera.GetNodeMap(), "Width"), "1296");
}

TEST_F(Removal, DeviceResetDropsTheCameraAndBringsItBackWithDefaults) {
    RemovalHandler handler;
    auto& camera = Open("22000003");
    camera.RegisterConfiguration(&handler, sdk::RegistrationMode::Append, sdk::Cleanup::None);
    Set(camera.GetNodeMap(), "Width", "640");
    // DeviceReset removes the device like an unplug, reported through the same handler. The camera
    // then reappears with its defaults, so Width reads 1920 rather than 640.
    camera.GetNodeMap().GetNode("DeviceReset")->AsCommand()->Execute();
    ASSERT_TRUE(handler.WaitRemoved());
    sdk::DeviceInfoList devices;
    EXPECT_EQ(sys.EnumerateDevices(devices, {}), 3);
    auto& again = Open("22000003");
    EXPECT_EQ(Get(again.GetNodeMap(), "Width"), "1920");
}

TEST_F(Removal, TerminateStopsCamerasThatAreStillGrabbing) {
    auto& camera = Open("21000001");
    camera.StartGrabbing();
    // Terminate(true) stops the grab and closes the camera that is still open.
    sys.Terminate(true);
    EXPECT_FALSE(camera.IsGrabbing());
    EXPECT_FALSE(camera.IsOpen());
    sys.Initialize(); // for TearDown
}

} // namespace
