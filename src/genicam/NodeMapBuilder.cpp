// SPDX-License-Identifier: MIT
// NodeMap::Load: from the element tree of a description file to the nodes, references resolved to
// node indices and formulas compiled with their variables bound.
#include "genicam/Errors.h"
#include "genicam/NodeMap.h"
#include "genicam/Xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace genicam {

namespace {

struct KindInfo {
    const char* element;
    NodeKind kind;
    Interface type;
};

// Indexed lookup table, searched linearly both ways. Each NodeKind appears once, so ToString gets
// back the element a kind was read from. Register-like kinds present the Integer, Float or String
// interface, for example IntReg → Integer and Converter → Float. StructEntry and EnumEntry are
// only accepted inside their parent elements, never at the top level.
constexpr KindInfo kKinds[] = {
    {"Category", NodeKind::Category, Interface::Category},
    {"Integer", NodeKind::Integer, Interface::Integer},
    {"IntReg", NodeKind::IntReg, Interface::Integer},
    {"MaskedIntReg", NodeKind::MaskedIntReg, Interface::Integer},
    {"StructEntry", NodeKind::StructEntry, Interface::Integer},
    {"Float", NodeKind::Float, Interface::Float},
    {"FloatReg", NodeKind::FloatReg, Interface::Float},
    {"Boolean", NodeKind::Boolean, Interface::Boolean},
    {"Command", NodeKind::Command, Interface::Command},
    {"Enumeration", NodeKind::Enumeration, Interface::Enumeration},
    {"EnumEntry", NodeKind::EnumEntry, Interface::EnumEntry},
    {"String", NodeKind::String, Interface::String},
    {"StringReg", NodeKind::StringReg, Interface::String},
    {"Register", NodeKind::Register, Interface::Register},
    {"Converter", NodeKind::Converter, Interface::Float},
    {"IntConverter", NodeKind::IntConverter, Interface::Integer},
    {"SwissKnife", NodeKind::SwissKnife, Interface::Float},
    {"IntSwissKnife", NodeKind::IntSwissKnife, Interface::Integer},
    {"Port", NodeKind::Port, Interface::Port},
    {"ConfRom", NodeKind::ConfRom, Interface::Register},
    {"TextDesc", NodeKind::TextDesc, Interface::String},
    {"IntKey", NodeKind::IntKey, Interface::Integer},
    {"Node", NodeKind::Node, Interface::None},
};

// Returns null for an element name not in the table. Collect dereferences the result for
// "StructEntry" and "EnumEntry" without a check, which holds only because both names are in the
// table.
const KindInfo* KindOf(std::string_view element) {
    for (const auto& info : kKinds) {
        if (element == info.element) {
            return &info;
        }
    }
    return nullptr;
}

// Strips only space, tab, CR and LF. The result is a view into the caller's text, so it lives only
// as long as that text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Takes an optional sign and an optional 0x/0X prefix, and the whole trimmed text must be
// consumed. A negative number is formed by unsigned wraparound: "-5" gives u = 5, and 0 - 5 wraps
// to 2^64 - 5, which casts to -5. Unsigned input above INT64_MAX wraps the same way, so
// "0xFFFFFFFFFFFFFFFF" yields -1. On failure value is left untouched, which lets callers keep a
// field's earlier value.
bool ParseInteger(std::string_view text, int64_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 check makes a bare "0x" stay base 10; from_chars then stops after the "0", so
    // the end test rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t u = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return true;
}

// Copies the text into a std::string so strtod gets a terminator; success means the whole trimmed
// text was consumed. strtod also accepts forms such as "inf" and hex floats. value is assigned
// even when false is returned.
bool ParseDouble(std::string_view text, double& value) {
    const std::string s(Trim(text));
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

// Matches only the exact upper-case tokens; any other text gives the caller's fallback. Fill
// passes RW for ImposedAccessMode and RO for a register's AccessMode.
AccessMode ParseAccess(std::string_view text, AccessMode fallback) {
    text = Trim(text);
    if (text == "RO") {
        return AccessMode::RO;
    }
    if (text == "WO") {
        return AccessMode::WO;
    }
    if (text == "RW") {
        return AccessMode::RW;
    }
    if (text == "NA") {
        return AccessMode::NA;
    }
    if (text == "NI") {
        return AccessMode::NI;
    }
    return fallback;
}

} // namespace

// Reverse lookup over the same table; "Node" is returned for a kind the table lacks.
const char* ToString(NodeKind kind) {
    for (const auto& info : kKinds) {
        if (info.kind == kind) {
            return info.element;
        }
    }
    return "Node";
}

// Friend of NodeMap that writes its private fields directly. Used once per Load and then
// discarded.
class NodeMapBuilder {
public:
    explicit NodeMapBuilder(NodeMap& map) : mMap(map) {}

    // The order of steps matters. All names must be collected and indexed before any node is
    // filled, because NodeRef resolves references that point forward in the file. Nodes must not
    // be added or moved after mByName is built. Pointer lists, static access and placement
    // stability are derived last, once every reference and formula is in place.
    void Build(const xml::Element& root) {
        if (root.LocalName() != "RegisterDescription") {
            throw NodeError("the description's root element is '" + root.name + "', not RegisterDescription");
        }
        if (const auto* a = root.Attribute("ModelName")) {
            mMap.mModelName = *a;
        }
        if (const auto* a = root.Attribute("VendorName")) {
            mMap.mVendorName = *a;
        }
        std::string version;
        // Missing parts are skipped rather than left empty: major 1, minor 1, sub-minor 0 gives
        // "1.1.0", while only major 1 and sub-minor 0 gives "1.0".
        for (const char* part : {"SchemaMajorVersion", "SchemaMinorVersion", "SchemaSubMinorVersion"}) {
            if (const auto* a = root.Attribute(part)) {
                version += (version.empty() ? "" : ".") + *a;
            }
        }
        mMap.mSchemaVersion = version;

        // mFound is in file order, and a node's index is its position there.
        Collect(root, 0);
        auto& nodes = mMap.mNodes;
        nodes.reserve(mFound.size());
        for (size_t i = 0; i < mFound.size(); ++i) {
            Node node;
            node.mMap = &mMap;
            node.mIndex = static_cast<int32_t>(i);
            node.mKind = mFound[i].info->kind;
            node.mInterface = mFound[i].info->type;
            node.mName = mFound[i].name;
            nodes.push_back(std::move(node));
        }
        // Names point into the nodes, which stay where they are from here on.
        mMap.mByName.reserve(nodes.size());
        for (auto& node : nodes) {
            mMap.mByName.emplace(node.mName, node.mIndex);
        }
        // One port slot and one reverse-edge list per node. Port slots stay null until Connect.
        mMap.mPorts.assign(nodes.size(), nullptr);
        mMap.mReverse.assign(nodes.size(), {});
        // A StructEntry is filled first from its StructReg, then from its own element. Scalar
        // fields set by the entry therefore override the shared ones, while list fields such as
        // address terms accumulate from both.
        for (size_t i = 0; i < mFound.size(); ++i) {
            Node& node = nodes[i];
            if (mFound[i].parent) {
                Fill(node, *mFound[i].parent, true);
            }
            Fill(node, *mFound[i].element, false);
            Finish(node, mFound[i]);
        }
        // The pointers stay valid because mNodes is not resized after this point.
        for (auto& node : nodes) {
            for (int32_t e : node.mEntries) {
                node.mEntryNodes.push_back(&nodes[static_cast<size_t>(e)]);
            }
            for (int32_t f : node.mFeatures) {
                node.mFeatureNodes.push_back(&nodes[static_cast<size_t>(f)]);
            }
            for (int32_t s : node.mSelected) {
                node.mSelectedNodes.push_back(&nodes[static_cast<size_t>(s)]);
                // The reverse pSelected list is deduplicated, so a node that names the same
                // selected node twice is listed there only once. mSelectedNodes keeps the
                // duplicates.
                auto& selecting = nodes[static_cast<size_t>(s)].mSelectingNodes;
                if (std::find(selecting.begin(), selecting.end(), &node) == selecting.end()) {
                    selecting.push_back(&node);
                }
            }
            mMap.mNodeList.push_back(&node);
        }
        // Per-node state: -1 not yet known, 0 not static (also set while a node is being
        // evaluated), 1 static.
        std::vector<int8_t> known(nodes.size(), -1);
        for (auto& node : nodes) {
            node.mStaticAccess = StaticAccess(node.mIndex, known, 0);
        }
        // Per-node state: -1 not yet known, 0 stable, 1 volatile, 2 being evaluated.
        std::vector<int8_t> volatileValue(nodes.size(), -1);
        for (auto& node : nodes) {
            // A register's placement is stable when no node feeding its address or length is
            // volatile. Constants and dangling names count as stable here.
            if (IsRegister(node)) {
                bool stable = true;
                ForEachPlacementInput(
                    node, [&](int32_t input) { stable = stable && !Volatile(input, volatileValue, 0); });
                node.mPlacementStable = stable;
            }
        }
    }

private:
    // One accepted element. The element pointers point into the parsed document, which lives only
    // for the duration of Load.
    struct Found {
        const xml::Element* element;
        const xml::Element* parent; // StructReg of a StructEntry
        const KindInfo* info;
        std::string name;
        int32_t enumeration = -1; // EnumEntry: index of its Enumeration in mFound
    };

    // Flattens Group elements and skips unnamed elements. A StructReg is not itself a node: each
    // named StructEntry inside it becomes one, with the StructReg recorded as its parent. Each
    // named EnumEntry of an Enumeration becomes a node keyed "EnumEntry_<Enumeration>_<Entry>".
    void Collect(const xml::Element& parent, int depth) {
        for (const auto& child : parent.children) {
            const std::string_view local = child.LocalName();
            if (local == "Group") {
                // The contents of a Group nested more than 64 levels deep are dropped, which
                // bounds the recursion for any input.
                if (depth < 64) {
                    Collect(child, depth + 1);
                }
                continue;
            }
            const auto* name = child.Attribute("Name");
            if (local == "StructReg") {
                for (const auto& entry : child.children) {
                    const auto* entryName = entry.Attribute("Name");
                    if (entry.LocalName() == "StructEntry" && entryName) {
                        Add(entry, &child, *KindOf("StructEntry"), *entryName);
                    }
                }
                continue;
            }
            const KindInfo* info = KindOf(local);
            if (!info || !name || info->kind == NodeKind::EnumEntry || info->kind == NodeKind::StructEntry) {
                continue; // a kind this map does not know: skipped
            }
            // When the name is a duplicate, the rejected Enumeration's entries are skipped along
            // with it.
            if (!Add(child, nullptr, *info, *name)) {
                continue;
            }
            if (info->kind == NodeKind::Enumeration) {
                // Its position in mFound, and therefore also its node index.
                const auto enumeration = static_cast<int32_t>(mFound.size() - 1);
                for (const auto& entry : child.children) {
                    const auto* entryName = entry.Attribute("Name");
                    if (entry.LocalName() == "EnumEntry" && entryName &&
                        Add(entry, nullptr, *KindOf("EnumEntry"), "EnumEntry_" + *name + "_" + *entryName)) {
                        mFound.back().enumeration = enumeration;
                    }
                }
            }
        }
    }

    // The set holds every name accepted so far. A plain node literally named like an entry key
    // would collide with that entry.
    bool Add(const xml::Element& element, const xml::Element* parent, const KindInfo& info, std::string name) {
        if (!mNames.insert(name).second) {
            return false; // a second node of the same name: the first one holds
        }
        mFound.push_back({&element, parent, &info, std::move(name)});
        return true;
    }

    // A known name gives its node index. An unknown name is appended to mDangling and encoded as
    // -2 minus its position: the first dangling name is -2, the second -3. That keeps every
    // dangling value below -1, and the name is kept for the error raised at use. This depends on
    // mByName being complete.
    Node::Ref NodeRef(std::string_view text) {
        Node::Ref ref;
        ref.present = true;
        const std::string_view name = Trim(text);
        auto it = mMap.mByName.find(name);
        if (it != mMap.mByName.end()) {
            ref.node = it->second;
        } else {
            mMap.mDangling.emplace_back(name);
            ref.node = -2 - static_cast<int32_t>(mMap.mDangling.size() - 1);
        }
        return ref;
    }

    // A reference that names a node, or -1 when it names none (lists that leave dangling names out).
    int32_t NodeIndex(std::string_view text) {
        auto it = mMap.mByName.find(Trim(text));
        return it == mMap.mByName.end() ? -1 : it->second;
    }

    // Integer parsing is tried first: "0x10" gives i = 16, f = 16.0. Then double parsing: "2.5"
    // gives f = 2.5, i = 2, truncated. "1e30" gives i = 0, because it lies beyond the int64 range
    // (about 9.22e18). For text that is neither, only text is set and i and f keep their defaults.
    static Node::Ref ConstRef(std::string_view text) {
        Node::Ref ref;
        ref.present = true;
        ref.text = std::string(Trim(text));
        int64_t i = 0;
        double f = 0;
        if (ParseInteger(text, i)) {
            ref.i = i;
            ref.f = static_cast<double>(i);
        } else if (ParseDouble(text, f)) {
            ref.f = f;
            ref.i = std::isfinite(f) && std::fabs(f) < 9.2e18 ? static_cast<int64_t>(f) : 0;
        }
        return ref;
    }

    // A single pass over the children. A repeated scalar element overwrites the earlier one. Lists
    // (pInvalidator, pSelected, pFeature, pValueCopy, address terms, indexed values) accumulate in
    // file order. With fromStruct set, the StructReg's StructEntry children are skipped, so one
    // entry's settings are not applied to its siblings.
    void Fill(Node& node, const xml::Element& element, bool fromStruct) {
        for (const auto& child : element.children) {
            const std::string_view n = child.LocalName();
            const std::string_view t = Trim(child.text);
            if (fromStruct && n == "StructEntry") {
                continue;
            }
            if (n == "ToolTip") {
                node.mToolTip = std::string(t);
            } else if (n == "Description") {
                node.mDescription = std::string(t);
            } else if (n == "DisplayName") {
                node.mDisplayName = std::string(t);
            } else if (n == "Visibility") {
                // Any unrecognised visibility counts as Beginner.
                node.mVisibility = t == "Expert"      ? Visibility::Expert
                                   : t == "Guru"      ? Visibility::Guru
                                   : t == "Invisible" ? Visibility::Invisible
                                                      : Visibility::Beginner;
            } else if (n == "pIsImplemented") {
                node.mIsImplemented = NodeRef(t);
            } else if (n == "pIsAvailable") {
                node.mIsAvailable = NodeRef(t);
            } else if (n == "pIsLocked") {
                node.mIsLocked = NodeRef(t);
            } else if (n == "ImposedAccessMode") {
                node.mImposed = ParseAccess(t, AccessMode::RW);
            } else if (n == "AccessMode") {
                node.mRegisterAccess = ParseAccess(t, AccessMode::RO);
            } else if (n == "pError") {
                node.mError = NodeRef(t);
            } else if (n == "pAlias") {
                node.mAlias = NodeRef(t);
            } else if (n == "pCastAlias") {
                node.mCastAlias = NodeRef(t);
            } else if (n == "pInvalidator") {
                // These lists go through NodeIndex, so a dangling name is dropped silently here,
                // whereas NodeRef keeps it and fails at use.
                AddIndex(node.mInvalidators, NodeIndex(t));
            } else if (n == "pSelected") {
                AddIndex(node.mSelected, NodeIndex(t));
            } else if (n == "pFeature") {
                AddIndex(node.mFeatures, NodeIndex(t));
            } else if (n == "pValueCopy") {
                AddIndex(node.mValueCopies, NodeIndex(t));
            } else if (n == "Value") {
                if (node.mKind == NodeKind::String) {
                    // Untrimmed, since whitespace belongs to a string value; mValue still gets the
                    // trimmed constant.
                    node.mStringValue = child.text;
                }
                node.mValue = ConstRef(t);
            } else if (n == "pValue") {
                node.mValue = NodeRef(t);
            } else if (n == "pIndex") {
                // On a value node, pIndex selects among the indexed values. On a register it
                // becomes an indexed address term instead. A constant Offset attribute is
                // preferred over pOffset when both are present.
                if (!IsRegister(node)) {
                    node.mIndex_ = NodeRef(t);
                } else {
                    Node::AddressTerm term;
                    term.indexed = true;
                    term.value = NodeRef(t);
                    if (const auto* offset = child.Attribute("Offset")) {
                        term.offset = ConstRef(*offset);
                    } else if (const auto* pOffset = child.Attribute("pOffset")) {
                        term.offset = NodeRef(*pOffset);
                    }
                    node.mAddress.push_back(std::move(term));
                }
            } else if (n == "ValueIndexed" || n == "pValueIndexed") {
                const auto* index = child.Attribute("Index");
                int64_t i = 0;
                // An indexed value without a parseable Index attribute is dropped. The Index may
                // be hex, such as "0x2".
                if (index && ParseInteger(*index, i)) {
                    node.mIndexed.push_back({i, n == "ValueIndexed" ? ConstRef(t) : NodeRef(t)});
                }
            } else if (n == "ValueDefault") {
                node.mValueDefault = ConstRef(t);
            } else if (n == "pValueDefault") {
                node.mValueDefault = NodeRef(t);
            } else if (n == "Min") {
                node.mMin = ConstRef(t);
            } else if (n == "pMin") {
                node.mMin = NodeRef(t);
            } else if (n == "Max") {
                node.mMax = ConstRef(t);
            } else if (n == "pMax") {
                node.mMax = NodeRef(t);
            } else if (n == "Inc") {
                node.mInc = ConstRef(t);
            } else if (n == "pInc") {
                node.mInc = NodeRef(t);
            } else if (n == "Unit") {
                node.mUnit = std::string(t);
            } else if (n == "Representation") {
                static constexpr std::pair<const char*, Representation> kReps[] = {
                    {"Linear", Representation::Linear},         {"Logarithmic", Representation::Logarithmic},
                    {"Boolean", Representation::Boolean},       {"PureNumber", Representation::PureNumber},
                    {"HexNumber", Representation::HexNumber},   {"IPV4Address", Representation::IPV4Address},
                    {"MACAddress", Representation::MACAddress},
                };
                // An unknown name leaves mHasRepresentation false.
                for (const auto& [text, rep] : kReps) {
                    if (t == text) {
                        node.mRepresentation = rep;
                        node.mHasRepresentation = true;
                    }
                }
            } else if (n == "DisplayPrecision") {
                int64_t v = 0;
                // Unparseable text keeps the earlier value, and so do PollingTime, OnValue and
                // OffValue below.
                if (ParseInteger(t, v)) {
                    node.mDisplayPrecision = v;
                }
            } else if (n == "Address") {
                // Address, pAddress, indexed and formula terms are all appended in file order to
                // one list.
                Node::AddressTerm term;
                term.value = ConstRef(t);
                node.mAddress.push_back(std::move(term));
            } else if (n == "pAddress") {
                Node::AddressTerm term;
                term.value = NodeRef(t);
                node.mAddress.push_back(std::move(term));
            } else if (n == "IntSwissKnife" && node.mKind != NodeKind::IntSwissKnife) {
                // An anonymous formula as part of a register's address.
                Node::AddressTerm term;
                // Set before push_back, so it is the position the new formula takes.
                term.formula = static_cast<int32_t>(node.mAddressFormulas.size());
                // If the formula fails to compile, AddressFormula clears the terms gathered so far
                // before this term is appended, and leaves the reason for Finish.
                node.mAddressFormulas.push_back(AddressFormula(node, child));
                node.mAddress.push_back(std::move(term));
            } else if (n == "Length") {
                node.mLength = ConstRef(t);
            } else if (n == "pLength") {
                node.mLength = NodeRef(t);
            } else if (n == "pPort") {
                node.mPort = NodeRef(t);
            } else if (n == "Cachable") {
                // Any value other than the two named ones means WriteThrough.
                node.mCachable = t == "NoCache"       ? Cachable::NoCache
                                 : t == "WriteAround" ? Cachable::WriteAround
                                                      : Cachable::WriteThrough;
            } else if (n == "PollingTime") {
                ParseInteger(t, node.mPollingTime);
            } else if (n == "Endianess" || n == "Endianness") {
                // Both spellings are accepted, and any value other than "BigEndian" means
                // little-endian.
                node.mLittleEndian = t != "BigEndian";
            } else if (n == "Sign") {
                node.mSigned = t == "Signed";
            } else if (n == "LSB") {
                // The presence flags let Finish tell a missing LSB or MSB from one set to 0.
                // ParseBit stores 1024 for invalid text.
                ParseBit(t, node.mLsb);
                mHasLsb = true;
            } else if (n == "MSB") {
                ParseBit(t, node.mMsb);
                mHasMsb = true;
            } else if (n == "Bit") {
                // A single Bit makes a one-bit field: LSB = MSB.
                ParseBit(t, node.mLsb);
                node.mMsb = node.mLsb;
                mHasLsb = mHasMsb = true;
            } else if (n == "OnValue") {
                ParseInteger(t, node.mOnValue);
            } else if (n == "OffValue") {
                ParseInteger(t, node.mOffValue);
            } else if (n == "CommandValue") {
                node.mCommandValue = ConstRef(t);
            } else if (n == "pCommandValue") {
                node.mCommandValue = NodeRef(t);
            } else if (n == "NumericValue") {
                // mHasNumeric stops Finish from deriving the numeric value from the integer value.
                ParseDouble(t, node.mEntryNumeric);
                mHasNumeric = true;
            } else if (n == "Symbolic") {
                node.mSymbolic = std::string(t);
            } else if (n == "ChunkID") {
                node.mChunkId = std::string(t);
            } else if (n == "IsLinear") {
                node.mIsLinear = t == "Yes";
            } else if (n == "Streamable") {
                node.mStreamable = t == "Yes";
            } else if (n == "Formula" || n == "FormulaFrom" || n == "FormulaTo" || n == "pVariable" ||
                       n == "Constant" || n == "Expression" || n == "EnumEntry") {
                // taken by Finish
            }
            // Anything else (Extension, Slope, DisplayNotation, EventID, ...) is ignored.
        }
    }

    // Whether the node's access depends on no value: no pIsImplemented, pIsAvailable or pIsLocked,
    // no index, and the same for the node its access comes from.
    bool StaticAccess(int32_t index, std::vector<int8_t>& known, int depth) {
        // Memoised, so each node is evaluated once across the loop in Build.
        auto& state = known[static_cast<size_t>(index)];
        if (state >= 0) {
            return state == 1;
        }
        // Past 64 levels the answer is "not static", the conservative choice.
        if (depth > 64) {
            return false;
        }
        state = 0; // a cycle is not static
        const Node& node = mMap.mNodes[static_cast<size_t>(index)];
        // mValue.node >= -1 rules out a dangling value reference, since dangling values are ≤ -2.
        bool result = !node.mIsImplemented.present && !node.mIsAvailable.present && !node.mIsLocked.present &&
                      !node.mIndex_.present && node.mValue.node >= -1;
        // Only kinds whose access follows their pValue target recurse. For example, an Integer
        // with pValue naming an IntReg that has no pIsAvailable and no index is static because
        // that IntReg is. Other kinds stop at their own properties.
        if (result && node.mValue.node >= 0) {
            switch (node.mKind) {
            case NodeKind::Integer:
            case NodeKind::Float:
            case NodeKind::Boolean:
            case NodeKind::String:
            case NodeKind::Enumeration:
            case NodeKind::Command:
            case NodeKind::Converter:
            case NodeKind::IntConverter:
                result = StaticAccess(node.mValue.node, known, depth + 1);
                break;
            default:
                break;
            }
        }
        state = result ? 1 : 0;
        return result;
    }

    // The nodes a register's address and length are computed from (its port changes only by
    // Connect, which drops every cache).
    template <typename Fn>
    static void ForEachPlacementInput(const Node& node, Fn&& fn) {
        // Constants and dangling names reach fn as negative indices; Volatile and AddEdges both
        // filter them out.
        for (const auto& term : node.mAddress) {
            fn(term.value.node);
            fn(term.offset.node);
        }
        for (const auto& part : node.mAddressFormulas) {
            for (const auto& v : part.variables) {
                fn(v.node);
            }
        }
        fn(node.mLength.node);
    }

    // The nodes whose values a node's value, bounds, access or address may be computed from
    // (pInvalidator is not one of them).
    template <typename Fn>
    static void ForEachInput(const Node& node, Fn&& fn) {
        // pPort, pError, pAlias, pCastAlias, pSelected, pFeature and pValueCopy are not passed to
        // fn.
        for (const Node::Ref* ref :
             {&node.mValue, &node.mMin, &node.mMax, &node.mInc, &node.mIndex_, &node.mValueDefault,
              &node.mCommandValue, &node.mIsAvailable, &node.mIsImplemented, &node.mIsLocked}) {
            fn(ref->node);
        }
        for (const auto& indexed : node.mIndexed) {
            fn(indexed.value.node);
        }
        ForEachPlacementInput(node, fn);
        if (node.mFormulas) {
            for (const auto* part : {&node.mFormulas->main, &node.mFormulas->to}) {
                for (const auto& v : part->variables) {
                    fn(v.node);
                }
            }
            for (const auto& part : node.mFormulas->expressions) {
                for (const auto& v : part.variables) {
                    fn(v.node);
                }
            }
        }
    }

    // Whether a node's value can change without a write through the map: it reads a NoCache
    // register, directly or through its inputs. A chain too deep, or a cycle, counts as volatile.
    bool Volatile(int32_t index, std::vector<int8_t>& known, int depth) {
        // For example, an IntSwissKnife whose variable is a NoCache IntReg is volatile. A register
        // whose pAddress names that knife then gets mPlacementStable false.
        if (index < 0) {
            return false; // a constant, or a dangling name (an error at every use)
        }
        auto& state = known[static_cast<size_t>(index)];
        if (state >= 0) {
            // A node still marked 2 is on the current path, so reaching it again means a cycle,
            // which counts as volatile.
            return state != 0;
        }
        if (depth > 64) {
            return true;
        }
        state = 2; // in progress
        const Node& node = mMap.mNodes[static_cast<size_t>(index)];
        // A NoCache register is volatile in itself; any other node is volatile when some input is,
        // and evaluation stops at the first one found.
        bool result = IsRegister(node) && node.mCachable == Cachable::NoCache;
        if (!result) {
            ForEachInput(node, [&](int32_t input) { result = result || Volatile(input, known, depth + 1); });
        }
        state = result ? 1 : 0;
        return result;
    }

    // These are the kinds that read bytes through a port. The answer decides how pIndex is read,
    // whether a node can be volatile, and which nodes get mPlacementStable.
    static bool IsRegister(const Node& node) {
        switch (node.mKind) {
        case NodeKind::IntReg:
        case NodeKind::MaskedIntReg:
        case NodeKind::StructEntry:
        case NodeKind::FloatReg:
        case NodeKind::StringReg:
        case NodeKind::Register:
        case NodeKind::ConfRom:
        case NodeKind::IntKey:
        case NodeKind::TextDesc:
            return true;
        default:
            return false;
        }
    }

    // Drops -1, the NodeIndex result for an unknown name.
    static void AddIndex(std::vector<int32_t>& list, int32_t index) {
        if (index >= 0) {
            list.push_back(index);
        }
    }

    // Valid bits are 0..1023; anything else, including unparseable text, is stored as 1024.
    static void ParseBit(std::string_view t, uint32_t& bit) {
        int64_t v = 0;
        bit = ParseInteger(t, v) && v >= 0 && v < 1024 ? static_cast<uint32_t>(v) : 1024;
    }

    // Compiles one formula and binds its variables from the element's pVariable, Constant and
    // Expression children. fromName is the converter's input variable (FROM or TO), if any.
    Node::FormulaPart Compile(std::string_view text, const xml::Element& element, Node::Formulas* set,
                              const char* fromName) {
        // Formula::Compile can throw FormulaError, which the callers catch. Variables are bound in
        // the order Variables() lists them.
        Node::FormulaPart part;
        part.formula = Formula::Compile(text);
        for (const auto& name : part.formula.Variables()) {
            part.variables.push_back(Bind(name, element, set, fromName));
        }
        return part;
    }

    // Lookup order: the converter's input name first, then the first child whose Name attribute
    // matches (pVariable, Constant or Expression), then a dotted suffix. A name matched by none of
    // these keeps the Variable's default kind.
    Node::Variable Bind(const std::string& name, const xml::Element& element, Node::Formulas* set,
                        const char* fromName) {
        using W = Node::Variable::What;
        Node::Variable v;
        v.name = name;
        // In FormulaFrom the input is TO; in FormulaTo it is FROM.
        if (fromName && name == fromName) {
            v.what = W::From;
            return v;
        }
        for (const auto& child : element.children) {
            const auto* attr = child.Attribute("Name");
            if (!attr || *attr != name) {
                continue;
            }
            const std::string_view n = child.LocalName();
            if (n == "pVariable") {
                // An unknown node becomes Dangling. Its name gets the pVariable text spliced in,
                // variable X naming Gain becoming "X' ('Gain", so the error can name both.
                v.node = NodeIndex(child.text);
                v.what = v.node >= 0 ? W::Node : W::Dangling;
                if (v.node < 0) {
                    v.name = name + "' ('" + std::string(Trim(child.text));
                }
                return v;
            }
            if (n == "Constant") {
                v.what = W::Constant;
                const Node::Ref c = ConstRef(child.text);
                v.constant = c.f;
                v.intConstant = c.i;
                return v;
            }
            // Expressions bind only when a formula set is given. expressionNames is complete
            // before any expression compiles, so an expression may refer to one declared after it.
            if (n == "Expression" && set) {
                for (size_t i = 0; i < set->expressionNames.size(); ++i) {
                    if (set->expressionNames[i] == name) {
                        v.what = W::Expression;
                        v.expression = static_cast<int32_t>(i);
                        return v;
                    }
                }
            }
        }
        // "VARIABLE.Min", ".Max", ".Inc", ".Value", or ".EntryName" of an enumeration.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            Node::Variable base = Bind(name.substr(0, dot), element, set, nullptr);
            const std::string suffix = name.substr(dot + 1);
            if (base.what == W::Node) {
                v.node = base.node;
                if (suffix == "Min") {
                    v.what = W::Min;
                } else if (suffix == "Max") {
                    v.what = W::Max;
                } else if (suffix == "Inc") {
                    v.what = W::Inc;
                } else if (suffix == "Value") {
                    v.what = W::Node;
                } else {
                    const auto it = mMap.mByName.find("EnumEntry_" + mMap.mNodes[static_cast<size_t>(base.node)].mName +
                                                      "_" + suffix);
                    if (it != mMap.mByName.end()) {
                        v.what = W::Entry;
                        v.node = it->second;
                    }
                }
            }
        }
        return v;
    }

    // A register's anonymous IntSwissKnife, compiled with its own expression set. An absent
    // Formula child compiles the empty text.
    Node::FormulaPart AddressFormula(Node& node, const xml::Element& knife) {
        const xml::Element* formula = knife.Child("Formula");
        try {
            auto set = std::make_unique<Node::Formulas>();
            CollectExpressions(knife, *set, nullptr);
            return Compile(formula ? formula->text : "", knife, set.get(), nullptr);
        } catch (const FormulaError& e) {
            // Reported when the address is first needed.
            node.mAddress.clear();
            Node::FormulaPart part;
            part.formula = Formula::Compile("0");
            mAddressError = std::string("its address formula does not compile: ") + e.what();
            return part;
        }
    }

    // Two passes: all names first, so each expression can refer to any other regardless of order,
    // then compilation in file order.
    void CollectExpressions(const xml::Element& element, Node::Formulas& set, const char* fromName) {
        for (const auto& child : element.children) {
            const auto* attr = child.Attribute("Name");
            if (child.LocalName() == "Expression" && attr) {
                set.expressionNames.push_back(*attr);
            }
        }
        for (const auto& child : element.children) {
            const auto* attr = child.Attribute("Name");
            if (child.LocalName() == "Expression" && attr) {
                set.expressions.push_back(Compile(child.text, element, &set, fromName));
            }
        }
    }

    // What needs the whole node read first: formulas, entries, defaults, reference edges.
    void Finish(Node& node, const Found& found) {
        // The flags written by Fill (mHasLsb, mHasMsb, mHasNumeric) describe only this node,
        // including its StructReg parent, because Finish resets them after each node.
        const xml::Element& element = *found.element;
        if (node.mKind == NodeKind::MaskedIntReg || node.mKind == NodeKind::StructEntry) {
            // Only one bound given means a one-bit field: <LSB>3</LSB> alone sets MSB to 3.
            if (mHasLsb && !mHasMsb) {
                node.mMsb = node.mLsb;
            } else if (mHasMsb && !mHasLsb) {
                node.mLsb = node.mMsb;
            }
        }
        // A Boolean with neither value nor index starts at its OffValue.
        if (node.mKind == NodeKind::Boolean && !node.mValue.present && !node.mIndex_.present) {
            node.mValue.present = true; // a Boolean without value starts false
            node.mValue.i = node.mOffValue;
        }
        mHasLsb = mHasMsb = false;
        // Symbolic defaults to the element's Name attribute, not the "EnumEntry_" key. The Value
        // moves into mEntryValue and mValue is cleared, so the entry contributes no value input to
        // ForEachInput or StaticAccess. Without a NumericValue, Value 3 gives numeric 3.0.
        if (node.mKind == NodeKind::EnumEntry) {
            const auto* name = element.Attribute("Name");
            if (node.mSymbolic.empty() && name) {
                node.mSymbolic = *name;
            }
            node.mEntryValue = node.mValue.i;
            if (!mHasNumeric) {
                node.mEntryNumeric = static_cast<double>(node.mEntryValue);
            }
            node.mValue = {};
            // Finish runs in node order, so an enumeration's entries are listed in file order.
            if (found.enumeration >= 0) {
                node.mEnumeration = found.enumeration;
                mMap.mNodes[static_cast<size_t>(found.enumeration)].mEntries.push_back(node.mIndex);
            }
        }
        mHasNumeric = false;
        if (node.mKind == NodeKind::SwissKnife || node.mKind == NodeKind::IntSwissKnife ||
            node.mKind == NodeKind::Converter || node.mKind == NodeKind::IntConverter) {
            node.mFormulas = std::make_unique<Node::Formulas>();
            auto& set = *node.mFormulas;
            // A converter's main formula is FormulaFrom, with TO as its input. A missing
            // FormulaFrom compiles "TO", the identity. FormulaTo is compiled only when present,
            // and hasFrom and hasTo record which ones exist. Expressions are compiled with no
            // input name.
            const bool converter = node.mKind == NodeKind::Converter || node.mKind == NodeKind::IntConverter;
            try {
                CollectExpressions(element, set, nullptr);
                if (converter) {
                    const xml::Element* from = element.Child("FormulaFrom");
                    const xml::Element* to = element.Child("FormulaTo");
                    set.hasFrom = from != nullptr;
                    set.hasTo = to != nullptr;
                    set.main = Compile(from ? from->text : "TO", element, &set, "TO");
                    if (to) {
                        set.to = Compile(to->text, element, &set, "FROM");
                    }
                } else {
                    const xml::Element* formula = element.Child("Formula");
                    if (!formula) {
                        set.error = "has no Formula";
                    } else {
                        set.main = Compile(formula->text, element, &set, nullptr);
                    }
                }
            } catch (const FormulaError& e) {
                // A failure is stored in set.error rather than thrown, so the node still exists
                // and the error is reported when it is used.
                set.error = std::string("formula does not compile: ") + e.what();
            }
        }
        if (!mAddressError.empty()) {
            // Keep the node, but make every use of its address fail with the reason.
            Node::AddressTerm term;
            // The mDangling entry holds the reason instead of a name, so the usual
            // dangling-reference error reports it. Clearing it keeps the next node from inheriting
            // it.
            mMap.mDangling.push_back(mAddressError);
            term.value.present = true;
            term.value.node = -2 - static_cast<int32_t>(mMap.mDangling.size() - 1);
            node.mAddress.push_back(std::move(term));
            mAddressError.clear();
        }
        // Runs last, so the edges include the formula variables and address terms built above.
        AddEdges(node);
    }

    // Reverse edges: a write to a node drops the caches of the nodes that read it (and of those that
    // name it as their invalidator).
    void AddEdges(const Node& node) {
        // Negative and self references add no edge. Checking only list.back() is enough: Finish
        // handles nodes in index order, and all of one node's edges are added in this single call.
        // Each reverse list therefore names each reader once, in ascending order.
        auto add = [&](int32_t target) {
            if (target >= 0 && target != node.mIndex) {
                auto& list = mMap.mReverse[static_cast<size_t>(target)];
                if (list.empty() || list.back() != node.mIndex) {
                    list.push_back(node.mIndex);
                }
            }
        };
        ForEachInput(node, add);
        // If node N lists X as pInvalidator, X's list gains N, so a write to X drops N's cache.
        for (int32_t invalidator : node.mInvalidators) {
            add(invalidator);
        }
    }

    NodeMap& mMap;
    std::vector<Found> mFound;
    std::unordered_set<std::string> mNames;
    // Passes an address-formula error from Fill to Finish for the same node.
    std::string mAddressError;
    // Presence flags for the node being built, reset in Finish.
    bool mHasLsb = false;
    bool mHasMsb = false;
    bool mHasNumeric = false;
};

// The document is local, so the element pointers in Found die with it after Build. The private
// constructor is reached through new, since make_unique could not call it. If Build throws, the
// unique_ptr frees the partly built map.
std::unique_ptr<NodeMap> NodeMap::Load(std::string_view descriptionXml) {
    const xml::Document document = xml::Parse(descriptionXml);
    std::unique_ptr<NodeMap> map(new NodeMap());
    NodeMapBuilder(*map).Build(document.root);
    return map;
}

} // namespace genicam
