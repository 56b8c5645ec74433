// SPDX-License-Identifier: MIT
#pragma once
// A camera's node map served through the GenICam node map library: the model's description file
// (DescriptionExporter) loaded by genicam::NodeMap over the device's registers, seen through the
// SDK adapter (sdk::GenicamNodeMap). What an open camera hands out instead of OpenNodeMap while
// camsim::SetGenicamNodeMaps is on. Internal to libcamsim.
//
// Thread use: any thread; the adapter takes the genicam map's mutex, the port the device map's.

#include "sdk/NodeMap.h"

#include <memory>
#include <string>

namespace camsim::detail {

class SimNodeMap;

class SimGenicamNodeMap : public sdk::INodeMap {
public:
    // Builds the node map of `device`'s model over its registers. Throws sdk::GenericException
    // subclasses when the description cannot be made or loaded.
    SimGenicamNodeMap(SimNodeMap& device, const std::string& deviceName);
    ~SimGenicamNodeMap() override;

    sdk::INode* GetNode(const std::string& name) override;
    std::vector<sdk::INode*> GetNodes() override;
    void InvalidateNodes() override;
    std::string GetDeviceName() const override;
    const std::string& ModelName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// Whether cameras opened from now on serve SimGenicamNodeMap. Starts from the environment
// (CAMSIM_NODE_MAPS=genicam); camsim::ResetToDefault goes back to that.
bool UseGenicamNodeMaps();
void ResetGenicamNodeMaps();

} // namespace camsim::detail
