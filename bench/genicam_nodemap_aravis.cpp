// SPDX-License-Identifier: MIT
// Aravis's side of the node map benchmarks: the same cases, on the same file and register image, as
// our node map's (bench/genicam_nodemap.cpp), named <case>/aravis beside <case>/ours:
//   Load/aravis               building the map from the largest test file's XML (arv_gc_new)
//   CachedIntegerRead/aravis  an IntReg read with its register cached
//   FormulaRead/aravis        an IntSwissKnife (else a SwissKnife) read with its inputs cached
//   UncachedRead/aravis       the same IntReg read with the register cache off
//   MapMemory/aravis          the heap the map of the largest file holds (counter "bytes")
// The nodes read are the first readable ones of their element by name; the label names them.
// Linux, with Aravis.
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
#include <vector>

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

// The first node (by name) of that element whose value reads without error.
ArvGcNode* FirstReadable(ArvGc* genicam, std::string_view element, std::string& name) {
    std::vector<std::pair<std::string, ArvGcNode*>> candidates;
    std::vector<ArvDomNode*> stack{ARV_DOM_NODE(arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(genicam)))};
    while (!stack.empty()) {
        ArvDomNode* parent = stack.back();
        stack.pop_back();
        for (ArvDomNode* child = arv_dom_node_get_first_child(parent); child != nullptr;
             child = arv_dom_node_get_next_sibling(child)) {
            const std::string_view tag = arv_dom_node_get_node_name(child);
            if (tag == "Group") {
                stack.push_back(child);
            } else if (tag == element && ARV_IS_GC_FEATURE_NODE(child)) {
                candidates.emplace_back(arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(child)), ARV_GC_NODE(child));
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [candidate, node] : candidates) {
        GError* error = nullptr;
        if (ARV_IS_GC_INTEGER(node)) {
            arv_gc_integer_get_value(ARV_GC_INTEGER(node), &error);
        } else if (ARV_IS_GC_FLOAT(node)) {
            arv_gc_float_get_value(ARV_GC_FLOAT(node), &error);
        } else {
            continue;
        }
        if (error == nullptr) {
            name = candidate;
            return node;
        }
        g_error_free(error);
    }
    return nullptr;
}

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
    for (auto _ : state) {
        ArvGc* genicam = arv_gc_new(device.device, xml.data(), xml.size());
        benchmark::DoNotOptimize(genicam);
        g_object_unref(genicam);
    }
    state.SetLabel(LargestFile().path.filename().string());
}

void ReadInteger(benchmark::State& state, std::string_view element, ArvRegisterCachePolicy policy) {
    if (!HaveFile(state)) {
        return;
    }
    Device device;
    arv_gc_set_register_cache_policy(device.genicam, policy);
    std::string name;
    ArvGcNode* node = FirstReadable(device.genicam, element, name);
    if (node == nullptr && element == "IntSwissKnife") {
        node = FirstReadable(device.genicam, "SwissKnife", name);
    }
    if (node == nullptr) {
        state.SkipWithError("no readable node of that element");
        return;
    }
    const bool isInteger = ARV_IS_GC_INTEGER(node);
    for (auto _ : state) {
        if (isInteger) {
            benchmark::DoNotOptimize(arv_gc_integer_get_value(ARV_GC_INTEGER(node), nullptr));
        } else {
            benchmark::DoNotOptimize(arv_gc_float_get_value(ARV_GC_FLOAT(node), nullptr));
        }
    }
    state.SetLabel(name);
}

void CachedIntegerRead(benchmark::State& state) { ReadInteger(state, "IntReg", ARV_REGISTER_CACHE_POLICY_ENABLE); }
void FormulaRead(benchmark::State& state) { ReadInteger(state, "IntSwissKnife", ARV_REGISTER_CACHE_POLICY_ENABLE); }
void UncachedRead(benchmark::State& state) { ReadInteger(state, "IntReg", ARV_REGISTER_CACHE_POLICY_DISABLE); }

// The heap held by one map of the largest file (malloc's count of bytes in use, before and after).
void MapMemory(benchmark::State& state) {
    if (!HaveFile(state)) {
        return;
    }
    Device device;
    const std::string& xml = LargestFile().xml;
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        ArvGc* genicam = arv_gc_new(device.device, xml.data(), xml.size());
        const size_t after = mallinfo2().uordblks;
        bytes = static_cast<double>(after) - static_cast<double>(before);
        state.PauseTiming();
        g_object_unref(genicam);
        state.ResumeTiming();
    }
    state.counters["bytes"] = bytes;
    state.SetLabel(LargestFile().path.filename().string());
}

const bool gRegistered = [] {
    benchmark::RegisterBenchmark("Load/aravis", Load)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CachedIntegerRead/aravis", CachedIntegerRead);
    benchmark::RegisterBenchmark("FormulaRead/aravis", FormulaRead);
    benchmark::RegisterBenchmark("UncachedRead/aravis", UncachedRead);
    benchmark::RegisterBenchmark("MapMemory/aravis", MapMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
    return true;
}();

} // namespace

// Alone, the program has its own main; compiled into our node map's benchmark program, it joins its
// cases there.
#ifndef CAMDRV_BENCH_NO_MAIN
BENCHMARK_MAIN();
#endif
