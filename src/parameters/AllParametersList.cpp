// SPDX-License-Identifier: MIT
#include "parameters/AllParametersList.h"

#include "parameters/ParamFloat.h"
#include "parameters/ParamString.h"

#include <stdexcept>

namespace Parameter_1_12 {

// Guards every FindOrMake, so no CreateParameter form makes a parameter without a name. Unlike
// Find, which answers null for a null pointer or "", this throws for both.
void AllParametersList::CheckName(const char* name) {
    if (name == nullptr || *name == '\0') {
        throw std::invalid_argument("CreateParameter : null  argument");
    }
}

Param* AllParametersList::Find(const char* name) const {
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    // The map's comparator ignores letter case, so "loglevel" finds a parameter named "LogLevel".
    auto it = mByName.find(std::string_view(name));
    return it == mByName.end() ? nullptr : it->second.get();
}

Param* AllParametersList::Find(const std::string& name) const {
    return Find(name.c_str());
}

bool AllParametersList::AddParameter(Param* p) {
    if (p == nullptr) {
        return false;
    }
    // From here on p is owned: when its name is taken, returning destroys p through this pointer.
    std::unique_ptr<Param> owned(p);
    if (mByName.count(std::string_view(owned->mName)) != 0) {
        return false;
    }
    std::shared_ptr<Param> shared(std::move(owned));
    mParams.push_back(shared);
    // The vector and the map share one parameter, so it lives while either entry holds it.
    mByName.emplace(shared->mName, shared);
    return true;
}

bool AllParametersList::AddCopy(const Param& p) {
    // This is checked before cloning, so no clone is made for a name that is already present.
    if (Contains(p.mName)) {
        return false;
    }
    return AddParameter(p.Clone());
}

Param* AllParametersList::CreateParameter(const char* name, const char* section, bool value, uint32_t flags) {
    Param* p = FindOrMake(name, [name] { return new ParamBool(nullptr, name, false); });
    if (section != nullptr) {
        p->mSection = section;
    }
    p->SetValue(value);
    p->mFlags |= flags;
    return p;
}

Param* AllParametersList::CreateParameter(const char* name, const char* section, double value,
                                          uint32_t flags) {
    Param* p = FindOrMake(name, [name] { return new ParamFloat(nullptr, name, 0.0); });
    if (section != nullptr) {
        p->mSection = section;
    }
    p->SetValue(value);
    p->mFlags |= flags;
    return p;
}

Param* AllParametersList::CreateParameter(const char* name, const char* section, int value, uint32_t flags) {
    Param* p = FindOrMake(name, [name] { return new ParamInt(nullptr, name, 0); });
    if (section != nullptr) {
        p->mSection = section;
    }
    // The cast to long hands the value to the long form of SetValue.
    p->SetValue(static_cast<long>(value));
    p->mFlags |= flags;
    return p;
}

Param* AllParametersList::CreateParameter(const char* name, const char* section, const char* value,
                                          uint32_t flags) {
    Param* p = FindOrMake(name, [name] { return new ParamString(nullptr, name, nullptr); });
    if (section != nullptr) {
        p->mSection = section;
    }
    p->SetValue(value);
    p->mFlags |= flags;
    return p;
}

// The parameters are destroyed when their last shares go, here or in mParams.clear(). Any plain
// pointer handed out by Find or CreateParameter is then invalid, unless a copy of the shared
// pointer is kept elsewhere.
void AllParametersList::Clear() {
    mByName.clear();
    mParams.clear();
}

} // namespace Parameter_1_12
