/* SPDX-License-Identifier: MIT */
/*
 * camdrv: the C interface a host application uses to drive GigE Vision and USB3 Vision cameras.
 *
 * All functions use the C calling convention (cdecl on 32-bit Windows) and plain C names.
 * Results are int: 1 for success, 0 for failure, unless a function says otherwise. No function
 * ever lets an error escape to the caller: failures are logged through the debug-message
 * procedure and answered with the failure value.
 *
 * Grabber numbers are logged but select nothing (the driver presents one grabber, number 0).
 * Port numbers run from 0 to 19.
 */
#ifndef CAMDRV_DRIVER_API_H
#define CAMDRV_DRIVER_API_H

#if defined(_WIN32)
#define CAMDRV_CALL __cdecl
#if defined(CAMDRV_BUILDING)
#define CAMDRV_EXPORT __declspec(dllexport)
#else
#define CAMDRV_EXPORT __declspec(dllimport)
#endif
#else
#define CAMDRV_CALL
#define CAMDRV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one finished log line (time stamp included, ending with a line feed, at most 255
 * characters). Never called from two threads at once. */
typedef void(CAMDRV_CALL* DebugMsgProc)(const char* line);

/* Called when a new image of the camera on portNo is ready; grabberNo is always 0. Runs on the
 * driver's delivery thread; at most one callback of the whole driver runs at a time. */
typedef void(CAMDRV_CALL* CompleteCallback)(int grabberNo, int portNo);

/* Opaque handle of the host window that owns the configuration dialog. */
typedef void* CamdrvWindowHandle;

/* ---- Lifecycle ---------------------------------------------------------------------------- */

/* Starts the driver on the first call (camera SDK, camera list); later calls only count.
 * systemPath (may be null) is the folder of the parameter INI file. Returns 1 or 0. */
CAMDRV_EXPORT int CAMDRV_CALL initialize(const char* systemPath, DebugMsgProc debugMsgProc);

/* Matches one initialize; the call that brings the count to zero tears the driver down.
 * Returns 1, or 0 when an error was caught. */
CAMDRV_EXPORT int CAMDRV_CALL finalize(void);

/* Sets the folder of the default INI file. Returns 0 for a null or empty path, else 1. */
CAMDRV_EXPORT int CAMDRV_CALL setSystemPath(const char* path);

/* Sets (or, with null, removes) the procedure that receives the driver's log lines. */
CAMDRV_EXPORT void CAMDRV_CALL setDebugMsgProc(DebugMsgProc debugMsgProc);

/* Always 1. */
CAMDRV_EXPORT int CAMDRV_CALL getCVLMaxNoOfGrabbers(void);

/* Always 20. */
CAMDRV_EXPORT int CAMDRV_CALL getCVLMaxNoOfPorts(void);

/* ---- Cameras, ports and images ------------------------------------------------------------ */

/* Number of cameras found by initialize; 0 without a camera list. */
CAMDRV_EXPORT int CAMDRV_CALL getCVLNoOfSupportedCameras(void);

/* Camera names in enumeration order, ending with a null pointer; null without a camera list.
 * The array is the driver's: every call answers the same one, valid until the last finalize. */
CAMDRV_EXPORT const char** CAMDRV_CALL getCVLCameraConfigNames(void);

/* Opens the named camera and binds it to portNo (0 to 19); imageSize receives width and height.
 * Returns 1 when opened, else 0. A port of 20 or more opens the camera without binding it; a
 * negative port opens nothing and answers 0. */
CAMDRV_EXPORT int CAMDRV_CALL openCVLPort(int grabberNo, int portNo, const char* cameraName, int* imageSize);

/* Closes the camera on portNo (keeping its device) and frees the port. */
CAMDRV_EXPORT void CAMDRV_CALL closeCVLPort(int grabberNo, int portNo);

/* Takes one image (or keeps continuous acquisition going) on portNo. Returns 1 or 0. */
CAMDRV_EXPORT int CAMDRV_CALL doCVLGrab(int grabberNo, int portNo);

/* Copies pixels firstPixel..lastPixel of one row of the image of the last completion callback to
 * destination (1 byte per pixel for monochrome, 3 for colour): the row is always whole, and the
 * rows read until the next callback are all of that image. Returns 1 when copied, else 0. */
CAMDRV_EXPORT int CAMDRV_CALL getCVLGrabRow(int grabberNo, int portNo, unsigned char* destination, int row,
                                            int firstPixel, int lastPixel);

/* Stores the completion callback (may be null) of the camera on portNo. Returns 1. */
CAMDRV_EXPORT int CAMDRV_CALL setCompleteCallback(int grabberNo, int portNo, CompleteCallback callback);

/* ---- Properties, commands and configuration ------------------------------------------------ */

/* Reads an integer property of the camera on portNo (or a driver setting). Returns 1 or 0. */
CAMDRV_EXPORT int CAMDRV_CALL getProperty(int grabberNo, int portNo, const char* property, int* value);

/* Writes an integer property of the camera on portNo (or a driver setting). Returns 1 or 0. */
CAMDRV_EXPORT int CAMDRV_CALL setProperty(int grabberNo, int portNo, const char* property, int value);

/* Reads the range of an integer property. Returns 1 when known, else 0. */
CAMDRV_EXPORT int CAMDRV_CALL getPropertyRange(int grabberNo, int portNo, const char* property, int* minimum,
                                               int* maximum);

/* Runs a text command ("get", "set", "save", "load") with its parameter text; the answer text
 * goes to answer (answerSize characters, may be null). Returns 1 or 0 (answer "error"). */
CAMDRV_EXPORT int CAMDRV_CALL execCmd(int grabberNo, int portNo, const char* command, const char* parameter,
                                      char* answer, int answerSize);

/* Runs the modal configuration dialog of the named camera. Returns 1 or 0. */
CAMDRV_EXPORT int CAMDRV_CALL configureCamera(CamdrvWindowHandle parent, const char* cameraName);

#ifdef __cplusplus
}
#endif

#endif /* CAMDRV_DRIVER_API_H */
