// SPDX-License-Identifier: MIT
#pragma once
// An integer parameter (type "int"); its value also carries a floating view, so it can hold a
// fractional setting such as a period in seconds.

#include "parameters/Param.h"

namespace Parameter_1_12 {

class ParamInt : public Param {
public:
    // A null section leaves the section empty.
    ParamInt(const char* section, const char* name, int value);
    explicit ParamInt(const char* name);
    Param* Clone() const override;
};

} // namespace Parameter_1_12
