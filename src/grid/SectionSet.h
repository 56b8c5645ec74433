// SPDX-License-Identifier: MIT
#pragma once
// The grid's sections in order of first appearance, found by name (exact case), with the ids
// given to new sections and rows.
//
// Thread use: the grid's thread only.

#include "grid/ASection.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Grid_2_3 {

class SectionSet {
public:
    // Appends a row for param to the section of that name, creating the section at the end when
    // it is new. Throws std::runtime_error "ASection allocation error" or "memory allocation
    // error for ASectionItem" when memory runs out, and std::logic_error "Adding parameter to
    // non-initialized section" for an empty section name.
    ASectionItem& AddToSection(const std::string& sectionName, Parameter_1_12::Param* param);
    // Deletes every section and row and restarts both ids at 0.
    void Clear();
    bool IsEmpty() const { return mSections.empty(); }
    ASection* Find(const std::string& name) const;
    const std::vector<std::unique_ptr<ASection>>& Sections() const { return mSections; }

private:
    std::map<std::string, ASection*> mByName;
    std::vector<std::unique_ptr<ASection>> mSections;
    int mNextSectionId = 0;
    int mNextItemId = 0;
};

} // namespace Grid_2_3
