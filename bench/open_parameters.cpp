// SPDX-License-Identifier: MIT
// The parameter work of opening a camera: building the list from the feature tree, reading the
// stored values, writing them to the camera and reading them back, for a simulated GigE camera of
// about 300 parameters whose stored values equal the camera's (one pass, nothing written), at
// log level 1.
#include "globals/Globals.h"
#include "parameters/CameraParameters.h"
#include "parameters/ParameterOwner.h"
#include "sdk/NodeMap.h"
#include "sdk/Sdk.h"
#include "camsim/CamSim.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

using namespace Parameter_1_12;

namespace {

constexpr const char* kSerial = "41000001";

// The built-in mono GigE model with a category of further features and a selector, so that the
// list holds about 300 parameters.
camsim::CameraModel LargeGigEModel() {
    camsim::ModelBuilder b(camsim::GigEMonoModel());
    b.Category("SequenceControl");
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i);
        b.Integer("SeqInt" + n, i, 0, 1000, 1, "SequenceControl");
        b.Float("SeqFloat" + n, i * 0.5, 0.0, 100.0, "SequenceControl");
        b.Boolean("SeqBool" + n, i % 2 == 0, "SequenceControl");
        b.Enumeration("SeqMode" + n, {"Off", "Once", "Continuous"}, "Once", "SequenceControl");
    }
    b.Enumeration("SequenceSetSelector", {"Set0", "Set1", "Set2", "Set3", "Set4"}, "Set0", "SequenceControl");
    for (int i = 0; i < 8; ++i) {
        b.Integer("SetValue" + std::to_string(i), i, 0, 255, 1, "SequenceControl");
        b.Last().selector = "SequenceSetSelector";
    }
    return b.Build();
}

class Owner : public ParameterOwner {
public:
    std::string OwnerName() const override { return name; }
    int OwnerPort() const override { return 0; }
    bool WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>& use) override {
        if (nodeMap == nullptr) {
            return false;
        }
        use(*nodeMap);
        return true;
    }
    int OwnerLogSource() const override { return 0; }
    std::string name;
    sdk::INodeMap* nodeMap = nullptr;
};

// Counts the passes of writing (one cache invalidation each).
class CountingNodeMap : public sdk::INodeMap {
public:
    explicit CountingNodeMap(sdk::INodeMap& inner) : mInner(inner) {}
    sdk::INode* GetNode(const std::string& name) override { return mInner.GetNode(name); }
    std::vector<sdk::INode*> GetNodes() override { return mInner.GetNodes(); }
    void InvalidateNodes() override {
        ++invalidations;
        mInner.InvalidateNodes();
    }
    std::string GetDeviceName() const override { return mInner.GetDeviceName(); }
    int64_t invalidations = 0;

private:
    sdk::INodeMap& mInner;
};

void BM_OpenParameters(benchmark::State& state) {
    Globals::Instance().logLevel = 1;
    Globals::Instance().debugViewLevel = 0;
    camsim::SetCameras({{LargeGigEModel(), kSerial, "", ""}});
    sdk::ISystem& system = camsim::System();
    system.Initialize();
    sdk::DeviceInfoList devices;
    system.EnumerateDevices(devices, {});
    std::unique_ptr<sdk::IInstantCamera> camera = system.CreateInstantCamera(devices.at(0).deviceClass);
    camera->Attach(system.CreateDevice(devices.at(0)));
    camera->Open();

    Owner owner;
    owner.name = devices.at(0).friendlyName;
    owner.nodeMap = &camera->GetNodeMap();
    CountingNodeMap nodeMap(camera->GetNodeMap());
    std::random_device random;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("camdrv-open-" + std::to_string(random()) + ".ini"))
            .string();
    size_t count = 0;
    {
        // The first open stores what the camera holds afterwards.
        CameraParameters first(&owner);
        first.CreateFromRoot(nodeMap);
        first.ApplyParameters_(nodeMap, kApplyPasses);
        first.UpdateParameters_(nodeMap, 0);
        first.SaveToFile(file, 0);
        count = first.Count();
    }

    int64_t failures = 0;
    nodeMap.invalidations = 0;
    for (auto _ : state) {
        CameraParameters list(&owner);
        list.CreateFromRoot(nodeMap);
        list.ReadCameraParameters(file, 0);
        failures += list.ApplyParameters_(nodeMap, kApplyPasses) ? 0 : 1;
        list.UpdateParameters_(nodeMap, 0);
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["parameters"] = static_cast<double>(count);
    state.counters["passes_per_open"] =
        static_cast<double>(nodeMap.invalidations - static_cast<int64_t>(state.iterations())) /
        static_cast<double>(state.iterations()); // UpdateParameters_ invalidates once too
    state.counters["not_applied"] = static_cast<double>(failures);

    std::error_code error;
    std::filesystem::remove(file, error);
    camera->Close();
    camera->DestroyDevice();
    camera.reset();
    system.Terminate(true);
    camsim::ResetToDefault();
}

} // namespace

BENCHMARK(BM_OpenParameters)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
