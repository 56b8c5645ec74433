// SPDX-License-Identifier: MIT
#include "sdk/sim/SimSystem.h"

#include "sdk/DeviceFilter.h"
#include "sdk/FeatureFile.h"
#include "sdk/WaitObject.h"
#include "sdk/sim/CamSim.h"
#include "sdk/sim/SimInstantCamera.h"
#include "sdk/sim/SimNodeMap.h"
#include "sdk/sim/SimTransportLayer.h"
#include "sdk/sim/SimWorld.h"

#include <utility>

namespace camsim::detail {

namespace {

// The model a feature file names: the camera model of a simulated node map, else none.
std::string ModelOf(sdk::INodeMap& nodeMap) {
    // The pointer form of dynamic_cast yields null rather than throwing when the node map is some
    // other type, so such maps get an empty model name.
    auto* sim = dynamic_cast<SimNodeMap*>(&nodeMap);
    return sim ? sim->Model().modelName : std::string();
}

} // namespace

void SimSystem::Initialize() {
    std::lock_guard lock(mMutex);
    // Calls are counted, so each Initialize needs its own Terminate: after two Initialize calls,
    // one Terminate leaves the count at 1 and cameras keep running.
    ++mInitCount;
}

void SimSystem::Terminate(bool) {
    {
        std::lock_guard lock(mMutex);
        // A Terminate with no matching Initialize returns here instead of wrapping the counter
        // below zero.
        if (mInitCount == 0) {
            return;
        }
        // Only the call that takes the count from 1 to 0 goes on to shut cameras down.
        if (--mInitCount > 0) {
            return;
        }
    }
    // Cameras still alive lose their devices' connection: stop their threads.
    for (auto* camera : World::Get().Cameras()) {
        camera->Shutdown();
    }
}

bool SimSystem::IsInitialized() const {
    std::lock_guard lock(mMutex);
    return mInitCount > 0;
}

void SimSystem::ThrowIfNotInitialized(const char* operation) const {
    if (!IsInitialized()) {
        // The message carries the caller's name, e.g. "CreateDevice: the SDK is not initialized".
        throw sdk::LogicalErrorException(std::string(operation) + ": the SDK is not initialized");
    }
}

int SimSystem::EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) {
    ThrowIfNotInitialized("EnumerateDevices");
    sdk::DeviceInfoList plugged;
    for (const auto& device : World::Get().Devices()) {
        {
            // The device lock covers only the plugged check; the info is copied after it is
            // released.
            std::lock_guard lock(device->Mutex());
            if (!device->mPlugged) {
                continue;
            }
        }
        plugged.push_back(device->Info());
    }
    // Filtering, and the count returned, come from DeviceFilter::Select.
    return sdk::DeviceFilter::Select(std::move(plugged), filter, devices);
}

std::unique_ptr<sdk::IDevice> SimSystem::CreateDevice(const sdk::DeviceInfo& info) {
    ThrowIfNotInitialized("CreateDevice");
    for (const auto& device : World::Get().Devices()) {
        // Matching is tested before locking, so only candidate devices are locked; the first
        // plugged match wins.
        if (!sdk::DeviceFilter::Matches(device->Info(), info)) {
            continue;
        }
        std::lock_guard lock(device->Mutex());
        if (!device->mPlugged) {
            continue;
        }
        // The generation is read under the same lock as the plugged check, so the handle pairs the
        // two consistently.
        return std::make_unique<SimDeviceHandle>(device, device->mGeneration);
    }
    // Reached when nothing matches or every match is unplugged.
    throw sdk::DeviceFilter::NoMatch(info);
}

std::unique_ptr<sdk::IInstantCamera> SimSystem::CreateInstantCamera(const std::string& deviceClass) {
    // No initialization check here; any class other than GigE or USB yields null.
    if (deviceClass == sdk::kDeviceClassGigE) {
        return std::make_unique<SimInstantCamera>(sdk::Transport::GigE);
    }
    if (deviceClass == sdk::kDeviceClassUsb) {
        return std::make_unique<SimInstantCamera>(sdk::Transport::Usb);
    }
    return nullptr;
}

sdk::ITransportLayer* SimSystem::CreateTl(const std::string& deviceClass) {
    // Unlike the other factories, this returns null instead of throwing when uninitialized.
    if (!IsInitialized()) {
        return nullptr;
    }
    std::unique_ptr<sdk::ITransportLayer> layer;
    if (deviceClass == sdk::kDeviceClassGigE) {
        layer = std::make_unique<SimGigETransportLayer>();
    } else if (deviceClass == sdk::kDeviceClassUsb) {
        layer = std::make_unique<SimTransportLayer>(deviceClass);
    } else {
        return nullptr;
    }
    // The layer is built outside the lock; the system owns it and the returned raw pointer lives
    // until ReleaseTl erases it.
    std::lock_guard lock(mMutex);
    mLayers.push_back(std::move(layer));
    return mLayers.back().get();
}

void SimSystem::ReleaseTl(sdk::ITransportLayer* transportLayer) {
    std::lock_guard lock(mMutex);
    for (auto it = mLayers.begin(); it != mLayers.end(); ++it) {
        // Erasing the unique_ptr destroys the layer; a pointer not in the list is ignored.
        if (it->get() == transportLayer) {
            mLayers.erase(it);
            return;
        }
    }
}

std::unique_ptr<sdk::IWaitObjectEx> SimSystem::CreateWaitObjectEx(bool manualReset) {
    return std::make_unique<sdk::WaitObject>(manualReset);
}

int SimSystem::WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) {
    return sdk::WaitObject::WaitForAny(objects, timeoutMs);
}

void SimSystem::SaveFeatures(const std::string& fileName, sdk::INodeMap& nodeMap) {
    sdk::FeatureFile::Save(fileName, nodeMap, ModelOf(nodeMap));
}

void SimSystem::LoadFeatures(const std::string& fileName, sdk::INodeMap& nodeMap, bool validate) {
    sdk::FeatureFile::Load(fileName, nodeMap, ModelOf(nodeMap), validate);
}

} // namespace camsim::detail

namespace camsim {

sdk::ISystem& System() {
    // A function-local static is built on first call, and every call returns that same instance.
    static detail::SimSystem system;
    return system;
}

std::vector<CameraSpec> DefaultCameras() {
    return {{GigEMonoModel(), "21000001", "", ""},
            {GigEColorModel(), "21000002", "", ""},
            {UsbColorModel(), "22000003", "", ""}};
}

void SetCameras(const std::vector<CameraSpec>& cameras) {
    detail::World::Get().SetCameras(cameras);
}

void ResetToDefault() {
    // Replaces whatever SetCameras installed with the three default cameras.
    detail::World::Get().SetCameras(DefaultCameras());
}

} // namespace camsim
