// SPDX-License-Identifier: MIT
#include "parameters/ParamString.h"

namespace Parameter_1_12 {

ParamString::ParamString(const char* section, const char* name, const char* value)
    : Param(name, ParamType::String) {
    SetSection(section);
    // The qualified call binds the const char* overload inherited from Param; this also runs when
    // value is null.
    ParamString::SetValue(value);
}

Param* ParamString::Clone() const {
    // The copy constructor gives the clone its own copy of the name, section and text.
    return new ParamString(*this);
}

} // namespace Parameter_1_12
