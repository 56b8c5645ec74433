// SPDX-License-Identifier: MIT
#include "sdk/sim/SimWorld.h"

#include "sdk/sim/SimNodeMap.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace camsim::detail {

namespace {

std::string DefaultIp(size_t position) { return "192.168.10." + std::to_string(101 + position); }

std::string DefaultMac(const std::string& serial) {
    // Locally administered address built from the serial's digits.
    unsigned long long n = 0;
    for (char c : serial)
        n = n * 31 + static_cast<unsigned char>(c);
    char text[32];
    std::snprintf(text, sizeof text, "02:00:%02X:%02X:%02X:%02X", unsigned((n >> 24) & 0xFF),
                  unsigned((n >> 16) & 0xFF), unsigned((n >> 8) & 0xFF), unsigned(n & 0xFF));
    return text;
}

} // namespace

SimDevice::SimDevice(const CameraSpec& spec, size_t position) : mSpec(spec) {
    if (mSpec.ipAddress.empty() && mSpec.model.deviceClass == sdk::kDeviceClassGigE)
        mSpec.ipAddress = DefaultIp(position);
    if (mSpec.macAddress.empty() && mSpec.model.deviceClass == sdk::kDeviceClassGigE)
        mSpec.macAddress = DefaultMac(mSpec.serialNumber);
    mInfo.vendorName = mSpec.model.vendorName;
    mInfo.modelName = mSpec.model.modelName;
    mInfo.serialNumber = mSpec.serialNumber;
    mInfo.deviceClass = mSpec.model.deviceClass;
    mInfo.friendlyName = mInfo.vendorName + " " + mInfo.modelName + " (" + mInfo.serialNumber + ")";
    if (IsGigE()) {
        mInfo.ipAddress = mSpec.ipAddress;
        mInfo.macAddress = mSpec.macAddress;
        mInfo.fullName = "gige://" + mInfo.serialNumber + "@" + mInfo.ipAddress + ":3956";
    } else {
        mInfo.fullName = "usb://" + mInfo.serialNumber;
    }
    mNodeMap = std::make_unique<SimNodeMap>(mSpec.model);
}

SimDevice::~SimDevice() = default;

World& World::Get() {
    // A function-local static: constructed once, on the first call, even when several threads call
    // at once; the constructor fills in the default cameras.
    static World world;
    return world;
}

World::World() { SetCameras(DefaultCameras()); }

// Returns a copy taken under the lock, so callers iterate without the mutex, and the shared_ptrs
// keep each device alive even if SetCameras later replaces the list.
std::vector<std::shared_ptr<SimDevice>> World::Devices() const {
    std::lock_guard lock(mMutex);
    return mDevices;
}

std::shared_ptr<SimDevice> World::Find(const std::string& serialNumber) const {
    std::lock_guard lock(mMutex);
    for (const auto& device : mDevices)
        if (device->Info().serialNumber == serialNumber)
            return device;
    return nullptr;
}

void World::SetCameras(const std::vector<CameraSpec>& cameras) {
    std::set<std::string> serials;
    // Every spec is checked before any device is built, so an empty or repeated serial throws and
    // leaves the current devices untouched; an empty list is accepted and leaves no devices.
    for (const auto& spec : cameras) {
        if (spec.serialNumber.empty())
            throw sdk::InvalidArgumentException("camsim::SetCameras: a camera has no serial number");
        if (!serials.insert(spec.serialNumber).second)
            throw sdk::InvalidArgumentException("camsim::SetCameras: serial number " + spec.serialNumber +
                                                " is used twice");
    }
    // The devices are built outside the lock and swapped in at the end, so readers see either the
    // old list or the complete new one.
    std::vector<std::shared_ptr<SimDevice>> devices;
    for (size_t i = 0; i < cameras.size(); ++i)
        devices.push_back(std::make_shared<SimDevice>(cameras[i], i));
    std::lock_guard lock(mMutex);
    mDevices = std::move(devices);
}

void World::AddCamera(SimInstantCamera* camera) {
    std::lock_guard lock(mMutex);
    mCameras.push_back(camera);
}

void World::RemoveCamera(SimInstantCamera* camera) {
    std::lock_guard lock(mMutex);
    // Erase-remove drops every occurrence of the pointer; a pointer not on the list changes
    // nothing.
    mCameras.erase(std::remove(mCameras.begin(), mCameras.end(), camera), mCameras.end());
}

std::vector<SimInstantCamera*> World::Cameras() const {
    std::lock_guard lock(mMutex);
    return mCameras;
}

} // namespace camsim::detail
