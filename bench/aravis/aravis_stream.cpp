// SPDX-License-Identifier: MIT
// Streaming from Aravis's fake GigE camera at its highest frame rate for 10 s, in a private network
// namespace (the program makes it; as root only, else it reports why it skipped): once through the
// driver (continuous grabbing, conversion and completion callbacks, exports in process) and once
// with Aravis's own arv-camera-test-0.8, in the same run and against the same camera. Reports the
// frames per second delivered, the frames lost, and the client's CPU time per frame (the fake
// camera's own process not counted) of each.
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "backends/aravis/AravisInstantCamera.h"
#include "backends/aravis/PrivateNetwork.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

constexpr const char* kAddress = "127.0.0.2";
constexpr const char* kSerial = "BENCH01";
constexpr auto kRun = std::chrono::seconds(10);
constexpr double kAskedRate = 1000.0; // more than the fake camera makes: it runs as fast as it can

aravistest::FakeCamera* gCamera = nullptr;

int64_t CpuNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<uint64_t> gCallbacks{0};
std::atomic<int64_t> gFirstBlock{-1};
std::atomic<int64_t> gLastBlock{-1};

void CAMDRV_CALL OnComplete(int, int port) {
    Camera* camera = CameraList::Instance().GetByPort(port);
    const int64_t block = camera != nullptr ? camera->GetCurrentFrame() : -1;
    int64_t expected = -1;
    gFirstBlock.compare_exchange_strong(expected, block);
    gLastBlock = block;
    ++gCallbacks;
}

void BM_DriverStreamsFakeCamera(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "camdrv-bench-aravis";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Orvandel.ini")
        << "[General]\nBufferCount=16\n[Port.0.0]\n$Camera=" << gCamera->Name() << "\n";
    Globals::Instance().logLevel = 1;
    int size[2] = {0, 0};
    if (initialize(folder.c_str(), nullptr) != 1 || openCVLPort(0, 0, gCamera->Name().c_str(), size) != 1) {
        state.SkipWithError("the driver could not open the fake camera");
        finalize();
        return;
    }
    setCompleteCallback(0, 0, OnComplete);
    Camera& camera = *CameraList::Instance().GetByPort(0);
    // The fake camera keeps its frame rate outside its feature tree, where the parameters do not
    // reach: set it as arv-camera-test does.
    camera.GetSdkCamera()
        .GetNodeMap()
        .GetNode("AcquisitionFrameRate")
        ->FromString(std::to_string(kAskedRate));
    double seconds = 0;
    int64_t cpu = 0;
    for (auto _ : state) {
        const int64_t cpuStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        camera.SetContinuousGrab(true);
        while (std::chrono::steady_clock::now() - start < kRun) {
            timespec step{0, 100000000};
            nanosleep(&step, nullptr); // the measured interval itself
        }
        camera.SetContinuousGrab(false);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = CpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    }
    const auto statistics =
        static_cast<camdrv_aravis::AravisInstantCamera&>(camera.GetSdkCamera()).GetStreamStatistics();
    const uint64_t delivered = gCallbacks.load();
    const int64_t span = gLastBlock.load() - gFirstBlock.load() + 1;
    state.counters["width"] = size[0];
    state.counters["height"] = size[1];
    state.counters["frames_delivered"] = static_cast<double>(delivered);
    state.counters["fps_delivered"] = static_cast<double>(delivered) / seconds;
    state.counters["frames_lost"] =
        span > 0 ? static_cast<double>(span - static_cast<int64_t>(delivered)) : 0;
    state.counters["stream_failed"] = static_cast<double>(statistics.failed);
    state.counters["stream_underruns"] = static_cast<double>(statistics.underruns);
    state.counters["cpu_us_per_frame"] =
        delivered > 0 ? static_cast<double>(cpu) / 1000.0 / static_cast<double>(delivered) : 0;
    closeCVLPort(0, 0);
    finalize();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_DriverStreamsFakeCamera)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The value after "name = " in the tool's report, 0 when missing.
double Reported(const std::string& text, const std::string& name) {
    const size_t at = text.find(name);
    if (at == std::string::npos) {
        return 0;
    }
    const size_t equals = text.find('=', at);
    return equals == std::string::npos ? 0 : std::atof(text.c_str() + equals + 1);
}

void BM_ArvCameraTestStreamsFakeCamera(benchmark::State& state) {
    std::string output;
    rusage usage{};
    double seconds = 0;
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const std::string rate = std::to_string(static_cast<int>(kAskedRate));
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            ::close(pipeFds[0]);
            ::execlp("stdbuf", "stdbuf", "-oL", "arv-camera-test-0.8", "-n", kAddress, "-f", rate.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Read while it runs; stop it after the run time with SIGINT, which makes it print its totals.
        bool stopped = false;
        char buffer[4096];
        for (;;) {
            pollfd p{pipeFds[0], POLLIN, 0};
            const auto left = kRun - (std::chrono::steady_clock::now() - start);
            if (!stopped && left <= std::chrono::seconds(0)) {
                ::kill(child, SIGINT);
                stopped = true;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            const int wait =
                stopped ? 5000
                        : static_cast<int>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
            if (::poll(&p, 1, wait) <= 0) {
                if (stopped) {
                    break;
                }
                continue;
            }
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        int status = 0;
        ::wait4(child, &status, 0, &usage);
    }
    // Buffers completed before the tool started streaming count as its own: its totals are per run.
    const double completed = Reported(output, "n_completed_buffers");
    const double cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
                         usage.ru_stime.tv_usec;
    state.counters["frames_delivered"] = completed;
    state.counters["fps_delivered"] = seconds > 0 ? completed / seconds : 0;
    state.counters["frames_lost"] = Reported(output, "n_missing_frames") + Reported(output, "n_failures");
    state.counters["stream_underruns"] = Reported(output, "n_underruns");
    state.counters["cpu_us_per_frame"] = completed > 0 ? cpuUs / completed : 0;
    if (completed == 0) {
        state.SkipWithError("arv-camera-test-0.8 reported no frames");
    }
}
BENCHMARK(BM_ArvCameraTestStreamsFakeCamera)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const int code = aravistest::EnterPrivateNetwork(argc, argv);
    if (code >= 0) {
        return code;
    }
    const std::string reason = aravistest::NetworkSkipReason();
    if (!reason.empty()) {
        std::printf("bench_aravis_stream: %s\n", reason.c_str());
        return 0;
    }
    aravistest::FakeCamera camera(kAddress, kSerial);
    if (!camera.Start()) {
        std::printf("bench_aravis_stream: the fake camera did not start\n");
        return 1;
    }
    gCamera = &camera;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gCamera = nullptr;
    return 0;
}
