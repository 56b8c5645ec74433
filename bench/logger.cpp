// SPDX-License-Identifier: MIT
// Cost of a log statement on the calling thread: at a disabled level, and queued at an enabled one.
// Global operator new is replaced to count allocations; "allocs/stmt" must be 0 in steady state.
#include "logger/Logger.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> gAllocations{0};
} // namespace

// GCC pairs the replaced operators with malloc/free and warns about the pairing it cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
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

namespace {

using namespace Logger_1_3;

class QuietSinks : public DebugInterface {
public:
    int32_t GetLogLevel() override { return 2; }
    int32_t GetDebugViewLevel() override { return 0; }
    bool UseStandardOutput() override { return false; }
    void Output(const char*) override {}
};

void StartLogger() {
    static QuietSinks* sinks = [] {
        auto* s = new QuietSinks;
        Logger::Init(s, 500);
        while (!Logger::IsQueueing()) {
        }
        return s;
    }();
    (void)sinks;
}

void BM_DisabledLevel(benchmark::State& state) {
    StartLogger();
    const uint64_t before = gAllocations.load();
    int port = 3;
    for (auto _ : state) {
        LOG_TRACE(port, "Camera::Grab", "grab started, frame=", 12345, " of ", 99999u);
        benchmark::ClobberMemory();
    }
    state.counters["allocs/stmt"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before) /
                                                       static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DisabledLevel);

// Statements are queued in batches that fit the pool; between batches (untimed) the logger thread
// drains the queue, so the pool never runs dry and no element is coalesced or made.
void BM_EnabledQueued(benchmark::State& state) {
    StartLogger();
    constexpr int kBatch = 400;
    int port = 3;
    for (int i = 0; i < kBatch; ++i) { // warm-up: every pooled element has been used once
        LOG_INFO2(port, "Camera::Grab", "grab started, frame=", 12345, " of ", 99999u);
    }
    Logger::WaitIdle(60000);
    const uint64_t before = gAllocations.load();
    uint64_t paused = 0;
    int inBatch = 0;
    for (auto _ : state) {
        LOG_INFO2(port, "Camera::Grab", "grab started, frame=", 12345, " of ", 99999u);
        if (++inBatch == kBatch) {
            state.PauseTiming();
            const uint64_t mark = gAllocations.load();
            Logger::WaitIdle(60000);
            paused += gAllocations.load() - mark;
            inBatch = 0;
            state.ResumeTiming();
        }
    }
    state.counters["allocs/stmt"] = benchmark::Counter(
        static_cast<double>(gAllocations.load() - before - paused) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EnabledQueued)->Iterations(4000)->Repetitions(3)->ReportAggregatesOnly(false);

} // namespace

BENCHMARK_MAIN();
