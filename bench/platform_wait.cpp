// SPDX-License-Identifier: MIT
// Timed waits of the platform layer: how far past its time a 60 ms event wait and a 30 ms sleep
// return (the tests only check that they never return early and that they do return).
#include "platform/Event.h"
#include "platform/LocalTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

namespace {

// Reports the mean and the largest overshoot of the waits, in milliseconds.
template <typename Wait>
void MeasureOvershoot(benchmark::State& state, uint32_t ms, Wait wait) {
    uint64_t total = 0;
    uint64_t largest = 0;
    for (auto _ : state) {
        const uint64_t start = platform::TickCountMs();
        wait();
        const uint64_t waited = platform::TickCountMs() - start;
        const uint64_t over = waited > ms ? waited - ms : 0;
        total += over;
        largest = std::max(largest, over);
    }
    state.counters["overshoot_ms"] = static_cast<double>(total) / static_cast<double>(state.iterations());
    state.counters["largest_overshoot_ms"] = static_cast<double>(largest);
}

void BM_EventTimedWait60ms(benchmark::State& state) {
    platform::Event event(false, false);
    MeasureOvershoot(state, 60, [&] { benchmark::DoNotOptimize(event.Wait(60)); });
}
BENCHMARK(BM_EventTimedWait60ms)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_WaitAnyTimeout60ms(benchmark::State& state) {
    platform::Event a(false, false);
    platform::Event b(false, false);
    MeasureOvershoot(state, 60, [&] { benchmark::DoNotOptimize(platform::Event::WaitAny({&a, &b}, 60)); });
}
BENCHMARK(BM_WaitAnyTimeout60ms)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Sleep30ms(benchmark::State& state) {
    MeasureOvershoot(state, 30, [] { platform::SleepMs(30); });
}
BENCHMARK(BM_Sleep30ms)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
