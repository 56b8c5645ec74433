// SPDX-License-Identifier: MIT
#include "parameters/Param.h"

#include <stdexcept>

namespace Parameter_1_12 {

// Implements the shared Param behaviour. The setters store into mValue through ParamValue's typed
// setters, and the getters read back its int, double or text view. The enum operations are neutral
// defaults: they return 0 or empty text, or do nothing. The range, option and ToText helpers build
// text from the stored value texts rather than from the numbers. A null or empty name throws
// before anything is stored.
Param::Param(const char* name, ParamType type) : mType(static_cast<int>(type)) {
    if (name == nullptr || *name == '\0') {
        throw std::invalid_argument("Param ctor called without name parameter");
    }
    mName = name;
}

void Param::SetSection(const char* section) {
    if (section != nullptr) {
        mSection = section;
    }
}

// The name and mType are deliberately left alone, so a parameter keeps its identity and type. The
// self-check prevents a record from being copied onto itself.
Param& Param::operator=(const Param& other) {
    if (this != &other) {
        mFlags = other.mFlags;
        mValue = other.mValue;
        mMin = other.mMin;
        mMax = other.mMax;
        mInc = other.mInc;
        mSection = other.mSection;
        mDescription = other.mDescription;
        mUnit = other.mUnit;
        mPrecision = other.mPrecision;
        mOptions = other.mOptions;
    }
    return *this;
}

// Both enum setters store the number as a plain int value; a subclass overrides them to add enum
// meaning.
void Param::SetEnumValue(int v) {
    SetValue(v);
}
void Param::SetEnumIndex(int i) {
    SetValue(i);
}
void Param::SetValue(const ParamValue& v) {
    mValue = v;
}
void Param::SetValue(bool v) {
    mValue.SetBool(v);
}
void Param::SetValue(double v) {
    mValue.SetDouble(v);
}
void Param::SetValue(const std::string& v) {
    mValue.SetText(v);
}

// A null pointer leaves the value unchanged.
void Param::SetValue(const char* v) {
    if (v != nullptr) {
        SetValue(std::string(v));
    }
}

void Param::SetValue(unsigned int v) {
    mValue.SetUInt(v);
}
void Param::SetValue(long long v) {
    mValue.SetInt64(v);
}
void Param::SetValue(int v) {
    mValue.SetInt(v);
}

// Where long is 32 bits wide the value goes through the int setter, otherwise through the 64-bit
// setter, so no bits are lost either way.
void Param::SetValue(long v) {
    if constexpr (sizeof(long) == sizeof(int)) {
        SetValue(static_cast<int>(v));
    } else {
        SetValue(static_cast<long long>(v));
    }
}

// Only the low 32 bits are kept and then read as signed; for example, 0x100000005 gives 5 and
// 0xFFFFFFFF gives -1.
int Param::GetInt() const {
    return static_cast<int>(static_cast<uint32_t>(mValue.intValue));
}
int64_t Param::GetInt64() const {
    return mValue.intValue;
}
// GetLong yields just those 32 bits, even where long is 64 bits wide; use GetInt64 to get the
// whole value.
long Param::GetLong() const {
    return GetInt();
}
double Param::GetDouble() const {
    return mValue.doubleValue;
}
bool Param::GetBool() const {
    return mValue.intValue != 0;
}
// The pointer stays valid until the value text changes.
const char* Param::GetText() const {
    return mValue.text.c_str();
}
const std::string& Param::GetString() const {
    return mValue.text;
}
int Param::GetEnumIndex() const {
    return 0;
}
int Param::GetEnumCount() const {
    return 0;
}
std::string Param::GetEnumName(int) const {
    return std::string();
}
void Param::SetEnumEntries(const std::vector<std::string>&) {}

// The brackets are built from the bounds' texts, so hex or precision formatting shows through.
// Bounds with empty texts still give "[..]".
void Param::GetRangeText(std::string& out) const {
    out = "[" + mMin.text + ".." + mMax.text + "]";
}

std::string Param::GetRangeText() const {
    std::string text;
    GetRangeText(text);
    return text;
}

// For example, min text "0", max text "100" and increment text "4" write "[0..100], increment by
// 4".
void Param::WriteRange(std::ostream& out) const {
    if (mType != int(ParamType::Int) && mType != int(ParamType::UInt) && mType != int(ParamType::Float)) {
        return;
    }
    out << "[" << mMin.text << ".." << mMax.text << "]";
    if (static_cast<int32_t>(static_cast<uint32_t>(mInc.intValue)) > 1) {
        out << ", increment by " << mInc.text;
    }
}

bool Param::GetOption(const char* name, std::string& out) const {
    if (name == nullptr) {
        return false;
    }
    auto it = mOptions.find(name);
    if (it == mOptions.end()) {
        return false;
    }
    out = it->second;
    return true;
}

const std::string* Param::FindOption(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = mOptions.find(name);
    return it != mOptions.end() ? &it->second : nullptr;
}

// operator[] inserts a missing key or replaces an existing one.
void Param::SetOption(const char* name, const char* text) {
    if (name != nullptr && text != nullptr) {
        mOptions[name] = text;
    }
}

void Param::SetDescription(const char* text) {
    if (text != nullptr) {
        mDescription = text;
    }
}

void Param::SetUnit(const char* text) {
    if (text != nullptr) {
        mUnit = text;
    }
}

// Only the value and the two bounds change; mInc keeps its format.
void Param::SetHex(bool hex) {
    for (ParamValue* v : {&mValue, &mMin, &mMax}) {
        v->hex = hex;
        v->ReformFromInt();
    }
}

void Param::SetPrecision(int precision) {
    mPrecision = precision;
    // As with SetHex, mInc is not touched.
    for (ParamValue* v : {&mValue, &mMin, &mMax}) {
        v->precision = precision;
        v->ReformFromDouble();
    }
}

// Only the bounds are set; the current value is neither checked nor clamped.
void Param::SetRange(double min, double max) {
    mMin.SetDouble(min);
    mMax.SetDouble(max);
}

void Param::SetRange(long long min, long long max) {
    mMin.SetInt64(min);
    mMax.SetInt64(max);
}

// The cases follow the numbers of ParamType.
const char* Param::TypeName(int type) {
    switch (type) {
    case 0:
        return "none";
    case 1:
        return "bool";
    case 2:
        return "int";
    case 3:
        return "uint";
    case 4:
        return "float";
    case 5:
        return "string";
    case 6:
        return "enum";
    case 7:
        return "vector";
    case 8:
        return "ip";
    case 9:
        return "command";
    default:
        return "unrec";
    }
}

const char* Param::TypeName() const {
    return TypeName(mType);
}

std::string Param::ToText() const {
    std::string text = "param " + mName + "(type=" + TypeName() + ")==" + mValue.text;
    const std::string range = GetRangeText();
    // An override of GetRangeText may leave the text empty, in which case the range part is left
    // out.
    if (!range.empty()) {
        text += ", range=" + range;
    }
    if (!mOptions.empty()) {
        text += ", options: ";
        bool first = true;
        // std::map iterates in key order, so options {b=2, a=1} print as "a=1;b=2".
        for (const auto& [key, value] : mOptions) {
            if (!first) {
                text += ";";
            }
            first = false;
            text += key + "=" + value;
        }
    }
    return text;
}

} // namespace Parameter_1_12
