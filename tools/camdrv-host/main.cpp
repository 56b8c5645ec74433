// SPDX-License-Identifier: MIT
// camdrv-host: a minimal host. Loads a driver library with dlopen/dlsym exactly as the host
// application does, starts it with the output folder as its system path, lists the cameras and
// stops it, printing the driver's log lines as the host receives them.
//
//     camdrv-host --driver <libcamdrv-sim.so> --out <folder>
#include "camdrv/driver_api.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Options {
    std::string driverPath;
    std::string outFolder;
};

// The driver's exports, looked up by name.
struct DriverApi {
    void* handle = nullptr;
    decltype(&::initialize) initialize = nullptr;
    decltype(&::finalize) finalize = nullptr;
    decltype(&::setDebugMsgProc) setDebugMsgProc = nullptr;
    decltype(&::getCVLMaxNoOfPorts) getCVLMaxNoOfPorts = nullptr;
    decltype(&::getCVLNoOfSupportedCameras) getCVLNoOfSupportedCameras = nullptr;
    decltype(&::getCVLCameraConfigNames) getCVLCameraConfigNames = nullptr;
};

// The debug-message procedure: prints every line and lets the host wait for one.
std::mutex gLogMutex;
std::condition_variable gLogArrived;
std::string gAwaitedText;
bool gAwaitedSeen = false;

void CAMDRV_CALL OnDebugMessage(const char* line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::fputs(line, stdout);
    std::fflush(stdout);
    if (!gAwaitedText.empty() && std::strstr(line, gAwaitedText.c_str()) != nullptr) {
        gAwaitedSeen = true;
        gLogArrived.notify_all();
    }
}

void ExpectLogLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gAwaitedText = text;
    gAwaitedSeen = false;
}

// Waits (bounded) for the line announced with ExpectLogLine: the driver delivers its lines on its
// own thread.
bool WaitForLogLine(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(gLogMutex);
    return gLogArrived.wait_for(lock, bound, [] { return gAwaitedSeen; });
}

void PrintUsage() { std::fprintf(stderr, "usage: camdrv-host --driver <driver library> --out <folder>\n"); }

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--driver" && i + 1 < argc) {
            options.driverPath = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            options.outFolder = argv[++i];
        } else {
            return false;
        }
    }
    return !options.driverPath.empty() && !options.outFolder.empty();
}

template <typename F>
bool Resolve(void* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (function == nullptr) {
        std::fprintf(stderr, "camdrv-host: the driver does not export %s\n", name);
    }
    return function != nullptr;
}

bool LoadDriver(const std::string& path, DriverApi& api) {
    api.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (api.handle == nullptr) {
        std::fprintf(stderr, "camdrv-host: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    return Resolve(api.handle, api.initialize, "initialize") && Resolve(api.handle, api.finalize, "finalize") &&
           Resolve(api.handle, api.setDebugMsgProc, "setDebugMsgProc") &&
           Resolve(api.handle, api.getCVLMaxNoOfPorts, "getCVLMaxNoOfPorts") &&
           Resolve(api.handle, api.getCVLNoOfSupportedCameras, "getCVLNoOfSupportedCameras") &&
           Resolve(api.handle, api.getCVLCameraConfigNames, "getCVLCameraConfigNames");
}

void UnloadDriver(DriverApi& api) {
    if (api.handle != nullptr) {
        if (api.setDebugMsgProc != nullptr) {
            api.setDebugMsgProc(nullptr);
        }
        dlclose(api.handle);
        api.handle = nullptr;
    }
}

bool StartDriver(const DriverApi& api, const Options& options) {
    ExpectLogLine("initialize: ");
    if (api.initialize(options.outFolder.c_str(), OnDebugMessage) != 1) {
        std::fprintf(stderr, "camdrv-host: initialize failed\n");
        return false;
    }
    // The version line comes last; waiting for it lets the enumeration lines print first.
    WaitForLogLine(std::chrono::seconds(10));
    return true;
}

int ListCameras(const DriverApi& api) {
    const int count = api.getCVLNoOfSupportedCameras();
    std::printf("cameras: %d (ports: %d)\n", count, api.getCVLMaxNoOfPorts());
    const char** names = api.getCVLCameraConfigNames();
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
        std::printf("  [%d] %s\n", i, names[i]);
    }
    std::fflush(stdout);
    return count;
}

bool StopDriver(const DriverApi& api) {
    if (api.finalize() != 1) {
        std::fprintf(stderr, "camdrv-host: finalize failed\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    DriverApi api;
    if (!LoadDriver(options.driverPath, api)) {
        UnloadDriver(api);
        return 1;
    }
    bool ok = StartDriver(api, options);
    if (ok) {
        ListCameras(api);
        ok = StopDriver(api);
    }
    UnloadDriver(api);
    return ok ? 0 : 1;
}
