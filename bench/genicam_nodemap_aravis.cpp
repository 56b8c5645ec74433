// SPDX-License-Identifier: MIT
// Aravis's side of the node map benchmarks, built into bench_genicam_nodemap (with Aravis) so that
// each case prints beside ours as <case>/aravis, on the same inputs:
//   Load/aravis               building the map of the largest test description file (arv_gc_new),
//                             with the heap the map holds as counter map_bytes (glibc)
//   CachedIntegerRead/aravis  Width, an Integer over a cached IntReg (register cache on)
//   FormulaRead/aravis        PayloadSize, an IntSwissKnife over Width and an IntReg, inputs cached
//   UncachedRead/aravis       Temperature, a NoCache IntReg read from the memory each time
// The reads use the same small description file as our cases. Linux, with Aravis.
#include "genicam/Port.h"
#include "genicam/aravis/AravisMemoryDevice.h"

#include <benchmark/benchmark.h>

#include <arv.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The largest plain description file of the tests, with its register image.
struct TestFile {
    fs::path path;
    std::string xml;
    std::string image;
};

const TestFile& LargestFile() {
    static const TestFile file = [] {
        TestFile largest;
        uintmax_t size = 0;
        if (fs::is_directory(CAMDRV_GENICAM_TEST_FILES)) {
            for (const auto& entry : fs::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
                if (entry.path().extension() == ".xml" && entry.file_size() > size) {
                    size = entry.file_size();
                    largest.path = entry.path();
                }
            }
        }
        if (size > 0) {
            largest.xml = ReadFile(largest.path);
            fs::path regs = largest.path;
            regs.replace_extension(".regs");
            if (fs::exists(regs)) {
                largest.image = ReadFile(regs);
            }
        }
        return largest;
    }();
    return file;
}

// A device over the largest file's register image, and its map.
struct Device {
    genicam::MemoryPort memory;
    ArvDevice* device = nullptr;
    ArvGc* genicam = nullptr;

    Device() {
        memory.Load(LargestFile().image);
        device = genicam::test::AravisMemoryDeviceNew(memory, LargestFile().xml);
        genicam = arv_device_get_genicam(device);
    }
    ~Device() { g_object_unref(device); }
};

bool HaveFile(benchmark::State& state) {
    if (LargestFile().xml.empty()) {
        state.SkipWithError("no description file in the test files");
        return false;
    }
    return true;
}

void Load(benchmark::State& state) {
    if (!HaveFile(state)) {
        return;
    }
    Device device;
    const std::string& xml = LargestFile().xml;
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        ArvGc* genicam = arv_gc_new(device.device, xml.data(), xml.size());
        // The largest growth: GLib keeps freed object memory for reuse, so later maps may find theirs.
        bytes = std::max(bytes, static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before));
        benchmark::DoNotOptimize(genicam);
        g_object_unref(genicam);
    }
    state.counters["map_bytes"] = bytes;
    state.counters["file_bytes"] = static_cast<double>(xml.size());
    state.SetLabel(LargestFile().path.filename().string());
}

// The same file and register memory as our read cases.
constexpr const char* kReads = R"(<RegisterDescription>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><pVariable Name="H">HeightReg</pVariable>
    <Formula>W * H * 2 + 64</Formula></IntSwissKnife>
  <IntReg Name="Temperature"><Address>0x108</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
  <Port Name="Device"/>
</RegisterDescription>)";

void ReadInteger(benchmark::State& state, const char* name) {
    genicam::MemoryPort memory;
    memory.Load("0x100: 00 00 02 80 00 00 01 e0 2a 00 00 00\n");
    ArvDevice* device = genicam::test::AravisMemoryDeviceNew(memory, kReads);
    ArvGc* genicam = arv_device_get_genicam(device);
    ArvGcNode* node = genicam != nullptr ? arv_gc_get_node(genicam, name) : nullptr;
    if (node == nullptr || !ARV_IS_GC_INTEGER(node)) {
        state.SkipWithError("Aravis does not read the benchmark's description file");
        g_object_unref(device);
        return;
    }
    arv_gc_set_register_cache_policy(genicam, ARV_REGISTER_CACHE_POLICY_ENABLE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(arv_gc_integer_get_value(ARV_GC_INTEGER(node), nullptr));
    }
    g_object_unref(device);
}

void CachedIntegerRead(benchmark::State& state) {
    ReadInteger(state, "Width");
}
void FormulaRead(benchmark::State& state) {
    ReadInteger(state, "PayloadSize");
}
void UncachedRead(benchmark::State& state) {
    ReadInteger(state, "Temperature");
}

const bool gRegistered = [] {
    benchmark::RegisterBenchmark("Load/aravis", Load)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CachedIntegerRead/aravis", CachedIntegerRead);
    benchmark::RegisterBenchmark("FormulaRead/aravis", FormulaRead);
    benchmark::RegisterBenchmark("UncachedRead/aravis", UncachedRead);
    return true;
}();

} // namespace
