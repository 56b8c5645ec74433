// SPDX-License-Identifier: MIT
// The genicam node map: building the map of the largest test description file, a cached integer
// read, a formula-backed read with cached inputs, and an uncached read through register memory.
// The map's memory is reported as a counter (heap bytes in use after Load, glibc).
#include "genicam/NodeMap.h"
#include "genicam/Port.h"
#include "genicam/Zip.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The largest .xml of the test description files.
const std::string& LargestDescription() {
    static const std::string text = [] {
        std::filesystem::path largest;
        for (const auto& entry : std::filesystem::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
            if (entry.path().extension() == ".xml" &&
                (largest.empty() || entry.file_size() > std::filesystem::file_size(largest))) {
                largest = entry.path();
            }
        }
        std::ifstream in(largest, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }();
    return text;
}

size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void Load(benchmark::State& state) {
    const std::string& text = LargestDescription();
    size_t nodes = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        auto map = genicam::NodeMap::Load(text);
        bytes = HeapInUse() - before;
        nodes = map->Nodes().size();
        benchmark::DoNotOptimize(map);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["map_bytes"] = static_cast<double>(bytes);
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

const char* const kReads = R"(<RegisterDescription>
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

struct ReadFixture {
    ReadFixture() : map(genicam::NodeMap::Load(kReads)) {
        port.Load("0x100: 00 00 02 80 00 00 01 e0 2a 00 00 00\n");
        map->Connect("Device", port);
    }
    genicam::MemoryPort port;
    std::unique_ptr<genicam::NodeMap> map;
};

void CachedIntegerRead(benchmark::State& state) {
    ReadFixture f;
    genicam::Node& width = f.map->Get("Width");
    for (auto _ : state) {
        benchmark::DoNotOptimize(width.GetInteger());
    }
}
BENCHMARK(CachedIntegerRead);

void FormulaRead(benchmark::State& state) {
    ReadFixture f;
    genicam::Node& payload = f.map->Get("PayloadSize");
    for (auto _ : state) {
        benchmark::DoNotOptimize(payload.GetInteger());
    }
}
BENCHMARK(FormulaRead);

void UncachedRead(benchmark::State& state) {
    ReadFixture f;
    genicam::Node& temperature = f.map->Get("Temperature");
    for (auto _ : state) {
        benchmark::DoNotOptimize(temperature.GetInteger());
    }
}
BENCHMARK(UncachedRead);

} // namespace

BENCHMARK_MAIN();
