// SPDX-License-Identifier: MIT
#pragma once
// A boolean parameter (type "bool"), stored as "true" or "false".

#include "parameters/Param.h"

namespace Parameter_1_12 {

class ParamBool : public Param {
public:
    // A null section leaves the section empty.
    ParamBool(const char* section, const char* name, bool value);
    explicit ParamBool(const char* name);
    Param* Clone() const override;
};

} // namespace Parameter_1_12
