// SPDX-License-Identifier: MIT
// A host reading and writing properties in its own loop, at log level 1, on a simulated GigE
// camera bound to port 0: getProperty of an integer camera feature and of a statistic, and
// setProperty of an integer feature (each write reaches the camera). Counters: heap allocations
// per call on the calling thread.
#include "camdrv/driver_api.h"
#include "globals/Globals.h"
#include "parameters/CameraParameters.h"
#include "camsim/CamSim.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>

namespace {

constexpr const char* kSerial = "41000001";
constexpr int kPort = 0;

thread_local bool tCounting = false;
thread_local uint64_t tAllocations = 0;

void* CountedAllocation(std::size_t size) {
    if (tCounting) {
        ++tAllocations;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void CAMDRV_CALL Quiet(const char*) {}

// The driver started on one simulated camera bound to the port, for the whole program.
class Session {
public:
    Session() {
        std::random_device random;
        mFolder =
            std::filesystem::temp_directory_path() / ("camdrv-bench-properties-" + std::to_string(random()));
        std::filesystem::create_directories(mFolder);
        camsim::SetCameras({camsim::CameraSpec{camsim::GigEMonoModel(), kSerial, "127.0.0.41", ""}});
        Parameter_1_12::CameraParameters::sPause = [](uint32_t) {};
        initialize(mFolder.c_str(), Quiet);
        Globals::Instance().logLevel = 1;
        int size[2] = {0, 0};
        mOpen = openCVLPort(0, kPort, getCVLCameraConfigNames()[0], size) == 1;
    }
    ~Session() {
        closeCVLPort(0, kPort);
        finalize();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    bool Open() const { return mOpen; }

private:
    std::filesystem::path mFolder;
    bool mOpen = false;
};

Session& TheSession() {
    static Session session;
    return session;
}

void ReportAllocations(benchmark::State& state, uint64_t allocations) {
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void Get(benchmark::State& state, const char* property) {
    if (!TheSession().Open()) {
        state.SkipWithError("camera not open");
        return;
    }
    int value = 0;
    tAllocations = 0;
    tCounting = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getProperty(0, kPort, property, &value));
        benchmark::DoNotOptimize(value);
    }
    tCounting = false;
    ReportAllocations(state, tAllocations);
}

void BM_GetIntegerFeature(benchmark::State& state) {
    Get(state, "Gain");
}
BENCHMARK(BM_GetIntegerFeature);

void BM_GetStatistic(benchmark::State& state) {
    Get(state, "FrameCount");
}
BENCHMARK(BM_GetStatistic);

void BM_GetMemoryUsed(benchmark::State& state) {
    Get(state, "MemoryUsed");
}
BENCHMARK(BM_GetMemoryUsed);

void BM_SetIntegerFeature(benchmark::State& state) {
    if (!TheSession().Open()) {
        state.SkipWithError("camera not open");
        return;
    }
    int value = 200;
    int failures = 0;
    tAllocations = 0;
    tCounting = true;
    for (auto _ : state) {
        // Alternating values: every call writes to the camera.
        value = value == 200 ? 201 : 200;
        failures += setProperty(0, kPort, "Gain", value) == 1 ? 0 : 1;
    }
    tCounting = false;
    ReportAllocations(state, tAllocations);
    state.counters["failures"] = failures;
}
BENCHMARK(BM_SetIntegerFeature);

} // namespace

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

BENCHMARK_MAIN();
