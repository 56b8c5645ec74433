// SPDX-License-Identifier: MIT
#pragma once
// The driver's node-map interface over an Aravis GenICam tree (ArvGc): categories, integers, floats,
// booleans, strings, registers, enumerations with their entries, commands and selectors.
// Internal to the Aravis back end.
//
// Nodes are made on first use and live as long as the map. Every write is verified before it reaches
// the device: not writable -> AccessException; out of range or off the increment -> OutOfRangeException;
// unknown or unavailable enumeration entry -> InvalidArgumentException / AccessException. Aravis's
// failures arrive as the classes of SdkError.h (AravisError.h).
//
// Registers are read from the device on every read (Aravis's register cache stays off), so
// InvalidateNodes has nothing to drop.
//
// Thread use: any thread; mMutex (recursive) serialises every call into the tree, which Aravis does
// not guard itself. Nodes of a kind Aravis knows but the driver has no interface for (ports,
// unknown elements) are not offered: GetNode answers null and a line is logged once.

#include "sdk/NodeMap.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _ArvGc ArvGc;
typedef struct _ArvGcFeatureNode ArvGcFeatureNode;

namespace camdrv_aravis {

class AravisNode;

class AravisNodeMap : public sdk::INodeMap {
public:
    // Borrows the tree; the caller keeps it (and its device) alive while the map exists.
    AravisNodeMap(ArvGc* genicam, std::string deviceName);
    ~AravisNodeMap() override;

    sdk::INode* GetNode(const std::string& name) override;
    std::vector<sdk::INode*> GetNodes() override;
    void InvalidateNodes() override {}
    std::string GetDeviceName() const override { return mDeviceName; }

    // For the nodes.
    std::recursive_mutex& Mutex() const { return mMutex; }
    AravisNode* NodeFor(ArvGcFeatureNode* node);
    // The selectors whose selected features include name (computed once).
    std::vector<sdk::INode*> SelectorsOf(const std::string& name);

private:
    void Walk(AravisNode* node, std::vector<sdk::INode*>& order, std::map<AravisNode*, bool>& seen);

    ArvGc* mGenicam;
    std::string mDeviceName;
    mutable std::recursive_mutex mMutex;
    std::map<ArvGcFeatureNode*, std::unique_ptr<AravisNode>> mNodes;
    std::map<std::string, bool> mUnsupported; // names logged once
    bool mSelectorsKnown = false;
    std::map<std::string, std::vector<std::string>> mSelectingOf;
};

} // namespace camdrv_aravis
