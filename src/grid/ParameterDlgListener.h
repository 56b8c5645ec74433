// SPDX-License-Identifier: MIT
#pragma once
// An optional listener of the configuration dialog: told of every change the grid makes and of
// every selection, with the parameter's name and the grid window.

#include <string>

namespace Grid_2_3 {

class ParameterGrid;

class ParameterDlgListener {
public:
    virtual ~ParameterDlgListener() = default;
    virtual void OnEnumChanged(const std::string& name, ParameterGrid* grid) = 0;
    virtual void OnTextChanged(const std::string& name, ParameterGrid* grid) = 0;
    virtual void OnBoolChanged(const std::string& name, ParameterGrid* grid) = 0;
    // name is empty when a section was selected.
    virtual void OnSelectionChanged(const std::string& name, ParameterGrid* grid) = 0;
};

} // namespace Grid_2_3
