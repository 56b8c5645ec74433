// SPDX-License-Identifier: MIT
#pragma once
// A floating parameter (type "float"), shown with its precision (automatic when negative).

#include "parameters/Param.h"

namespace Parameter_1_12 {

class ParamFloat : public Param {
public:
    // A null section leaves the section empty.
    ParamFloat(const char* section, const char* name, double value);
    Param* Clone() const override;
};

} // namespace Parameter_1_12
