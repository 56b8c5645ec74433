// SPDX-License-Identifier: MIT
#pragma once
// One node of an AravisNodeMap, with the interfaces of its kinds as facets (an integer that is also
// a selector answers both AsInteger and AsSelector). Internal to the Aravis back end.
//
// Thread use: any thread; every call takes the map's mutex.

#include "sdk/NodeMap.h"

#include <memory>
#include <string>

typedef struct _ArvGcFeatureNode ArvGcFeatureNode;

namespace camdrv_aravis {

class AravisNodeMap;

class AravisNode : public sdk::INode {
public:
    // The node's kind as the driver sees it; false when Aravis's node is of no such kind.
    static bool KindOf(ArvGcFeatureNode* node, sdk::NodeKind& kind);

    AravisNode(AravisNodeMap& map, ArvGcFeatureNode* node, sdk::NodeKind kind);
    ~AravisNode() override;

    std::string GetName() const override { return mName; }
    std::string GetDisplayName() const override;
    std::string GetDescription() const override;
    std::string GetToolTip() const override;
    sdk::NodeKind GetKind() const override { return mKind; }
    sdk::AccessMode GetAccessMode() const override;
    std::string ToString() const override;
    void FromString(const std::string& text) override;

    sdk::IInteger* AsInteger() override;
    sdk::IFloat* AsFloat() override;
    sdk::IBoolean* AsBoolean() override;
    sdk::IString* AsString() override;
    sdk::IRegister* AsRegister() override;
    sdk::IEnumeration* AsEnumeration() override;
    sdk::IEnumEntry* AsEnumEntry() override;
    sdk::ICommand* AsCommand() override;
    sdk::ICategory* AsCategory() override;
    sdk::ISelector* AsSelector() override;

    ArvGcFeatureNode* Raw() const { return mNode; }
    AravisNodeMap& Map() const { return mMap; }
    // Throws AccessException unless the node may be read / written now.
    void RequireReadable() const;
    void RequireWritable() const;

    struct Facets;

private:
    AravisNodeMap& mMap;
    ArvGcFeatureNode* mNode;
    sdk::NodeKind mKind;
    std::string mName;
    std::unique_ptr<Facets> mFacets;
};

} // namespace camdrv_aravis
