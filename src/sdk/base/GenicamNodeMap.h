// SPDX-License-Identifier: MIT
#pragma once
// The driver's node interfaces (sdk/NodeMap.h) over a genicam::NodeMap, so that the parameter code
// and feature files work unchanged on a node map built from a device's own description file.
//
// Errors of the node map become the SDK's exceptions: a node that may not be read or written now
// AccessException, a value out of range or off its increment OutOfRangeException, an unknown entry
// or text that does not parse InvalidArgumentException, a port or formula failure RuntimeException.
//
// Thread use: any thread; every call takes the genicam map's mutex. Lifetime: borrows the genicam
// map, which must outlive this one; nodes stay valid while this map exists.

#include "genicam/NodeMap.h"
#include "sdk/NodeMap.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sdk {

class GenicamNode;

class GenicamNodeMap : public INodeMap {
public:
    GenicamNodeMap(genicam::NodeMap& map, std::string deviceName);
    ~GenicamNodeMap() override;

    // Every node with a value interface and every category, by its name; null for others.
    INode* GetNode(const std::string& name) override;
    // The nodes reachable from "Root": categories' features, enumerations' entries and the features
    // that selectors select, each once, in that order.
    std::vector<INode*> GetNodes() override;
    void InvalidateNodes() override;
    std::string GetDeviceName() const override { return mDeviceName; }

    genicam::NodeMap& Map() const { return mMap; }
    // The SDK node of a genicam node, or null when it has no SDK kind.
    GenicamNode* NodeFor(genicam::Node* node);

    // Runs fn, turning the node map's errors into the SDK's exceptions.
    static void Translate(const std::function<void()>& fn);

private:
    genicam::NodeMap& mMap;
    std::string mDeviceName;
    std::unordered_map<const genicam::Node*, std::unique_ptr<GenicamNode>> mNodes;
};

} // namespace sdk
