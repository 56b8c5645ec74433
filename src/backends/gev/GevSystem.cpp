// SPDX-License-Identifier: MIT
#include "backends/gev/GevSystem.h"

#include "platform/UdpSocket.h"
#include "sdk/SdkError.h"
#include "sdk/base/DeviceFilter.h"
#include "sdk/base/TransportLayer.h"

namespace camdrv_gev {
namespace {

class GevDevice : public sdk::IDevice {
public:
    explicit GevDevice(sdk::DeviceInfo info) : mInfo(std::move(info)) {}
    const sdk::DeviceInfo& GetDeviceInfo() const override { return mInfo; }

private:
    sdk::DeviceInfo mInfo;
};

} // namespace

GevSystem::GevSystem(DiscoveryOptions discovery) : mDiscovery(std::move(discovery)) {}

DiscoveryOptions GevSystem::DefaultDiscovery() {
    DiscoveryOptions options;
    options.broadcast = true;
    options.timeoutMs = 1000;
    return options;
}

void GevSystem::SetDiscovery(const DiscoveryOptions& discovery) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDiscovery = discovery;
}

sdk::DeviceInfo GevSystem::ToDeviceInfo(const GevDeviceInfo& device) {
    sdk::DeviceInfo info;
    info.deviceClass = sdk::kDeviceClassGigE;
    info.vendorName = device.vendor;
    info.modelName = device.model;
    info.serialNumber = device.serialNumber;
    info.friendlyName = info.vendorName + " " + info.modelName + " (" + info.serialNumber + ")";
    info.ipAddress = platform::FormatIpv4(device.ipAddress);
    info.macAddress = FormatMac(device.mac);
    // The MAC address names a device for good; its IP address may change.
    info.fullName = "GigE " + (device.mac != 0 ? info.macAddress : info.ipAddress);
    return info;
}

sdk::DeviceInfoList GevSystem::Discover() {
    DiscoveryOptions options;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        options = mDiscovery;
    }
    sdk::DeviceInfoList devices;
    for (const GevDeviceInfo& device : GevDiscovery::Discover(options)) {
        devices.push_back(ToDeviceInfo(device));
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mLast = devices;
    return devices;
}

int GevSystem::EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) {
    ThrowIfNotInitialized("EnumerateDevices");
    return sdk::DeviceFilter::Select(Discover(), filter, devices);
}

std::unique_ptr<sdk::IDevice> GevSystem::CreateDevice(const sdk::DeviceInfo& info) {
    ThrowIfNotInitialized("CreateDevice");
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& device : mLast) {
            if (!info.fullName.empty() && sdk::DeviceFilter::Matches(device, info)) {
                return std::make_unique<GevDevice>(device);
            }
        }
    }
    for (auto& device : Discover()) {
        if (sdk::DeviceFilter::Matches(device, info)) {
            return std::make_unique<GevDevice>(std::move(device));
        }
    }
    throw sdk::DeviceFilter::NoMatch(info);
}

std::unique_ptr<sdk::IInstantCamera> GevSystem::MakeInstantCamera(sdk::Transport) {
    throw sdk::RuntimeException("GevSystem::CreateInstantCamera: the GigE Vision client has no cameras yet "
                                "(they need the GenICam node map)");
}

std::unique_ptr<sdk::ITransportLayer> GevSystem::MakeTl(const std::string& deviceClass) {
    if (deviceClass == sdk::kDeviceClassGigE) {
        return std::make_unique<sdk::TransportLayer>(deviceClass);
    }
    return nullptr;
}

std::string GevSystem::ModelName(sdk::INodeMap&) {
    return {};
}

} // namespace camdrv_gev
