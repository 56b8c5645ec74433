// SPDX-License-Identifier: MIT
#include "parameters/ParamFloat.h"

namespace Parameter_1_12 {

// The section is set before the value, and the qualified call binds the double overload inherited
// from Param.
ParamFloat::ParamFloat(const char* section, const char* name, double value) : Param(name, ParamType::Float) {
    SetSection(section);
    ParamFloat::SetValue(value);
}

Param* ParamFloat::Clone() const {
    // The copy constructor also carries the precision and flags into the clone.
    return new ParamFloat(*this);
}

} // namespace Parameter_1_12
