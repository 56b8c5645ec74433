// SPDX-License-Identifier: MIT
// Opening a GigE camera of about 300 parameters whose parameter file already holds the camera's
// own values: build the list from the feature tree, read the file, one pass of writing that finds
// nothing to write, read back. Log level 1, as in production.
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "camsim/CamSim.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr const char* kSerial = "21000001";
constexpr int kPort = 2;

std::atomic<int> gWrites{0};
std::atomic<int> gExtraPasses{0};
std::atomic<int> gErrors{0};

void CountLine(const char* line) {
    if (std::strstr(line, "Write to camera: ") != nullptr) {
        ++gWrites;
    }
    if (std::strstr(line, "Apply Parameters, iteration:") != nullptr) {
        ++gExtraPasses;
    }
    if (std::strstr(line, "ERR: ") != nullptr) {
        ++gErrors;
    }
}

// The built-in GigE mono model with a category of plain integer features added, to reach the
// size of a real camera's list.
camsim::CameraModel BenchModel(int extra) {
    camsim::ModelBuilder builder(camsim::GigEMonoModel());
    builder.Category("UserDefinedValues");
    for (int i = 0; i < extra; ++i) {
        builder.Integer("UserValue" + std::to_string(i), i, 0, 100000, 1, "UserDefinedValues");
    }
    return builder.Build();
}

Camera& FindCamera() {
    CameraList& list = CameraList::Instance();
    return *list.GetByName(list.GetConfigNames()[0]);
}

void BM_OpenGigECamera(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("camdrv-bench-open-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    Globals& globals = Globals::Instance();
    globals.SetSystemPath(folder.string().c_str());
    globals.SetIniFiles({globals.SystemPath(), globals.DefaultIniFile(), ""});
    globals.logLevel = 1;
    globals.debugViewLevel = 0;
    globals.debugMsgProc = &CountLine;

    camsim::CameraSpec camera;
    camera.model = BenchModel(static_cast<int>(state.range(0)));
    camera.serialNumber = kSerial;
    camsim::SetCameras({camera});
    sdk::GetSystem().Initialize();

    // The parameter file: the camera's own values, stored by a first open.
    CameraList::InitInstance();
    {
        Camera& camera = FindCamera();
        int32_t size[2] = {};
        bool lost = false;
        if (!camera.VeltarisOpen(kPort, size, lost) ||
            !camera.GetParameters().SaveToFile(globals.GetIniFile(), kPort)) {
            state.SkipWithError("could not prepare the parameter file");
        }
    }
    CameraList::DestroyInstance();
    Logger_1_3::Logger::WaitIdle(20000);
    gWrites = 0;
    gExtraPasses = 0;
    gErrors = 0;

    size_t parameters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CameraList::InitInstance();
        Camera& camera = FindCamera();
        int32_t size[2] = {};
        bool lost = false;
        state.ResumeTiming();
        const bool opened = camera.VeltarisOpen(kPort, size, lost);
        state.PauseTiming();
        if (!opened) {
            state.SkipWithError("open failed");
        }
        parameters = camera.GetParameters().Count();
        CameraList::DestroyInstance();
        state.ResumeTiming();
    }
    Logger_1_3::Logger::WaitIdle(20000);
    state.counters["parameters"] = static_cast<double>(parameters);
    state.counters["writes"] = gWrites.load();
    state.counters["extra_passes"] = gExtraPasses.load();
    state.counters["errors"] = gErrors.load();

    globals.debugMsgProc = nullptr;
    sdk::GetSystem().Terminate(true);
    camsim::ResetToDefault();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_OpenGigECamera)->Arg(160)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
