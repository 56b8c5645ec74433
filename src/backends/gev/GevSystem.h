// SPDX-License-Identifier: MIT
#pragma once
// The GigE Vision client as a whole (sdk::ISystem): enumeration (DISCOVERY broadcast on every
// interface and sent to the addresses of the settings; each device in the class "GigE" as
// "vendor model (serial)"), devices created from it, instant cameras of the class GigE (USB devices
// are not this back end's) and GigE transport layers with action commands.
//
// Thread use: any thread; the discovery settings and the last enumeration are guarded by mMutex.

#include "backends/gev/GevDiscovery.h"
#include "sdk/base/SystemBase.h"

#include <mutex>

namespace camdrv_gev {

class GevSystem : public sdk::SystemBase {
public:
    explicit GevSystem(DiscoveryOptions discovery = DefaultDiscovery());

    // The environment variable with the addresses to ask directly, besides the broadcast
    // ("192.168.1.20,10.0.0.7": separated by commas, semicolons or blanks).
    static constexpr const char* kAddressesVariable = "CAMDRV_GEV_ADDRESSES";
    // Broadcast on every interface, one second, and unicast to the addresses of kAddressesVariable.
    static DiscoveryOptions DefaultDiscovery();
    // How the next enumerations look for devices (e.g. the unicast addresses of the settings).
    void SetDiscovery(const DiscoveryOptions& discovery);

    // Throws LogicalErrorException while not initialized.
    int EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) override;
    // A device of the last enumeration that matches info, or of a new one; throws
    // DeviceFilter::NoMatch when none does.
    std::unique_ptr<sdk::IDevice> CreateDevice(const sdk::DeviceInfo& info) override;

    // How a discovered device is listed.
    static sdk::DeviceInfo ToDeviceInfo(const GevDeviceInfo& device);

protected:
    // A GigE camera; null for USB.
    std::unique_ptr<sdk::IInstantCamera> MakeInstantCamera(sdk::Transport transport) override;
    std::unique_ptr<sdk::ITransportLayer> MakeTl(const std::string& deviceClass) override;
    std::string ModelName(sdk::INodeMap& nodeMap) override;

private:
    sdk::DeviceInfoList Discover();
    uint16_t ControlPort();

    std::mutex mMutex; // mDiscovery, mLast
    DiscoveryOptions mDiscovery;
    sdk::DeviceInfoList mLast;
};

} // namespace camdrv_gev
