// SPDX-License-Identifier: MIT
#pragma once
// The Aravis back end as a whole (sdk::ISystem): enumeration of GigE Vision and USB3 Vision devices,
// instant cameras, transport layers, wait objects and feature files. Internal to the Aravis back end.
//
// Every GigE Vision device, of any vendor, is reported with the class sdk::kDeviceClassGigE and every
// USB3 Vision device with sdk::kDeviceClassUsb; devices of other protocols are not listed.
// Enumeration broadcasts a discovery on every network interface of the process's namespace.
//
// Thread use: any thread. Aravis's device list is process-wide and unguarded: every use of it takes
// SystemMutex().

#include "sdk/base/SystemBase.h"

#include <mutex>

namespace camdrv_aravis {

std::mutex& SystemMutex();

class AravisSystem : public sdk::SystemBase {
public:
    int EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) override;
    std::unique_ptr<sdk::IDevice> CreateDevice(const sdk::DeviceInfo& info) override;

    // The devices Aravis finds now, of both classes, unfiltered.
    static sdk::DeviceInfoList Discover();

protected:
    std::unique_ptr<sdk::IInstantCamera> MakeInstantCamera(sdk::Transport transport) override;
    std::unique_ptr<sdk::ITransportLayer> MakeTl(const std::string& deviceClass) override;
    // The device's DeviceModelName.
    std::string ModelName(sdk::INodeMap& nodeMap) override;
};

} // namespace camdrv_aravis
