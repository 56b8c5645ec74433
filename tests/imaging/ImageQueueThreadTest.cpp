// SPDX-License-Identifier: MIT
// The delivery thread's lifecycle, its flush on an empty queue, and what it hands a camera per
// image (delivery to the host is exercised end to end by the driver and host tests).
#include "imaging/ImageQueueThread.h"

#include "camera/Camera.h"
#include "camsim/CamSim.h"
#include "globals/Globals.h"
#include "imaging/ImgBuffers.h"
#include "logger/Logger.h"
#include "support/LogRecorder.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines containing part, once the logger has delivered what it holds.
int Count(const std::string& part) {
    EXPECT_TRUE(Logger_1_3::Logger::WaitIdle(testsupport::kLogIdleMs));
    return testsupport::HostLog().Count(part);
}

class ImageQueueThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TakeHostLines();
        mCamera =
            Camera::CreateCamera(DeviceDescription{"Corvane test (2)", "test", "2", sdk::kDeviceClassGigE});
        ASSERT_NE(mCamera, nullptr);
    }
    void TearDown() override { mCamera.reset(); }

    // Every line of level 3 and below reaches HostLog while the test runs.
    testsupport::ScopedOverride<decltype(Globals::logLevel)> mLevel{Globals::Instance().logLevel, 3};
    testsupport::ScopedOverride<decltype(Globals::debugMsgProc)> mProc{Globals::Instance().debugMsgProc,
                                                                       &testsupport::RecordHostLine};
    std::unique_ptr<Camera> mCamera;
};

TEST_F(ImageQueueThreadTest, InitTwiceStartsOneThread) {
    ImageQueueThread thread(mCamera.get(), mCamera->GetImgBuffers());
    thread.Init();
    thread.Init();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(Count("###: Info: ImageQueueThread::ImageQueueThread: thread created:0x"), 1);
    thread.Destroy();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(Count("###: Info: ImageQueueThread entering, clock="), 1);
    // The stop request may come before the thread first waits; then it ends without that line.
    EXPECT_LE(Count("###: Info: ImageQueueThread terminate event received {ImageQueueThread}\n"), 1);
    EXPECT_EQ(Count("###: Info: ImageQueueThread leaving, clock="), 1);
    // After Destroy a new thread starts.
    thread.Init();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(Count("thread created:0x"), 2);
}

// Two host threads opening the same camera on two ports start its delivery thread at once: only
// one thread may start, and neither call may wait for a thread that never ends.
TEST_F(ImageQueueThreadTest, ConcurrentInitStartsOneThread) {
    constexpr int kCallers = 4;
    constexpr int kRounds = 25;
    ImageQueueThread thread(mCamera.get(), mCamera->GetImgBuffers());
    for (int round = 0; round < kRounds; ++round) {
        std::mutex mutex;
        std::condition_variable changed;
        int ready = 0;
        int returned = 0;
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++ready;
                    changed.notify_all();
                    changed.wait(lock, [&] { return ready == kCallers; });
                }
                thread.Init();
                std::lock_guard<std::mutex> lock(mutex);
                ++returned;
                changed.notify_all();
            });
        }
        bool allReturned = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            allReturned =
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return returned == kCallers; });
        }
        if (!allReturned) {
            ADD_FAILURE() << "Init did not return in round " << round;
            thread.RequestStop(); // lets a caller that joins a running thread go on
        }
        for (auto& caller : callers) {
            caller.join();
        }
        EXPECT_TRUE(thread.IsRunning());
        thread.Destroy();
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(Count("thread created:0x"), kRounds);
    EXPECT_EQ(Count("ImageQueueThread entering, clock="), kRounds);
}

TEST_F(ImageQueueThreadTest, DestroyWithoutThreadOnlyLogs) {
    {
        ImageQueueThread thread(mCamera.get(), mCamera->GetImgBuffers());
        thread.Destroy();
    }
    EXPECT_EQ(Count("###: Info: ImageQueueThread::Destroy entering {ImageQueueThread::Destroy}\n"), 2);
    EXPECT_EQ(Count("###: Info: ImageQueueThread::Destroy leaving {ImageQueueThread::Destroy}\n"), 2);
    EXPECT_EQ(Count("###: Info: ImageQueueThread dtor"), 1);
    EXPECT_EQ(Count("ImageQueueThread entering"), 0);
}

TEST_F(ImageQueueThreadTest, FlushOfAnEmptyQueueCountsNothing) {
    ImageQueueThread thread(mCamera.get(), mCamera->GetImgBuffers());
    thread.Init();
    thread.RequestFlush();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count("removed buffer count=") == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(
        Count("###: Info: ImageQueueThread clear all buffers, removed buffer count=0 {ImageQueueThread}\n"),
        1);
    EXPECT_EQ(thread.GetFrameCount(), 0u);
    // An early stop request, then Destroy: the thread ends once.
    thread.RequestStop();
    thread.Destroy();
    EXPECT_EQ(Count("ImageQueueThread leaving, clock="), 1);
    EXPECT_FALSE(thread.IsRunning());
}

// A camera that records what the delivery thread hands it, over a simulated SDK camera grabbing
// continuously on a manual frame clock.
class RecordingCamera final : public ImagingCamera {
public:
    static constexpr const char* kSerial = "21000001"; // the default GigE mono camera

    // What DeliverImage found.
    struct Delivery {
        uint64_t blockId = 0;
        uint64_t frameCount = 0;
        int64_t currentFrame = 0;
        uint8_t pixel = 0; // row 1, pixel 5 of the published image
    };

    RecordingCamera() : mBuffers(this) {
        sdk::ISystem& system = sdk::GetSystem();
        sdk::DeviceInfoList devices;
        sdk::DeviceInfo filter;
        filter.serialNumber = kSerial;
        EXPECT_EQ(system.EnumerateDevices(devices, {filter}), 1);
        mSdkCamera = system.CreateInstantCamera(devices.at(0).deviceClass);
        mSdkCamera->Attach(system.CreateDevice(devices.at(0)));
        mSdkCamera->SetBufferFactory(&mBuffers, sdk::Cleanup::None);
        mSdkCamera->Open();
        mSettings.width = std::stoll(mSdkCamera->GetNodeMap().GetNode("Width")->ToString());
        mSettings.height = std::stoll(mSdkCamera->GetNodeMap().GetNode("Height")->ToString());
        mSettings.pixelType = sdk::PixelType::Mono8;
        mBuffers.Init(false);
    }
    ~RecordingCamera() {
        mSdkCamera->StopGrabbing();
        mSdkCamera->Close();
    }

    int GetPort() const override { return 5; }
    bool IsColor() const override { return false; }
    ImageSettings GetImageSettings() override { return mSettings; }
    sdk::IInstantCamera& GetSdkCamera() override { return *mSdkCamera; }
    void DeliverImage(sdk::GrabResultPtr& result) override {
        Delivery delivery;
        delivery.blockId = result->GetBlockID();
        delivery.frameCount = mThread->GetFrameCount();
        delivery.currentFrame = mBuffers.GetCurrentFrame();
        result.reset();
        mBuffers.Publish();
        EXPECT_EQ(mBuffers.CopyRow(1, 5, 5, &delivery.pixel), ImgBuffers::RowCopy::Copied);
        std::lock_guard<std::mutex> lock(mMutex);
        mDeliveries.push_back(delivery);
        mChanged.notify_all();
    }

    ImgBuffers& Buffers() { return mBuffers; }
    void SetThread(const ImageQueueThread* thread) { mThread = thread; }
    bool WaitForDeliveries(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mDeliveries.size() >= count; });
    }
    std::vector<Delivery> Deliveries() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDeliveries;
    }

private:
    ImgBuffers mBuffers;                             // the SDK camera grabs into it: it goes last
    std::unique_ptr<sdk::IInstantCamera> mSdkCamera; // never null
    ImageSettings mSettings;
    const ImageQueueThread* mThread = nullptr;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Delivery> mDeliveries;
};

class ImageQueueThreadDeliveryTest : public ImageQueueThreadTest {
protected:
    void SetUp() override {
        ImageQueueThreadTest::SetUp();
        camsim::ResetToDefault();
        sdk::GetSystem().Initialize();
    }
    void TearDown() override {
        ImageQueueThreadTest::TearDown();
        sdk::GetSystem().Terminate(true);
        camsim::ResetToDefault();
    }
};

// The delivery thread retrieves, converts and counts each image itself and then calls the camera
// once for it: by then the count and the current frame are those of that image.
TEST_F(ImageQueueThreadDeliveryTest, HandsEachImageToTheCameraConvertedAndCounted) {
    constexpr uint64_t kFrames = 3;
    RecordingCamera camera;
    ImageQueueThread thread(&camera, camera.Buffers());
    camera.SetThread(&thread);
    thread.Init();
    camsim::SetManualFrameClock(RecordingCamera::kSerial, true);
    camera.GetSdkCamera().StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    ASSERT_TRUE(camsim::AdvanceFrameClock(RecordingCamera::kSerial, kFrames));
    ASSERT_TRUE(camera.WaitForDeliveries(kFrames));
    thread.Destroy();

    const auto deliveries = camera.Deliveries();
    ASSERT_EQ(deliveries.size(), kFrames);
    for (uint64_t i = 0; i < kFrames; ++i) {
        const auto& delivery = deliveries[i];
        EXPECT_EQ(delivery.blockId, i + 1);
        EXPECT_EQ(delivery.frameCount, i + 1);
        EXPECT_EQ(delivery.currentFrame, static_cast<int64_t>(i + 1));
        EXPECT_EQ(delivery.pixel, camsim::Pattern8(i + 1, 5, 1, 0)) << "image " << i + 1;
    }
    EXPECT_EQ(thread.GetFrameCount(), kFrames);
    EXPECT_EQ(Count("#5: Info: image retrieved, buffers still waiting for retrieval="), 3);
    EXPECT_EQ(Count("{Camera::RetrieveImage}"), 3);
}

} // namespace
