// SPDX-License-Identifier: MIT
// The exported functions: driver lifecycle and the camera listing.
#include "camdrv/driver_api.h"

#include "camera/CameraList.h"
#include "driver/ExportGuard.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "platform/LocalTime.h"
#include "sdk/Sdk.h"

using driver::Guarded;

namespace {

constexpr int kSource = Logger_1_3::kDriverSource;
constexpr int kGrabberCount = 1;

// The first initialize: starts the camera SDK and builds the camera list, which enumerates the
// cameras. Exceptions propagate to initialize, which reports them and answers 0.
bool InitAll() {
    LOG_TRACE(kSource, "Globals::InitAll", "Initializing the camera SDK");
    sdk::GetSystem().Initialize();
    CameraList::InitInstance();
    return true;
}

// The finalize that ends the last initialize: from here on log lines print on the calling thread;
// the camera list closes and deletes every camera; the SDK shuts down unless InhibitSdkTerminate
// keeps it.
void DestroyAll(const Globals& globals) {
    static constexpr const char* kFunction = "Globals::DestroyAll";
    Logger_1_3::Logger::SetTerminating();
    CameraList::DestroyInstance();
    if (!globals.inhibitSdkTerminate) {
        LOG_TRACE(kSource, kFunction, "Terminating the camera SDK");
        sdk::GetSystem().Terminate(true);
    }
    LOG_TRACE(kSource, kFunction, "Leaving Globals::DestroyAll");
}

} // namespace

extern "C" {

CAMDRV_EXPORT int CAMDRV_CALL initialize(const char* systemPath, DebugMsgProc debugMsgProc) {
    static constexpr const char* kFunction = "initialize";
    return Guarded(kFunction, 0, [&] {
        Globals& globals = Globals::Instance();
        globals.SetSystemPath(systemPath);
        globals.debugMsgProc = debugMsgProc;
        globals.ReadSettings();
        const int32_t oldCount = globals.refCount.fetch_add(1);
        if (oldCount == 0) {
            LOG_INFO2(kSource, kFunction,
                      "===============initialize executing, refcnt=", globals.refCount.load());
            if (!InitAll()) {
                return 0;
            }
        } else {
            LOG_INFO1(kSource, kFunction, "subsequent call to initialize() rejected.");
        }
        const platform::LocalTime now = platform::GetLocalTime();
        LOG_INFO1(kSource, kFunction, "initialize: camera driver V", Globals::kDriverVersion,
                  ", refcount=", globals.refCount.load(), ", ", now.year, "-", now.month, "-", now.day, " ",
                  now.hour, ":", now.minute, ":", now.second);
        return 1;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL finalize(void) {
    static constexpr const char* kFunction = "finalize";
    return Guarded(kFunction, 0, [] {
        Globals& globals = Globals::Instance();
        LOG_INFO2(kSource, kFunction, "===============finalize: entering, refcount", globals.refCount.load());
        // The count never goes below 0: a finalize without a matching initialize (a host that
        // finalizes defensively at start, or once too often) changes nothing, so that the next
        // initialize starts the driver.
        int32_t count = globals.refCount.load();
        do {
            if (count <= 0) {
                LOG_INFO1(kSource, kFunction, "finalize without a matching initialize ignored.");
                break;
            }
        } while (!globals.refCount.compare_exchange_weak(count, count - 1));
        if (count == 1) {
            DestroyAll(globals);
        }
        LOG_INFO2(kSource, kFunction, "finalize leaving, refcount=", globals.refCount.load());
        return 1;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL setSystemPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    try {
        return Globals::Instance().SetSystemPath(path) ? 1 : 0;
    } catch (...) {
        return 0; // out of memory: the previous path stays
    }
}

CAMDRV_EXPORT void CAMDRV_CALL setDebugMsgProc(DebugMsgProc debugMsgProc) {
    try {
        Globals::Instance().debugMsgProc = debugMsgProc;
    } catch (...) {
    }
}

CAMDRV_EXPORT int CAMDRV_CALL getCVLMaxNoOfGrabbers(void) {
    return kGrabberCount;
}

CAMDRV_EXPORT int CAMDRV_CALL getCVLMaxNoOfPorts(void) {
    return CameraList::kPortCount;
}

CAMDRV_EXPORT int CAMDRV_CALL getCVLNoOfSupportedCameras(void) {
    return Guarded("getCVLNoOfSupportedCameras", 0, [] { return CameraList::Instance().Count(); });
}

CAMDRV_EXPORT const char** CAMDRV_CALL getCVLCameraConfigNames(void) {
    return Guarded("getCVLCameraConfigNames", static_cast<const char**>(nullptr),
                   [] { return CameraList::Instance().GetConfigNames(); });
}

} // extern "C"
