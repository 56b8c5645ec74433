// SPDX-License-Identifier: MIT
#pragma once
// The simulated SDK as a whole (sdk::ISystem). Internal to libcamsim.
//
// Thread use: any thread; the simulated world guards its devices (SimWorld.h).

#include "sdk/base/SystemBase.h"

#include <memory>
#include <string>

namespace camsim::detail {

class SimSystem : public sdk::SystemBase {
public:
    int EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) override;
    std::unique_ptr<sdk::IDevice> CreateDevice(const sdk::DeviceInfo& info) override;

protected:
    // Cameras still alive lose their devices' connection: their threads stop.
    void OnLastTerminate() override;
    std::unique_ptr<sdk::IInstantCamera> MakeInstantCamera(sdk::Transport transport) override;
    std::unique_ptr<sdk::ITransportLayer> MakeTl(const std::string& deviceClass) override;
    // The camera model of a simulated node map; empty for any other.
    std::string ModelName(sdk::INodeMap& nodeMap) override;
};

} // namespace camsim::detail
