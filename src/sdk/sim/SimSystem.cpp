// SPDX-License-Identifier: MIT
#include "sdk/sim/SimSystem.h"

#include "sdk/sim/CamSim.h"
#include "sdk/sim/SimInstantCamera.h"
#include "sdk/sim/SimWaitObject.h"
#include "sdk/sim/SimWorld.h"

namespace camsim::detail {

namespace {

bool FieldMatches(const std::string& filterField, const std::string& deviceField) {
    return filterField.empty() || filterField == deviceField;
}

} // namespace

bool MatchesFilter(const sdk::DeviceInfo& device, const sdk::DeviceInfo& filter) {
    return FieldMatches(filter.friendlyName, device.friendlyName) && FieldMatches(filter.fullName, device.fullName) &&
           FieldMatches(filter.serialNumber, device.serialNumber) &&
           FieldMatches(filter.deviceClass, device.deviceClass) && FieldMatches(filter.vendorName, device.vendorName) &&
           FieldMatches(filter.modelName, device.modelName) && FieldMatches(filter.ipAddress, device.ipAddress) &&
           FieldMatches(filter.macAddress, device.macAddress);
}

void SimSystem::Initialize() {
    std::lock_guard lock(mMutex);
    ++mInitCount;
}

void SimSystem::Terminate(bool) {
    {
        std::lock_guard lock(mMutex);
        if (mInitCount == 0)
            return;
        if (--mInitCount > 0)
            return;
    }
    // Cameras still alive lose their devices' connection: stop their threads.
    for (auto* camera : World::Get().Cameras())
        camera->Shutdown();
}

bool SimSystem::IsInitialized() const {
    std::lock_guard lock(mMutex);
    return mInitCount > 0;
}

void SimSystem::ThrowIfNotInitialized(const char* operation) const {
    if (!IsInitialized())
        throw sdk::LogicalErrorException(std::string(operation) + ": the SDK is not initialized");
}

int SimSystem::EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) {
    ThrowIfNotInitialized("EnumerateDevices");
    devices.clear();
    for (const auto& device : World::Get().Devices()) {
        {
            std::lock_guard lock(device->Mutex());
            if (!device->mPlugged)
                continue;
        }
        bool match = filter.empty();
        for (const auto& entry : filter)
            match = match || MatchesFilter(device->Info(), entry);
        if (match)
            devices.push_back(device->Info());
    }
    return static_cast<int>(devices.size());
}

std::unique_ptr<sdk::IDevice> SimSystem::CreateDevice(const sdk::DeviceInfo& info) {
    ThrowIfNotInitialized("CreateDevice");
    for (const auto& device : World::Get().Devices()) {
        if (!MatchesFilter(device->Info(), info))
            continue;
        std::lock_guard lock(device->Mutex());
        if (!device->mPlugged)
            continue;
        return std::make_unique<SimDeviceHandle>(device, device->mGeneration);
    }
    throw sdk::RuntimeException("CreateDevice: no device matches " +
                                (info.friendlyName.empty() ? info.serialNumber : info.friendlyName));
}

std::unique_ptr<sdk::IInstantCamera> SimSystem::CreateInstantCamera(const std::string& deviceClass) {
    if (deviceClass == sdk::kDeviceClassGigE)
        return std::make_unique<SimInstantCamera>(sdk::Transport::GigE);
    if (deviceClass == sdk::kDeviceClassUsb)
        return std::make_unique<SimInstantCamera>(sdk::Transport::Usb);
    return nullptr;
}

sdk::ITransportLayer* SimSystem::CreateTl(const std::string&) { return nullptr; }
void SimSystem::ReleaseTl(sdk::ITransportLayer*) {}

std::unique_ptr<sdk::IWaitObjectEx> SimSystem::CreateWaitObjectEx(bool manualReset) {
    return std::make_unique<SimWaitObject>(manualReset);
}

int SimSystem::WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) {
    return SimWaitObject::WaitForAny(objects, timeoutMs);
}

void SimSystem::SaveFeatures(const std::string&, sdk::INodeMap&) {
    throw sdk::LogicalErrorException("SaveFeatures: not available yet");
}
void SimSystem::LoadFeatures(const std::string&, sdk::INodeMap&, bool) {
    throw sdk::LogicalErrorException("LoadFeatures: not available yet");
}

} // namespace camsim::detail

namespace camsim {

sdk::ISystem& System() {
    static detail::SimSystem system;
    return system;
}

std::vector<CameraSpec> DefaultCameras() {
    return {{GigEMonoModel(), "21000001", "", ""},
            {GigEColorModel(), "21000002", "", ""},
            {UsbColorModel(), "22000003", "", ""}};
}

void SetCameras(const std::vector<CameraSpec>& cameras) { detail::World::Get().SetCameras(cameras); }

void ResetToDefault() { detail::World::Get().SetCameras(DefaultCameras()); }

} // namespace camsim
