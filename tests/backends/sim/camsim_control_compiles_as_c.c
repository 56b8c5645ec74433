/* SPDX-License-Identifier: MIT */
/* Compiled as C: the control header must stand on its own without C++. */
#include "camsim/CamSimControl.h"

int camsim_c_header_check(void) {
    uint64_t frames = 0;
    (void)frames;
    return (int)sizeof(&CamSimUnplug) + (int)sizeof(&CamSimFramesGenerated);
}
