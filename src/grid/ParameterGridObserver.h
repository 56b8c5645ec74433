// SPDX-License-Identifier: MIT
#pragma once
// What the grid tells its owner, synchronously, after it changed a parameter or the selection.
// Each call carries the row id (running number in the shown set) and the parameter's name.

#include <string>

namespace Grid_2_3 {

class ParameterGridObserver {
public:
    virtual ~ParameterGridObserver() = default;
    // An enumeration got a new value.
    virtual void OnGridEnumChanged(int rowId, const std::string& name) = 0;
    // An edit box committed its text.
    virtual void OnGridTextChanged(int rowId, const std::string& name) = 0;
    // A boolean got a new value.
    virtual void OnGridBoolChanged(int rowId, const std::string& name) = 0;
    // A click selected a row (its id and name) or a section (-1 and null).
    virtual void OnGridSelectionChanged(int rowId, const char* name) = 0;
};

} // namespace Grid_2_3
