/* SPDX-License-Identifier: MIT */
/* Compiled as C: the public header must stand on its own without C++, and each of the 18 exports
 * must have exactly the type a C host binds it with. _Generic compares the types without using
 * the functions, so exports not built yet in this library still count. */
#include "camdrv/driver_api.h"

#define CAMDRV_HAS_TYPE(function, type) _Generic(&(function), type: 1, default: 0)

int camdrv_c_header_check(void) {
    DebugMsgProc proc = 0;
    CompleteCallback cb = 0;
    (void)proc;
    (void)cb;
    return CAMDRV_HAS_TYPE(initialize, int(CAMDRV_CALL*)(const char*, DebugMsgProc)) +
           CAMDRV_HAS_TYPE(finalize, int(CAMDRV_CALL*)(void)) +
           CAMDRV_HAS_TYPE(setSystemPath, int(CAMDRV_CALL*)(const char*)) +
           CAMDRV_HAS_TYPE(setDebugMsgProc, void(CAMDRV_CALL*)(DebugMsgProc)) +
           CAMDRV_HAS_TYPE(getCVLMaxNoOfGrabbers, int(CAMDRV_CALL*)(void)) +
           CAMDRV_HAS_TYPE(getCVLMaxNoOfPorts, int(CAMDRV_CALL*)(void)) +
           CAMDRV_HAS_TYPE(getCVLNoOfSupportedCameras, int(CAMDRV_CALL*)(void)) +
           CAMDRV_HAS_TYPE(getCVLCameraConfigNames, const char**(CAMDRV_CALL*)(void)) +
           CAMDRV_HAS_TYPE(openCVLPort, int(CAMDRV_CALL*)(int, int, const char*, int*)) +
           CAMDRV_HAS_TYPE(closeCVLPort, void(CAMDRV_CALL*)(int, int)) +
           CAMDRV_HAS_TYPE(doCVLGrab, int(CAMDRV_CALL*)(int, int)) +
           CAMDRV_HAS_TYPE(getCVLGrabRow, int(CAMDRV_CALL*)(int, int, unsigned char*, int, int, int)) +
           CAMDRV_HAS_TYPE(setCompleteCallback, int(CAMDRV_CALL*)(int, int, CompleteCallback)) +
           CAMDRV_HAS_TYPE(getProperty, int(CAMDRV_CALL*)(int, int, const char*, int*)) +
           CAMDRV_HAS_TYPE(setProperty, int(CAMDRV_CALL*)(int, int, const char*, int)) +
           CAMDRV_HAS_TYPE(getPropertyRange, int(CAMDRV_CALL*)(int, int, const char*, int*, int*)) +
           CAMDRV_HAS_TYPE(execCmd, int(CAMDRV_CALL*)(int, int, const char*, const char*, char*, int)) +
           CAMDRV_HAS_TYPE(configureCamera, int(CAMDRV_CALL*)(CamdrvWindowHandle, const char*));
}
