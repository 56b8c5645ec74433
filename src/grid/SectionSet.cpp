// SPDX-License-Identifier: MIT
#include "grid/SectionSet.h"

#include <new>
#include <stdexcept>

namespace Grid_2_3 {

// The returned row is owned by its section and stays valid until Clear, because rows are held
// through unique_ptr even when the section's vector grows.
ASectionItem& SectionSet::AddToSection(const std::string& sectionName, Parameter_1_12::Param* param) {
    ASection* section = Find(sectionName);
    if (section == nullptr) {
        std::unique_ptr<ASection> created;
        try {
            created = std::make_unique<ASection>();
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("ASection allocation error");
        }
        // Section ids and row ids count separately, and row ids run across all sections: adding p1
        // to A, p2 to B, then p3 to A gives rows 0, 1, 2.
        created->mId = mNextSectionId++;
        created->mName = sectionName;
        section = created.get();
        mSections.push_back(std::move(created));
        mByName.emplace(sectionName, section);
    }
    // An empty name gets through Find and creation, so this check is what raises logic_error,
    // after the new section is already stored.
    if (section->mName.empty() || section->mId < 0) {
        throw std::logic_error("Adding parameter to non-initialized section");
    }
    std::unique_ptr<ASectionItem> item;
    try {
        item = std::make_unique<ASectionItem>();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("memory allocation error for ASectionItem");
    }
    item->mParam = param;
    item->mId = mNextItemId++;
    section->mItems.push_back(std::move(item));
    return *section->mItems.back();
}

// Ids restart at 0, so a rebuilt set numbers its rows from 0 again.
void SectionSet::Clear() {
    mByName.clear();
    mSections.clear();
    mNextSectionId = 0;
    mNextItemId = 0;
}

// Exact-case lookup; null when no section has that name.
ASection* SectionSet::Find(const std::string& name) const {
    const auto found = mByName.find(name);
    return found != mByName.end() ? found->second : nullptr;
}

} // namespace Grid_2_3
