// SPDX-License-Identifier: MIT
#include "backends/sim/SimNodeMap.h"

#include "sdk/base/NodeText.h"
#include "backends/sim/ModelRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace camsim::detail {

using sdk::AccessMode;

namespace {

using sdk::FloatToText;
using sdk::IntegerToText;
using sdk::TextToInteger;
using sdk::Trim;

// Used only to build exception texts; "?" covers a value outside the enum.
std::string AccessName(AccessMode mode) {
    switch (mode) {
    case AccessMode::NI:
        return "NI";
    case AccessMode::NA:
        return "NA";
    case AccessMode::WO:
        return "WO";
    case AccessMode::RO:
        return "RO";
    case AccessMode::RW:
        return "RW";
    }
    return "?";
}

std::string Lower(std::string text) {
    for (auto& c : text) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

[[noreturn]] void ThrowNotReadable(const NodeBase& node, AccessMode mode) {
    throw sdk::AccessException("Node '" + node.GetName() + "' is not readable (access mode " +
                               AccessName(mode) + ")");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NodeBase

NodeBase::NodeBase(SimNodeMap& map, FeatureDef def) : mMap(map), mDef(std::move(def)) {
    // Limits and access start as the definition gives them; Recompute resets them the same way
    // before the rules adjust them.
    mDynMin = mDef.intMin;
    mDynMax = mDef.intMax;
    mDynFMin = mDef.floatMin;
    mDynFMax = mDef.floatMax;
    mDynamicAccess = mDef.access;
}

std::string NodeBase::GetDisplayName() const {
    if (!mDef.displayName.empty()) {
        return mDef.displayName;
    }
    // "ExposureTimeAbs" -> "Exposure Time Abs"
    std::string out;
    // A space goes in only where a lower-case letter is followed by an upper-case one, so
    // "OffsetX" becomes "Offset X" and "PTPStatus" stays unchanged.
    for (size_t i = 0; i < mDef.name.size(); ++i) {
        const char c = mDef.name[i];
        if (i > 0 && std::isupper(static_cast<unsigned char>(c)) &&
            std::islower(static_cast<unsigned char>(mDef.name[i - 1]))) {
            out += ' ';
        }
        out += c;
    }
    return out;
}

size_t NodeBase::CurrentSlot() const {
    // Nodes without a selector, or with a single slot, always use slot 0.
    if (!mSelector || mValues.size() <= 1) {
        return 0;
    }
    const Value& sel = mSelector->DeviceValue();
    size_t slot = 0;
    if (!mSelector->mEntries.empty()) {
        // For an enumeration selector the slot is the index of the entry whose value equals the
        // selector's device value; no match leaves slot 0.
        for (size_t k = 0; k < mSelector->mEntries.size(); ++k) {
            if (mSelector->mDef.entries[k].value == sel.i) {
                slot = k;
                break;
            }
        }
    } else {
        // For an integer selector the slot is value minus minimum, with negatives taken as 0: with
        // minimum 1 and 4 slots, value 3 gives slot 2 and value 9 is clamped below to slot 3.
        slot = static_cast<size_t>(std::max<int64_t>(0, sel.i - mSelector->mDef.intMin));
    }
    return std::min(slot, mValues.size() - 1);
}

Value& NodeBase::DeviceValue() {
    // With no value slots the cache itself serves as the node's storage.
    return mValues.empty() ? mCache : mValues[CurrentSlot()];
}
Value& NodeBase::DeviceValueAt(size_t slot) {
    // at() throws std::out_of_range for a slot past the end.
    return mValues.at(slot);
}

AccessMode NodeBase::GetAccessMode() const {
    // The map mutex is taken again by callers that already hold it (GetValue then Read then here),
    // so it is relied on to allow nested locking.
    std::lock_guard lock(mMap.Mutex());
    // Order matters: NI wins over everything, categories are RO even while disconnected, and a
    // lost connection gives NA before selector and rule effects are looked at.
    if (mDef.access == AccessMode::NI) {
        return AccessMode::NI;
    }
    if (mDef.kind == FeatureKind::Category) {
        return AccessMode::RO;
    }
    try {
        mMap.CheckConnected();
    } catch (const sdk::GenericException&) {
        return AccessMode::NA;
    }
    if (!mDef.onlyFor.empty() && mSelector) {
        // onlyFor lists the selector symbols under which the node exists; under any other selector
        // value it reads as NA.
        const std::string current = mSelector->ToStringUnchecked();
        if (std::find(mDef.onlyFor.begin(), mDef.onlyFor.end(), current) == mDef.onlyFor.end()) {
            return AccessMode::NA;
        }
    }
    AccessMode mode = mDynamicAccess;
    // Locking while grabbing only turns RW into RO; WO and NA are left as they are.
    if (mDef.lockedWhileGrabbing && mMap.Grabbing() && mode == AccessMode::RW) {
        mode = AccessMode::RO;
    }
    return mode;
}

const Value& NodeBase::Read() const {
    const AccessMode mode = GetAccessMode();
    if (mode != AccessMode::RO && mode != AccessMode::RW) {
        // Checking the connection first makes a disconnected map report its disconnect reason
        // instead of the generic access mode message.
        mMap.CheckConnected();
        ThrowNotReadable(*this, mode);
    }
    auto& self = const_cast<NodeBase&>(*this);
    // Non-volatile nodes read the live value of the current slot; volatile ones return a snapshot
    // held until the slot changes or mCacheValid is cleared, as StoreWrite and ResetToDefault do.
    if (!mDef.isVolatile) {
        return self.DeviceValue();
    }
    const size_t slot = CurrentSlot();
    if (!mCacheValid || mCacheSlot != slot) {
        mCache = self.DeviceValue();
        mCacheSlot = slot;
        mCacheValid = true;
    }
    return mCache;
}

void NodeBase::CheckWritable() const {
    // The connection is checked before the access mode, so a disconnect reports its reason rather
    // than NA.
    mMap.CheckConnected();
    const AccessMode mode = GetAccessMode();
    if (mode != AccessMode::WO && mode != AccessMode::RW) {
        throw sdk::AccessException("Node '" + mDef.name + "' is not writable (access mode " +
                                   AccessName(mode) + ")");
    }
}

void NodeBase::StoreWrite(const Value& value) {
    // The write-fault hook can reject a write by returning a non-empty message, and it runs before
    // anything is changed.
    if (mMap.mWriteFault) {
        const std::string fault = mMap.mWriteFault(mDef.name);
        if (!fault.empty()) {
            throw sdk::RuntimeException(fault);
        }
    }
    // Steps after the store: clear the read snapshot, let the rules react to this write, recompute
    // all limits and access, then notify the change listener with the map mutex still held.
    DeviceValue() = value;
    mCacheValid = false;
    mMap.AfterWrite(*this);
    mMap.Recompute();
    if (mMap.mOnChange) {
        mMap.mOnChange(mDef.name);
    }
}

void NodeBase::ResetToDefault() {
    Value initial;
    // Booleans take their default from boolValue; every other kind starts from intValue,
    // floatValue, stringValue and bytes together.
    initial.i = mDef.kind == FeatureKind::Boolean ? (mDef.boolValue ? 1 : 0) : mDef.intValue;
    initial.f = mDef.floatValue;
    initial.s = mDef.stringValue;
    initial.bytes = mDef.bytes;
    if (mDef.kind == FeatureKind::Enumeration) {
        // Enumerations default to the first entry's value, replaced by the entry whose symbol
        // equals enumValue; an unknown enumValue leaves the first entry.
        initial.i = mDef.entries.empty() ? 0 : mDef.entries.front().value;
        for (const auto& e : mDef.entries) {
            if (e.symbol == mDef.enumValue) {
                initial.i = e.value;
            }
        }
    }
    // Every slot first gets the same default.
    for (auto& v : mValues) {
        v = initial;
    }
    if (mSelector && !mDef.valuesFor.empty()) {
        // valuesFor then overrides single slots by selector symbol; symbols beyond the slot count
        // are ignored, and text that ParseValue rejects throws out of construction.
        for (const auto& [symbol, text] : mDef.valuesFor) {
            for (size_t k = 0; k < mSelector->mDef.entries.size() && k < mValues.size(); ++k) {
                if (mSelector->mDef.entries[k].symbol == symbol) {
                    mValues[k] = ParseValue(text);
                }
            }
        }
    }
    mCacheValid = false;
}

std::string NodeBase::ToString() const {
    std::lock_guard lock(mMap.Mutex());
    // Read is called only for its access check; the text is then made from the device value, not
    // from the volatile snapshot.
    Read();
    return ToStringUnchecked();
}

void NodeBase::FromString(const std::string& text) {
    // Writability is checked inside each kind's FromStringUnchecked, through SetValue, Set or
    // Execute.
    std::lock_guard lock(mMap.Mutex());
    FromStringUnchecked(text);
}

sdk::ISelector* NodeBase::AsSelector() {
    // Any node can act as a selector by default; categories and enumeration entries return nullptr
    // instead.
    return this;
}

std::vector<sdk::INode*> NodeBase::GetSelectedFeatures() const {
    // These are the nodes whose definition names this node as their selector, in build order.
    std::vector<sdk::INode*> out(mSelected.begin(), mSelected.end());
    return out;
}

std::vector<sdk::INode*> NodeBase::GetSelectingFeatures() const {
    if (!mSelector) {
        return {};
    }
    return {mSelector};
}

// ---------------------------------------------------------------------------------------------
// Node kinds

namespace {

class CategoryNode : public NodeBase, public sdk::ICategory {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Category; }
    sdk::ICategory* AsCategory() override { return this; }
    sdk::ISelector* AsSelector() override { return nullptr; }
    sdk::INode& Node() override { return *this; }
    // Children appear in model order, as filled in during SimNodeMap::Build.
    std::vector<sdk::INode*> GetFeatures() const override { return {mChildren.begin(), mChildren.end()}; }
    std::string ToStringUnchecked() const override { return {}; }
    void FromStringUnchecked(const std::string&) override {
        throw sdk::AccessException("Node '" + mDef.name + "' is a category and has no value");
    }
    Value ParseValue(const std::string&) const override { return {}; }
};

class IntegerNode : public NodeBase, public sdk::IInteger, public sdk::ISelectorDigit {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Integer; }
    sdk::IInteger* AsInteger() override { return this; }
    // The selector-digit interface is offered only when other features actually use this integer
    // as their selector.
    sdk::ISelectorDigit* AsSelectorDigit() override { return IsSelector() ? this : nullptr; }
    sdk::INode& Node() override { return *this; }

    int64_t GetValue() const override {
        std::lock_guard lock(mMap.Mutex());
        return Read().i;
    }
    void SetValue(int64_t value) override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        // Checks run in order: below minimum, above maximum, then the step from the minimum; the
        // other fields of the stored Value are kept by copying it first.
        const int64_t min = GetMin(), max = GetMax(), inc = GetInc();
        if (value < min) {
            throw sdk::OutOfRangeException("Value " + std::to_string(value) + " of node '" + mDef.name +
                                           "' is below the minimum " + std::to_string(min));
        }
        if (value > max) {
            throw sdk::OutOfRangeException("Value " + std::to_string(value) + " of node '" + mDef.name +
                                           "' is above the maximum " + std::to_string(max));
        }
        // With minimum 2 and increment 4, 6 and 10 are accepted and 8 is rejected; increments of 1
        // skip the check.
        if (inc > 1 && (value - min) % inc != 0) {
            throw sdk::OutOfRangeException("Value " + std::to_string(value) + " of node '" + mDef.name +
                                           "' is not a multiple of the increment " + std::to_string(inc) +
                                           " from the minimum " + std::to_string(min));
        }
        Value v = DeviceValue();
        v.i = value;
        StoreWrite(v);
    }
    int64_t GetMin() const override {
        std::lock_guard lock(mMap.Mutex());
        return mDynMin;
    }
    int64_t GetMax() const override {
        std::lock_guard lock(mMap.Mutex());
        // If the rules push the maximum below the minimum, the range shrinks to the minimum alone.
        return std::max(mDynMin, mDynMax);
    }
    // An increment of 0 or below in the definition is treated as 1.
    int64_t GetInc() const override { return std::max<int64_t>(1, mDef.intInc); }
    std::string GetUnit() const override { return mDef.unit; }
    sdk::Representation GetRepresentation() const override { return mDef.representation; }

    std::string ToStringUnchecked() const override {
        return IntegerToText(const_cast<IntegerNode*>(this)->DeviceValue().i, mDef.representation);
    }
    void FromStringUnchecked(const std::string& text) override { SetValue(ParseValue(text).i); }
    Value ParseValue(const std::string& text) const override {
        Value v;
        if (!TextToInteger(text, v.i)) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "': '" + text + "' is not an integer");
        }
        return v;
    }

    // ISelectorDigit: walks the selector's values.
    bool SetFirst() override {
        std::lock_guard lock(mMap.Mutex());
        // The current value is saved for Restore before the walk starts at the minimum; SetValue
        // throws if the node is not writable.
        mSaved = Read().i;
        SetValue(GetMin());
        return true;
    }
    bool SetNext(bool tick) override {
        std::lock_guard lock(mMap.Mutex());
        // SetNext returns false at the end without changing anything; with tick false it only
        // reports whether a next value exists.
        const int64_t next = Read().i + GetInc();
        if (next > GetMax()) {
            return false;
        }
        if (tick) {
            SetValue(next);
        }
        return true;
    }
    void Restore() override {
        std::lock_guard lock(mMap.Mutex());
        // Writes the value saved by SetFirst through the normal checks, so it can fail if the
        // limits changed during the walk.
        SetValue(mSaved);
    }

private:
    int64_t mSaved = 0;
};

class FloatNode : public NodeBase, public sdk::IFloat {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Float; }
    sdk::IFloat* AsFloat() override { return this; }
    sdk::INode& Node() override { return *this; }
    double GetValue() const override {
        std::lock_guard lock(mMap.Mutex());
        return Read().f;
    }
    void SetValue(double value) override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        // NaN and infinities are rejected before any range comparison, since they would make those
        // comparisons meaningless.
        if (!std::isfinite(value)) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "': the value is not a number");
        }
        const double min = GetMin(), max = GetMax();
        // The tolerance grows with the maximum: for a maximum of 100000 it is 1e-4, so
        // 100000.00005 is accepted and then clamped to 100000.
        const double slack = 1e-9 * std::max(1.0, std::fabs(max));
        if (value < min - slack) {
            throw sdk::OutOfRangeException("Value " + FloatToText(value) + " of node '" + mDef.name +
                                           "' is below the minimum " + FloatToText(min));
        }
        if (value > max + slack) {
            throw sdk::OutOfRangeException("Value " + FloatToText(value) + " of node '" + mDef.name +
                                           "' is above the maximum " + FloatToText(max));
        }
        if (HasInc()) {
            // Steps are counted from the minimum with a tolerance of 1e-6 steps: with minimum 0
            // and increment 0.5, 1.25 is 2.5 steps and is rejected.
            const double steps = (value - min) / mDef.floatInc;
            if (std::fabs(steps - std::round(steps)) > 1e-6) {
                throw sdk::OutOfRangeException("Value " + FloatToText(value) + " of node '" + mDef.name +
                                               "' is not a multiple of the increment " +
                                               FloatToText(mDef.floatInc));
            }
        }
        Value v = DeviceValue();
        // Clamping brings values accepted within the tolerance back inside the range.
        v.f = std::clamp(value, min, max);
        StoreWrite(v);
    }
    double GetMin() const override {
        std::lock_guard lock(mMap.Mutex());
        return mDynFMin;
    }
    double GetMax() const override {
        std::lock_guard lock(mMap.Mutex());
        return std::max(mDynFMin, mDynFMax);
    }
    bool HasInc() const override { return mDef.floatInc > 0; }
    double GetInc() const override { return mDef.floatInc; }
    std::string GetUnit() const override { return mDef.unit; }
    int64_t GetDisplayPrecision() const override { return mDef.precision; }
    std::string ToStringUnchecked() const override {
        return FloatToText(const_cast<FloatNode*>(this)->DeviceValue().f);
    }
    void FromStringUnchecked(const std::string& text) override { SetValue(ParseValue(text).f); }
    Value ParseValue(const std::string& text) const override {
        Value v;
        const std::string t = Trim(text);
        // std::from_chars ignores the locale, and the whole trimmed text must be consumed, so
        // "1.5ms" and an empty string are rejected.
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v.f);
        if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "': '" + text + "' is not a number");
        }
        return v;
    }
};

class BooleanNode : public NodeBase, public sdk::IBoolean {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Boolean; }
    sdk::IBoolean* AsBoolean() override { return this; }
    sdk::INode& Node() override { return *this; }
    bool GetValue() const override {
        std::lock_guard lock(mMap.Mutex());
        return Read().i != 0;
    }
    void SetValue(bool value) override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        Value v = DeviceValue();
        v.i = value ? 1 : 0;
        StoreWrite(v);
    }
    std::string ToStringUnchecked() const override {
        return const_cast<BooleanNode*>(this)->DeviceValue().i ? "1" : "0";
    }
    void FromStringUnchecked(const std::string& text) override { SetValue(ParseValue(text).i != 0); }
    Value ParseValue(const std::string& text) const override {
        // Accepts 1, 0, true or false after trimming, in any letter case.
        const std::string t = Lower(Trim(text));
        Value v;
        if (t == "1" || t == "true") {
            v.i = 1;
        } else if (t == "0" || t == "false") {
            v.i = 0;
        } else {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "': '" + text + "' is not a boolean");
        }
        return v;
    }
};

class StringNode : public NodeBase, public sdk::IString {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::String; }
    sdk::IString* AsString() override { return this; }
    sdk::INode& Node() override { return *this; }
    std::string GetValue() const override {
        std::lock_guard lock(mMap.Mutex());
        return Read().s;
    }
    void SetValue(const std::string& value) override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        // The limit counts bytes of the string, not characters.
        if (static_cast<int64_t>(value.size()) > mDef.maxLength) {
            throw sdk::OutOfRangeException("Node '" + mDef.name + "': the text is longer than " +
                                           std::to_string(mDef.maxLength) + " characters");
        }
        Value v = DeviceValue();
        v.s = value;
        StoreWrite(v);
    }
    int64_t GetMaxLength() const override { return mDef.maxLength; }
    std::string ToStringUnchecked() const override { return const_cast<StringNode*>(this)->DeviceValue().s; }
    void FromStringUnchecked(const std::string& text) override { SetValue(text); }
    Value ParseValue(const std::string& text) const override {
        Value v;
        v.s = text;
        return v;
    }
};

class RegisterNode : public NodeBase, public sdk::IRegister {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Register; }
    sdk::IRegister* AsRegister() override { return this; }
    sdk::INode& Node() override { return *this; }
    int64_t GetAddress() const override { return mDef.address; }
    int64_t GetLength() const override { return static_cast<int64_t>(mDef.bytes.size()); }
    void Get(uint8_t* buffer, int64_t length) const override {
        std::lock_guard lock(mMap.Mutex());
        // Read checks access before the buffer is checked; only min(length, register size) bytes
        // are copied and the rest of the buffer is left untouched.
        const auto& bytes = Read().bytes;
        if (!buffer || length < 0) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "': no buffer");
        }
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(length)));
    }
    void Set(const uint8_t* buffer, int64_t length) override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        // A null buffer or any length other than the register's exact size is rejected.
        if (!buffer || length != GetLength()) {
            throw sdk::OutOfRangeException("Node '" + mDef.name + "': a write must give exactly " +
                                           std::to_string(GetLength()) + " bytes");
        }
        Value v = DeviceValue();
        v.bytes.assign(buffer, buffer + length);
        StoreWrite(v);
    }
    std::string ToStringUnchecked() const override {
        std::string out;
        char hex[4];
        for (uint8_t b : const_cast<RegisterNode*>(this)->DeviceValue().bytes) {
            // Two upper-case hex digits per byte and no prefix: bytes 0x0A and 0xFF give "0AFF".
            std::snprintf(hex, sizeof hex, "%02X", b);
            out += hex;
        }
        return out;
    }
    void FromStringUnchecked(const std::string& text) override {
        const Value v = ParseValue(text);
        Set(v.bytes.data(), static_cast<int64_t>(v.bytes.size()));
    }
    Value ParseValue(const std::string& text) const override {
        std::string t = Trim(text);
        // An optional 0x prefix is stripped; text of odd length is rejected, and empty text parses
        // to zero bytes, which Set accepts only for a zero-length register.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            t = t.substr(2);
        }
        Value v;
        if (t.size() % 2 != 0) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "': '" + text +
                                                "' is not a byte string");
        }
        for (size_t k = 0; k < t.size(); k += 2) {
            unsigned byte = 0;
            // Each pair of characters must be exactly two hex digits, so a stray sign or space
            // inside the text is rejected.
            auto [ptr, ec] = std::from_chars(t.data() + k, t.data() + k + 2, byte, 16);
            if (ec != std::errc() || ptr != t.data() + k + 2) {
                throw sdk::InvalidArgumentException("Node '" + mDef.name + "': '" + text +
                                                    "' is not a byte string");
            }
            v.bytes.push_back(static_cast<uint8_t>(byte));
        }
        return v;
    }
};

class CommandNode : public NodeBase, public sdk::ICommand {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Command; }
    sdk::ICommand* AsCommand() override { return this; }
    sdk::INode& Node() override { return *this; }
    void Execute() override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        Value v = DeviceValue();
        // Storing 1 through StoreWrite lets the rules and the change listener see the command run.
        v.i = 1;
        StoreWrite(v);
        // Resetting to 0 directly skips StoreWrite, so IsDone is true at once and no second change
        // is reported.
        DeviceValue().i = 0; // done at once
    }
    bool IsDone() const override {
        std::lock_guard lock(mMap.Mutex());
        mMap.CheckConnected();
        return const_cast<CommandNode*>(this)->DeviceValue().i == 0;
    }
    std::string ToStringUnchecked() const override {
        return const_cast<CommandNode*>(this)->DeviceValue().i ? "0" : "1";
    }
    void FromStringUnchecked(const std::string& text) override {
        if (ParseValue(text).i) {
            Execute();
        }
    }
    Value ParseValue(const std::string& text) const override {
        Value v;
        const std::string t = Lower(Trim(text));
        // Any other text parses to 0, so FromString then does nothing instead of throwing.
        v.i = (t == "1" || t == "true" || t == "execute") ? 1 : 0;
        return v;
    }
};

} // namespace

// An entry holds no value of its own: it reads its owning enumeration's definition by index, and
// its access follows the owner only for NI, being otherwise RO unless the entry is unavailable or
// the map is disconnected.
class EnumEntryNode : public NodeBase, public sdk::IEnumEntry {
public:
    EnumEntryNode(SimNodeMap& map, FeatureDef def, NodeBase& owner, size_t index)
        : NodeBase(map, std::move(def)), mOwner(owner), mIndex(index) {}
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::EnumEntry; }
    sdk::IEnumEntry* AsEnumEntry() override { return this; }
    sdk::ISelector* AsSelector() override { return nullptr; }
    sdk::INode& Node() override { return *this; }
    std::string GetDisplayName() const override { return Entry().symbol; }
    sdk::AccessMode GetAccessMode() const override {
        std::lock_guard lock(mMap.Mutex());
        const AccessMode owner = mOwner.GetAccessMode();
        if (owner == AccessMode::NI) {
            return AccessMode::NI;
        }
        if (!Entry().available) {
            return AccessMode::NA;
        }
        try {
            mMap.CheckConnected();
        } catch (const sdk::GenericException&) {
            return AccessMode::NA;
        }
        return AccessMode::RO;
    }
    int64_t GetValue() const override { return Entry().value; }
    std::string GetSymbolic() const override { return Entry().symbol; }
    std::string ToStringUnchecked() const override { return Entry().symbol; }
    void FromStringUnchecked(const std::string&) override {
        throw sdk::AccessException("Node '" + mDef.name + "' is an enumeration entry and cannot be written");
    }
    Value ParseValue(const std::string&) const override { return {}; }
    // The index is fixed in Build and matches the position in the owner's definition entries.
    const EntryDef& Entry() const { return mOwner.Def().entries[mIndex]; }

private:
    NodeBase& mOwner;
    size_t mIndex;
};

namespace {

class EnumerationNode : public NodeBase, public sdk::IEnumeration {
public:
    using NodeBase::NodeBase;
    sdk::NodeKind GetKind() const override { return sdk::NodeKind::Enumeration; }
    sdk::IEnumeration* AsEnumeration() override { return this; }
    sdk::INode& Node() override { return *this; }
    std::vector<sdk::IEnumEntry*> GetEntries() const override { return {mEntries.begin(), mEntries.end()}; }
    sdk::IEnumEntry* GetEntryByName(const std::string& symbolic) const override {
        // A linear scan without locking; the entry list does not change after Build.
        for (auto* e : mEntries) {
            if (e->GetSymbolic() == symbolic) {
                return e;
            }
        }
        return nullptr;
    }
    sdk::IEnumEntry* GetEntry(int64_t value) const override {
        for (auto* e : mEntries) {
            if (e->GetValue() == value) {
                return e;
            }
        }
        return nullptr;
    }
    sdk::IEnumEntry* GetCurrentEntry() const override {
        std::lock_guard lock(mMap.Mutex());
        // Returns nullptr when the device value matches no entry.
        return GetEntry(Read().i);
    }
    int64_t GetIntValue() const override {
        std::lock_guard lock(mMap.Mutex());
        return Read().i;
    }
    void SetIntValue(int64_t value) override {
        std::lock_guard lock(mMap.Mutex());
        CheckWritable();
        // Every element of mEntries is created as an EnumEntryNode in Build, which is what the
        // cast relies on.
        auto* entry = static_cast<EnumEntryNode*>(GetEntry(value));
        if (!entry) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "' has no entry with the value " +
                                                std::to_string(value));
        }
        Select(*entry);
    }
    std::string ToStringUnchecked() const override {
        auto* entry = GetEntry(const_cast<EnumerationNode*>(this)->DeviceValue().i);
        return entry ? entry->GetSymbolic() : std::string();
    }
    void FromStringUnchecked(const std::string& text) override {
        // Checked here because this path writes through Select rather than a SetValue that would
        // check it.
        CheckWritable();
        auto* entry = static_cast<EnumEntryNode*>(GetEntryByName(Trim(text)));
        if (!entry) {
            throw sdk::InvalidArgumentException("Node '" + mDef.name + "' has no entry '" + text + "'");
        }
        Select(*entry);
    }
    Value ParseValue(const std::string& text) const override {
        // Exact symbol match without trimming; used for valuesFor defaults and SetDeviceText.
        for (const auto& e : mDef.entries) {
            if (e.symbol == text) {
                return Value{e.value};
            }
        }
        throw sdk::InvalidArgumentException("Node '" + mDef.name + "' has no entry '" + text + "'");
    }

private:
    void Select(EnumEntryNode& entry) {
        // Entries marked unavailable can be listed but not selected.
        if (!entry.Entry().available) {
            throw sdk::AccessException("Entry '" + entry.GetSymbolic() + "' of node '" + mDef.name +
                                       "' is not available");
        }
        Value v = DeviceValue();
        v.i = entry.GetValue();
        StoreWrite(v);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// SimNodeMap

SimNodeMap::SimNodeMap(const CameraModel& model, std::string deviceName)
    : mModel(model), mDeviceName(std::move(deviceName)) {
    // The whole structure is built in the constructor, so a malformed model throws before the map
    // exists.
    Build();
}

SimNodeMap::~SimNodeMap() = default;

NodeBase* SimNodeMap::AddNode(std::unique_ptr<NodeBase> node) {
    NodeBase* raw = node.get();
    // Names are unique across features and the generated entry names; on a duplicate the node is
    // destroyed with its unique_ptr and the exception carries the model name.
    if (!mByName.emplace(raw->GetName(), raw).second) {
        throw sdk::InvalidArgumentException("camera model " + mModel.modelName + ": feature '" +
                                            raw->GetName() + "' is defined twice");
    }
    mNodes.push_back(std::move(node));
    return raw;
}

void SimNodeMap::Build() {
    // The synthetic Root category is added first, so a model feature named "Root" fails as defined
    // twice.
    FeatureDef root;
    root.kind = FeatureKind::Category;
    root.name = "Root";
    root.category.clear();
    root.access = AccessMode::RO;
    AddNode(std::make_unique<CategoryNode>(*this, root));
    for (const auto& def : mModel.features) {
        std::unique_ptr<NodeBase> node;
        switch (def.kind) {
        case FeatureKind::Category:
            node = std::make_unique<CategoryNode>(*this, def);
            break;
        case FeatureKind::Integer:
            node = std::make_unique<IntegerNode>(*this, def);
            break;
        case FeatureKind::Float:
            node = std::make_unique<FloatNode>(*this, def);
            break;
        case FeatureKind::Boolean:
            node = std::make_unique<BooleanNode>(*this, def);
            break;
        case FeatureKind::String:
            node = std::make_unique<StringNode>(*this, def);
            break;
        case FeatureKind::Register:
            node = std::make_unique<RegisterNode>(*this, def);
            break;
        case FeatureKind::Enumeration:
            node = std::make_unique<EnumerationNode>(*this, def);
            break;
        case FeatureKind::Command:
            node = std::make_unique<CommandNode>(*this, def);
            break;
        }
        NodeBase* raw = AddNode(std::move(node));
        if (def.kind == FeatureKind::Enumeration) {
            for (size_t k = 0; k < def.entries.size(); ++k) {
                FeatureDef entryDef;
                entryDef.kind = FeatureKind::Enumeration;
                // Entry nodes are named "EnumEntry_" + feature + "_" + symbol, for example
                // EnumEntry_PixelFormat_Mono8, and are added right after their owner.
                entryDef.name = "EnumEntry_" + def.name + "_" + def.entries[k].symbol;
                entryDef.access = AccessMode::RO;
                auto entry = std::make_unique<EnumEntryNode>(*this, entryDef, *raw, k);
                raw->mEntries.push_back(entry.get());
                AddNode(std::move(entry));
            }
        }
    }
    // Structure: categories, selectors, value slots.
    for (auto& node : mNodes) {
        // This pass runs after every node exists, so a category or selector may be defined later
        // in the model than the features that name it; entries and Root get no parent.
        const FeatureDef& def = node->Def();
        if (node->GetKind() == sdk::NodeKind::EnumEntry || def.name == "Root") {
            continue;
        }
        // An empty category places the node under Root, and the named parent must be a Category
        // node.
        NodeBase* parent = Find(def.category.empty() ? "Root" : def.category);
        if (!parent || parent->Def().kind != FeatureKind::Category) {
            throw sdk::InvalidArgumentException("camera model " + mModel.modelName + ": feature '" +
                                                def.name + "' names the missing category '" + def.category +
                                                "'");
        }
        parent->mChildren.push_back(node.get());
        if (!def.selector.empty()) {
            NodeBase* selector = Find(def.selector);
            if (!selector) {
                throw sdk::InvalidArgumentException("camera model " + mModel.modelName + ": feature '" +
                                                    def.name + "' names the missing selector '" +
                                                    def.selector + "'");
            }
            node->mSelector = selector;
            selector->mSelected.push_back(node.get());
        }
    }
    for (auto& node : mNodes) {
        size_t slots = 1;
        if (node->mSelector) {
            const FeatureDef& s = node->mSelector->Def();
            // An enumeration selector gives one slot per entry, at least one; an integer selector
            // gives max minus min plus one, clamped to 1..256, so 0..3 gives 4 slots and 0..1000
            // gives 256, with higher values sharing the last slot.
            slots = s.kind == FeatureKind::Enumeration
                        ? std::max<size_t>(1, s.entries.size())
                        : static_cast<size_t>(std::clamp<int64_t>(s.intMax - s.intMin + 1, 1, 256));
        }
        node->SetSlots(slots);
    }
    // Rules are created only once the structure is complete; ResetToDefaults then fills the values
    // and runs the first Recompute.
    mRules = std::make_unique<ModelRules>(mModel.rules, *this);
    ResetToDefaults();
}

sdk::INode* SimNodeMap::GetNode(const std::string& name) {
    // Returns nullptr for unknown names; generated entry names are found here too.
    std::lock_guard lock(mMutex);
    return Find(name);
}

std::vector<sdk::INode*> SimNodeMap::GetNodes() {
    std::lock_guard lock(mMutex);
    std::vector<sdk::INode*> out;
    out.reserve(mNodes.size());
    for (auto& node : mNodes) {
        out.push_back(node.get());
    }
    return out;
}

void SimNodeMap::InvalidateNodes() {
    std::lock_guard lock(mMutex);
    for (auto& node : mNodes) {
        node->InvalidateCache();
    }
}

NodeBase* SimNodeMap::Find(const std::string& name) const {
    auto it = mByName.find(name);
    return it == mByName.end() ? nullptr : it->second;
}

int64_t SimNodeMap::IntOr(const std::string& name, int64_t fallback) const {
    std::lock_guard lock(mMutex);
    NodeBase* node = Find(name);
    // Device-side reads of the current slot without access checks; the fallback applies only when
    // no node has that name.
    return node ? node->DeviceValue().i : fallback;
}

double SimNodeMap::FloatOr(const std::string& name, double fallback) const {
    std::lock_guard lock(mMutex);
    NodeBase* node = Find(name);
    if (!node) {
        return fallback;
    }
    // Integer-valued nodes are converted, so a float request on an integer feature still gives its
    // value.
    return node->Def().kind == FeatureKind::Float ? node->DeviceValue().f
                                                  : static_cast<double>(node->DeviceValue().i);
}

std::string SimNodeMap::SymbolOr(const std::string& name, const std::string& fallback) const {
    std::lock_guard lock(mMutex);
    NodeBase* node = Find(name);
    // Gives the node's own text form, such as an enumeration's symbol or an integer in its
    // representation.
    return node ? node->ToStringUnchecked() : fallback;
}

std::string SimNodeMap::SymbolFor(const std::string& name, const std::string& selectorEntry) const {
    std::lock_guard lock(mMutex);
    NodeBase* node = Find(name);
    // Reads the slot for a given selector entry without changing the selector; only enumeration
    // selectors have entries, so integer-selected features give an empty string.
    if (!node || !node->mSelector) {
        return {};
    }
    const auto& entries = node->mSelector->Def().entries;
    for (size_t k = 0; k < entries.size() && k < node->SlotCount(); ++k) {
        if (entries[k].symbol != selectorEntry) {
            continue;
        }
        const int64_t value = node->DeviceValueAt(k).i;
        if (node->Def().kind != FeatureKind::Enumeration) {
            return std::to_string(value);
        }
        for (const auto& e : node->Def().entries) {
            if (e.value == value) {
                return e.symbol;
            }
        }
    }
    return {};
}

void SimNodeMap::SetDeviceInt(const std::string& name, int64_t value) {
    std::lock_guard lock(mMutex);
    // Device-side change: no access check, no rules, no recompute and no change listener; unknown
    // names are ignored.
    if (NodeBase* node = Find(name)) {
        node->DeviceValue().i = value;
    }
}

void SimNodeMap::SetDeviceFloat(const std::string& name, double value) {
    std::lock_guard lock(mMutex);
    if (NodeBase* node = Find(name)) {
        node->DeviceValue().f = value;
    }
}

bool SimNodeMap::SetDeviceText(const std::string& name, const std::string& text) {
    std::lock_guard lock(mMutex);
    NodeBase* node = Find(name);
    // Categories, entries and unknown names return false; text the node kind cannot parse throws.
    if (!node || node->GetKind() == sdk::NodeKind::Category || node->GetKind() == sdk::NodeKind::EnumEntry) {
        return false;
    }
    // Limits and access are recomputed, but AfterWrite and the change listener are not run.
    node->DeviceValue() = node->ParseValue(text);
    Recompute();
    return true;
}

void SimNodeMap::SetConnected(bool connected, const std::string& reason) {
    std::lock_guard lock(mMutex);
    mConnected = connected;
    // The reason becomes part of the message CheckConnected throws.
    mDisconnectReason = reason;
}

void SimNodeMap::CheckConnected() const {
    std::lock_guard lock(mMutex);
    if (!mConnected) {
        throw sdk::AccessException("Node map of " + mDeviceName + ": " + mDisconnectReason);
    }
}

void SimNodeMap::SetGrabbing(bool grabbing) {
    std::lock_guard lock(mMutex);
    mGrabbing = grabbing;
    // Recomputing lets the rules react to the grabbing state.
    Recompute();
}

void SimNodeMap::ResetToDefaults() {
    std::lock_guard lock(mMutex);
    for (auto& node : mNodes) {
        // Entries share their owner's definition and have no values of their own to reset.
        if (node->GetKind() != sdk::NodeKind::EnumEntry) {
            node->ResetToDefault();
        }
    }
    Recompute();
}

void SimNodeMap::AfterWrite(NodeBase& node) {
    // Called from StoreWrite only, so rules react to user writes and not to device-side changes.
    mRules->AfterWrite(node);
}

void SimNodeMap::Recompute() {
    // Every node first returns to its definition's access and limits, so rule effects never pile
    // up across recomputes; the rules then apply again to the current values.
    for (auto& node : mNodes) {
        const FeatureDef& def = node->Def();
        node->mDynamicAccess = def.access;
        node->mDynMin = def.intMin;
        node->mDynMax = def.intMax;
        node->mDynFMin = def.floatMin;
        node->mDynFMax = def.floatMax;
    }
    mRules->Recompute();
}

sdk::INode* OpenNodeMap::GetNode(const std::string& name) {
    // Each call is forwarded to the shared SimNodeMap, which does its own locking.
    return mMap.GetNode(name);
}

std::vector<sdk::INode*> OpenNodeMap::GetNodes() {
    return mMap.GetNodes();
}

void OpenNodeMap::InvalidateNodes() {
    mMap.InvalidateNodes();
}

std::string OpenNodeMap::GetDeviceName() const {
    return mMap.GetDeviceName();
}

} // namespace camsim::detail
