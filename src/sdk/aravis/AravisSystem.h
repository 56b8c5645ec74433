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

#include "sdk/Sdk.h"

#include <mutex>

namespace camdrv_aravis {

std::mutex& SystemMutex();

class AravisSystem : public sdk::ISystem {
public:
    void Initialize() override;
    void Terminate(bool shutDownLogging) override;
    bool IsInitialized() const override;

    int EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) override;
    std::unique_ptr<sdk::IDevice> CreateDevice(const sdk::DeviceInfo& info) override;
    std::unique_ptr<sdk::IInstantCamera> CreateInstantCamera(const std::string& deviceClass) override;

    sdk::ITransportLayer* CreateTl(const std::string& deviceClass) override;
    void ReleaseTl(sdk::ITransportLayer* transportLayer) override;

    std::unique_ptr<sdk::IWaitObjectEx> CreateWaitObjectEx(bool manualReset) override;
    int WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) override;

    void SaveFeatures(const std::string& fileName, sdk::INodeMap& nodeMap) override;
    void LoadFeatures(const std::string& fileName, sdk::INodeMap& nodeMap, bool validate) override;

    // The devices Aravis finds now, of both classes, unfiltered.
    static sdk::DeviceInfoList Discover();

private:
    void ThrowIfNotInitialized(const char* operation) const;
    mutable std::mutex mMutex;
    int mInitCount = 0;
    std::vector<std::unique_ptr<sdk::ITransportLayer>> mLayers;
};

} // namespace camdrv_aravis
