// SPDX-License-Identifier: MIT
#include "backends/sim/DescriptionExporter.h"

#include "backends/sim/SimNodeMap.h"
#include "sdk/base/NodeText.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

namespace camsim::detail {

namespace {

constexpr uint64_t kBlockStart = 0x100000; // the block of allocated registers, unless the model's lie above
constexpr int64_t kMaxIndexSpan = 1024;    // selector values further apart are refused

// Rule kinds that compute their target's value. ValueRegisters marks any feature that is a target
// of one of these as NoCache.
bool IsValueRuleTarget(RuleKind kind) {
    switch (kind) {
    case RuleKind::ImageBytes:
    case RuleKind::ScaledInteger:
    case RuleKind::RowRate:
    case RuleKind::AtMostReciprocal:
    case RuleKind::AtMostWhen:
    case RuleKind::ShowsGrabbing:
        return true;
    default:
        return false;
    }
}

// Linear search by name. Returns the first feature with that name, or nullptr when none has it.
const FeatureDef* FindDef(const CameraModel& model, const std::string& name) {
    for (const auto& f : model.features) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

// The index values of a selector, slot by slot (SimNodeMap's slots: entries in order, or integer
// values from the minimum).
std::vector<int64_t> SlotValues(const FeatureDef& selector) {
    std::vector<int64_t> out;
    if (selector.kind == FeatureKind::Enumeration) {
        for (const auto& e : selector.entries) {
            out.push_back(e.value);
        }
        // An enumeration with no entries still gets one slot, of value 0, so every selected
        // feature has at least one register.
        if (out.empty()) {
            out.push_back(0);
        }
    } else {
        // Integer selectors get one slot per value counting up from intMin, limited to between 1
        // and 256 slots. For example, intMin 0 and intMax 3 give 0,1,2,3. An inverted range gives
        // the single slot intMin.
        const int64_t count = std::clamp<int64_t>(selector.intMax - selector.intMin + 1, 1, 256);
        for (int64_t k = 0; k < count; ++k) {
            out.push_back(selector.intMin + k);
        }
    }
    return out;
}

// The whole register of a feature kind: its length in bytes.
uint32_t ValueLength(const FeatureDef& def) {
    // The register length follows the kind: numeric and enumeration values take 8 bytes, booleans
    // and commands take 4, and strings and raw registers take their own size. Categories get 0
    // because they have no register.
    switch (def.kind) {
    case FeatureKind::Integer:
    case FeatureKind::Float:
    case FeatureKind::Enumeration:
        return 8;
    case FeatureKind::Boolean:
    case FeatureKind::Command:
        return 4;
    case FeatureKind::String:
        // A string register is maxLength bytes long, with a minimum of 1 byte.
        return static_cast<uint32_t>(std::max<int64_t>(1, def.maxLength));
    case FeatureKind::Register:
        return static_cast<uint32_t>(std::max<size_t>(1, def.bytes.size()));
    case FeatureKind::Category:
        break;
    }
    return 0;
}

// Booleans that nothing but their own writes changes share one word of bits.
bool Packable(const FeatureDef& def, const std::set<std::string>& ruleTargets) {
    // Booleans that are selected, volatile, locked while grabbing, not RW, or the target of any
    // rule need a register of their own. Only the remaining booleans are packed.
    return def.kind == FeatureKind::Boolean && def.selector.empty() && !def.isVolatile &&
           !def.lockedWhileGrabbing && def.access == sdk::AccessMode::RW && !ruleTargets.count(def.name);
}

// Rounds up to a multiple of alignment. For example, AlignUp(0x100005, 8) gives 0x100008, and an
// already aligned value stays the same.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Stores the low length bytes of value. With bigEndian, the least significant byte goes last:
// 0x0102 in 4 bytes becomes 00 00 01 02, while little endian gives 02 01 00 00.
void PutInteger(uint8_t* out, uint32_t length, uint64_t value, bool bigEndian) {
    for (uint32_t k = 0; k < length; ++k) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * k));
        out[bigEndian ? length - 1 - k : k] = byte;
    }
}

// The inverse of PutInteger. It reads length bytes in the same byte order back into the low bits
// of the result.
uint64_t GetInteger(const uint8_t* in, uint32_t length, bool bigEndian) {
    uint64_t value = 0;
    for (uint32_t k = 0; k < length; ++k) {
        value |= uint64_t{in[bigEndian ? length - 1 - k : k]} << (8 * k);
    }
    return value;
}

// Treats the top bit of a length-byte value as its sign. With length 4, 0xFFFFFFFF gives -1 and
// 0x7FFFFFFF stays positive; 8-byte values are only reinterpreted.
int64_t SignExtend(uint64_t value, uint32_t length) {
    if (length >= 8) {
        return static_cast<int64_t>(value);
    }
    const uint64_t sign = uint64_t{1} << (8 * length - 1);
    return static_cast<int64_t>((value ^ sign) - sign);
}

// The physical bit (0 = least significant) of a GenICam bit number in a register of `length`
// bytes.
uint32_t PhysicalBit(uint32_t bit, uint32_t length, bool bigEndian) {
    // Big endian counts bit numbers from the most significant bit. For example, bit 0 of a 4-byte
    // register is physical bit 31, while little endian leaves it at bit 0.
    return bigEndian ? 8 * length - 1 - bit : bit;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RegisterLayout

RegisterLayout::RegisterLayout(const CameraModel& model) : mBigEndian(model.deviceClass == sdk::kDeviceClassGigE) {
    // Every feature name is reserved first, so the generated node names (through unique) never
    // take a feature's name or each other's. Collisions get underscores appended.
    std::set<std::string> used;
    for (const auto& f : model.features) {
        used.insert(f.name);
    }
    auto unique = [&used](std::string name) {
        while (used.count(name)) {
            name += "_";
        }
        used.insert(name);
        return name;
    };
    // Features that any rule targets cannot be packed, because a rule can change their value.
    std::set<std::string> ruleTargets;
    for (const auto& r : model.rules) {
        ruleTargets.insert(r.target);
    }
    // The model's own registers keep their addresses; everything else goes above them.
    uint64_t next = kBlockStart;
    // The allocated block starts above the end of the highest fixed model register, rounded up to
    // 0x1000. For example, a register at 0x200000 with 4 slots of 8 bytes ends at 0x200020, so
    // next becomes 0x201000.
    for (const auto& f : model.features) {
        if (f.kind == FeatureKind::Register && f.address != 0) {
            const FeatureDef* selector = f.selector.empty() ? nullptr : FindDef(model, f.selector);
            const uint64_t slots = selector ? SlotValues(*selector).size() : 1;
            next = std::max(next, AlignUp(static_cast<uint64_t>(f.address) + slots * ValueLength(f), 0x1000));
        }
    }
    // add records each register's index by address. The indices are rebuilt after the final sort
    // because sorting moves registers.
    auto add = [&](LayoutRegister reg) {
        mByAddress[reg.address] = mRegisters.size();
        mRegisters.push_back(std::move(reg));
    };
    // Returns the current address and advances by length, rounded up to 8. For example, 4 bytes at
    // 0x100000 return 0x100000 and move next to 0x100008.
    auto allocate = [&](uint64_t length) {
        const uint64_t address = next;
        next = AlignUp(next + length, 8);
        return address;
    };
    // The grabbing and zero registers are allocated first, so they open the allocated block.
    mGrabbing = allocate(4);
    add({RegisterRole::Grabbing, mGrabbing, 4, {}, 0, {}});
    mZero = allocate(4);
    add({RegisterRole::Zero, mZero, 4, {}, 0, {}});

    // packed gathers up to 32 boolean bits. Its address is allocated only when the first bit of a
    // new word arrives.
    LayoutRegister packed{RegisterRole::Packed, 0, 4, {}, 0, {}};
    // Adds the word only if it holds bits, then clears them. The next packable boolean therefore
    // allocates a fresh word.
    auto flushPacked = [&]() {
        if (!packed.bits.empty()) {
            add(packed);
            packed.bits.clear();
        }
    };
    for (const auto& f : model.features) {
        if (f.kind == FeatureKind::Category) {
            continue;
        }
        bool imageBytes = false;
        for (const auto& r : model.rules) {
            // An Integer that is the target of an ImageBytes rule gets no register and no place at
            // all.
            imageBytes |= r.kind == RuleKind::ImageBytes && r.target == f.name && f.kind == FeatureKind::Integer;
        }
        if (imageBytes) {
            continue; // a formula over other registers
        }
        FeaturePlace place;
        // String and Register features are themselves the register node, so they keep their name.
        // Every other kind gets a unique "<name>Reg" node.
        place.node = (f.kind == FeatureKind::String || f.kind == FeatureKind::Register) ? f.name : unique(f.name + "Reg");
        place.length = ValueLength(f);
        if (Packable(f, ruleTargets)) {
            if (packed.bits.empty()) {
                packed.address = allocate(4);
            }
            place.address = packed.address;
            // Bits are numbered in feature order within the word. The 33rd packable boolean starts
            // bit 0 of a new word.
            place.bit = static_cast<int>(packed.bits.size());
            packed.bits.emplace_back(f.name, static_cast<uint32_t>(place.bit));
            if (packed.bits.size() == 32) {
                flushPacked();
            }
            mPlaces[f.name] = place;
            continue;
        }
        const FeatureDef* selector = f.selector.empty() ? nullptr : FindDef(model, f.selector);
        // A feature without a selector has a single slot, with value 0.
        const std::vector<int64_t> values = selector ? SlotValues(*selector) : std::vector<int64_t>{0};
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        // Refuses layouts whose selector values span 1024 or more, for example an enumeration with
        // values 0 and 1024.
        if (*hi - *lo >= kMaxIndexSpan) {
            throw sdk::InvalidArgumentException("camera model " + model.modelName + ": the values of selector '" +
                                                f.selector + "' are too far apart to index registers");
        }
        // The span includes gaps between selector values. Values 1 and 5 reserve 5 lengths, though
        // only 2 registers are created.
        const uint64_t span = static_cast<uint64_t>(*hi - *lo + 1);
        uint64_t base = 0;
        if (f.kind == FeatureKind::Register && f.address != 0) {
            base = static_cast<uint64_t>(f.address);
        } else {
            base = allocate(span * place.length);
        }
        place.indexed = selector != nullptr;
        // The Address element: pIndex adds the selector's value times the length.
        place.address = base - static_cast<uint64_t>(*lo) * place.length;
        // Creates one Value register per actual selector value, at base + (value - lo) * length,
        // and records the slot index that Bytes and Write use.
        for (size_t slot = 0; slot < values.size(); ++slot) {
            const uint64_t address = base + static_cast<uint64_t>(values[slot] - *lo) * place.length;
            add({RegisterRole::Value, address, place.length, f.name, slot, {}});
        }
        bool scaled = false;
        for (const auto& r : model.rules) {
            scaled |= r.kind == RuleKind::ScaledInteger && r.target == f.name && f.kind == FeatureKind::Float;
        }
        // A Float that is the target of a ScaledInteger rule gets two extra read-only 8-byte
        // registers, which carry its current minimum and maximum.
        if (scaled) {
            place.minNode = unique(f.name + "MinReg");
            place.maxNode = unique(f.name + "MaxReg");
            add({RegisterRole::FloatMin, allocate(8), 8, f.name, 0, {}});
            add({RegisterRole::FloatMax, allocate(8), 8, f.name, 0, {}});
        }
        mPlaces[f.name] = place;
    }
    // Adds the last, partly filled word of booleans.
    flushPacked();
    // Registers are sorted by address, and then mByAddress is rebuilt so that each address points
    // at the moved index. Image walks registers in this order.
    std::sort(mRegisters.begin(), mRegisters.end(),
              [](const LayoutRegister& a, const LayoutRegister& b) { return a.address < b.address; });
    mByAddress.clear();
    for (size_t k = 0; k < mRegisters.size(); ++k) {
        mByAddress[mRegisters[k].address] = k;
    }
}

const FeaturePlace* RegisterLayout::Place(const std::string& feature) const {
    auto it = mPlaces.find(feature);
    return it == mPlaces.end() ? nullptr : &it->second;
}

// upper_bound finds the first register starting after the address, and the one before it is the
// last starting at or below it. It only counts if its bytes cover the address: a 4-byte register
// at 0x100000 matches 0x100003 but not 0x100004.
const LayoutRegister* RegisterLayout::Find(uint64_t address) const {
    auto it = mByAddress.upper_bound(address);
    if (it == mByAddress.begin()) {
        return nullptr;
    }
    const LayoutRegister& reg = mRegisters[std::prev(it)->second];
    return address < reg.address + reg.length ? &reg : nullptr;
}

// Returns the register covering the address, or else the first one starting above it. Returns
// nullptr past the last register.
const LayoutRegister* RegisterLayout::Next(uint64_t address) const {
    if (const LayoutRegister* reg = Find(address)) {
        return reg;
    }
    auto it = mByAddress.upper_bound(address);
    return it == mByAddress.end() ? nullptr : &mRegisters[it->second];
}

std::vector<uint8_t> RegisterLayout::Bytes(const LayoutRegister& reg, SimNodeMap& map) const {
    // The map's mutex is held for the whole read, so a register's bytes come from one consistent
    // state of the nodes.
    std::lock_guard lock(map.Mutex());
    std::vector<uint8_t> out(reg.length, 0);
    switch (reg.role) {
    case RegisterRole::Grabbing:
        PutInteger(out.data(), reg.length, map.Grabbing() ? 1 : 0, mBigEndian);
        return out;
    case RegisterRole::Zero:
        return out;
    case RegisterRole::Packed: {
        uint64_t word = 0;
        for (const auto& [name, bit] : reg.bits) {
            NodeBase* node = map.Find(name);
            if (node && node->DeviceValue().i != 0) {
                // Sets a bit for each boolean whose device value is non-zero. Names that are not
                // found read as 0.
                word |= uint64_t{1} << PhysicalBit(bit, reg.length, mBigEndian);
            }
        }
        PutInteger(out.data(), reg.length, word, mBigEndian);
        return out;
    }
    case RegisterRole::FloatMin:
    case RegisterRole::FloatMax: {
        NodeBase* node = map.Find(reg.feature);
        const double value = !node ? 0.0 : (reg.role == RegisterRole::FloatMin ? node->mDynFMin : node->mDynFMax);
        uint64_t bits = 0;
        // The double's IEEE bits are copied as an integer and then stored in the register's byte
        // order.
        std::memcpy(&bits, &value, sizeof bits);
        PutInteger(out.data(), reg.length, bits, mBigEndian);
        return out;
    }
    case RegisterRole::Value:
        break;
    }
    NodeBase* node = map.Find(reg.feature);
    // A missing node, or a slot beyond the node's slot count, reads as all zeros.
    if (!node || reg.slot >= node->SlotCount()) {
        return out;
    }
    const Value& value = node->DeviceValueAt(reg.slot);
    switch (node->Def().kind) {
    case FeatureKind::Float: {
        uint64_t bits = 0;
        std::memcpy(&bits, &value.f, sizeof bits);
        PutInteger(out.data(), reg.length, bits, mBigEndian);
        break;
    }
    case FeatureKind::String:
        // Strings are cut to the register length and the rest stays zero. A string that fills the
        // register has no terminator.
        std::memcpy(out.data(), value.s.data(), std::min<size_t>(value.s.size(), out.size()));
        break;
    case FeatureKind::Register:
        std::memcpy(out.data(), value.bytes.data(), std::min(value.bytes.size(), out.size()));
        break;
    default:
        // Integers, booleans, enumerations and commands are stored through the low length bytes of
        // their integer value.
        PutInteger(out.data(), reg.length, static_cast<uint64_t>(value.i), mBigEndian);
        break;
    }
    return out;
}

void RegisterLayout::Write(const LayoutRegister& reg, SimNodeMap& map, const uint8_t* data) const {
    std::lock_guard lock(map.Mutex());
    // Only booleans whose bit differs from their current value get SetValue. Unchanged ones see no
    // write.
    if (reg.role == RegisterRole::Packed) {
        const uint64_t word = GetInteger(data, reg.length, mBigEndian);
        for (const auto& [name, bit] : reg.bits) {
            NodeBase* node = map.Find(name);
            const bool wanted = (word >> PhysicalBit(bit, reg.length, mBigEndian)) & 1u;
            if (node && (node->DeviceValue().i != 0) != wanted) {
                node->AsBoolean()->SetValue(wanted);
            }
        }
        return;
    }
    // Grabbing, zero and float bound registers refuse writes with an AccessException that gives
    // the address in hex.
    if (reg.role != RegisterRole::Value) {
        throw sdk::AccessException("The register at 0x" + [&] {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%" PRIx64, reg.address);
            return std::string(hex);
        }() + " is read-only");
    }
    NodeBase* node = map.Find(reg.feature);
    // A write to a register whose feature has no node is ignored.
    if (!node) {
        return;
    }
    // A register of another selector slot than the current one: select it for the write.
    NodeBase* selector = node->mSelector;
    std::optional<int64_t> saved;
    // If the register belongs to a slot other than the current one, the selector's device value is
    // switched to that slot's value directly, and the old value is saved.
    if (selector && node->CurrentSlot() != reg.slot) {
        const std::vector<int64_t> values = SlotValues(selector->Def());
        saved = selector->DeviceValue().i;
        selector->DeviceValue().i = values.at(reg.slot);
    }
    // On every exit, including a throwing SetValue, the destructor puts back the saved selector
    // value and recomputes the map. Without it, a write to another slot would leave the selector
    // moved.
    struct Restore {
        NodeBase* selector;
        std::optional<int64_t> saved;
        SimNodeMap& map;
        ~Restore() {
            if (saved) {
                selector->DeviceValue().i = *saved;
                map.Recompute();
            }
        }
    } restore{selector, saved, map};

    // Only registers of up to 8 bytes are read as an integer. Longer strings and raw registers use
    // data directly.
    const uint64_t raw = reg.length <= 8 ? GetInteger(data, reg.length, mBigEndian) : 0;
    switch (node->Def().kind) {
    case FeatureKind::Integer:
        // For example, a 4-byte write of FFFFFFFE sets the integer to -2.
        node->AsInteger()->SetValue(SignExtend(raw, reg.length));
        break;
    case FeatureKind::Float: {
        double value = 0;
        std::memcpy(&value, &raw, sizeof value);
        node->AsFloat()->SetValue(value);
        break;
    }
    case FeatureKind::Boolean:
        node->AsBoolean()->SetValue(raw != 0);
        break;
    case FeatureKind::Enumeration:
        node->AsEnumeration()->SetIntValue(SignExtend(raw, reg.length));
        break;
    case FeatureKind::Command:
        // Any non-zero write executes the command, and writing zero does nothing.
        if (raw != 0) {
            node->AsCommand()->Execute();
        }
        break;
    case FeatureKind::String: {
        const char* text = reinterpret_cast<const char*>(data);
        // The string ends at the first NUL byte, or after length bytes if there is none.
        node->AsString()->SetValue(std::string(text, strnlen(text, reg.length)));
        break;
    }
    case FeatureKind::Register:
        node->AsRegister()->Set(data, reg.length);
        break;
    case FeatureKind::Category:
        break;
    }
}

// Lists each register in 16-byte rows and skips rows that are all zero. For example, a register at
// 0x100000 reading 01 00 00 00 prints "0x00100000: 01 00 00 00".
std::string RegisterLayout::Image(SimNodeMap& map) const {
    std::string out = "# register image: every register that does not read 0\n";
    char text[32];
    for (const auto& reg : mRegisters) {
        const std::vector<uint8_t> bytes = Bytes(reg, map);
        for (size_t row = 0; row < bytes.size(); row += 16) {
            const size_t end = std::min(bytes.size(), row + 16);
            if (std::all_of(bytes.begin() + static_cast<ptrdiff_t>(row), bytes.begin() + static_cast<ptrdiff_t>(end),
                            [](uint8_t b) { return b == 0; })) {
                continue;
            }
            std::snprintf(text, sizeof text, "0x%08" PRIx64 ":", reg.address + row);
            out += text;
            for (size_t k = row; k < end; ++k) {
                std::snprintf(text, sizeof text, " %02x", bytes[k]);
                out += text;
            }
            out += '\n';
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The description file

namespace {

// Escapes the characters that would break element text or a double-quoted attribute. Apostrophes
// are left as they are.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Uppercase hex with a 0x prefix, as used for Address elements.
std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
}

std::string FloatText(double value) {
    char text[40];
    // Seventeen significant digits are enough for a double to read back unchanged.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const char* VisibilityName(Visibility v) {
    switch (v) {
    case Visibility::Beginner:
        return "Beginner";
    case Visibility::Expert:
        return "Expert";
    case Visibility::Guru:
        return "Guru";
    case Visibility::Invisible:
        return "Invisible";
    }
    // Any value not listed falls back to "Beginner".
    return "Beginner";
}

const char* RepresentationName(sdk::Representation r) {
    switch (r) {
    case sdk::Representation::Linear:
        return "Linear";
    case sdk::Representation::Logarithmic:
        return "Logarithmic";
    case sdk::Representation::Boolean:
        return "Boolean";
    case sdk::Representation::PureNumber:
        return "PureNumber";
    case sdk::Representation::HexNumber:
        return "HexNumber";
    case sdk::Representation::IPV4Address:
        return "IPV4Address";
    case sdk::Representation::MACAddress:
        return "MACAddress";
    }
    return "Linear";
}

// A name-based 128-bit identifier in GUID form (the same model always gets the same one).
std::string Guid(const std::string& seed) {
    // Two running hashes over the seed: h1 fills the first three groups and h2 fills the last two.
    // The same seed always gives the same text.
    uint64_t h1 = 1469598103934665603ull, h2 = 0x9E3779B97F4A7C15ull;
    for (unsigned char c : seed) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 ^ c) * 0x100000001B3ull + (h2 >> 29);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012" PRIX64, static_cast<unsigned>(h1 >> 32),
                  static_cast<unsigned>((h1 >> 16) & 0xFFFF), static_cast<unsigned>(h1 & 0xFFFF),
                  static_cast<unsigned>(h2 >> 48), static_cast<uint64_t>(h2 & 0xFFFFFFFFFFFFull));
    return text;
}

// The number a feature holds when it "reads" a rule's value text (as ModelRules compares it).
std::optional<int64_t> NumberOf(const FeatureDef& def, const std::string& text) {
    // Enumerations map a symbol to its value. Booleans also accept "true" and "false". Integer
    // text goes through TextToInteger, and all other cases give nullopt, so callers drop that
    // condition.
    switch (def.kind) {
    case FeatureKind::Enumeration:
        for (const auto& e : def.entries) {
            if (e.symbol == text) {
                return e.value;
            }
        }
        return std::nullopt;
    case FeatureKind::Boolean:
    case FeatureKind::Integer:
    case FeatureKind::Command: {
        int64_t value = 0;
        if (def.kind == FeatureKind::Boolean && (text == "true" || text == "false")) {
            return text == "true" ? 1 : 0;
        }
        if (!sdk::TextToInteger(text, value)) {
            return std::nullopt;
        }
        return value;
    }
    default:
        return std::nullopt;
    }
}

// Builds the XML text in mOut in one Run call. Each feature's helper nodes are gathered in
// mHelpers and appended right after it.
class Writer {
public:
    // All feature and layout node names are reserved before the port, grabbing and zero nodes are
    // named, so Unique keeps those three distinct from them.
    Writer(const CameraModel& model, const RegisterLayout& layout)
        : mModel(model), mLayout(layout), mMap(model, model.modelName) {
        for (const auto& f : model.features) {
            mUsed.insert(f.name);
            if (const FeaturePlace* place = layout.Place(f.name)) {
                mUsed.insert({place->node, place->minNode, place->maxNode});
            }
        }
        mPort = Unique("Device");
        mGrabbing = Unique("DeviceGrabbingReg");
        mZero = Unique("ConstantZeroReg");
    }

    std::string Run();

private:
    std::string Unique(const std::string& wanted) {
        std::string name = wanted;
        while (mUsed.count(name)) {
            name += "_";
        }
        mUsed.insert(name);
        return name;
    }
    // The node a formula reads for a feature's value: its register where it has one.
    std::string ValueNode(const std::string& feature) const {
        // Features without a place, such as ImageBytes targets, resolve to their own node.
        const FeaturePlace* place = mLayout.Place(feature);
        return place ? place->node : feature;
    }
    void Line(const std::string& text) { mOut += "    " + text + "\n"; }
    // Indents by eight spaces and escapes only the value. The element name is written as given.
    void Element(const std::string& name, const std::string& value) {
        mOut += "        <" + name + ">" + Escape(value) + "</" + name + ">\n";
    }
    // An IntSwissKnife over named variables; returns its name.
    std::string SwissKnife(const std::string& name, const std::vector<std::pair<std::string, std::string>>& variables,
                           const std::string& formula) {
        // The output goes to mHelpers, not mOut, so it ends up after the feature being written.
        // Variable and node names are not escaped.
        std::string out = "    <IntSwissKnife Name=\"" + name + "\">\n";
        out += "        <Visibility>Invisible</Visibility>\n";
        for (const auto& [var, node] : variables) {
            out += "        <pVariable Name=\"" + var + "\">" + node + "</pVariable>\n";
        }
        out += "        <Formula>" + Escape(formula) + "</Formula>\n";
        out += "    </IntSwissKnife>\n";
        mHelpers += out;
        return name;
    }
    void Common(const FeatureDef& def);
    void Access(const FeatureDef& def);
    void Feature(const FeatureDef& def);
    void ValueRegisters(const FeatureDef& def);
    std::string PayloadFormula(const FeatureDef& def, const RuleDef& rule);
    std::string MaxFormula(const FeatureDef& def, const RuleDef& rule);

    const CameraModel& mModel;
    const RegisterLayout& mLayout;
    // A fresh camera: display names, and bounds as the rules start them.
    SimNodeMap mMap; // a fresh camera: display names, bounds as the rules start them
    // Every node name already taken in the document, shared by Unique and the constructor.
    std::set<std::string> mUsed;
    std::string mPort, mGrabbing, mZero;
    std::string mOut;
    std::string mHelpers;
};

// A description is written both as ToolTip and as Description. The display name comes from the
// fresh map's node, or is the feature name if there is none.
void Writer::Common(const FeatureDef& def) {
    NodeBase* node = mMap.Find(def.name);
    if (!def.description.empty()) {
        Element("ToolTip", def.description);
        Element("Description", def.description);
    }
    Element("DisplayName", node ? node->GetDisplayName() : def.name);
    Element("Visibility", VisibilityName(def.visibility));
}

// pIsImplemented, pIsAvailable and pIsLocked from the model's access, selector entries and rules.
void Writer::Access(const FeatureDef& def) {
    // Not-implemented features get only pIsImplemented, pointing at the zero register, and no
    // other access nodes.
    if (def.access == sdk::AccessMode::NI) {
        Element("pIsImplemented", mZero);
        return;
    }
    std::vector<std::pair<std::string, std::string>> availableVars, lockedVars;
    std::vector<std::string> available, locked;
    // Reuses the variable already bound to the same node, or adds V0, V1 and so on. Two conditions
    // on one selector therefore share V0.
    auto var = [](std::vector<std::pair<std::string, std::string>>& vars, const std::string& node) {
        for (const auto& [name, n] : vars) {
            if (n == node) {
                return name;
            }
        }
        vars.emplace_back("V" + std::to_string(vars.size()), node);
        return vars.back().first;
    };
    bool never = def.access == sdk::AccessMode::NA;
    // The feature is available while the selector equals any listed symbol's value. For example,
    // symbols with values 0 and 2 give ((V0 = 0) || (V0 = 2)). Symbols that do not resolve are
    // dropped, and if none resolve there is no condition.
    if (!def.onlyFor.empty()) {
        const FeatureDef* selector = FindDef(mModel, def.selector);
        std::string any;
        for (const auto& symbol : def.onlyFor) {
            const auto value = selector ? NumberOf(*selector, symbol) : std::nullopt;
            if (value) {
                any += (any.empty() ? "" : " || ") + std::string("(") + var(availableVars, ValueNode(def.selector)) +
                       " = " + std::to_string(*value) + ")";
            }
        }
        if (!any.empty()) {
            available.push_back("(" + any + ")");
        }
    }
    const bool readWrite = def.access == sdk::AccessMode::RW;
    for (const auto& r : mModel.rules) {
        if (r.target != def.name) {
            continue;
        }
        const FeatureDef* a = r.a.empty() ? nullptr : FindDef(mModel, r.a);
        const auto value = a ? NumberOf(*a, r.value) : std::nullopt;
        // AvailableWhen adds an equality test. ReadOnlyUnless locks an RW feature while its input
        // differs from the value.
        if (r.kind == RuleKind::AvailableWhen && value) {
            available.push_back("(" + var(availableVars, ValueNode(r.a)) + " = " + std::to_string(*value) + ")");
        } else if (r.kind == RuleKind::ReadOnlyUnless && value && readWrite) {
            locked.push_back("(" + var(lockedVars, ValueNode(r.a)) + " <> " + std::to_string(*value) + ")");
        }
    }
    // An RW feature that is locked while grabbing is locked whenever the grabbing register is
    // non-zero.
    if (def.lockedWhileGrabbing && readWrite) {
        locked.push_back("(" + var(lockedVars, mGrabbing) + " <> 0)");
    }
    auto join = [](const std::vector<std::string>& parts, const char* op) {
        std::string out;
        for (const auto& p : parts) {
            out += (out.empty() ? "" : op) + p;
        }
        return out;
    };
    // NA points availability at the zero register, ahead of any conditions. Availability
    // conditions must all hold, while any single lock condition locks.
    if (never) {
        Element("pIsAvailable", mZero);
    } else if (!available.empty()) {
        Element("pIsAvailable", SwissKnife(Unique(def.name + "Available"), availableVars, join(available, " && ")));
    }
    if (!locked.empty()) {
        Element("pIsLocked", SwissKnife(Unique(def.name + "Locked"), lockedVars, join(locked, " || ")));
    }
}

// PayloadSize: the bytes of a row of the width in the pixel format's bits, times the height.
std::string Writer::PayloadFormula(const FeatureDef& def, const RuleDef& rule) {
    // Entries are walked from last to first, so the first entry's test ends up outermost. Formats
    // of 8 bits, and unknown names, fall through to 8. For example, a 12-bit format of value 1
    // gives ((F = 1) ? 12 : 8), and W = 100 then yields (100*12+7)/8 = 150 bytes per row.
    const FeatureDef* format = rule.c.empty() ? nullptr : FindDef(mModel, rule.c);
    std::string bits = "8";
    if (format && format->kind == FeatureKind::Enumeration) {
        for (auto it = format->entries.rbegin(); it != format->entries.rend(); ++it) {
            auto type = sdk::PixelTypeFromName(it->symbol);
            const int64_t perPixel = type == sdk::PixelType::Undefined ? 8 : sdk::BitsPerPixel(type);
            if (perPixel != 8) {
                bits = "((F = " + std::to_string(it->value) + ") ? " + std::to_string(perPixel) + " : " + bits + ")";
            }
        }
    }
    // F is added whenever the rule names a feature in c, even if that feature is not an
    // enumeration.
    std::vector<std::pair<std::string, std::string>> vars{{"W", ValueNode(rule.a)}, {"H", ValueNode(rule.b)}};
    if (format) {
        vars.emplace_back("F", ValueNode(rule.c));
    }
    return SwissKnife(Unique(def.name + "Formula"), vars, "((W * " + bits + " + 7) / 8) * H");
}

// A maximum of a - b, brought down onto the increment from the minimum, never below the minimum.
std::string Writer::MaxFormula(const FeatureDef& def, const RuleDef& rule) {
    // For example, with min 0, max 1000, inc 4, A 1000 and B 3: the limit is 997 (below max), and
    // 0 + (997/4)*4 gives 996. Any limit below min gives min.
    const std::string min = std::to_string(def.intMin), max = std::to_string(def.intMax);
    const std::string inc = std::to_string(std::max<int64_t>(1, def.intInc));
    std::vector<std::pair<std::string, std::string>> vars{{"A", ValueNode(rule.a)}};
    std::string limit = "A";
    if (!rule.b.empty()) {
        vars.emplace_back("B", ValueNode(rule.b));
        limit = "(A - B)";
    }
    const std::string capped = "((" + limit + " < " + max + ") ? " + limit + " : " + max + ")";
    return SwissKnife(Unique(def.name + "MaxFormula"), vars,
                      "(" + capped + " < " + min + ") ? " + min + " : (" + min + " + ((" + capped + " - " + min +
                          ") / " + inc + ") * " + inc + ")");
}

void Writer::ValueRegisters(const FeatureDef& def) {
    // Features with no place, such as ImageBytes targets, get no register node.
    const FeaturePlace* place = mLayout.Place(def.name);
    if (!place) {
        return;
    }
    bool noCache = def.isVolatile;
    std::vector<std::string> invalidators;
    // The feature's register becomes NoCache if the feature is volatile or a computed rule target.
    // It invalidates a rule target when it is the input of a ScaledInteger or LatchesClock rule,
    // or when it is an RW non-command feature under any LoadsDefaults rule, unless it is that
    // rule's input.
    for (const auto& r : mModel.rules) {
        if (r.target == def.name && IsValueRuleTarget(r.kind)) {
            noCache = true;
        }
        const FeaturePlace* target = mLayout.Place(r.target);
        if (!target) {
            continue;
        }
        if ((r.kind == RuleKind::ScaledInteger || r.kind == RuleKind::LatchesClock) && r.a == def.name) {
            invalidators.push_back(target->node);
        }
        if (r.kind == RuleKind::LoadsDefaults && def.access == sdk::AccessMode::RW && def.kind != FeatureKind::Command &&
            r.a != def.name) {
            invalidators.push_back(target->node);
        }
    }
    const bool own = def.kind == FeatureKind::String || def.kind == FeatureKind::Register;
    std::string kind = "IntReg";
    // Packed booleans take MaskedIntReg, which comes before every kind test. Floats, strings and
    // raw registers get their own node kinds, and everything else is an IntReg.
    if (place->bit >= 0) {
        kind = "MaskedIntReg";
    } else if (def.kind == FeatureKind::Float) {
        kind = "FloatReg";
    } else if (def.kind == FeatureKind::String) {
        kind = "StringReg";
    } else if (def.kind == FeatureKind::Register) {
        kind = "Register";
    }
    // String and Register features are the register itself, so their name, display name and access
    // come first. Other kinds get an invisible helper node.
    if (own) {
        // The feature is the register itself: its name, display name and access come first.
        mOut += "    <" + kind + " Name=\"" + def.name + "\">\n";
        Common(def);
        Access(def);
    } else {
        mOut += "    <" + kind + " Name=\"" + place->node + "\">\n";
        Element("Visibility", "Invisible");
    }
    for (const auto& node : invalidators) {
        Element("pInvalidator", node);
    }
    Element("Address", Hex(place->address));
    // pIndex adds the selector's value times the length to Address, which matches the bias set in
    // the layout.
    if (place->indexed) {
        mOut += "        <pIndex Offset=\"" + std::to_string(place->length) + "\">" + ValueNode(def.selector) +
                "</pIndex>\n";
    }
    Element("Length", std::to_string(place->length));
    const char* access = "RW";
    if (def.access == sdk::AccessMode::RO) {
        access = "RO";
    } else if (def.access == sdk::AccessMode::WO) {
        access = "WO"; // commands too: done at once, they need no reading back
    }
    Element("AccessMode", access);
    Element("pPort", mPort);
    // Rule-computed and volatile values are never cached. Floats use WriteAround, and all others
    // use WriteThrough.
    Element("Cachable", noCache ? "NoCache" : (def.kind == FeatureKind::Float ? "WriteAround" : "WriteThrough"));
    if (place->bit >= 0) {
        Element("Bit", std::to_string(place->bit));
    }
    if (kind == "IntReg" || kind == "MaskedIntReg") {
        // Integers and enumerations are signed, which matches the SignExtend done in Write.
        // Booleans and commands are unsigned.
        Element("Sign", def.kind == FeatureKind::Integer || def.kind == FeatureKind::Enumeration ? "Signed" : "Unsigned");
    }
    if (kind != "StringReg" && kind != "Register") {
        // Byte order is given only for numeric registers. String and raw register bytes are stored
        // as they come.
        Element("Endianess", mLayout.BigEndian() ? "BigEndian" : "LittleEndian");
    }
    mOut += "    </" + kind + ">\n";

    NodeBase* node = mMap.Find(def.name);
    const bool scaled = std::any_of(mModel.rules.begin(), mModel.rules.end(), [&](const RuleDef& r) {
        return r.kind == RuleKind::ScaledInteger && r.target == def.name;
    });
    // Emits the layout's FloatMin and FloatMax registers for a scaled float under the node names
    // its place reserved.
    if (scaled && node) {
        for (const auto& reg : mLayout.Registers()) {
            if (reg.feature != def.name || (reg.role != RegisterRole::FloatMin && reg.role != RegisterRole::FloatMax)) {
                continue;
            }
            const FeaturePlace* place = mLayout.Place(def.name);
            mOut += "    <FloatReg Name=\"" + (reg.role == RegisterRole::FloatMin ? place->minNode : place->maxNode) + "\">\n";
            Element("Visibility", "Invisible");
            Element("Address", Hex(reg.address));
            Element("Length", "8");
            Element("AccessMode", "RO");
            Element("pPort", mPort);
            Element("Cachable", "NoCache");
            Element("Endianess", mLayout.BigEndian() ? "BigEndian" : "LittleEndian");
            mOut += "    </FloatReg>\n";
        }
    }
}

void Writer::Feature(const FeatureDef& def) {
    NodeBase* node = mMap.Find(def.name);
    // A category lists every feature whose category is this name, in model order.
    if (def.kind == FeatureKind::Category) {
        mOut += "    <Category Name=\"" + def.name + "\">\n";
        Common(def);
        for (const auto& f : mModel.features) {
            if (f.category == def.name) {
                Element("pFeature", f.name);
            }
        }
        mOut += "    </Category>\n";
        return;
    }
    // The value's helpers are written after the feature, so collect them apart.
    std::string helpersBefore;
    // The helpers gathered so far are set aside, so that mHelpers holds only this feature's
    // helpers, which go right after it. They are put back at the end.
    std::swap(helpersBefore, mHelpers);
    // String and Register features have no separate value node. Their register node is the whole
    // feature.
    if (def.kind == FeatureKind::String || def.kind == FeatureKind::Register) {
        ValueRegisters(def);
        mOut += mHelpers;
        mHelpers = std::move(helpersBefore);
        return;
    }
    static const std::map<FeatureKind, std::string> kNames{{FeatureKind::Integer, "Integer"},
                                                            {FeatureKind::Float, "Float"},
                                                            {FeatureKind::Boolean, "Boolean"},
                                                            {FeatureKind::Enumeration, "Enumeration"},
                                                            {FeatureKind::Command, "Command"}};
    const std::string kind = kNames.at(def.kind);
    mOut += "    <" + kind + " Name=\"" + def.name + "\">\n";
    Common(def);
    Access(def);
    // Each feature that names this one as its selector is listed as pSelected.
    for (const auto& f : mModel.features) {
        if (f.selector == def.name) {
            Element("pSelected", f.name);
        }
    }
    const RuleDef* imageBytes = nullptr;
    const RuleDef* maxRule = nullptr;
    bool scaled = false;
    for (const auto& r : mModel.rules) {
        if (r.target != def.name) {
            continue;
        }
        if (r.kind == RuleKind::ImageBytes && def.kind == FeatureKind::Integer) {
            imageBytes = &r;
        } else if (r.kind == RuleKind::MaxIsDifference && def.kind == FeatureKind::Integer) {
            maxRule = &r;
        } else if (r.kind == RuleKind::ScaledInteger && def.kind == FeatureKind::Float) {
            scaled = true;
        }
    }
    switch (def.kind) {
    case FeatureKind::Enumeration:
        for (const auto& e : def.entries) {
            mOut += "        <EnumEntry Name=\"" + e.symbol + "\">\n";
            mOut += "            <DisplayName>" + Escape(e.symbol) + "</DisplayName>\n";
            // Unavailable entries point pIsAvailable at the zero register.
            if (!e.available) {
                mOut += "            <pIsAvailable>" + mZero + "</pIsAvailable>\n";
            }
            mOut += "            <Value>" + std::to_string(e.value) + "</Value>\n";
            mOut += "        </EnumEntry>\n";
        }
        Element("pValue", ValueNode(def.name));
        break;
    case FeatureKind::Integer:
        Element("pValue", imageBytes ? PayloadFormula(def, *imageBytes) : ValueNode(def.name));
        // Bounds come from the fresh map's dynamic values as the rules set them at start, or from
        // the model if there is no node.
        Element("Min", std::to_string(node ? node->mDynMin : def.intMin));
        if (maxRule) {
            Element("pMax", MaxFormula(def, *maxRule));
        } else {
            Element("Max", std::to_string(node ? node->mDynMax : def.intMax));
        }
        Element("Inc", std::to_string(std::max<int64_t>(1, def.intInc)));
        Element("Representation", RepresentationName(def.representation));
        if (!def.unit.empty()) {
            Element("Unit", def.unit);
        }
        break;
    case FeatureKind::Float:
        Element("pValue", ValueNode(def.name));
        if (scaled) {
            Element("pMin", mLayout.Place(def.name)->minNode);
            Element("pMax", mLayout.Place(def.name)->maxNode);
        } else {
            Element("Min", FloatText(node ? node->mDynFMin : def.floatMin));
            // Max is never written below Min, even if the dynamic maximum is lower.
            Element("Max", FloatText(node ? std::max(node->mDynFMin, node->mDynFMax) : def.floatMax));
        }
        if (def.floatInc > 0) {
            Element("Inc", FloatText(def.floatInc));
        }
        if (!def.unit.empty()) {
            Element("Unit", def.unit);
        }
        Element("DisplayPrecision", std::to_string(def.precision));
        break;
    case FeatureKind::Boolean:
        Element("pValue", ValueNode(def.name));
        Element("OnValue", "1");
        Element("OffValue", "0");
        break;
    case FeatureKind::Command:
        Element("pValue", ValueNode(def.name));
        Element("CommandValue", "1");
        break;
    default:
        break;
    }
    mOut += "    </" + kind + ">\n";
    ValueRegisters(def);
    mOut += mHelpers;
    mHelpers = std::move(helpersBefore);
}

std::string Writer::Run() {
    // GigE models use the GEV namespace, and all others use USB.
    const bool gige = mModel.deviceClass == sdk::kDeviceClassGigE;
    mOut = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    mOut += "<!-- " + Escape(mModel.vendorName) + " " + Escape(mModel.modelName) +
            ": the simulated camera model as a GenICam device (written by camsim-export). -->\n";
    mOut += "<RegisterDescription ModelName=\"" + Escape(mModel.modelName) + "\" VendorName=\"" +
            Escape(mModel.vendorName) + "\" ToolTip=\"Simulated camera " + Escape(mModel.modelName) +
            "\" StandardNameSpace=\"" + (gige ? "GEV" : "USB") +
            "\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
            " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"" +
            Guid("product:" + mModel.vendorName + ":" + mModel.modelName) + "\" VersionGuid=\"" +
            Guid("version:1.0.0:" + mModel.vendorName + ":" + mModel.modelName) +
            "\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
            " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
            " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
            "http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";
    // Features with category "Root" or an empty category hang directly under Root.
    mOut += "    <Category Name=\"Root\">\n";
    Element("DisplayName", "Root");
    for (const auto& f : mModel.features) {
        if (f.category == "Root" || f.category.empty()) {
            Element("pFeature", f.name);
        }
    }
    mOut += "    </Category>\n";
    // Each feature is written in model order: its node first, then its registers and helpers.
    for (const auto& def : mModel.features) {
        Feature(def);
    }
    const char* endianess = mLayout.BigEndian() ? "BigEndian" : "LittleEndian";
    for (const auto& [name, address] :
         std::vector<std::pair<std::string, uint64_t>>{{mGrabbing, mLayout.GrabbingAddress()},
                                                        {mZero, mLayout.ZeroAddress()}}) {
        mOut += "    <IntReg Name=\"" + name + "\">\n";
        Element("Visibility", "Invisible");
        Element("Address", Hex(address));
        Element("Length", "4");
        Element("AccessMode", "RO");
        Element("pPort", mPort);
        // The grabbing register changes with acquisition, so it is never cached. The zero register
        // is constant.
        Element("Cachable", name == mGrabbing ? "NoCache" : "WriteThrough");
        Element("Sign", "Unsigned");
        Element("Endianess", endianess);
        mOut += "    </IntReg>\n";
    }
    mOut += "    <Port Name=\"" + mPort + "\"/>\n";
    mOut += "</RegisterDescription>\n";
    return mOut;
}

} // namespace

std::string DescriptionXml(const CameraModel& model, const RegisterLayout& layout) {
    // Builds a one-off Writer over the model and layout and returns its document.
    return Writer(model, layout).Run();
}

} // namespace camsim::detail

namespace camsim {

DeviceDescription ExportDescription(const CameraModel& model) {
    const detail::RegisterLayout layout(model);
    detail::SimNodeMap fresh(model, model.modelName);
    // The image shows the register contents of a freshly created camera of the model, read through
    // the same layout as the description.
    return {detail::DescriptionXml(model, layout), layout.Image(fresh)};
}

} // namespace camsim
