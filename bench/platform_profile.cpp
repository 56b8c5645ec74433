// SPDX-License-Identifier: MIT
// Profile files: restoring and saving 400 parameters of one file through ProfileDocument (budget
// well under 5 ms for both), split into the in-memory work and the file I/O.
#include "platform/ProfileFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Key count shared by every benchmark below.
constexpr int kKeys = 400;

std::string Key(int i) {
    return "Parameter" + std::to_string(i);
}
// Spreads the keys over four sections by i % 4; for example, Parameter5 goes to Camera1.
std::string SectionOf(int i) {
    return "Camera" + std::to_string(i % 4);
}

std::string BenchFile() {
    // The name is built once per process from its pid, so all benchmarks in one run use the same
    // path while separate processes do not collide. Each benchmark that writes the file removes it
    // at the end.
    static const std::string name = "/tmp/camdrv-bench-" + std::to_string(getpid()) + ".ini";
    return name;
}

// Builds the 400-key text in memory, which gives the parse benchmarks their input without touching
// disk.
std::string ParameterText() {
    platform::ProfileDocument document;
    for (int i = 0; i < kKeys; ++i) {
        document.Set(SectionOf(i), Key(i), "value " + std::to_string(i));
    }
    return document.Text();
}

void BM_ParseAndGet400(benchmark::State& state) {
    const std::string text = ParameterText();
    for (auto _ : state) {
        // A fresh document each iteration, so every pass parses all of the text again.
        platform::ProfileDocument document;
        document.Parse(text);
        for (int i = 0; i < kKeys; ++i) {
            benchmark::DoNotOptimize(document.Get(SectionOf(i), Key(i), ""));
        }
    }
}
BENCHMARK(BM_ParseAndGet400)->Unit(benchmark::kMicrosecond);

void BM_Set400AndText(benchmark::State& state) {
    const std::string text = ParameterText();
    int round = 0;
    for (auto _ : state) {
        platform::ProfileDocument document;
        document.Parse(text);
        // round changes every value on each iteration, so each Set stores a new value; for
        // example, i = 3 in round 2 stores "5".
        ++round;
        for (int i = 0; i < kKeys; ++i) {
            document.Set(SectionOf(i), Key(i), std::to_string(i + round));
        }
        benchmark::DoNotOptimize(document.Text());
    }
}
BENCHMARK(BM_Set400AndText)->Unit(benchmark::kMicrosecond);

void BM_LoadAndGet400(benchmark::State& state) {
    platform::ProfileDocument seed;
    seed.Parse(ParameterText());
    // Writes the file before timing, so each Load reads all 400 keys from disk.
    seed.Save(BenchFile());
    for (auto _ : state) {
        platform::ProfileDocument document;
        document.Load(BenchFile());
        for (int i = 0; i < kKeys; ++i) {
            benchmark::DoNotOptimize(document.Get(SectionOf(i), Key(i), ""));
        }
    }
    std::remove(BenchFile().c_str());
}
BENCHMARK(BM_LoadAndGet400)->Unit(benchmark::kMicrosecond);

// Includes the fsync of the temporary file and of its folder: disk-bound.
void BM_LoadSet400AndSave(benchmark::State& state) {
    platform::ProfileDocument seed;
    seed.Parse(ParameterText());
    seed.Save(BenchFile());
    int round = 0;
    for (auto _ : state) {
        platform::ProfileDocument document;
        document.Load(BenchFile());
        ++round;
        for (int i = 0; i < kKeys; ++i) {
            document.Set(SectionOf(i), Key(i), std::to_string(i + round));
        }
        // Saving inside the loop writes the file that the next iteration's Load reads.
        document.Save(BenchFile());
    }
    std::remove(BenchFile().c_str());
}
BENCHMARK(BM_LoadSet400AndSave)->Unit(benchmark::kMicrosecond);

// Key by key, as code that does not use ProfileDocument does: a file read per key.
void BM_ReadProfileString400(benchmark::State& state) {
    platform::ProfileDocument seed;
    seed.Parse(ParameterText());
    seed.Save(BenchFile());
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            // One call per key, so each iteration reads the file 400 times; this is why the unit
            // is milliseconds here rather than microseconds.
            benchmark::DoNotOptimize(platform::ReadProfileString(BenchFile(), SectionOf(i), Key(i), ""));
        }
    }
    std::remove(BenchFile().c_str());
}
BENCHMARK(BM_ReadProfileString400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
