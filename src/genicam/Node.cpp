// SPDX-License-Identifier: MIT
#include "genicam/Node.h"

#include "genicam/Errors.h"
#include "genicam/NodeMap.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace genicam {

namespace {

// Maps an interface to the noun used in error messages, such as "is a float, not a integer".
// Interface::None and any value the switch does not list fall through to "value-less node".
const char* InterfaceName(Interface type) {
    switch (type) {
    case Interface::Category:
        return "category";
    case Interface::Integer:
        return "integer";
    case Interface::Float:
        return "float";
    case Interface::Boolean:
        return "boolean";
    case Interface::String:
        return "string";
    case Interface::Enumeration:
        return "enumeration";
    case Interface::EnumEntry:
        return "enumeration entry";
    case Interface::Command:
        return "command";
    case Interface::Register:
        return "register";
    case Interface::Port:
        return "port";
    case Interface::None:
        break;
    }
    return "value-less node";
}

// Accepts an optional sign, then decimal or 0x/0X hexadecimal, with spaces and tabs trimmed at
// both ends and CR/LF also trimmed at the end. It returns false on empty text, stray characters or
// decimal overflow, and leaves value untouched in that case.
bool ParseInt(std::string_view text, int64_t& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 test keeps a bare "0x" in base 10, where from_chars stops after the 0 and the
    // end check rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t u = 0;
    // from_chars on an unsigned type takes no sign of its own, so "--5" or "-+5" fails here.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return false;
    }
    // Decimal allows a magnitude of 2^63 only when negative, so "-9223372036854775808" parses and
    // "9223372036854775808" does not. Hex is not range-checked: any 64-bit pattern is accepted as
    // two's complement.
    if (base == 10 && u > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) {
        return false;
    }
    // The negation is done in uint64_t to avoid signed overflow. For u = 2^63, 0 - u is again
    // 2^63, which casts to INT64_MIN. "0xFFFFFFFFFFFFFFFF" gives -1.
    value = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return true;
}

// strtod needs a NUL-terminated buffer, so the view is copied first. strtod skips leading
// whitespace itself, and the loop allows trailing whitespace. It fails if nothing was parsed or
// anything else follows the number.
bool ParseFloat(std::string_view text, double& value) {
    std::string s(text);
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) {
        ++end;
    }
    return end && end != s.c_str() && *end == '\0';
}

} // namespace

Node::~Node() = default;

#define GENICAM_LOCK std::lock_guard lock_(mMap->mMutex)

// A negative index means no link. The lookup reads mMap->mNodes directly and takes no lock.
Node* Node::Alias() const {
    return mAlias.node >= 0 ? &mMap->mNodes[static_cast<size_t>(mAlias.node)] : nullptr;
}

Node* Node::CastAlias() const {
    return mCastAlias.node >= 0 ? &mMap->mNodes[static_cast<size_t>(mCastAlias.node)] : nullptr;
}

Node* Node::Enumeration() const {
    return mEnumeration >= 0 ? &mMap->mNodes[static_cast<size_t>(mEnumeration)] : nullptr;
}

AccessMode Node::Access() const {
    GENICAM_LOCK;
    return mMap->AccessOf(mIndex);
}

namespace {

// [[noreturn]] lets callers go on as if the check passed, without a return after the call.
[[noreturn]] void WrongInterface(const Node& node, const char* wanted) {
    throw NodeError("node '" + node.Name() + "' is a " + InterfaceName(node.Type()) + ", not a " + wanted);
}

} // namespace

int64_t Node::GetInteger() const {
    GENICAM_LOCK;
    // Enumerations and booleans also read as integers. The raw stored value is returned, not a
    // count of entries or a 0/1.
    if (mInterface != Interface::Integer && mInterface != Interface::Enumeration && mInterface != Interface::Boolean) {
        WrongInterface(*this, "integer");
    }
    mMap->CheckReadable(*this);
    return mMap->IntOf(mIndex);
}

void Node::SetInteger(int64_t value) {
    GENICAM_LOCK;
    // Enumeration writes go through SetSymbolic, so an entry that is NI or NA is refused just as
    // it is for a symbolic write.
    if (mInterface == Interface::Enumeration) {
        Node* entry = EntryByValue(value);
        if (!entry) {
            throw NodeError("node '" + mName + "': no entry has the value " + std::to_string(value));
        }
        SetSymbolic(entry->mSymbolic);
        return;
    }
    if (mInterface == Interface::Boolean) {
        // Any nonzero value counts as true and is stored as mOnValue, not as the given number.
        SetBoolean(value != 0);
        return;
    }
    if (mInterface != Interface::Integer) {
        WrongInterface(*this, "integer");
    }
    mMap->CheckWritable(*this);
    const int64_t min = mMap->IntMinOf(mIndex);
    const int64_t max = mMap->IntMaxOf(mIndex);
    if (value < min || value > max) {
        throw NodeError("node '" + mName + "': " + std::to_string(value) + " is outside " + std::to_string(min) +
                        ".." + std::to_string(max));
    }
    const int64_t inc = mMap->IntIncOf(mIndex);
    if (inc > 1) {
        // The difference is taken in uint64_t so that it cannot overflow when min and value are
        // far apart. For min = -10, value = 5 and inc = 5, steps is 15 and is accepted. For value
        // = 7, steps is 17 and is rejected.
        const auto steps = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
        if (steps % static_cast<uint64_t>(inc) != 0) {
            throw NodeError("node '" + mName + "': " + std::to_string(value) + " is not " + std::to_string(min) +
                            " plus a multiple of the increment " + std::to_string(inc));
        }
    }
    mMap->SetIntOf(mIndex, value);
    // pError is read only after the value has been stored, so when the device reports an error the
    // write has already happened.
    if (mError.present) {
        const int64_t error = mMap->RefInt(*this, mError, "pError");
        if (error != 0) {
            throw NodeError("node '" + mName + "': the device reports error " + std::to_string(error));
        }
    }
}

int64_t Node::IntegerMin() const {
    GENICAM_LOCK;
    return mMap->IntMinOf(mIndex);
}

int64_t Node::IntegerMax() const {
    GENICAM_LOCK;
    return mMap->IntMaxOf(mIndex);
}

int64_t Node::IntegerInc() const {
    GENICAM_LOCK;
    return mMap->IntIncOf(mIndex);
}

Representation Node::GetRepresentation() const {
    // Only Integer nodes without their own representation follow ValueTarget. The lock is taken
    // only on that path.
    if (mHasRepresentation || mKind != NodeKind::Integer) {
        return mRepresentation;
    }
    GENICAM_LOCK;
    // A failure while resolving the target is swallowed, and the node's own representation is
    // returned instead.
    try {
        const int32_t target = mMap->ValueTarget(*this);
        if (target >= 0) {
            return mMap->mNodes[static_cast<size_t>(target)].GetRepresentation();
        }
    } catch (const Error&) {
    }
    return mRepresentation;
}

std::string Node::Unit() const {
    // Like GetRepresentation: an Integer or Float node with an empty unit takes the unit of its
    // value target, and falls back to its own empty unit if resolution throws.
    if (!mUnit.empty() || (mKind != NodeKind::Integer && mKind != NodeKind::Float)) {
        return mUnit;
    }
    GENICAM_LOCK;
    try {
        const int32_t target = mMap->ValueTarget(*this);
        if (target >= 0) {
            return mMap->mNodes[static_cast<size_t>(target)].Unit();
        }
    } catch (const Error&) {
    }
    return mUnit;
}

double Node::GetFloat() const {
    GENICAM_LOCK;
    // Integer nodes may be read as floats through FloatOf.
    if (mInterface != Interface::Float && mInterface != Interface::Integer) {
        WrongInterface(*this, "float");
    }
    mMap->CheckReadable(*this);
    return mMap->FloatOf(mIndex);
}

void Node::SetFloat(double value) {
    GENICAM_LOCK;
    if (mInterface == Interface::Integer) {
        // llround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. SetInteger's
        // range and increment checks then apply.
        SetInteger(static_cast<int64_t>(std::llround(value)));
        return;
    }
    if (mInterface != Interface::Float) {
        WrongInterface(*this, "float");
    }
    mMap->CheckWritable(*this);
    // NaN must be rejected here, because every comparison with NaN is false and the range test
    // below would let it through.
    if (std::isnan(value)) {
        throw NodeError("node '" + mName + "': the value is not a number");
    }
    const double min = mMap->FloatMinOf(mIndex);
    const double max = mMap->FloatMaxOf(mIndex);
    if (value < min || value > max) {
        char text[160];
        std::snprintf(text, sizeof text, "%.17g is outside %.17g..%.17g", value, min, max);
        throw NodeError("node '" + mName + "': " + text);
    }
    if (mMap->HasFloatIncOf(mIndex)) {
        const double inc = mMap->FloatIncOf(mIndex);
        // An increment of zero or less disables the step check.
        if (inc > 0) {
            const double steps = (value - min) / inc;
            // The tolerance is in steps, not in units. With min 0 and inc 0.1, the value 0.3 gives
            // about 2.9999999999999996 steps and passes. The value 0.35 gives 3.5 and fails.
            if (std::fabs(steps - std::nearbyint(steps)) > 1e-6) {
                char text[160];
                std::snprintf(text, sizeof text, "%.17g is not %.17g plus a multiple of the increment %.17g", value,
                              min, inc);
                throw NodeError("node '" + mName + "': " + text);
            }
        }
    }
    mMap->SetFloatOf(mIndex, value);
}

double Node::FloatMin() const {
    GENICAM_LOCK;
    return mMap->FloatMinOf(mIndex);
}

double Node::FloatMax() const {
    GENICAM_LOCK;
    return mMap->FloatMaxOf(mIndex);
}

bool Node::HasFloatInc() const {
    GENICAM_LOCK;
    return mMap->HasFloatIncOf(mIndex);
}

double Node::FloatInc() const {
    GENICAM_LOCK;
    return mMap->FloatIncOf(mIndex);
}

bool Node::GetBoolean() const {
    GENICAM_LOCK;
    if (mInterface != Interface::Boolean) {
        WrongInterface(*this, "boolean");
    }
    mMap->CheckReadable(*this);
    return mMap->IntOf(mIndex) != 0;
}

void Node::SetBoolean(bool value) {
    GENICAM_LOCK;
    if (mInterface != Interface::Boolean) {
        WrongInterface(*this, "boolean");
    }
    mMap->CheckWritable(*this);
    // Stores the node's own on and off values, which need not be 1 and 0.
    mMap->SetIntOf(mIndex, value ? mOnValue : mOffValue);
}

std::string Node::GetString() const {
    GENICAM_LOCK;
    if (mInterface != Interface::String) {
        WrongInterface(*this, "string");
    }
    mMap->CheckReadable(*this);
    return mMap->StringOf(mIndex);
}

void Node::SetString(std::string_view value) {
    GENICAM_LOCK;
    if (mInterface != Interface::String) {
        WrongInterface(*this, "string");
    }
    mMap->CheckWritable(*this);
    mMap->SetStringOf(mIndex, value);
}

int64_t Node::StringMaxLength() const {
    GENICAM_LOCK;
    // StringReg and TextDesc report their register length. A String follows its value target.
    // Anything else, or a String without a target, reports INT64_MAX, meaning no limit.
    if (mKind == NodeKind::StringReg || mKind == NodeKind::TextDesc) {
        return mMap->LengthOf(*this);
    }
    if (mKind == NodeKind::String) {
        const int32_t target = mMap->ValueTarget(*this);
        if (target >= 0) {
            return mMap->mNodes[static_cast<size_t>(target)].StringMaxLength();
        }
    }
    return std::numeric_limits<int64_t>::max();
}

std::vector<uint8_t> Node::GetRegister() const {
    GENICAM_LOCK;
    // Any node with an address or a length counts as a register, whatever its interface.
    if (mAddress.empty() && !mLength.present) {
        WrongInterface(*this, "register");
    }
    mMap->CheckReadable(*this);
    return mMap->ReadRegister(*this);
}

void Node::SetRegister(std::span<const uint8_t> bytes) {
    GENICAM_LOCK;
    if (mAddress.empty() && !mLength.present) {
        WrongInterface(*this, "register");
    }
    mMap->CheckWritable(*this);
    const int64_t length = mMap->LengthOf(*this);
    // The byte count must match the register length exactly; shorter or longer input is refused.
    if (static_cast<int64_t>(bytes.size()) != length) {
        throw NodeError("node '" + mName + "': " + std::to_string(bytes.size()) + " bytes given for a " +
                        std::to_string(length) + "-byte register");
    }
    mMap->WriteRegister(*this, bytes);
    mMap->Invalidate(mIndex);
}

uint64_t Node::RegisterAddress() const {
    GENICAM_LOCK;
    return mMap->AddressOf(*this);
}

int64_t Node::RegisterLength() const {
    GENICAM_LOCK;
    return mMap->LengthOf(*this);
}

Node* Node::EntryBySymbolic(std::string_view symbolic) const {
    // Linear search with no lock and no access check. With duplicate symbolics, the first entry
    // wins. Null means no match.
    for (Node* entry : mEntryNodes) {
        if (entry->mSymbolic == symbolic) {
            return entry;
        }
    }
    return nullptr;
}

Node* Node::EntryByValue(int64_t value) const {
    for (Node* entry : mEntryNodes) {
        if (entry->mEntryValue == value) {
            return entry;
        }
    }
    return nullptr;
}

Node* Node::CurrentEntry() const {
    GENICAM_LOCK;
    if (mInterface != Interface::Enumeration) {
        WrongInterface(*this, "enumeration");
    }
    mMap->CheckReadable(*this);
    // Null when the stored value matches no entry. ToString turns that into an error.
    return EntryByValue(mMap->IntOf(mIndex));
}

void Node::SetSymbolic(std::string_view symbolic) {
    GENICAM_LOCK;
    if (mInterface != Interface::Enumeration) {
        WrongInterface(*this, "enumeration");
    }
    Node* entry = EntryBySymbolic(symbolic);
    if (!entry) {
        throw NodeError("node '" + mName + "': no entry '" + std::string(symbolic) + "'");
    }
    // The entry's availability is checked before the node's own writability.
    const AccessMode entryAccess = mMap->AccessOf(entry->mIndex);
    if (entryAccess == AccessMode::NI || entryAccess == AccessMode::NA) {
        throw NodeError("node '" + mName + "': entry '" + std::string(symbolic) + "' is not available");
    }
    mMap->CheckWritable(*this);
    mMap->SetIntOf(mIndex, entry->mEntryValue);
    if (mError.present) {
        const int64_t error = mMap->RefInt(*this, mError, "pError");
        if (error != 0) {
            throw NodeError("node '" + mName + "': the device reports error " + std::to_string(error));
        }
    }
}

void Node::Execute() {
    GENICAM_LOCK;
    if (mInterface != Interface::Command) {
        WrongInterface(*this, "command");
    }
    mMap->CheckWritable(*this);
    // Without pCommandValue, a command is triggered by writing 1.
    const int64_t value = mCommandValue.present ? mMap->RefInt(*this, mCommandValue, "pCommandValue") : 1;
    mMap->SetIntOf(mIndex, value);
}

bool Node::IsDone() const {
    GENICAM_LOCK;
    if (mInterface != Interface::Command) {
        WrongInterface(*this, "command");
    }
    // A command that cannot be read reports done at once.
    if (!(mMap->AccessOf(mIndex) == AccessMode::RW || mMap->AccessOf(mIndex) == AccessMode::RO)) {
        return true;
    }
    // mNoCache is raised for the duration of the reads below. The Restore guard lowers it again
    // even when RefInt or IntOf throws.
    ++mMap->mNoCache;
    struct Restore {
        int& n;
        ~Restore() { --n; }
    } restore{mMap->mNoCache};
    const int64_t value = mCommandValue.present ? mMap->RefInt(*this, mCommandValue, "pCommandValue") : 1;
    // The command counts as done once the value read back differs from the value Execute writes.
    return mMap->IntOf(mIndex) != value;
}

std::string Node::ToString() const {
    GENICAM_LOCK;
    switch (mInterface) {
    case Interface::Integer: {
        const int64_t v = GetInteger();
        // The value is printed as an unsigned bit pattern, so -1 shows as 0xffffffffffffffff,
        // which ParseInt reads back as -1.
        if (GetRepresentation() == Representation::HexNumber) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
            return text;
        }
        return std::to_string(v);
    }
    case Interface::Float: {
        char text[40];
        // 17 significant digits are enough to print any double so that strtod reads back the same
        // value.
        std::snprintf(text, sizeof text, "%.17g", GetFloat());
        return text;
    }
    case Interface::Boolean:
        return GetBoolean() ? "1" : "0";
    case Interface::String:
        return GetString();
    case Interface::Enumeration: {
        const Node* entry = CurrentEntry();
        if (!entry) {
            throw NodeError("node '" + mName + "': its value " + std::to_string(mMap->IntOf(mIndex)) +
                            " matches no entry");
        }
        return entry->mSymbolic;
    }
    case Interface::Register: {
        // Each byte becomes two lower-case hex digits, so {0x0A, 0xFF} gives "0aff", the form
        // FromString accepts for registers.
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (uint8_t b : GetRegister()) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }
    case Interface::EnumEntry:
        return mSymbolic;
    default:
        throw NodeError("node '" + mName + "' has no value to show");
    }
}

void Node::FromString(std::string_view text) {
    GENICAM_LOCK;
    switch (mInterface) {
    case Interface::Integer: {
        int64_t v = 0;
        // Integer text is tried as an integer first, then as a rounded float. "1e3" gives 1000 and
        // "2.5" gives 3. NaN is refused, because it has no integer value.
        if (!ParseInt(text, v)) {
            double d = 0;
            if (!ParseFloat(text, d) || std::isnan(d)) {
                throw NodeError("node '" + mName + "': '" + std::string(text) + "' is no integer");
            }
            v = static_cast<int64_t>(std::llround(d));
        }
        SetInteger(v);
        return;
    }
    case Interface::Float: {
        double d = 0;
        if (!ParseFloat(text, d)) {
            throw NodeError("node '" + mName + "': '" + std::string(text) + "' is no number");
        }
        SetFloat(d);
        return;
    }
    case Interface::Boolean: {
        // Only these six spellings are accepted, with no trimming of whitespace.
        if (text == "1" || text == "true" || text == "True") {
            SetBoolean(true);
        } else if (text == "0" || text == "false" || text == "False") {
            SetBoolean(false);
        } else {
            throw NodeError("node '" + mName + "': '" + std::string(text) + "' is no boolean (1 or 0)");
        }
        return;
    }
    case Interface::String:
        SetString(text);
        return;
    case Interface::Enumeration: {
        // A symbolic name is tried before a number. "3" selects the entry named "3" if one exists;
        // otherwise it selects the entry whose value is 3.
        if (EntryBySymbolic(text)) {
            SetSymbolic(text);
            return;
        }
        int64_t v = 0;
        if (ParseInt(text, v) && EntryByValue(v)) {
            SetSymbolic(EntryByValue(v)->mSymbolic);
            return;
        }
        throw NodeError("node '" + mName + "': no entry '" + std::string(text) + "'");
    }
    case Interface::Register: {
        std::vector<uint8_t> bytes;
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // Odd-length text is refused before any digit is decoded. For example, "0aFF" gives {0x0A,
        // 0xFF}, and "0aF" is refused.
        if (text.size() % 2 != 0) {
            throw NodeError("node '" + mName + "': register bytes are pairs of hex digits");
        }
        for (size_t i = 0; i < text.size(); i += 2) {
            const int hi = hex(text[i]);
            const int lo = hex(text[i + 1]);
            if (hi < 0 || lo < 0) {
                throw NodeError("node '" + mName + "': register bytes are pairs of hex digits");
            }
            bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        SetRegister(bytes);
        return;
    }
    case Interface::Command:
        // The text is ignored: any string triggers the command.
        Execute();
        return;
    default:
        throw NodeError("node '" + mName + "' takes no value");
    }
}

} // namespace genicam
