// SPDX-License-Identifier: MIT
// Image delivery: a simulated VGA Mono8 camera free-running at 500 frames per second, driven
// through the exports in process. Reports the frames generated, delivered, skipped and dropped,
// the SDK buffers made (the stack must not grow while grabbing), the heap allocations made on the
// delivery thread per frame, and the CPU time the delivery thread spends per frame (retrieval,
// conversion, callback), measured with its thread CPU clock, and the whole process's CPU time per
// frame (the simulated camera's frame generation included).
#include "VgaCamera.h"
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "camsim/CamSim.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>

namespace {

constexpr const char* kSerial = "41000001";
constexpr uint64_t kFrames = 2500; // five seconds at 500 frames per second

// Heap allocations, counted on the delivery thread only.
thread_local bool tIsDeliveryThread = false;
std::atomic<uint64_t> gDeliveryAllocations{0};

std::mutex gMutex;
std::condition_variable gDelivered;
uint64_t gCallbacks = 0;
int64_t gFirstCpuNs = 0;
int64_t gLastCpuNs = 0;
uint64_t gAllocationsAtFirst = 0;
uint64_t gAllocationsAtLast = 0;

int64_t CpuNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void CAMDRV_CALL OnComplete(int, int) {
    tIsDeliveryThread = true;
    const int64_t cpu = CpuNs(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t allocations = gDeliveryAllocations.load();
    std::lock_guard<std::mutex> lock(gMutex);
    if (++gCallbacks == 1) {
        gFirstCpuNs = cpu;
        gAllocationsAtFirst = allocations;
    }
    gLastCpuNs = cpu;
    gAllocationsAtLast = allocations;
    gDelivered.notify_all();
}

void BM_DeliverVgaMono8At500Fps(benchmark::State& state) {
    camsim::ResetToDefault();
    camsim::SetCameras({benchsupport::VgaCamera(kSerial)});
    const auto folder = std::filesystem::temp_directory_path() / "camdrv-bench-delivery";
    std::filesystem::create_directories(folder);
    Globals::Instance().logLevel = 1;
    if (initialize(folder.string().c_str(), nullptr) != 1) {
        state.SkipWithError("initialize failed");
        return;
    }
    const char** names = getCVLCameraConfigNames();
    int size[2] = {0, 0};
    if (names == nullptr || names[0] == nullptr || openCVLPort(0, 0, names[0], size) != 1) {
        state.SkipWithError("openCVLPort failed");
        finalize();
        return;
    }
    setCompleteCallback(0, 0, OnComplete);
    Camera& camera = *CameraList::Instance().GetByPort(0);

    size_t stackAtStart = 0;
    double seconds = 0;
    const int64_t processCpuStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        camera.SetContinuousGrab(true);
        stackAtStart = camera.GetImgBuffers().GetBufferCount();
        std::unique_lock<std::mutex> lock(gMutex);
        gDelivered.wait_for(lock, std::chrono::seconds(60), [] { return gCallbacks >= kFrames; });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    camera.SetContinuousGrab(false);
    const int64_t processCpu = CpuNs(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    // Stopped: every frame made has either been delivered or counted as lost.
    const uint64_t generated = camsim::FramesGenerated(kSerial);
    const uint64_t delivered = camera.GetFrameCount();
    const uint64_t skipped = camsim::FramesSkipped(kSerial);
    const uint64_t frames = gCallbacks;
    state.counters["width"] = size[0];
    state.counters["height"] = size[1];
    state.counters["frames_generated"] = static_cast<double>(generated);
    state.counters["frames_delivered"] = static_cast<double>(delivered);
    state.counters["frames_skipped"] = static_cast<double>(skipped);
    state.counters["frames_dropped"] = static_cast<double>(generated - delivered);
    state.counters["fps_delivered"] = static_cast<double>(frames) / seconds;
    state.counters["sdk_buffers_at_start"] = static_cast<double>(stackAtStart);
    state.counters["sdk_buffers_at_end"] = static_cast<double>(camera.GetImgBuffers().GetBufferCount());
    state.counters["delivery_allocs_per_frame"] =
        frames > 1
            ? static_cast<double>(gAllocationsAtLast - gAllocationsAtFirst) / static_cast<double>(frames - 1)
            : 0;
    state.counters["delivery_cpu_us_per_frame"] =
        frames > 1 ? static_cast<double>(gLastCpuNs - gFirstCpuNs) / 1000.0 / static_cast<double>(frames - 1)
                   : 0;
    // The whole process: the simulated camera's frame generation included.
    state.counters["process_cpu_us_per_frame"] =
        frames > 0 ? static_cast<double>(processCpu) / 1000.0 / static_cast<double>(frames) : 0;
    closeCVLPort(0, 0);
    finalize();
    camsim::ResetToDefault();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_DeliverVgaMono8At500Fps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

// Counts the delivery thread's heap allocations. (GCC takes the pairing of the replaced operators
// with malloc/free for a mismatch once they are inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (tIsDeliveryThread) {
        gDeliveryAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
