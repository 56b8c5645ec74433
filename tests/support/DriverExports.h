// SPDX-License-Identifier: MIT
#pragma once
// The driver library's 18 exported C functions as a host finds them, by name: one list of the
// names, one pointer of each, and one binder over whatever looks a symbol up (dlsym,
// GetProcAddress, platform::DynamicLibrary::Symbol). Shared by the host tests (Linux and Windows)
// and the tools' minimal host, camdrv-host.

#include "camdrv/driver_api.h"

#include <string>
#include <vector>

// X(name) for each exported function, in the order of driver_api.h.
#define CAMDRV_DRIVER_EXPORTS(X)                                                                             \
    X(initialize)                                                                                            \
    X(finalize)                                                                                              \
    X(setSystemPath)                                                                                         \
    X(setDebugMsgProc)                                                                                       \
    X(getCVLMaxNoOfGrabbers)                                                                                 \
    X(getCVLMaxNoOfPorts)                                                                                    \
    X(getCVLNoOfSupportedCameras)                                                                            \
    X(getCVLCameraConfigNames)                                                                               \
    X(openCVLPort)                                                                                           \
    X(closeCVLPort)                                                                                          \
    X(doCVLGrab)                                                                                             \
    X(getCVLGrabRow)                                                                                         \
    X(setCompleteCallback)                                                                                   \
    X(getProperty)                                                                                           \
    X(setProperty)                                                                                           \
    X(getPropertyRange)                                                                                      \
    X(execCmd)                                                                                               \
    X(configureCamera)

namespace testsupport {

// The names of the exports.
inline constexpr const char* kDriverExports[] = {
#define CAMDRV_EXPORT_NAME(name) #name,
    CAMDRV_DRIVER_EXPORTS(CAMDRV_EXPORT_NAME)
#undef CAMDRV_EXPORT_NAME
};

// The exports of one loaded driver library, null until bound.
struct DriverExports {
#define CAMDRV_EXPORT_POINTER(name) decltype(&::name) name = nullptr;
    CAMDRV_DRIVER_EXPORTS(CAMDRV_EXPORT_POINTER)
#undef CAMDRV_EXPORT_POINTER

    // Looks every export up with lookup(name), which answers the symbol's address (void*) or null.
    // Answers the names that were not found: empty when all are bound.
    template <typename Lookup> std::vector<std::string> Bind(Lookup&& lookup) {
        std::vector<std::string> missing;
#define CAMDRV_BIND_EXPORT(name)                                                                             \
    name = reinterpret_cast<decltype(&::name)>(lookup(#name));                                               \
    if (name == nullptr) {                                                                                   \
        missing.emplace_back(#name);                                                                         \
    }
        CAMDRV_DRIVER_EXPORTS(CAMDRV_BIND_EXPORT)
#undef CAMDRV_BIND_EXPORT
        return missing;
    }
};

} // namespace testsupport
