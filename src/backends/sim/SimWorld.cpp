// SPDX-License-Identifier: MIT
#include "backends/sim/SimWorld.h"

#include "backends/sim/SimInstantCamera.h"
#include "backends/sim/SimNodeMap.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

namespace camsim::detail {

namespace {

std::string DefaultIp(size_t position) {
    return "192.168.10." + std::to_string(101 + position);
}

std::string DefaultMac(const std::string& serial) {
    // Locally administered address built from the serial's digits.
    unsigned long long n = 0;
    // Each byte is mixed into the hash after multiplying by 31, and the unsigned arithmetic wraps
    // on long serials. Only the low 32 bits reach the text. Example: serial "A" gives n = 65 and
    // the address 02:00:00:00:00:41.
    for (char c : serial) {
        n = n * 31 + static_cast<unsigned char>(c);
    }
    char text[32];
    std::snprintf(text, sizeof text, "02:00:%02X:%02X:%02X:%02X", unsigned((n >> 24) & 0xFF),
                  unsigned((n >> 16) & 0xFF), unsigned((n >> 8) & 0xFF), unsigned(n & 0xFF));
    return text;
}

// The configured address as a node value: 0 when it is no address; octets above 255 keep their
// low byte and anything may follow the fourth number.
int64_t Ipv4(const std::string& text) {
    uint32_t address = 0;
    platform::ParseIpv4(text, address, platform::Ipv4Tail::kAnything, platform::Ipv4Octets::kLowByte);
    return address;
}

// Reads six colon-separated hex fields and packs them high byte first, each kept to its low byte.
// "02:00:00:00:00:41" gives 0x020000000041. Fewer than six fields gives 0, as does an empty text.
int64_t Mac(const std::string& text) {
    unsigned p[6] = {};
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) != 6) {
        return 0;
    }
    int64_t value = 0;
    for (unsigned part : p) {
        value = (value << 8) | (part & 0xFF);
    }
    return value;
}

// The device's own values in its copy of the model (identity and addresses).
void Personalise(CameraModel& model, const sdk::DeviceInfo& info) {
    // Only features with these names change. The loop works on the device's own copy of the model,
    // so the definition's model keeps its values.
    for (auto& f : model.features) {
        if (f.name == "DeviceID" || f.name == "DeviceSerialNumber") {
            f.stringValue = info.serialNumber;
        } else if (f.name == "DeviceVendorName") {
            f.stringValue = info.vendorName;
        } else if (f.name == "DeviceModelName") {
            f.stringValue = info.modelName;
        } else if (f.name == "GevCurrentIPAddress" || f.name == "GevPersistentIPAddress") {
            f.intValue = Ipv4(info.ipAddress);
        } else if (f.name == "GevCurrentDefaultGateway") {
            // Keeps all but the lowest 8 bits of the address value and sets that byte to 1. With
            // no address (0), the gateway becomes 1.
            f.intValue = (Ipv4(info.ipAddress) & 0xFFFFFF00LL) | 1;
        } else if (f.name == "GevMACAddress") {
            f.intValue = Mac(info.macAddress);
        }
    }
}

} // namespace

SimDevice::SimDevice(const CameraSpec& definition, size_t position) : mDefinition(definition) {
    // Only GigE devices get default addresses, and only where the definition left them empty. A
    // USB device keeps none, and its full name has no address.
    if (mDefinition.ipAddress.empty() && mDefinition.model.deviceClass == sdk::kDeviceClassGigE) {
        mDefinition.ipAddress = DefaultIp(position);
    }
    if (mDefinition.macAddress.empty() && mDefinition.model.deviceClass == sdk::kDeviceClassGigE) {
        mDefinition.macAddress = DefaultMac(mDefinition.serialNumber);
    }
    mInfo.vendorName = mDefinition.model.vendorName;
    mInfo.modelName = mDefinition.model.modelName;
    mInfo.serialNumber = mDefinition.serialNumber;
    mInfo.deviceClass = mDefinition.model.deviceClass;
    mInfo.friendlyName = mInfo.vendorName + " " + mInfo.modelName + " (" + mInfo.serialNumber + ")";
    if (IsGigE()) {
        mInfo.ipAddress = mDefinition.ipAddress;
        mInfo.macAddress = mDefinition.macAddress;
        mInfo.fullName = "gige://" + mInfo.serialNumber + "@" + mInfo.ipAddress + ":3956";
    } else {
        mInfo.fullName = "usb://" + mInfo.serialNumber;
    }
    // The node map is built from this personalised copy, so the identity and address features show
    // this device's values.
    CameraModel model = mDefinition.model;
    Personalise(model, mInfo);
    mNodeMap = std::make_unique<SimNodeMap>(model, mInfo.friendlyName);
    // The node map reports each feature change here and asks here whether a write fault is
    // pending. Both callbacks capture this, and the map is owned by this device.
    mNodeMap->mOnChange = [this](const std::string& name) { OnFeatureChanged(name); };
    mNodeMap->mWriteFault = [this](const std::string& name) { return TakeWriteFault(name); };
}

SimDevice::~SimDevice() = default;

void SimDevice::SetFeatureListener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(mListenerMutex);
    mListener = std::move(listener);
}

void SimDevice::OnFeatureChanged(const std::string& name) {
    // A reset is handled here and never reaches the listener. The generation is raised and the
    // owner is told under mMutex, and the node map is disconnected and reset only after that lock
    // is released.
    if (name == "DeviceReset") {
        // The camera reboots: it drops off the bus and is back at once with its power-on settings.
        {
            // The owner cannot go away while the device's mutex is held (Close clears mOwner under it).
            std::lock_guard lock(mMutex);
            ++mGeneration;
            if (mOwner) {
                mOwner->OnDeviceUnplugged();
            }
            mOwner = nullptr;
        }
        mNodeMap->SetConnected(false, "the device has been removed (reset)");
        mNodeMap->ResetToDefaults();
        return;
    }
    // The lock is held during the call, so SetFeatureListener cannot replace or clear the listener
    // in the middle of it.
    std::lock_guard lock(mListenerMutex);
    if (mListener) {
        mListener(name);
    }
}

std::string SimDevice::TakeWriteFault(const std::string& name) {
    std::lock_guard lock(mMutex);
    // A pending fault matches its own feature name, or every name when it is "*". Any other write
    // passes, and the fault stays pending.
    if (mFailNextWrite.feature.empty() || (mFailNextWrite.feature != "*" && mFailNextWrite.feature != name)) {
        return {};
    }
    std::string message =
        mFailNextWrite.message.empty()
            ? "Writing feature " + name + " failed (the device did not acknowledge the write)"
            : mFailNextWrite.message;
    // The fault is one-shot: it is cleared as soon as one write has taken it.
    mFailNextWrite = {};
    return message;
}

bool SimDevice::Unplug() {
    {
        std::lock_guard lock(mMutex);
        // A second Unplug does nothing and answers false, so the generation counts each real
        // removal once.
        if (!mPlugged) {
            return false;
        }
        mPlugged = false;
        ++mGeneration;
        if (mOwner) {
            mOwner->OnDeviceUnplugged();
        }
        mOwner = nullptr;
    }
    mNodeMap->SetConnected(false, "the device has been removed");
    return true;
}

bool SimDevice::Replug() {
    {
        std::lock_guard lock(mMutex);
        if (mPlugged) {
            return false;
        }
    }
    // The power-on settings are restored before mPlugged is set, with mMutex not held during the
    // reset.
    mNodeMap->ResetToDefaults();
    std::lock_guard lock(mMutex);
    mPlugged = true;
    return true;
}

World& World::Get() {
    // A function-local static is built on the first call, and its constructor installs the default
    // camera set.
    static World world;
    return world;
}

World::World() {
    SetCameras(DefaultCameras());
}

std::vector<std::shared_ptr<SimDevice>> World::Devices() const {
    std::lock_guard lock(mMutex);
    // Returns a copy of the shared pointers, so devices handed out stay alive after SetCameras
    // replaces the set.
    return mDevices;
}

std::shared_ptr<SimDevice> World::Find(const std::string& serialNumber) const {
    std::lock_guard lock(mMutex);
    // A linear search. SetCameras keeps serials unique, so the first match is the only one, and
    // the answer is null when no device has the serial.
    for (const auto& device : mDevices) {
        if (device->Info().serialNumber == serialNumber) {
            return device;
        }
    }
    return nullptr;
}

void SimDevice::SetOpenHeld(bool held) {
    std::lock_guard lock(mMutex);
    mHoldOpen = held;
    // Wakes both kinds of waiter: held opens re-check mHoldOpen, and WaitForHeldOpen re-checks the
    // count.
    mOpenChanged.notify_all();
}

bool SimDevice::WaitForHeldOpen(uint32_t timeoutMs) {
    std::unique_lock lock(mMutex);
    // True as soon as at least one open is blocked in WaitWhileOpenHeld, and false when timeoutMs
    // passes first. A timeout of 0 answers at once.
    return mOpenChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mOpensWaiting > 0; });
}

void SimDevice::WaitWhileOpenHeld() {
    std::unique_lock lock(mMutex);
    if (!mHoldOpen) {
        return;
    }
    // The open is counted and announced before it waits, so a caller blocked in WaitForHeldOpen
    // sees it arrive.
    ++mOpensWaiting;
    mOpenChanged.notify_all();
    mOpenChanged.wait(lock, [this] { return !mHoldOpen; });
    --mOpensWaiting;
}

void World::SetCameras(const std::vector<CameraSpec>& cameras) {
    std::set<std::string> serials;
    // Every definition is checked before any device is built, so a throw leaves the current set
    // unchanged. An empty serial or one used twice is refused.
    for (const auto& definition : cameras) {
        if (definition.serialNumber.empty()) {
            throw sdk::InvalidArgumentException("camsim::SetCameras: a camera has no serial number");
        }
        if (!serials.insert(definition.serialNumber).second) {
            throw sdk::InvalidArgumentException("camsim::SetCameras: serial number " +
                                                definition.serialNumber + " is used twice");
        }
    }
    std::vector<std::shared_ptr<SimDevice>> devices;
    for (size_t i = 0; i < cameras.size(); ++i) {
        // The index is the camera's position, which picks its default IP address.
        devices.push_back(std::make_shared<SimDevice>(cameras[i], i));
    }
    std::vector<std::shared_ptr<SimDevice>> previous;
    {
        std::lock_guard lock(mMutex);
        // Only the swap is under World's mutex. The new devices are built before it and the old
        // ones released after it.
        previous = std::exchange(mDevices, std::move(devices));
    }
    for (const auto& device : previous) {
        // Opens blocked on an old device are let go here instead of waiting on a device no longer
        // in the set.
        device->SetOpenHeld(false);
    }
}

void World::AddCamera(SimInstantCamera* camera) {
    std::lock_guard lock(mMutex);
    mCameras.push_back(camera);
}

void World::RemoveCamera(SimInstantCamera* camera) {
    std::lock_guard lock(mMutex);
    // Erases every occurrence of the pointer, and removing one that was never added does nothing.
    mCameras.erase(std::remove(mCameras.begin(), mCameras.end(), camera), mCameras.end());
}

std::vector<SimInstantCamera*> World::Cameras() const {
    std::lock_guard lock(mMutex);
    // Returns a copy, so callers can walk it without holding World's mutex while cameras are added
    // or removed.
    return mCameras;
}

} // namespace camsim::detail
