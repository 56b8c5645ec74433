// SPDX-License-Identifier: MIT
#include "parameters/ParamBool.h"

namespace Parameter_1_12 {

// The section is set before the value, and the qualified call binds SetValue(bool) statically
// instead of dispatching it.
ParamBool::ParamBool(const char* section, const char* name, bool value) : Param(name, ParamType::Bool) {
    SetSection(section);
    ParamBool::SetValue(value);
}

ParamBool::ParamBool(const char* name) : Param(name, ParamType::Bool) {}

Param* ParamBool::Clone() const {
    // The copy constructor copies every inherited member, so the clone keeps the section, flags
    // and value.
    return new ParamBool(*this);
}

} // namespace Parameter_1_12
