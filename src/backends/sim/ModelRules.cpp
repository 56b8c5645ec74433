// SPDX-License-Identifier: MIT
#include "backends/sim/ModelRules.h"

#include "backends/sim/SimNodeMap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace camsim::detail {

namespace {

// The value of a feature as a number, whatever its kind.
double Number(NodeBase& node) {
    // Float features yield their float value; every other kind yields its integer value as a
    // double, so an enumeration gives its raw integer.
    return node.Def().kind == FeatureKind::Float ? node.DeviceValue().f
                                                 : static_cast<double>(node.DeviceValue().i);
}

// An exact match of the node's unchecked string form against the rule's text.
bool Reads(const NodeBase& node, const std::string& value) {
    return node.ToStringUnchecked() == value;
}

// Which of a, b and c a rule cannot do without.
bool HasInputs(RuleKind kind, const NodeBase* a, const NodeBase* b) {
    // ShowsGrabbing and LoadsDefaults need no input node, and c is never required, since
    // ImageBytes falls back to Mono8 without it.
    switch (kind) {
    case RuleKind::ShowsGrabbing:
    case RuleKind::LoadsDefaults:
        return true;
    case RuleKind::MaxIsDifference:
    case RuleKind::ReadOnlyUnless:
    case RuleKind::AvailableWhen:
    case RuleKind::AtMostReciprocal:
    case RuleKind::LatchesClock:
        return a != nullptr;
    case RuleKind::ImageBytes:
    case RuleKind::ScaledInteger:
    case RuleKind::RowRate:
    case RuleKind::AtMostWhen:
        return a != nullptr && b != nullptr;
    }
    return false;
}

} // namespace

// Each node is looked up once and an empty name means no input. A rule missing its target or a
// required input is skipped, the rest keep model order, and `number` is 0 when the text does not
// parse.
ModelRules::ModelRules(const std::vector<RuleDef>& rules, SimNodeMap& map) : mMap(map) {
    for (const auto& rule : rules) {
        NodeBase* target = map.Find(rule.target);
        NodeBase* a = rule.a.empty() ? nullptr : map.Find(rule.a);
        NodeBase* b = rule.b.empty() ? nullptr : map.Find(rule.b);
        NodeBase* c = rule.c.empty() ? nullptr : map.Find(rule.c);
        if (!target || !HasInputs(rule.kind, a, b)) {
            continue;
        }
        mRules.push_back({rule.kind, target, a, b, c, rule.value, std::strtod(rule.value.c_str(), nullptr)});
    }
}

void ModelRules::Recompute() {
    for (const auto& r : mRules) {
        NodeBase& target = *r.target;
        switch (r.kind) {
        // The rule lowers the current maximum to a minus b, then snaps it down onto the increment
        // grid from the minimum. For example, with min 0, inc 4, max 100, a 64 and b 10, the limit
        // is 54 and the maximum becomes 52. It never falls below min.
        case RuleKind::MaxIsDifference: {
            const int64_t limit = r.a->DeviceValue().i - (r.b ? r.b->DeviceValue().i : 0);
            const int64_t inc = std::max<int64_t>(1, target.Def().intInc);
            int64_t max = std::min(target.mDynMax, limit);
            max = target.mDynMin + ((max - target.mDynMin) / inc) * inc;
            target.mDynMax = std::max(target.mDynMin, max);
            break;
        }
        // Only RW is lowered; any other access stays as it is.
        case RuleKind::ReadOnlyUnless:
            if (!Reads(*r.a, r.value) && target.mDynamicAccess == sdk::AccessMode::RW) {
                target.mDynamicAccess = sdk::AccessMode::RO;
            }
            break;
        // Any access except NI becomes NA.
        case RuleKind::AvailableWhen:
            if (!Reads(*r.a, r.value) && target.mDynamicAccess != sdk::AccessMode::NI) {
                target.mDynamicAccess = sdk::AccessMode::NA;
            }
            break;
        // A missing c or an unknown pixel name counts as Mono8; the result is RowBytes of a's
        // value times b's value.
        case RuleKind::ImageBytes: {
            auto type = r.c ? sdk::PixelTypeFromName(r.c->ToStringUnchecked()) : sdk::PixelType::Mono8;
            if (type == sdk::PixelType::Undefined) {
                type = sdk::PixelType::Mono8;
            }
            target.DeviceValue().i = sdk::RowBytes(type, r.a->DeviceValue().i) * r.b->DeviceValue().i;
            break;
        }
        // The target is a's integer times b's unit, and its float bounds follow a's model integer
        // bounds.
        case RuleKind::ScaledInteger: {
            const double unit = Number(*r.b);
            target.DeviceValue().f = static_cast<double>(r.a->DeviceValue().i) * unit;
            target.mDynFMin = static_cast<double>(r.a->Def().intMin) * unit;
            target.mDynFMax = static_cast<double>(r.a->Def().intMax) * unit;
            break;
        }
        // Both inputs count as at least 1. For example, with floatMax 100, number 2 and b 960, an
        // a of 480 gives 100 × 0.5 = 50, and an a of 1920 gives 200, capped by the ratio limit.
        case RuleKind::RowRate: {
            const double rows = static_cast<double>(std::max<int64_t>(1, r.a->DeviceValue().i));
            const double used = static_cast<double>(std::max<int64_t>(1, r.b->DeviceValue().i));
            target.DeviceValue().f = target.Def().floatMax * std::min(r.number, rows / used);
            target.mDynFMax = target.Def().floatMax * r.number;
            break;
        }
        // A divisor of zero or less leaves the value untouched.
        case RuleKind::AtMostReciprocal: {
            const double divisor = Number(*r.a);
            if (divisor > 0) {
                target.DeviceValue().f = std::min(target.DeviceValue().f, r.number / divisor);
            }
            break;
        }
        // The clamp applies only while b reads the rule's text and the limit is positive.
        case RuleKind::AtMostWhen: {
            const double limit = Number(*r.a);
            if (Reads(*r.b, r.value) && limit > 0) {
                target.DeviceValue().f = std::min(target.DeviceValue().f, limit);
            }
            break;
        }
        // This is rewritten on every recompute, so it follows the map's grabbing state.
        case RuleKind::ShowsGrabbing:
            target.DeviceValue().i = mMap.Grabbing() ? 1 : 0;
            break;
        // These kinds act only in AfterWrite.
        case RuleKind::LatchesClock:
        case RuleKind::LoadsDefaults:
            break;
        }
    }
}

// Several rules may share one target, and each of them runs.
void ModelRules::AfterWrite(NodeBase& node) {
    for (const auto& r : mRules) {
        if (r.target != &node) {
            continue;
        }
        switch (r.kind) {
        // This is the inverse of the Recompute step: the float is rounded to whole units and
        // clamped to a's model range. For example, with unit 0.5, a value of 3.3 gives 6.6, which
        // rounds to 7. A unit of zero or less leaves a unchanged.
        case RuleKind::ScaledInteger: {
            const double unit = Number(*r.b);
            if (unit > 0) {
                const double steps = std::round(node.DeviceValue().f / unit);
                r.a->DeviceValue().i =
                    std::clamp(static_cast<int64_t>(steps), r.a->Def().intMin, r.a->Def().intMax);
            }
            break;
        }
        case RuleKind::LatchesClock: {
            // The steady clock is monotonic, so the latched nanoseconds count from an unspecified
            // epoch, not wall time.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            r.a->DeviceValue().i = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
            break;
        }
        case RuleKind::LoadsDefaults: {
            // a's value is saved and restored so that the reset below does not clear it.
            const int64_t kept = r.a ? r.a->DeviceValue().i : 0;
            for (const auto& n : mMap.Nodes()) {
                // Enumeration entries, commands and nodes that are not RW by model are skipped.
                if (n->GetKind() != sdk::NodeKind::EnumEntry && n->Def().access == sdk::AccessMode::RW &&
                    n->Def().kind != FeatureKind::Command) {
                    n->ResetToDefault();
                }
            }
            if (r.a) {
                r.a->DeviceValue().i = kept;
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace camsim::detail
