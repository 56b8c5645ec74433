// SPDX-License-Identifier: MIT
#pragma once
// An owning list of parameters: creation order (every iteration uses it) plus a by-name map with
// letter-case-blind lookup; a name occurs at most once. Abstract: the concrete list
// (CameraParameters) decides how parameters reach the camera and the parameter file.
//
// Ownership: the list shares ownership of each parameter; plain pointers handed out stay valid
// while the list lives. Thread use: no lock; callers order their calls.

#include "parameters/Param.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamInt.h"
#include "platform/Text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Parameter_1_12 {

class AllParametersList {
public:
    AllParametersList() = default;
    AllParametersList(const AllParametersList&) = delete;
    AllParametersList& operator=(const AllParametersList&) = delete;
    virtual ~AllParametersList() = default;

    // Writes the values to the camera and reads them back; answers whether the camera holds them.
    virtual bool ApplyParameters() = 0;
    // Reads the values back from the camera.
    virtual void UpdateParameters() = 0;
    // Reads the parameters from a parameter file for the list's current port.
    virtual bool Restore(const char* file) = 0;
    // Writes the parameters to a parameter file for the list's current port.
    virtual bool Save(const char* file) = 0;
    // The parameter file in use by the driver.
    virtual std::string GetIniFileName() = 0;

    // The parameter of that name (any letter case), or null; null for a null or empty name.
    Param* Find(const char* name) const;
    Param* Find(const std::string& name) const;
    bool Contains(const char* name) const { return Find(name) != nullptr; }
    bool Contains(const std::string& name) const { return Find(name) != nullptr; }

    // Takes ownership of a newly created parameter. When the name is taken already, p is
    // destroyed and the list is unchanged. Null does nothing. Answers whether p was added.
    bool AddParameter(Param* p);
    // Appends a clone of p when its name is absent.
    bool AddCopy(const Param& p);

    // The existing parameter of that name (whatever its class), or a new one of the form's class
    // appended to the list; then the section (when not null), the value through the class's
    // setter and the flags (ORed in). Throws std::invalid_argument("CreateParameter : null
    // argument") for a null or empty name.
    Param* CreateParameter(const char* name, const char* section, bool value, uint32_t flags);
    Param* CreateParameter(const char* name, const char* section, double value, uint32_t flags);
    Param* CreateParameter(const char* name, const char* section, int value, uint32_t flags);
    Param* CreateParameter(const char* name, const char* section, const char* value, uint32_t flags);
    // The name-only forms (ParamBool or ParamInt): the existing parameter or a new one with
    // nothing else set.
    template <class T> Param* CreateParameter(const char* name) {
        static_assert(std::is_same_v<T, ParamBool> || std::is_same_v<T, ParamInt>,
                      "name-only forms exist for ParamBool and ParamInt");
        return FindOrMake(name, [name] { return new T(name); });
    }

    // Removes every parameter.
    void Clear();
    size_t Count() const { return mParams.size(); }
    // In creation order.
    const std::vector<std::shared_ptr<Param>>& Params() const { return mParams; }

protected:
    std::vector<std::shared_ptr<Param>> mParams;
    std::map<std::string, std::shared_ptr<Param>, platform::NoCaseLess> mByName;

private:
    template <class Make> Param* FindOrMake(const char* name, Make make) {
        CheckName(name);
        if (Param* existing = Find(name)) {
            return existing;
        }
        std::shared_ptr<Param> created(make());
        mParams.push_back(created);
        mByName.emplace(created->mName, created);
        return created.get();
    }
    static void CheckName(const char* name);
};

} // namespace Parameter_1_12
