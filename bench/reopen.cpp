// SPDX-License-Identifier: MIT
// Recovery after a device loss: a simulated VGA Mono8 camera grabbing continuously at 500 frames
// per second is unplugged and replugged, with a reconnect wait of 1 s and the host's listener
// taking the messages.
//
// BM_ReopenToFirstImage: the reopen thread's clock is moved past the wait and a pass is asked for
// at once, so the figure is the driver's part beyond the wait: the pass, the reopen (attach, open,
// parameters written and read back, buffers), grabbing started again, the first frame and its
// delivery to the host.
// BM_ReplugToFirstImage: real time and the thread's own passes once a second: replug (at the
// moment of loss) to the first image, the wait and the pass schedule included.
#include "VgaCamera.h"
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "platform/Event.h"
#include "camsim/CamSim.h"
#include "supervision/CameraReopenThread.h"
#include "support/MessageListener.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSerial = "41000001";

std::mutex gMutex;
std::condition_variable gDelivered;
uint64_t gCallbacks = 0;
Clock::time_point gLastCallback;

void CAMDRV_CALL OnComplete(int, int) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(gMutex);
    ++gCallbacks;
    gLastCallback = now;
    gDelivered.notify_all();
}

// The time of the first image delivered after `after` images; false after 30 s.
bool WaitFirstImageAfter(uint64_t after, Clock::time_point& when) {
    std::unique_lock<std::mutex> lock(gMutex);
    if (!gDelivered.wait_for(lock, std::chrono::seconds(30), [&] { return gCallbacks > after; })) {
        return false;
    }
    when = gLastCallback;
    return true;
}

uint64_t Callbacks() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gCallbacks;
}

// CAMDRV_BENCH_LOG=1 prints the driver's lines.
void CAMDRV_CALL PrintLine(const char* line) {
    std::fputs(line, stderr);
}

std::atomic<uint64_t> gManualTicks{0};
uint64_t ManualTicks() {
    return gManualTicks.load();
}

// The driver with the camera grabbing continuously on port 0, torn down at the end.
class Rig {
public:
    explicit Rig(benchmark::State& state) : mState(state) {
        camsim::ResetToDefault();
        camsim::SetCameras({benchsupport::VgaCamera(kSerial)});
        std::filesystem::create_directories(mFolder);
        Globals::Instance().logLevel = 1;
        if (initialize(mFolder.c_str(), std::getenv("CAMDRV_BENCH_LOG") != nullptr ? PrintLine : nullptr) !=
            1) {
            state.SkipWithError("initialize failed");
            return;
        }
        const char** names = getCVLCameraConfigNames();
        if (names == nullptr || names[0] == nullptr) {
            state.SkipWithError("no camera");
            return;
        }
        std::ofstream(mFolder / "Orvandel.ini")
            << "[Port.0.0]\n$Camera=" << names[0]
            << "\n[General]\nReconnectWaitSeconds=1\nReconnectMsgPort=" << mListener.Port() << "\n";
        int size[2] = {0, 0};
        if (openCVLPort(0, 0, names[0], size) != 1) {
            state.SkipWithError("openCVLPort failed");
            return;
        }
        setCompleteCallback(0, 0, OnComplete);
        mCamera = CameraList::Instance().GetByPort(0);
        mCamera->SetContinuousGrab(true);
        Clock::time_point ignored;
        mReady = WaitFirstImageAfter(Callbacks(), ignored);
        if (!mReady) {
            state.SkipWithError("no image");
        }
    }
    ~Rig() {
        closeCVLPort(0, 0);
        finalize();
        camsim::ResetToDefault();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    bool Ready() const { return mReady; }
    // Unplugs the camera and waits until the host heard of it; false on failure.
    bool Lose() {
        ++mLosses;
        if (!camsim::Unplug(kSerial) ||
            !mListener.WaitFor("Connection lost", mLosses, std::chrono::milliseconds(30000))) {
            mState.SkipWithError("loss not reported");
            return false;
        }
        return true;
    }
    bool Restored() {
        if (!mListener.WaitFor("Connection restored", mLosses, std::chrono::milliseconds(30000))) {
            mState.SkipWithError("recovery not reported");
            return false;
        }
        return true;
    }

private:
    benchmark::State& mState;
    std::filesystem::path mFolder = std::filesystem::temp_directory_path() / "camdrv-bench-reopen";
    testsupport::MessageListener mListener;
    Camera* mCamera = nullptr;
    bool mReady = false;
    size_t mLosses = 0;
};

void BM_ReopenToFirstImage(benchmark::State& state) {
    const auto ticks = CameraReopenThread::sTickCount.load();
    const auto period = CameraReopenThread::sPassPeriodMs.load();
    CameraReopenThread::sTickCount = &ManualTicks;
    CameraReopenThread::sPassPeriodMs = platform::kWaitForever;
    {
        Rig rig(state);
        double passMs = 0;
        for (auto _ : state) {
            if (!rig.Ready() || !rig.Lose()) {
                break;
            }
            const uint64_t lossTime = gManualTicks.load();
            camsim::Replug(kSerial);
            const uint64_t before = Callbacks();
            gManualTicks = lossTime + 1001; // the wait of 1 s has passed
            const auto start = Clock::now();
            if (!CameraList::Instance().GetReopenThread().RunPassNow(30000)) {
                state.SkipWithError("pass did not end");
                break;
            }
            passMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            Clock::time_point first;
            if (!WaitFirstImageAfter(before, first) || !rig.Restored()) {
                state.SkipWithError("no image after the reopen");
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(first - start).count());
        }
        state.counters["pass_ms"] = benchmark::Counter(passMs, benchmark::Counter::kAvgIterations);
    }
    CameraReopenThread::sTickCount = ticks;
    CameraReopenThread::sPassPeriodMs = period;
}
BENCHMARK(BM_ReopenToFirstImage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReplugToFirstImage(benchmark::State& state) {
    Rig rig(state);
    for (auto _ : state) {
        if (!rig.Ready() || !rig.Lose()) {
            break;
        }
        const uint64_t before = Callbacks();
        const auto replug = Clock::now();
        camsim::Replug(kSerial);
        Clock::time_point first;
        if (!WaitFirstImageAfter(before, first) || !rig.Restored()) {
            state.SkipWithError("no image after the reopen");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(first - replug).count());
    }
}
BENCHMARK(BM_ReplugToFirstImage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
