// SPDX-License-Identifier: MIT
#pragma once
// The rules of a camera model (RuleDef in CamSim.h) bound to the nodes of one node map: a small
// interpreter that recomputes dependent bounds, access and values after a change, and runs the
// device actions of a write. Internal to libcamsim.
//
// Thread use: under the node map's mutex (the map calls it from its write and reset paths).

#include "camsim/CamSim.h"

#include <string>
#include <vector>

namespace camsim::detail {

class NodeBase;
class SimNodeMap;

class ModelRules {
public:
    // Binds the rules to the map's nodes; a rule that names a feature the map lacks is dropped.
    ModelRules(const std::vector<RuleDef>& rules, SimNodeMap& map);

    // The bound, access and value rules in model order. The map has set every bound and access
    // back to the model's before.
    void Recompute();
    // The device actions of a write to (or execution of) `node`, before the map recomputes.
    void AfterWrite(NodeBase& node);

private:
    struct Bound {
        RuleKind kind;
        NodeBase* target;
        NodeBase* a;
        NodeBase* b;
        NodeBase* c;
        std::string value; // the text compared with
        double number;     // the same as a number (0 when it is none)
    };

    SimNodeMap& mMap;
    std::vector<Bound> mRules;
};

} // namespace camsim::detail
