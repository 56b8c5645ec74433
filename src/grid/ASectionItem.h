// SPDX-License-Identifier: MIT
#pragma once
// One row of the grid: a parameter (not owned) and where the last layout put its cells.

#include "grid/GridRect.h"

namespace Parameter_1_12 {
class Param;
}

namespace Grid_2_3 {

struct ASectionItem {
    GridRect mNameRect;
    GridRect mValueRect;
    GridRect mRowRect;
    GridRect mStarRect; // the favourite gutter
    Parameter_1_12::Param* mParam = nullptr;
    int mId = 0; // running row number in its set; sent to the owner with every notification
};

} // namespace Grid_2_3
