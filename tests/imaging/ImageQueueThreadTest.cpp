// SPDX-License-Identifier: MIT
// The delivery thread's lifecycle and its flush on an empty queue (delivery itself is exercised
// end to end by the driver and host tests).
#include "imaging/ImageQueueThread.h"

#include "camera/Camera.h"
#include "globals/Globals.h"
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
    ImageQueueThread thread(mCamera.get());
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
    ImageQueueThread thread(mCamera.get());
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
        ImageQueueThread thread(mCamera.get());
        thread.Destroy();
    }
    EXPECT_EQ(Count("###: Info: ImageQueueThread::Destroy entering {ImageQueueThread::Destroy}\n"), 2);
    EXPECT_EQ(Count("###: Info: ImageQueueThread::Destroy leaving {ImageQueueThread::Destroy}\n"), 2);
    EXPECT_EQ(Count("###: Info: ImageQueueThread dtor"), 1);
    EXPECT_EQ(Count("ImageQueueThread entering"), 0);
}

TEST_F(ImageQueueThreadTest, FlushOfAnEmptyQueueCountsNothing) {
    ImageQueueThread thread(mCamera.get());
    thread.Init();
    thread.RequestFlush();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count("removed buffer count=") == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(
        Count("###: Info: ImageQueueThread clear all buffers, removed buffer count=0 {ImageQueueThread}\n"),
        1);
    EXPECT_EQ(mCamera->GetFrameCount(), 0u);
    // An early stop request, then Destroy: the thread ends once.
    thread.RequestStop();
    thread.Destroy();
    EXPECT_EQ(Count("ImageQueueThread leaving, clock="), 1);
    EXPECT_FALSE(thread.IsRunning());
}

} // namespace
