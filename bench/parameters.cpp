// SPDX-License-Identifier: MIT
// Saving and restoring a camera's parameter list of 400 parameters (the 17 driver parameters and
// 383 camera features of every class) to and from its parameter file.
#include "parameters/CameraParameters.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamIPAddress.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "parameters/ParameterOwner.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

using namespace Parameter_1_12;

namespace {

class BenchCamera : public ParameterOwner {
public:
    std::string OwnerName() const override { return "Corvane QX-1300GM (21234567)"; }
    int OwnerPort() const override { return 3; }
    bool WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>&) override { return false; }
    int OwnerLogSource() const override { return 3; }
};

// Adds parameters until Count() reaches 17 + count, which is 400 for the 383 used below. The loop
// tests the list's size rather than i, so if an addition does not raise Count the loop moves on to
// the next index. The type cycles every six indices; for example, i = 45 gives Feature45, a string
// in Category2.
void AddCameraFeatures(CameraParameters& list, size_t count) {
    for (size_t i = 0; list.Count() < 17 + count; ++i) {
        const std::string name = "Feature" + std::to_string(i);
        // Twenty consecutive indices share a section: i = 0 to 19 go to Category0, and i = 45 goes
        // to Category2.
        const std::string section = "Category" + std::to_string(i / 20);
        switch (i % 6) {
        case 0:
            list.AddParameter(new ParamInt(section.c_str(), name.c_str(), int(i * 7)));
            break;
        case 1:
            list.AddParameter(new ParamFloat(section.c_str(), name.c_str(), double(i) * 1.25));
            break;
        case 2:
            // This case only sees even i, so the value alternates: i = 2 and 14 give false, and i
            // = 8 and 20 give true.
            list.AddParameter(new ParamBool(section.c_str(), name.c_str(), i % 4 == 0));
            break;
        case 3:
            list.AddParameter(new ParamString(section.c_str(), name.c_str(), "Some camera text value"));
            break;
        case 4: {
            auto* e = new ParamEnum(section.c_str(), name.c_str());
            e->SetEnumEntries({"Off", "Once", "Continuous"});
            // Here i % 6 == 4, so i % 3 is always 1, and every enum feature is set to the second
            // of its three entries.
            e->SetEnumIndex(int(i % 3));
            list.AddParameter(e);
            break;
        }
        default: {
            auto* a = new ParamIPAddress(section.c_str(), name.c_str());
            // Each address is one base plus i, so no two address features hold the same value.
            a->SetValue(0xC0A80000u + uint32_t(i));
            list.AddParameter(a);
            break;
        }
        }
    }
}

// Puts the file in its own randomly named folder under the temp directory, so separate runs do not
// share it. Only the folder is created, not the file. RemoveScratch deletes the whole folder.
std::string ScratchFile() {
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() / ("camdrv-bench-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return (folder / "Orvandel.ini").string();
}

void RemoveScratch(const std::string& file) {
    std::error_code error;
    // The error_code overload keeps a failed delete from throwing at the end of a benchmark.
    std::filesystem::remove_all(std::filesystem::path(file).parent_path(), error);
}

void BM_SaveToFile(benchmark::State& state) {
    BenchCamera camera;
    CameraParameters list(&camera);
    AddCameraFeatures(list, 383);
    const std::string file = ScratchFile();
    // Saves once before timing, so the loop measures rewriting a file that already holds all 400
    // keys.
    list.SaveToFile(file, 3);
    // Feature0 comes from i = 0, the integer case, so the int passed to SetValue matches its type.
    Param* width = list.Find("Feature0");
    int value = 0;
    for (auto _ : state) {
        width->SetValue(++value); // one changed value: the file is rewritten
        benchmark::DoNotOptimize(list.SaveToFile(file, 3));
    }
    state.counters["parameters"] = double(list.Count());
    RemoveScratch(file);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

void BM_SaveUnchanged(benchmark::State& state) {
    BenchCamera camera;
    CameraParameters list(&camera);
    AddCameraFeatures(list, 383);
    const std::string file = ScratchFile();
    // Nothing changes between saves, so this figure is the save path with every value unchanged
    // since the previous save, for comparison with BM_SaveToFile.
    list.SaveToFile(file, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.SaveToFile(file, 3));
    }
    RemoveScratch(file);
}
BENCHMARK(BM_SaveUnchanged)->Unit(benchmark::kMillisecond);

void BM_SaveToNewFile(benchmark::State& state) {
    BenchCamera camera;
    CameraParameters list(&camera);
    AddCameraFeatures(list, 383);
    const std::string file = ScratchFile();
    for (auto _ : state) {
        // Deleting the file is left out of the timing, so each timed save starts with no file on
        // disk.
        state.PauseTiming();
        std::filesystem::remove(file);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list.SaveToFile(file, 3));
    }
    RemoveScratch(file);
}
BENCHMARK(BM_SaveToNewFile)->Unit(benchmark::kMillisecond);

void BM_RestoreFromFile(benchmark::State& state) {
    BenchCamera camera;
    CameraParameters list(&camera);
    AddCameraFeatures(list, 383);
    const std::string file = ScratchFile();
    list.SaveToFile(file, 3);
    CameraParameters restored(&camera);
    // Built by the same function, so every key in the file has a parameter of the same name,
    // section and type in restored.
    AddCameraFeatures(restored, 383);
    for (auto _ : state) {
        benchmark::DoNotOptimize(restored.RestoreFromFile(file, 3));
    }
    state.counters["parameters"] = double(restored.Count());
    RemoveScratch(file);
}
BENCHMARK(BM_RestoreFromFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
