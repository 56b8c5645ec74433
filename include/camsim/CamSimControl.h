/* SPDX-License-Identifier: MIT */
/* libcamsim's control API as plain C functions, for hosts in any language (a C program, a Python
 * test through ctypes) that load the simulated platform next to the driver: choose the cameras,
 * unplug and replug them, make writes fail, set action-command answers, drive the manual frame
 * clock and read the frame counters.
 *
 * Cameras are named by serial number. Every function answers 1 when it did its work and 0 when it
 * could not (unknown serial number, null or bad argument, nothing to do); none of them throws or
 * aborts. Any thread may call them. */
#ifndef CAMSIM_CONTROL_H
#define CAMSIM_CONTROL_H

#include <stdint.h>

#if defined(_WIN32)
#define CAMSIM_C_API __declspec(dllexport)
#else
#define CAMSIM_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the cameras: count cameras, each a built-in model ("QX-1300GM" GigE mono,
 * "QX-1300GC" GigE colour, "QX-1920UC" USB colour) with its serial number. 0 for an unknown
 * model, an empty or repeated serial number, or count below 0; the set is then unchanged. */
CAMSIM_C_API int CamSimSetCameras(const char* const* modelNames, const char* const* serialNumbers, int count);
/* Back to the default set (GigE mono 21000001, GigE colour 21000002, USB colour 22000003), every
 * fault and setting cleared. */
CAMSIM_C_API int CamSimResetToDefault(void);
/* Number of cameras in the set, and the serial number of one (copied with its NUL into a buffer of
 * size bytes; 0 when it does not fit). */
CAMSIM_C_API int CamSimCameraCount(void);
CAMSIM_C_API int CamSimCameraSerial(int index, char* buffer, int size);

/* The camera leaves the bus (an open camera object sees its device removed) / comes back with its
 * power-on settings. 0 when it was already unplugged / plugged. */
CAMSIM_C_API int CamSimUnplug(const char* serialNumber);
CAMSIM_C_API int CamSimReplug(const char* serialNumber);

/* The next write to feature (null, "" or "*": to any feature) fails with message (null or "": a
 * standard text). */
CAMSIM_C_API int CamSimFailNextWrite(const char* serialNumber, const char* feature, const char* message);
/* The status the camera answers to action commands (0 executed, 0xE1018013 not synchronised,
 * 0xE1018015 queue full, 0xE1018016 past time, or any other value). */
CAMSIM_C_API int CamSimSetActionStatus(const char* serialNumber, uint32_t status);

/* Frames the camera produced into buffers, and frames it lost for want of a free buffer. */
CAMSIM_C_API int CamSimFramesGenerated(const char* serialNumber, uint64_t* frames);
CAMSIM_C_API int CamSimFramesSkipped(const char* serialNumber, uint64_t* frames);

/* Manual frame clock (serialNumber null or "": every camera): a free-running camera makes a frame
 * only when the clock advances. Advancing answers 0 when the camera is not grabbing. */
CAMSIM_C_API int CamSimSetManualFrameClock(const char* serialNumber, int manual);
CAMSIM_C_API int CamSimAdvanceFrameClock(const char* serialNumber, uint64_t frames);
/* A rising edge on an input line (null: "Line1"); 0 when the camera is not grabbing. */
CAMSIM_C_API int CamSimFireLine(const char* serialNumber, const char* line);
/* Changes a device value behind the node map; 0 for an unknown feature or a bad value text. */
CAMSIM_C_API int CamSimSetDeviceValue(const char* serialNumber, const char* feature, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* CAMSIM_CONTROL_H */
