// SPDX-License-Identifier: MIT
// The genicam node map, the cases of Aravis's side (bench/genicam_nodemap_aravis.cpp) named
// <case>/ours, on the same file, register image and nodes:
//   Load/ours               building the map of the largest test file from its XML
//   CachedIntegerRead/ours  the first readable IntReg (by name), its register cached
//   FormulaRead/ours        the first readable IntSwissKnife (else SwissKnife), inputs cached
//   UncachedRead/ours       the same IntReg, every cache dropped before each read
//   MapMemory/ours          the heap one map of the largest file holds (counter "bytes", glibc)
// and two features as the driver reads them: an Integer over an IntReg, a formula over two.
#include "genicam/NodeMap.h"
#include "genicam/Port.h"
#include "genicam/Errors.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The largest .xml of the test description files, with its register image.
struct TestFile {
    fs::path path;
    std::string xml;
    std::string image;
};

const TestFile& LargestFile() {
    static const TestFile file = [] {
        TestFile largest;
        uintmax_t size = 0;
        for (const auto& entry : fs::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
            if (entry.path().extension() == ".xml" && entry.file_size() > size) {
                size = entry.file_size();
                largest.path = entry.path();
            }
        }
        largest.xml = ReadFile(largest.path);
        fs::path regs = largest.path;
        regs.replace_extension(".regs");
        if (fs::exists(regs)) {
            largest.image = ReadFile(regs);
        }
        return largest;
    }();
    return file;
}

size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// The largest file's map over its register image.
struct Device {
    Device() : map(genicam::NodeMap::Load(LargestFile().xml)) {
        memory.Load(LargestFile().image);
        map->Connect("Device", memory);
    }
    genicam::MemoryPort memory;
    std::unique_ptr<genicam::NodeMap> map;
};

// The first node (by name) of that element whose value reads without error, as Aravis's side picks it.
genicam::Node* FirstReadable(genicam::NodeMap& map, genicam::NodeKind kind) {
    std::vector<genicam::Node*> candidates;
    for (genicam::Node* node : map.Nodes()) {
        if (node->Kind() == kind) {
            candidates.push_back(node);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](auto* a, auto* b) { return a->Name() < b->Name(); });
    for (genicam::Node* node : candidates) {
        try {
            (void)(node->Type() == genicam::Interface::Float ? node->GetFloat() : node->GetInteger());
            return node;
        } catch (const genicam::Error&) {
        }
    }
    return nullptr;
}

void Load(benchmark::State& state) {
    const std::string& xml = LargestFile().xml;
    size_t nodes = 0;
    for (auto _ : state) {
        auto map = genicam::NodeMap::Load(xml);
        nodes = map->Nodes().size();
        benchmark::DoNotOptimize(map);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetLabel(LargestFile().path.filename().string());
}

void Read(benchmark::State& state, genicam::NodeKind kind, bool cached) {
    Device device;
    genicam::Node* node = FirstReadable(*device.map, kind);
    if (!node && kind == genicam::NodeKind::IntSwissKnife) {
        node = FirstReadable(*device.map, genicam::NodeKind::SwissKnife);
    }
    if (!node) {
        state.SkipWithError("no readable node of that element");
        return;
    }
    const bool isInteger = node->Type() == genicam::Interface::Integer;
    for (auto _ : state) {
        if (!cached) {
            device.map->InvalidateAll();
        }
        if (isInteger) {
            benchmark::DoNotOptimize(node->GetInteger());
        } else {
            benchmark::DoNotOptimize(node->GetFloat());
        }
    }
    state.SetLabel(node->Name());
}

void CachedIntegerRead(benchmark::State& state) { Read(state, genicam::NodeKind::IntReg, true); }
void FormulaRead(benchmark::State& state) { Read(state, genicam::NodeKind::IntSwissKnife, true); }
void UncachedRead(benchmark::State& state) { Read(state, genicam::NodeKind::IntReg, false); }

// The heap held by one map of the largest file (malloc's bytes in use, before and after).
void MapMemory(benchmark::State& state) {
    const std::string& xml = LargestFile().xml;
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        auto map = genicam::NodeMap::Load(xml);
        bytes = static_cast<double>(HeapInUse()) - static_cast<double>(before);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = bytes;
    state.SetLabel(LargestFile().path.filename().string());
}

// A feature as the driver reads it: an Integer over a cached IntReg, and a formula over two of them.
const char* const kFeatures = R"(<RegisterDescription>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><pVariable Name="H">HeightReg</pVariable>
    <Formula>W * H * 2 + 64</Formula></IntSwissKnife>
  <Port Name="Device"/>
</RegisterDescription>)";

void FeatureRead(benchmark::State& state, const char* name) {
    genicam::MemoryPort memory;
    memory.Load("0x100: 00 00 02 80 00 00 01 e0\n");
    auto map = genicam::NodeMap::Load(kFeatures);
    map->Connect("Device", memory);
    genicam::Node& node = map->Get(name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(node.GetInteger());
    }
}

const bool gRegistered = [] {
    benchmark::RegisterBenchmark("Load/ours", Load)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CachedIntegerRead/ours", CachedIntegerRead);
    benchmark::RegisterBenchmark("FormulaRead/ours", FormulaRead);
    benchmark::RegisterBenchmark("UncachedRead/ours", UncachedRead);
    benchmark::RegisterBenchmark("MapMemory/ours", MapMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("CachedFeatureRead/ours", FeatureRead, "Width");
    benchmark::RegisterBenchmark("FormulaFeatureRead/ours", FeatureRead, "PayloadSize");
    return true;
}();

} // namespace

BENCHMARK_MAIN();
