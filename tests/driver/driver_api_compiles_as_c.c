/* SPDX-License-Identifier: MIT */
/* Compiled as C: the public header must stand on its own without C++. */
#include "camdrv/driver_api.h"

int camdrv_c_header_check(void) {
    DebugMsgProc proc = 0;
    CompleteCallback cb = 0;
    (void)proc;
    (void)cb;
    return (int)sizeof(&initialize) + (int)sizeof(&execCmd);
}
