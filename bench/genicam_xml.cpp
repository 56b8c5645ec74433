// SPDX-License-Identifier: MIT
// Reading description files: the XML reader over the largest test file (955 KB, one line of 790 KB)
// and over a 2 MB document made of it twice, and unzipping a zipped one. Counter bytes_per_second
// is the speed over the input text.
#include "genicam/Xml.h"
#include "genicam/Zip.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& name) {
    std::ifstream in(std::string(CAMDRV_GENICAM_TEST_FILES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The largest test file without its declaration.
std::string LargestBody() {
    const std::string text = ReadFile("camera-c.xml");
    return text.substr(text.find("?>") + 2);
}

void ParseText(benchmark::State& state, const std::string& text) {
    if (text.size() < 1000) {
        state.SkipWithError("test description file not found");
        return;
    }
    size_t elements = 0;
    for (auto _ : state) {
        const genicam::xml::Document document = genicam::xml::Parse(text);
        elements = document.root.children.size();
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["top_elements"] = static_cast<double>(elements);
}

void BM_ParseLargestFile(benchmark::State& state) { ParseText(state, ReadFile("camera-c.xml")); }
BENCHMARK(BM_ParseLargestFile)->Unit(benchmark::kMillisecond);

void BM_Parse2MB(benchmark::State& state) {
    const std::string body = LargestBody();
    ParseText(state, "<Files>" + body + body + "</Files>");
}
BENCHMARK(BM_Parse2MB)->Unit(benchmark::kMillisecond);

void BM_LoadZippedFile(benchmark::State& state) {
    const std::string zipped = ReadFile("camera-a.zip");
    size_t size = 0;
    for (auto _ : state) {
        size = genicam::LoadDescription(zipped).size();
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_LoadZippedFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
