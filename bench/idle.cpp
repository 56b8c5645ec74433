// SPDX-License-Identifier: MIT
// An idle driver: one simulated camera opened through the exports and not grabbing, measured for
// 10 s after a settling second. Counters: the process's CPU time and voluntary context switches
// (getrusage) per second of the measurement; the benchmark's own thread sleeps through it, which
// adds one switch. Each thread whose switches grew is printed (id, name, switches) to see what wakes.
#include "VgaCamera.h"
#include "camdrv/driver_api.h"
#include "camsim/CamSim.h"
#include "globals/Globals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace {

constexpr const char* kSerial = "41000002";
constexpr auto kSettle = std::chrono::seconds(1);
constexpr auto kMeasure = std::chrono::seconds(10);

struct ThreadInfo {
    std::string name;
    long switches = 0;
};

// Voluntary context switches of each thread of this process, by thread id.
std::map<long, ThreadInfo> ThreadSwitches() {
    std::map<long, ThreadInfo> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ThreadInfo info;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, info.name);
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                info.switches = std::stol(line.substr(line.find(':') + 1));
            }
        }
        threads[std::stol(entry.path().filename().string())] = info;
    }
    return threads;
}

double CpuMs(const rusage& usage) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_IdleOpenCamera(benchmark::State& state) {
    camsim::ResetToDefault();
    camsim::SetCameras({benchsupport::VgaCamera(kSerial)});
    const auto folder = std::filesystem::temp_directory_path() / "camdrv-bench-idle";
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
    double cpuMs = 0;
    long switches = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kSettle);
        const auto threadsBefore = ThreadSwitches();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(kMeasure);
        getrusage(RUSAGE_SELF, &after);
        const auto threadsAfter = ThreadSwitches();
        cpuMs = CpuMs(after) - CpuMs(before);
        switches = after.ru_nvcsw - before.ru_nvcsw;
        for (const auto& [id, info] : threadsAfter) {
            const auto was = threadsBefore.find(id);
            const long grown = info.switches - (was != threadsBefore.end() ? was->second.switches : 0);
            if (grown > 0) {
                std::fprintf(stderr, "thread %ld (%s): %ld voluntary switches in %lld s\n", id, info.name.c_str(),
                             grown, static_cast<long long>(kMeasure.count()));
            }
        }
    }
    const double seconds = std::chrono::duration<double>(kMeasure).count();
    state.counters["cpu_ms_per_s"] = cpuMs / seconds;
    state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
    state.counters["threads"] = static_cast<double>(ThreadSwitches().size());
    closeCVLPort(0, 0);
    finalize();
    camsim::ResetToDefault();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_IdleOpenCamera)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
