// SPDX-License-Identifier: MIT
#include "sdk/aravis/AravisSystem.h"

#include "sdk/aravis/AravisFeatureFile.h"
#include "sdk/aravis/AravisInstantCamera.h"
#include "sdk/aravis/AravisTransportLayer.h"
#include "sdk/aravis/AravisWaitObject.h"
#include "sdk/aravis/GigEActionCommand.h"

#include <arv.h>

#include <cstring>

namespace camdrv_aravis {

namespace {

// An empty filter field matches any value; a non-empty one must equal the device's field exactly,
// case included. For example, a serial number of "" matches every device, while "42" matches only
// "42".
bool FieldMatches(const std::string& filterField, const std::string& deviceField) {
    return filterField.empty() || filterField == deviceField;
}

// Aravis may answer null for a field it does not know. That becomes an empty string, so such a
// field matches only an empty or absent filter field.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// The devices of the last discovery; guarded by SystemMutex().
sdk::DeviceInfoList& LastDiscovery() {
    // Each Discover replaces the whole list, including devices that the caller's filter later
    // drops. CreateDevice reads it to reuse an earlier enumeration. It lives as long as the
    // process.
    static sdk::DeviceInfoList devices;
    return devices;
}

} // namespace

// This one mutex serialises every update and indexed read of Aravis's process-wide device list,
// across all AravisSystem instances and other users of the list.
std::mutex& SystemMutex() {
    static std::mutex mutex;
    return mutex;
}

// All eight fields must match, so an entry whose fields are all empty matches every device.
bool MatchesFilter(const sdk::DeviceInfo& device, const sdk::DeviceInfo& filter) {
    return FieldMatches(filter.friendlyName, device.friendlyName) &&
           FieldMatches(filter.fullName, device.fullName) &&
           FieldMatches(filter.serialNumber, device.serialNumber) &&
           FieldMatches(filter.deviceClass, device.deviceClass) &&
           FieldMatches(filter.vendorName, device.vendorName) &&
           FieldMatches(filter.modelName, device.modelName) &&
           FieldMatches(filter.ipAddress, device.ipAddress) &&
           FieldMatches(filter.macAddress, device.macAddress);
}

// Initialization is counted, not performed. Each Initialize needs its own Terminate before
// IsInitialized turns false, and no Aravis call is made here.
void AravisSystem::Initialize() {
    std::lock_guard lock(mMutex);
    ++mInitCount;
}

// The count never drops below zero, so surplus Terminate calls are ignored. The logging flag is
// unused.
void AravisSystem::Terminate(bool) {
    std::lock_guard lock(mMutex);
    if (mInitCount > 0) {
        --mInitCount;
    }
}

bool AravisSystem::IsInitialized() const {
    std::lock_guard lock(mMutex);
    return mInitCount > 0;
}

// Only EnumerateDevices and CreateDevice check this. The other factory methods work before
// Initialize, except CreateTl, which answers null.
void AravisSystem::ThrowIfNotInitialized(const char* operation) const {
    if (!IsInitialized()) {
        throw sdk::LogicalErrorException(std::string(operation) + ": the SDK is not initialized");
    }
}

// The mutex is held from the update to the last indexed read, because indices 0..count-1 refer to
// the list that this update built. An update by another caller in between could shift them.
sdk::DeviceInfoList AravisSystem::Discover() {
    std::lock_guard lock(SystemMutex());
    arv_update_device_list();
    sdk::DeviceInfoList devices;
    const unsigned count = arv_get_n_devices();
    for (unsigned i = 0; i < count; ++i) {
        const std::string protocol = Text(arv_get_device_protocol(i));
        sdk::DeviceInfo info;
        // Devices of any other protocol are skipped before they reach the returned list or
        // LastDiscovery.
        if (protocol == "GigEVision") {
            info.deviceClass = sdk::kDeviceClassGigE;
        } else if (protocol == "USB3Vision") {
            info.deviceClass = sdk::kDeviceClassUsb;
        } else {
            continue;
        }
        info.fullName = Text(arv_get_device_id(i));
        info.serialNumber = Text(arv_get_device_serial_nbr(i));
        info.vendorName = Text(arv_get_device_vendor(i));
        info.modelName = Text(arv_get_device_model(i));
        // With vendor "V", model "M" and serial "42", this gives "V M (42)".
        info.friendlyName = info.vendorName + " " + info.modelName + " (" + info.serialNumber + ")";
        // USB devices keep empty address fields, so a filter entry with an IP or MAC address never
        // matches them.
        if (info.deviceClass == sdk::kDeviceClassGigE) {
            info.ipAddress = Text(arv_get_device_address(i));
            info.macAddress = Text(arv_get_device_physical_id(i));
        }
        devices.push_back(std::move(info));
    }
    // The list is stored unfiltered before it is returned.
    LastDiscovery() = devices;
    return devices;
}

int AravisSystem::EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) {
    ThrowIfNotInitialized("EnumerateDevices");
    devices.clear();
    for (auto& device : Discover()) {
        // When the filter is empty, match starts true and the loop below does nothing. Otherwise
        // any one matching entry keeps the device, in discovery order.
        bool match = filter.empty();
        for (const auto& entry : filter) {
            match = match || MatchesFilter(device, entry);
        }
        if (match) {
            devices.push_back(std::move(device));
        }
    }
    return static_cast<int>(devices.size());
}

std::unique_ptr<sdk::IDevice> AravisSystem::CreateDevice(const sdk::DeviceInfo& info) {
    ThrowIfNotInitialized("CreateDevice");
    // An entry of the last enumeration is taken as it is (whether it is still there shows when the
    // camera opens it); anything else is looked for again.
    {
        std::lock_guard lock(SystemMutex());
        for (const auto& device : LastDiscovery()) {
            // The cache is used only when info names a full name. An info that gives only, say, a
            // serial number always goes to a new discovery below.
            if (!info.fullName.empty() && MatchesFilter(device, info)) {
                return std::make_unique<AravisDevice>(device);
            }
        }
    }
    // A fresh discovery also replaces LastDiscovery. The first match in Aravis's order wins, so an
    // info with all fields empty takes the first device found.
    for (auto& device : Discover()) {
        if (MatchesFilter(device, info)) {
            return std::make_unique<AravisDevice>(std::move(device));
        }
    }
    throw sdk::RuntimeException("CreateDevice: no device matches " +
                                (info.friendlyName.empty() ? info.serialNumber : info.friendlyName));
}

// There is no initialization check here. An unknown class answers null rather than throwing.
std::unique_ptr<sdk::IInstantCamera> AravisSystem::CreateInstantCamera(const std::string& deviceClass) {
    if (deviceClass == sdk::kDeviceClassGigE) {
        return std::make_unique<AravisInstantCamera>(sdk::Transport::GigE);
    }
    if (deviceClass == sdk::kDeviceClassUsb) {
        return std::make_unique<AravisInstantCamera>(sdk::Transport::Usb);
    }
    return nullptr;
}

sdk::ITransportLayer* AravisSystem::CreateTl(const std::string& deviceClass) {
    if (!IsInitialized()) {
        return nullptr;
    }
    // The layer is built before mMutex is taken. The system keeps ownership, and the raw pointer
    // returned stays valid until ReleaseTl or the system's destruction.
    std::unique_ptr<sdk::ITransportLayer> layer;
    if (deviceClass == sdk::kDeviceClassGigE) {
        layer = std::make_unique<AravisGigETransportLayer>(kGvcpPort);
    } else if (deviceClass == sdk::kDeviceClassUsb) {
        layer = std::make_unique<AravisTransportLayer>(deviceClass);
    } else {
        return nullptr;
    }
    std::lock_guard lock(mMutex);
    mLayers.push_back(std::move(layer));
    return mLayers.back().get();
}

// Erasing destroys the layer. A pointer that is null, unknown or already released is ignored.
void AravisSystem::ReleaseTl(sdk::ITransportLayer* transportLayer) {
    std::lock_guard lock(mMutex);
    for (auto it = mLayers.begin(); it != mLayers.end(); ++it) {
        if (it->get() == transportLayer) {
            mLayers.erase(it);
            return;
        }
    }
}

std::unique_ptr<sdk::IWaitObjectEx> AravisSystem::CreateWaitObjectEx(bool manualReset) {
    return std::make_unique<AravisWaitObject>(manualReset);
}

int AravisSystem::WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) {
    return AravisWaitObject::WaitForAny(objects, timeoutMs);
}

// These two delegate without an initialization check, as do the wait-object methods above.
void AravisSystem::SaveFeatures(const std::string& fileName, sdk::INodeMap& nodeMap) {
    SaveFeatureFile(fileName, nodeMap);
}

void AravisSystem::LoadFeatures(const std::string& fileName, sdk::INodeMap& nodeMap, bool validate) {
    LoadFeatureFile(fileName, nodeMap, validate);
}

} // namespace camdrv_aravis
