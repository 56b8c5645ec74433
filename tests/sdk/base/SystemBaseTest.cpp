// SPDX-License-Identifier: MIT
// What every back end's system does alike: nested Initialize and Terminate, and the transport
// layers it owns until they are given back.
#include "sdk/base/SystemBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

// Counts itself into alive on construction and out on destruction, so the test sees how many
// layers the system still holds.
class CountedLayer : public sdk::ITransportLayer {
public:
    CountedLayer(std::string deviceClass, int& alive) : mDeviceClass(std::move(deviceClass)), mAlive(alive) {
        ++mAlive;
    }
    ~CountedLayer() override { --mAlive; }
    std::string GetDeviceClass() const override { return mDeviceClass; }

private:
    std::string mDeviceClass;
    int& mAlive;
};

// A minimal back end: no devices and no cameras, and only the USB device class gets a transport
// layer.
class TestSystem : public sdk::SystemBase {
public:
    int EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList&) override {
        // Before Initialize this throws LogicalErrorException, as the first test expects.
        ThrowIfNotInitialized("EnumerateDevices");
        devices.clear();
        return 0;
    }
    std::unique_ptr<sdk::IDevice> CreateDevice(const sdk::DeviceInfo&) override { return nullptr; }

    int lastTerminates = 0;
    int layersAlive = 0;

protected:
    // Counts how often the last matching Terminate ends the runtime.
    void OnLastTerminate() override { ++lastTerminates; }
    std::unique_ptr<sdk::IInstantCamera> MakeInstantCamera(sdk::Transport) override { return nullptr; }
    std::unique_ptr<sdk::ITransportLayer> MakeTl(const std::string& deviceClass) override {
        if (deviceClass != sdk::kDeviceClassUsb) {
            return nullptr;
        }
        return std::make_unique<CountedLayer>(deviceClass, layersAlive);
    }
    std::string ModelName(sdk::INodeMap&) override { return {}; }
};

// Initialize calls nest: the runtime ends only at the Terminate that matches the first Initialize,
// and Initialize after that starts it again.
TEST(SystemBase, OnlyTheLastTerminateEndsTheRuntime) {
    TestSystem system;
    sdk::DeviceInfoList devices;
    EXPECT_THROW(system.EnumerateDevices(devices, {}), sdk::LogicalErrorException);
    system.Initialize();
    system.Initialize();
    system.Terminate(true);
    EXPECT_TRUE(system.IsInitialized());
    EXPECT_EQ(system.lastTerminates, 0);
    system.Terminate(true);
    EXPECT_FALSE(system.IsInitialized());
    EXPECT_EQ(system.lastTerminates, 1);
    system.Terminate(true); // one too many: passed over
    EXPECT_EQ(system.lastTerminates, 1);
    system.Initialize();
    EXPECT_EQ(system.EnumerateDevices(devices, {}), 0);
    system.Terminate(true);
    EXPECT_EQ(system.lastTerminates, 2);
}

TEST(SystemBase, TransportLayersLiveUntilGivenBack) {
    TestSystem system;
    // Before Initialize no layer is made, even for a device class MakeTl would serve.
    EXPECT_EQ(system.CreateTl(sdk::kDeviceClassUsb), nullptr) << "layer before Initialize";
    system.Initialize();
    // MakeTl returns nullptr for any class other than USB, and CreateTl passes that on.
    EXPECT_EQ(system.CreateTl("Other"), nullptr);
    // Each call makes a new layer, so two layers are alive at once.
    sdk::ITransportLayer* first = system.CreateTl(sdk::kDeviceClassUsb);
    sdk::ITransportLayer* second = system.CreateTl(sdk::kDeviceClassUsb);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetDeviceClass(), sdk::kDeviceClassUsb);
    EXPECT_EQ(system.layersAlive, 2);
    // Giving a layer back destroys it, and the live count drops to 1.
    system.ReleaseTl(first);
    EXPECT_EQ(system.layersAlive, 1);
    system.ReleaseTl(first); // already given back
    // A null layer is ignored, and the count stays 1.
    system.ReleaseTl(nullptr);
    EXPECT_EQ(system.layersAlive, 1);
    EXPECT_EQ(second->GetDeviceClass(), sdk::kDeviceClassUsb);
    system.Terminate(true);
}

} // namespace
