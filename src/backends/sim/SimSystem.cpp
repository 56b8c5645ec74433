// SPDX-License-Identifier: MIT
#include "backends/sim/SimSystem.h"

#include "sdk/base/DeviceFilter.h"
#include "sdk/base/TransportLayer.h"
#include "camsim/CamSim.h"
#include "backends/sim/SimGenicamNodeMap.h"
#include "backends/sim/SimInstantCamera.h"
#include "backends/sim/SimNodeMap.h"
#include "backends/sim/SimTransportLayer.h"
#include "backends/sim/SimWorld.h"

#include <utility>

namespace camsim::detail {

void SimSystem::OnLastTerminate() {
    for (auto* camera : World::Get().Cameras()) {
        camera->Shutdown();
    }
}

int SimSystem::EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) {
    ThrowIfNotInitialized("EnumerateDevices");
    sdk::DeviceInfoList plugged;
    for (const auto& device : World::Get().Devices()) {
        {
            // The lock covers only the plug check and is released before Info() is read and copied
            // into the list.
            std::lock_guard lock(device->Mutex());
            if (!device->mPlugged) {
                continue;
            }
        }
        plugged.push_back(device->Info());
    }
    // Unplugged devices never reach the filter; selection into `devices` and the returned value
    // come from DeviceFilter::Select.
    return sdk::DeviceFilter::Select(std::move(plugged), filter, devices);
}

std::unique_ptr<sdk::IDevice> SimSystem::CreateDevice(const sdk::DeviceInfo& info) {
    ThrowIfNotInitialized("CreateDevice");
    for (const auto& device : World::Get().Devices()) {
        // Matching is tested before the device lock is taken. The first matching device that is
        // still plugged wins.
        if (!sdk::DeviceFilter::Matches(device->Info(), info)) {
            continue;
        }
        std::lock_guard lock(device->Mutex());
        if (!device->mPlugged) {
            continue;
        }
        // The handle keeps the device's generation as read under the lock.
        return std::make_unique<SimDeviceHandle>(device, device->mGeneration);
    }
    // Also thrown when every matching device is unplugged.
    throw sdk::DeviceFilter::NoMatch(info);
}

std::unique_ptr<sdk::IInstantCamera> SimSystem::MakeInstantCamera(sdk::Transport transport) {
    return std::make_unique<SimInstantCamera>(transport);
}

std::unique_ptr<sdk::ITransportLayer> SimSystem::MakeTl(const std::string& deviceClass) {
    // Only GigE gets the simulated layer that issues action commands. USB gets a plain
    // sdk::TransportLayer, and any other class gets null.
    if (deviceClass == sdk::kDeviceClassGigE) {
        return std::make_unique<SimGigETransportLayer>();
    }
    if (deviceClass == sdk::kDeviceClassUsb) {
        return std::make_unique<sdk::TransportLayer>(deviceClass);
    }
    return nullptr;
}

std::string SimSystem::ModelName(sdk::INodeMap& nodeMap) {
    // An OpenNodeMap is unwrapped to its SimNodeMap first, then the GenICam-style map is tried,
    // then a bare SimNodeMap.
    if (auto* open = dynamic_cast<OpenNodeMap*>(&nodeMap)) {
        return open->Map().Model().modelName;
    }
    if (auto* genicam = dynamic_cast<SimGenicamNodeMap*>(&nodeMap)) {
        return genicam->ModelName();
    }
    auto* sim = dynamic_cast<SimNodeMap*>(&nodeMap);
    return sim ? sim->Model().modelName : std::string();
}

} // namespace camsim::detail

namespace camsim {

sdk::ISystem& System() {
    // Built on the first call; initialisation of a function-local static is thread-safe since
    // C++11.
    static detail::SimSystem system;
    return system;
}

std::vector<CameraSpec> DefaultCameras() {
    // Two GigE cameras (mono and color) and one USB color camera, each with its own serial; the
    // other two fields are left empty.
    return {{GigEMonoModel(), "21000001", "", ""},
            {GigEColorModel(), "21000002", "", ""},
            {UsbColorModel(), "22000003", "", ""}};
}

void SetCameras(const std::vector<CameraSpec>& cameras) {
    detail::World::Get().SetCameras(cameras);
}

void ResetToDefault() {
    // GenICam node maps are reset before the world gets the default cameras.
    detail::ResetGenicamNodeMaps();
    detail::World::Get().SetCameras(DefaultCameras());
}

} // namespace camsim
