// SPDX-License-Identifier: MIT
// The node map of a simulated camera, built from a model table. Internal to libcamsim.
//
// The map holds the device's feature values ("device side") and serves them through GenICam-style
// nodes. Values of volatile features are cached until InvalidateNodes; every other value is the
// device's. Writes are verified, then the model's rules (ModelRules) recompute dependent values,
// bounds and access, and the owner is told about the change (the frame engine listens).
//
// Thread use: any thread; one recursive mutex (Mutex()) guards the whole map.
#pragma once

#include "sdk/NodeMap.h"
#include "sdk/PixelType.h"
#include "camsim/CamSim.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camsim::detail {

class SimNodeMap;

struct Value {
    int64_t i = 0;
    double f = 0;
    std::string s;
    std::vector<uint8_t> bytes;
};

class EnumEntryNode;
class ModelRules;

// The node map an open camera object hands out: the device's map, seen through an object of its own
// that the camera object makes when it opens and deletes when it closes, as a real SDK frees its
// node map with the device's connection. A driver that uses the map after the close uses freed
// memory, which the sanitizers report.
class OpenNodeMap : public sdk::INodeMap {
public:
    explicit OpenNodeMap(SimNodeMap& map) : mMap(map) {}
    sdk::INode* GetNode(const std::string& name) override;
    std::vector<sdk::INode*> GetNodes() override;
    void InvalidateNodes() override;
    std::string GetDeviceName() const override;
    SimNodeMap& Map() const { return mMap; }

private:
    SimNodeMap& mMap;
};

// One node; the typed interfaces are implemented by subclasses. Every value node answers
// AsSelector(), so that a governed feature can name its selector.
class NodeBase : public sdk::INode, public sdk::ISelector {
public:
    NodeBase(SimNodeMap& map, FeatureDef def);

    // INode
    std::string GetName() const override { return mDef.name; }
    std::string GetDisplayName() const override;
    std::string GetDescription() const override { return mDef.description; }
    std::string GetToolTip() const override { return mDef.description; }
    sdk::AccessMode GetAccessMode() const override;
    std::string ToString() const override;
    void FromString(const std::string& text) override;
    sdk::ISelector* AsSelector() override;

    // ISelector
    sdk::INode& Node() override { return *this; }
    bool IsSelector() const override { return !mSelected.empty(); }
    std::vector<sdk::INode*> GetSelectedFeatures() const override;
    std::vector<sdk::INode*> GetSelectingFeatures() const override;

    const FeatureDef& Def() const { return mDef; }
    FeatureDef& Def() { return mDef; }

    // Device side (under the map's mutex).
    Value& DeviceValue(); // for the current selector value
    Value& DeviceValueAt(size_t slot);
    size_t SlotCount() const { return mValues.size(); }
    size_t CurrentSlot() const;
    const Value& Read() const; // checks readability; cached for volatile nodes
    void ResetToDefault();
    void InvalidateCache() { mCacheValid = false; }

    virtual std::string ToStringUnchecked() const = 0;
    virtual void FromStringUnchecked(const std::string& text) = 0;
    virtual Value ParseValue(const std::string& text) const = 0;

    // Structure, set up by the map.
    NodeBase* mSelector = nullptr;
    std::vector<NodeBase*> mSelected;
    std::vector<NodeBase*> mChildren;                     // categories
    std::vector<EnumEntryNode*> mEntries;                 // enumerations
    sdk::AccessMode mDynamicAccess = sdk::AccessMode::RW; // set by the rules
    // Integer bounds as changed by the rules.
    int64_t mDynMin = 0;
    int64_t mDynMax = 0;
    double mDynFMin = 0;
    double mDynFMax = 0;
    void SetSlots(size_t count) { mValues.resize(count); }

protected:
    void CheckWritable() const;
    void StoreWrite(const Value& value); // runs the fault hook, stores, lets the map recompute
    SimNodeMap& mMap;
    FeatureDef mDef;
    std::vector<Value> mValues;
    mutable Value mCache;
    mutable bool mCacheValid = false;
    mutable size_t mCacheSlot = 0;
};

class SimNodeMap : public sdk::INodeMap {
public:
    SimNodeMap(const CameraModel& model, std::string deviceName);
    ~SimNodeMap() override;

    sdk::INode* GetNode(const std::string& name) override;
    std::vector<sdk::INode*> GetNodes() override;
    void InvalidateNodes() override;
    std::string GetDeviceName() const override { return mDeviceName; }

    std::recursive_mutex& Mutex() const { return mMutex; }

    // Internal access by name (null when missing), without access checks.
    NodeBase* Find(const std::string& name) const;
    int64_t IntOr(const std::string& name, int64_t fallback) const; // integer, boolean or enum value
    double FloatOr(const std::string& name, double fallback) const;
    std::string SymbolOr(const std::string& name, const std::string& fallback) const;
    // The text of a selected feature's value for one selector entry ("" when either is missing).
    std::string SymbolFor(const std::string& name, const std::string& selectorEntry) const;
    // Sets a device value behind the map's back (volatile features, chunk values).
    void SetDeviceInt(const std::string& name, int64_t value);
    void SetDeviceFloat(const std::string& name, double value);
    bool SetDeviceText(const std::string& name, const std::string& text); // false when unknown

    // Connected: the device is open through some camera. Otherwise every value access throws.
    void SetConnected(bool connected, const std::string& reason);
    void CheckConnected() const;
    // Grabbing: features marked lockedWhileGrabbing become read-only.
    void SetGrabbing(bool grabbing);
    bool Grabbing() const { return mGrabbing; }
    // Power cycle: every value back to the model's.
    void ResetToDefaults();

    // Called with the feature's name after every verified write and command (outside no lock:
    // the map's mutex is held).
    std::function<void(const std::string&)> mOnChange;
    // Asked before every write; a non-empty answer makes the write fail with that message.
    std::function<std::string(const std::string&)> mWriteFault;

    // Recomputes dependent values, bounds and access after a change (the model's rules).
    void Recompute();
    // The device actions of a write (the model's write rules).
    void AfterWrite(NodeBase& node);
    const CameraModel& Model() const { return mModel; }
    const std::vector<std::unique_ptr<NodeBase>>& Nodes() const { return mNodes; }

private:
    void Build();
    NodeBase* AddNode(std::unique_ptr<NodeBase> node);

    CameraModel mModel;
    std::string mDeviceName;
    mutable std::recursive_mutex mMutex;
    std::vector<std::unique_ptr<NodeBase>> mNodes;
    std::map<std::string, NodeBase*> mByName;
    std::unique_ptr<ModelRules> mRules;
    bool mConnected = false;
    std::string mDisconnectReason = "the device is not open";
    bool mGrabbing = false;
};

// Formats and parses integer texts in a representation (decimal, 0x hex, IPv4, MAC).
std::string IntegerToText(int64_t value, sdk::Representation representation);
bool TextToInteger(const std::string& text, int64_t& value);
std::string FloatToText(double value);

} // namespace camsim::detail
