// SPDX-License-Identifier: MIT
// The formula language: compiling a typical formula, and evaluating it in both modes. Global operator
// new is replaced to count allocations; "allocs/eval" must be 0.
#include "genicam/Formula.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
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

using genicam::Formula;

// A register formula as description files write them, and a converter with functions.
constexpr const char* kTypical = "(A + B * 8) >> 2 & 0xFF ? C : D";
constexpr const char* kConverter = "ROUND((FROM - OFFSET.Value) * 1000 / (SCALE <> 0 ? SCALE : 1), 3) + 0x10";

void Compile(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        Formula formula = Formula::Compile(text);
        benchmark::DoNotOptimize(formula);
    }
}
BENCHMARK_CAPTURE(Compile, Typical, kTypical);
BENCHMARK_CAPTURE(Compile, Converter, kConverter);

void EvaluateInteger(benchmark::State& state, const char* text) {
    const Formula formula = Formula::Compile(text);
    std::array<int64_t, 4> values{3, 5, 10, 20};
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(values);
        int64_t result = formula.EvaluateInteger(values);
        benchmark::DoNotOptimize(result);
        ++values[0];
    }
    state.counters["allocs/eval"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(EvaluateInteger, Typical, kTypical);
BENCHMARK_CAPTURE(EvaluateInteger, Converter, kConverter);

void EvaluateFloat(benchmark::State& state, const char* text) {
    const Formula formula = Formula::Compile(text);
    std::array<double, 4> values{3, 5, 10, 20};
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(values);
        double result = formula.EvaluateFloat(values);
        benchmark::DoNotOptimize(result);
        values[0] += 1;
    }
    state.counters["allocs/eval"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(EvaluateFloat, Typical, kTypical);
BENCHMARK_CAPTURE(EvaluateFloat, Converter, kConverter);

} // namespace

BENCHMARK_MAIN();
