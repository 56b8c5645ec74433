// SPDX-License-Identifier: MIT
#pragma once
// A text parameter (type "string"); the text is kept exactly as given.

#include "parameters/Param.h"

namespace Parameter_1_12 {

class ParamString : public Param {
public:
    // A null section leaves the section empty; a null value leaves the text empty.
    ParamString(const char* section, const char* name, const char* value);
    Param* Clone() const override;
};

} // namespace Parameter_1_12
