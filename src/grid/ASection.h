// SPDX-License-Identifier: MIT
#pragma once
// One collapsible group of rows: the parameters that share a section name.

#include "grid/ASectionItem.h"
#include "grid/GridRect.h"

#include <memory>
#include <string>
#include <vector>

namespace Grid_2_3 {

struct ASection {
    bool mCollapsed = false;
    GridRect mBoxRect;    // the 9 x 9 expand/collapse box
    GridRect mHeaderRect; // the header row
    int mId = -1;         // creation index in its set
    std::string mName;
    std::vector<std::unique_ptr<ASectionItem>> mItems; // in parameter-list order
};

} // namespace Grid_2_3
