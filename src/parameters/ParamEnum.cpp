// SPDX-License-Identifier: MIT
#include "parameters/ParamEnum.h"

#include "platform/Text.h"

namespace Parameter_1_12 {

using platform::EqualsNoCase;

namespace {
// GetString returns a reference, so when nothing is selected it needs an empty string that
// outlives the call.
const std::string kEmpty;
}

ParamEnum::ParamEnum(const char* section, const char* name) : Param(name, ParamType::Enum) {
    SetSection(section);
}

Param* ParamEnum::Clone() const {
    return new ParamEnum(*this);
}

// Linear search; with duplicate values the first match wins. Example: entries Off=0, On=1 and v=5
// match nothing, so mCurrent becomes 0.
void ParamEnum::SelectByValue(int v) {
    for (const ParamEnumEntry& entry : mEntries) {
        if (entry.value == v) {
            mCurrent = v;
            return;
        }
    }
    mCurrent = mEntries.empty() ? -1 : mEntries.front().value;
}

// The pointer points into mEntries, so any later AddEntry or SetEnumEntries can invalidate it;
// callers use it at once.
const ParamEnumEntry* ParamEnum::Selected() const {
    for (const ParamEnumEntry& entry : mEntries) {
        if (entry.value == mCurrent) {
            return &entry;
        }
    }
    return nullptr;
}

void ParamEnum::SetEnumValue(int v) {
    SelectByValue(v);
}

void ParamEnum::SetEnumIndex(int i) {
    // A negative or too-large index is ignored, so the selection stays as it was.
    if (i >= 0 && size_t(i) < mEntries.size()) {
        mCurrent = mEntries[size_t(i)].value;
    }
}

void ParamEnum::SetValue(const ParamValue&) {}
void ParamEnum::SetValue(bool) {}
void ParamEnum::SetValue(double) {}

void ParamEnum::SetValue(const std::string& v) {
    for (const ParamEnumEntry& entry : mEntries) {
        if (EqualsNoCase(entry.name, v)) {
            mCurrent = entry.value;
            return;
        }
    }
}

void ParamEnum::SetValue(const char* v) {
    if (v != nullptr) {
        SetValue(std::string(v));
    }
}

void ParamEnum::SetValue(unsigned int v) {
    SelectByValue(static_cast<int>(v));
}
void ParamEnum::SetValue(long long v) {
    // Casting through uint32_t keeps the low 32 bits, so 0x100000001 selects value 1.
    SelectByValue(static_cast<int>(static_cast<uint32_t>(v)));
}
// GetInt and GetString still report mCurrent, so this overload never changes what the parameter
// shows.
void ParamEnum::SetValue(int v) {
    mValue.SetInt(v);
}
void ParamEnum::SetValue(long v) {
    SelectByValue(static_cast<int>(static_cast<uint32_t>(v)));
}

int ParamEnum::GetInt() const {
    return mCurrent;
}
int64_t ParamEnum::GetInt64() const {
    return mCurrent;
}
long ParamEnum::GetLong() const {
    return mCurrent;
}
double ParamEnum::GetDouble() const {
    return 0.0;
}
bool ParamEnum::GetBool() const {
    return false;
}

const char* ParamEnum::GetText() const {
    // The pointer stays valid while the selected entry's name (or kEmpty) lives, so any change to
    // mEntries can invalidate it.
    return GetString().c_str();
}

const std::string& ParamEnum::GetString() const {
    const ParamEnumEntry* entry = Selected();
    return entry != nullptr ? entry->name : kEmpty;
}

int ParamEnum::GetEnumIndex() const {
    const ParamEnumEntry* entry = Selected();
    // The index is the offset from the vector's start. With no selection it is 0, the same as the
    // first entry.
    return entry != nullptr ? int(entry - mEntries.data()) : 0;
}

int ParamEnum::GetEnumCount() const {
    return int(mEntries.size());
}

std::string ParamEnum::GetEnumName(int i) const {
    if (i < 0 || size_t(i) >= mEntries.size()) {
        return std::string();
    }
    return mEntries[size_t(i)].name;
}

void ParamEnum::SetEnumEntries(const std::vector<std::string>& names) {
    mEntries.clear();
    mEntries.reserve(names.size());
    int value = 0;
    for (const std::string& name : names) {
        // Values follow list position, which ignores any numeric values given earlier by AddEntry.
        mEntries.push_back({name, value++});
    }
    // The old value is kept when it is still in range; otherwise the first entry is chosen.
    // Example: mCurrent 4 with three new names gives 0.
    SelectByValue(mCurrent);
}

void ParamEnum::AddEntry(const std::string& name, int value) {
    // mCurrent is not changed, so a fresh enum stays unselected (-1, empty text) until something
    // selects a value. Duplicate names and values are accepted.
    mEntries.push_back({name, value});
}

} // namespace Parameter_1_12
