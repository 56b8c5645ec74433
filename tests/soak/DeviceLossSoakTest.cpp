// SPDX-License-Identifier: MIT
// Soak: a camera grabbing continuously is unplugged and replugged 100 times. Even cycles leave the
// recovery to the reopen thread; odd cycles have the host close the port while the camera is lost
// and bind it again after the replug. Every cycle waits for the loss and the recovery at the
// host's listener and for images after the recovery. A watchdog ends the program if a cycle hangs.
// Built for the default suite and run under ThreadSanitizer too (`./run soak`).
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "platform/LocalTime.h"
#include "platform/ProcessMemory.h"
#include "camsim/CamSim.h"
#include "supervision/CameraReopenThread.h"
#include "support/AllocationCounter.h"
#include "support/MessageListener.h"
#include "support/ScopedOverride.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using testsupport::MessageListener;

constexpr const char* kSerial = "21000001";
constexpr int kPort = 0;
constexpr int kCycles = 100;
constexpr auto kStepBound = std::chrono::seconds(60);

struct Images {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t delivered = 0;
    uint64_t strays = 0;
};
Images gImages;

void CAMDRV_CALL OnComplete(int grabber, int port) {
    std::lock_guard<std::mutex> lock(gImages.mutex);
    if (grabber != 0 || port != kPort) {
        ++gImages.strays;
    }
    ++gImages.delivered;
    gImages.changed.notify_all();
}

uint64_t Delivered() {
    std::lock_guard<std::mutex> lock(gImages.mutex);
    return gImages.delivered;
}

bool WaitDelivered(uint64_t count) {
    std::unique_lock<std::mutex> lock(gImages.mutex);
    return gImages.changed.wait_for(lock, kStepBound, [&] { return gImages.delivered >= count; });
}

std::atomic<int> gExceptionLines{0};
void CAMDRV_CALL OnLine(const char* line) {
    if (std::strstr(line, "Exception at") != nullptr) {
        ++gExceptionLines;
        std::fputs(line, stderr);
    }
}

// The reopen thread on a clock a thousand times faster than real time (a one-second wait passes
// in a millisecond) with a pass every millisecond.
uint64_t FastTicks() {
    return platform::TickCountMs() * 1000;
}

// Ends the program when the soak's cycle count does not move within the bound: a deadlock must not
// hang CI, while a slow machine may take as long as it needs for all the cycles.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound)
        : mThread([this, bound] {
              std::unique_lock<std::mutex> lock(mMutex);
              while (!mFinished) {
                  const int seen = cycle.load();
                  if (!mDone.wait_for(lock, bound, [&] { return mFinished || cycle.load() != seen; })) {
                      std::fprintf(stderr, "soak watchdog: no progress after cycle %d, aborting\n", seen);
                      std::abort();
                  }
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFinished = true;
        }
        mDone.notify_all();
        mThread.join();
    }
    std::atomic<int> cycle{0};

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mFinished = false;
    std::thread mThread;
};

TEST(DeviceLossSoak, HundredUnplugReplugCyclesWithHostOpenAndClose) {
    Watchdog watchdog(std::chrono::seconds(240));
#if defined(__GLIBC__)
    // glibc raises its mmap threshold the first time a large block is freed; blocks of that size
    // then come from the heap and stay resident: a one-time step of about a megabyte at a moment that
    // depends on thread timing, seen in one run of five. A fixed threshold keeps the resident figure
    // below about the driver's own memory.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    MessageListener listener;
    ASSERT_NE(listener.Port(), 0);
    const testsupport::ScopedOverride ticks(CameraReopenThread::sTickCount, &FastTicks);
    const testsupport::ScopedOverride period(CameraReopenThread::sPassPeriodMs, 1u);

    testsupport::TempFolder temp("soak");
    ASSERT_FALSE(temp.Path().empty());
    const std::filesystem::path folder = temp.Path();
    camsim::ResetToDefault();
    ASSERT_EQ(initialize(folder.c_str(), OnLine), 1);
    const char** names = getCVLCameraConfigNames();
    ASSERT_NE(names, nullptr);
    const std::string name = names[0];
    ASSERT_NE(name.find(kSerial), std::string::npos);
    {
        // A small image keeps each frame cheap under the sanitizers.
        std::ofstream ini(folder / "Orvandel.ini");
        ini << "[Port.0.0]\n$Camera=" << name
            << "\nWidth=64\nHeight=48\n[General]\nReconnectMsgPort=" << listener.Port()
            << "\nReconnectWaitSeconds=1\n";
    }
    int size[2] = {};
    ASSERT_EQ(openCVLPort(0, kPort, name.c_str(), size), 1);
    ASSERT_EQ(size[0], 64);
    ASSERT_EQ(setCompleteCallback(0, kPort, OnComplete), 1);
    CameraList::Instance().GetByPort(kPort)->SetContinuousGrab(true);
    ASSERT_TRUE(WaitDelivered(2));

    uint64_t residentAfterTenth = 0;
    // Heap bytes held after cycle 10, after the middle cycle and at the end.
    int64_t heapAfterTenth = 0;
    int64_t heapAtMiddle = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        watchdog.cycle = cycle;
        ASSERT_TRUE(camsim::Unplug(kSerial));
        ASSERT_TRUE(listener.WaitFor("Connection lost", static_cast<size_t>(cycle), kStepBound));
        const bool hostCycle = cycle % 2 == 1;
        if (hostCycle) {
            closeCVLPort(0, kPort); // the camera is closed already: only the port is freed
        }
        ASSERT_TRUE(camsim::Replug(kSerial));
        if (hostCycle) {
            // The reopen thread may have been first; either way the port is bound again.
            ASSERT_EQ(openCVLPort(0, kPort, name.c_str(), size), 1);
        }
        ASSERT_TRUE(listener.WaitFor("Connection restored", static_cast<size_t>(cycle), kStepBound));
        ASSERT_TRUE(WaitDelivered(Delivered() + 2)) << "grabbing resumed";
        if (cycle == 10) {
            residentAfterTenth = platform::ProcessResidentBytes();
            heapAfterTenth = testsupport::LiveHeapBytes();
        } else if (cycle == (10 + kCycles) / 2) {
            heapAtMiddle = testsupport::LiveHeapBytes();
        }
    }
    const uint64_t residentAtEnd = platform::ProcessResidentBytes();
    const int64_t heapAtEnd = testsupport::LiveHeapBytes();

    // Nothing lost, nothing twice: after a probe sent last, the listener holds exactly one message
    // per loss and one per recovery.
    ASSERT_TRUE(SendHostMessage(listener.Port(), "probe"));
    ASSERT_TRUE(listener.WaitFor("probe"));
    EXPECT_EQ(listener.Count("Connection lost"), static_cast<size_t>(kCycles));
    EXPECT_EQ(listener.Count("Connection restored"), static_cast<size_t>(kCycles));
    EXPECT_EQ(listener.Size(), static_cast<size_t>(2 * kCycles + 1));
    EXPECT_EQ(gExceptionLines.load(), 0);
    {
        std::lock_guard<std::mutex> lock(gImages.mutex);
        EXPECT_EQ(gImages.strays, 0u);
    }
    std::printf("resident memory: %.1f MiB after cycle 10, %.1f MiB after cycle %d\n",
                static_cast<double>(residentAfterTenth) / 1048576.0,
                static_cast<double>(residentAtEnd) / 1048576.0, kCycles);
    std::printf("heap held: %lld bytes after cycle 10, %lld after cycle %d, %lld after cycle %d\n",
                static_cast<long long>(heapAfterTenth), static_cast<long long>(heapAtMiddle),
                (10 + kCycles) / 2, static_cast<long long>(heapAtEnd), kCycles);
    // A leak grows the heap in every stretch of cycles; a cache or pool that fills once (the
    // logger's elements, a vector's capacity) grows it in one. Each half of the cycles after the
    // tenth may hold up to 1 KiB per cycle more (the listener keeps its messages).
    constexpr int64_t kHalfBound = 1024 * (kCycles - 10) / 2;
    EXPECT_FALSE(heapAtMiddle - heapAfterTenth > kHalfBound && heapAtEnd - heapAtMiddle > kHalfBound)
        << "the heap grows with the cycles: " << heapAfterTenth << ", " << heapAtMiddle << ", " << heapAtEnd
        << " bytes";
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // The resident size also sees what the allocator keeps for itself (its steps reach a megabyte or
    // more at moments that depend on thread timing); only a gross leak outside the heap shows here.
    // The sanitizers keep state for every thread that ever ran: their figure is not the driver's.
    EXPECT_LT(static_cast<double>(residentAtEnd) - static_cast<double>(residentAfterTenth), 16.0 * 1048576.0);
#endif

    closeCVLPort(0, kPort);
    EXPECT_EQ(finalize(), 1);
    camsim::ResetToDefault();
}

} // namespace
