// SPDX-License-Identifier: MIT
// The simulated platform's frame engine: pattern and test-image generation per frame, and the
// sustained rate of a free-running VGA camera grabbing into a driver-style buffer factory.
#include "camsim/CamSim.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

namespace {

// Counts calls to the replaced operator new. Benchmarks report only the difference between two
// readings, divided by iterations.
std::atomic<uint64_t> gAllocations{0};

} // namespace

// Counts every allocation of the process, libcamsim's included. (Replacing the global operators
// pairs new with free by design.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    // Relaxed order is enough because only the total is read, and the engine thread also allocates
    // through this path.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request becomes one byte, so the call still returns a non-null pointer.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    // Fails the way the standard operator new does, by throwing bad_alloc.
    throw std::bad_alloc();
}
// Frees with free to match the malloc above; the sized form below ignores the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

// Prepares the writer once for a 2592 × 1944 frame (5,038,848 pixels). One frame is written before
// timing, so any work the first Write does stays outside the loop.
void Generate(benchmark::State& state, sdk::PixelType type,
              camsim::TestImage testImage = camsim::TestImage::Off) {
    camsim::FrameWriter writer;
    writer.Prepare(type, 2592, 1944, testImage); // 5 megapixels
    // Sized by ImageBytes, which depends on the pixel type and test image chosen in Prepare.
    std::vector<uint8_t> image(writer.ImageBytes());
    uint64_t frame = 0;
    writer.Write(frame++, image.data());
    // Read after the untimed write, so allocs_per_frame covers only the timed frames.
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        writer.Write(frame++, image.data());
        benchmark::DoNotOptimize(image.data());
        // Makes the compiler treat the written image as observed, so Write cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

void BM_Generate5MpMono8(benchmark::State& state) {
    Generate(state, sdk::PixelType::Mono8);
}
void BM_Generate5MpBayerRG8(benchmark::State& state) {
    Generate(state, sdk::PixelType::BayerRG8);
}
void BM_Generate5MpMono12p(benchmark::State& state) {
    Generate(state, sdk::PixelType::Mono12p);
}
void BM_Generate5MpRGB8(benchmark::State& state) {
    Generate(state, sdk::PixelType::RGB8);
}
void BM_Generate5MpBayerRG8ColourBars(benchmark::State& state) {
    Generate(state, sdk::PixelType::BayerRG8, camsim::TestImage::ColourBars);
}
void BM_Generate5MpBayerRG12pGradient(benchmark::State& state) {
    Generate(state, sdk::PixelType::BayerRG12p, camsim::TestImage::MovingGradient);
}
void BM_Generate5MpRGB8ColourBars(benchmark::State& state) {
    Generate(state, sdk::PixelType::RGB8, camsim::TestImage::ColourBars);
}
void BM_Generate5MpYuvGradient(benchmark::State& state) {
    Generate(state, sdk::PixelType::YUV422_YUYV, camsim::TestImage::MovingGradient);
}
BENCHMARK(BM_Generate5MpMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpBayerRG8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpMono12p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpBayerRG8ColourBars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpBayerRG12pGradient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpRGB8ColourBars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate5MpYuvGradient)->Unit(benchmark::kMillisecond);

// A buffer factory like the driver's: a stack of blocks reused through an in-use flag.
class StackFactory : public sdk::IBufferFactory {
public:
    // First fit: reuses the first block that is free and at least size bytes long, and otherwise
    // appends a new block. push_back on a deque does not move existing elements, so pointers
    // already handed out as buffer and context stay valid.
    void AllocateBuffer(size_t size, void** buffer, intptr_t& context) override {
        for (auto& b : mBlocks) {
            if (!b.inUse && b.memory.size() >= size) {
                b.inUse = true;
                *buffer = b.memory.data();
                context = reinterpret_cast<intptr_t>(&b);
                return;
            }
        }
        mBlocks.push_back({std::vector<uint8_t>(size), true});
        *buffer = mBlocks.back().memory.data();
        context = reinterpret_cast<intptr_t>(&mBlocks.back());
    }
    // Marks the block free for reuse; its memory stays in mBlocks until the factory is destroyed.
    void FreeBuffer(void*, intptr_t context) override { reinterpret_cast<Block*>(context)->inUse = false; }
    // Has nothing to do, because mBlocks owns every block and releases them with the factory.
    void DestroyBufferFactory() override {}

private:
    struct Block {
        std::vector<uint8_t> memory;
        bool inUse;
    };
    std::deque<Block> mBlocks;
};

// Free-running VGA Mono8 camera asked for 200 frames per second; one iteration = one retrieved
// image. items_per_second is the sustained rate; skipped counts frames lost for want of a buffer;
// allocs_per_frame counts the allocations of the whole process (engine thread included).
void BM_EngineVgaMono8At200Fps(benchmark::State& state) {
    camsim::ModelBuilder b(camsim::GigEMonoModel());
    b.Feature("Width").intValue = 640;
    b.Feature("Height").intValue = 480;
    for (const char* name : {"WidthMax", "SensorWidth"}) {
        // Chained assignment sets value, minimum and maximum all to 640.
        b.Feature(name).intValue = b.Feature(name).intMin = b.Feature(name).intMax = 640;
    }
    for (const char* name : {"HeightMax", "SensorHeight"}) {
        b.Feature(name).intValue = b.Feature(name).intMin = b.Feature(name).intMax = 480;
    }
    b.Feature("ResultingFrameRateAbs").floatMax = 750;
    b.Feature("AcquisitionFrameRateEnable").boolValue = true;
    b.Feature("AcquisitionFrameRateAbs").floatValue = 200;
    b.Feature("ExposureTimeRaw").intValue = 100; // 2 ms
    // The same serial is passed to FramesSkipped below.
    camsim::SetCameras({{b.Build(), "31000001", "", ""}});
    auto& sys = camsim::System();
    sys.Initialize();
    sdk::DeviceInfoList devices;
    sys.EnumerateDevices(devices, {});
    // at(0) throws if enumeration found no device.
    auto camera = sys.CreateInstantCamera(devices.at(0).deviceClass);
    camera->Attach(sys.CreateDevice(devices.at(0)));
    camera->Open();
    StackFactory factory;
    // The factory lives on this function's stack; grabbing is stopped below before it goes out of
    // scope, even after a break from the loop.
    camera->SetBufferFactory(&factory);
    camera->SetMaxNumBuffer(8);
    camera->StartGrabbing();
    sdk::GrabResultPtr result;
    uint64_t sum = 0;
    // Left untimed, as is the allocation baseline taken after it.
    if (camera->RetrieveResult(1000, result)) { // the first frame sets the engine up
        result.reset();
    }
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        if (!camera->RetrieveResult(1000, result)) {
            state.SkipWithError("no image within 1 s");
            break;
        }
        // Reading one byte uses the buffer; sum goes to DoNotOptimize so the read is kept.
        sum += static_cast<const uint8_t*>(result->GetBuffer())[0];
        // Releases this iteration's result before the next retrieve.
        result.reset();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["skipped"] = static_cast<double>(camsim::FramesSkipped("31000001"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // Teardown runs in reverse order of setup; ResetToDefault leaves the simulator in its default
    // state for the benchmarks that follow.
    camera->StopGrabbing();
    camera->DestroyDevice();
    camera.reset();
    sys.Terminate(true);
    camsim::ResetToDefault();
}
// Real time, because the loop mostly waits on the engine thread; 1000 frames at 200 per second
// take about 5 s.
BENCHMARK(BM_EngineVgaMono8At200Fps)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Defines main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
