// SPDX-License-Identifier: MIT
#pragma once
// The simulated SDK as a whole (sdk::ISystem). Internal to libcamsim.
//
// Thread use: any thread; the runtime state is guarded by mMutex.

#include "sdk/Sdk.h"

#include <memory>
#include <mutex>
#include <vector>

namespace camsim::detail {

// Implements every sdk::ISystem entry point for the simulation, so each signature must match the
// interface exactly to keep overriding it.
class SimSystem : public sdk::ISystem {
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

private:
    void ThrowIfNotInitialized(const char* operation) const;
    // Mutable so that the const members IsInitialized and ThrowIfNotInitialized can still lock it.
    mutable std::mutex mMutex;
    int mInitCount = 0;
    // Layers are held here by unique_ptr while CreateTl and ReleaseTl trade raw pointers, so this
    // vector, not the caller, owns any layer stored in it.
    std::vector<std::unique_ptr<sdk::ITransportLayer>> mLayers;
};

} // namespace camsim::detail
