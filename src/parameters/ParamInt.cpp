// SPDX-License-Identifier: MIT
#include "parameters/ParamInt.h"

namespace Parameter_1_12 {

// The section is set before the value, and the qualified call binds the int overload inherited
// from Param.
ParamInt::ParamInt(const char* section, const char* name, int value) : Param(name, ParamType::Int) {
    SetSection(section);
    ParamInt::SetValue(value);
}

ParamInt::ParamInt(const char* name) : Param(name, ParamType::Int) {}

Param* ParamInt::Clone() const {
    // The copy constructor carries the value's integer, floating and text views into the clone
    // unchanged.
    return new ParamInt(*this);
}

} // namespace Parameter_1_12
