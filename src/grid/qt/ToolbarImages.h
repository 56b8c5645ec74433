// SPDX-License-Identifier: MIT
#pragma once
// The nine 32 x 32 toolbar pictures of the configuration dialog, drawn in code.

#include <QPixmap>

namespace Grid_2_3 {

class ToolbarImages {
public:
    // The picture of toolbar button index (kToolButtons order); a null pixmap for another index.
    static QPixmap Make(int index);
    static constexpr int kSize = 32;
};

} // namespace Grid_2_3
