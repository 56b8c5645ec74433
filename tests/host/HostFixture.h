// SPDX-License-Identifier: MIT
#pragma once
// What the host tests share: the driver loaded with dlopen as the host application loads it, its
// exports looked up by name, a recorder of the lines its debug-message procedure receives, and a
// fresh system folder per test.
#include "camdrv/driver_api.h"
#include "sdk/sim/CamSim.h"
#include "support/HostLines.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hosttest {

inline constexpr auto kDeliveryBound = std::chrono::seconds(20);

// Every line the driver delivers to the host.
class LineRecorder : public testsupport::HostLines {
public:
    // Waits until the count-th line (from 1) containing part has arrived; answers the line's index.
    long WaitFor(const std::string& part, int count = 1) {
        return HostLines::WaitFor(part, count, kDeliveryBound);
    }
};

inline LineRecorder* gRecorder = nullptr;
inline void RecordLine(const char* line) {
    if (gRecorder != nullptr) {
        gRecorder->Add(line);
    }
}

// The exports, looked up by name as a host does.
struct Driver {
    void* handle = nullptr;
    decltype(&::initialize) initialize = nullptr;
    decltype(&::finalize) finalize = nullptr;
    decltype(&::setSystemPath) setSystemPath = nullptr;
    decltype(&::setDebugMsgProc) setDebugMsgProc = nullptr;
    decltype(&::getCVLMaxNoOfGrabbers) getCVLMaxNoOfGrabbers = nullptr;
    decltype(&::getCVLMaxNoOfPorts) getCVLMaxNoOfPorts = nullptr;
    decltype(&::getCVLNoOfSupportedCameras) getCVLNoOfSupportedCameras = nullptr;
    decltype(&::getCVLCameraConfigNames) getCVLCameraConfigNames = nullptr;
    decltype(&::openCVLPort) openCVLPort = nullptr;
    decltype(&::closeCVLPort) closeCVLPort = nullptr;
    decltype(&::doCVLGrab) doCVLGrab = nullptr;
    decltype(&::getCVLGrabRow) getCVLGrabRow = nullptr;
    decltype(&::setCompleteCallback) setCompleteCallback = nullptr;
    decltype(&::getProperty) getProperty = nullptr;
    decltype(&::setProperty) setProperty = nullptr;
    decltype(&::getPropertyRange) getPropertyRange = nullptr;
    decltype(&::execCmd) execCmd = nullptr;
    decltype(&::configureCamera) configureCamera = nullptr;
};

template <typename F> void Bind(void* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRecorder = std::make_unique<LineRecorder>();
        gRecorder = mRecorder.get();
        mDriver.handle = dlopen(CAMDRV_SIM_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mDriver.handle, nullptr) << dlerror();
        Bind(mDriver.handle, mDriver.initialize, "initialize");
        Bind(mDriver.handle, mDriver.finalize, "finalize");
        Bind(mDriver.handle, mDriver.setSystemPath, "setSystemPath");
        Bind(mDriver.handle, mDriver.setDebugMsgProc, "setDebugMsgProc");
        Bind(mDriver.handle, mDriver.getCVLMaxNoOfGrabbers, "getCVLMaxNoOfGrabbers");
        Bind(mDriver.handle, mDriver.getCVLMaxNoOfPorts, "getCVLMaxNoOfPorts");
        Bind(mDriver.handle, mDriver.getCVLNoOfSupportedCameras, "getCVLNoOfSupportedCameras");
        Bind(mDriver.handle, mDriver.getCVLCameraConfigNames, "getCVLCameraConfigNames");
        Bind(mDriver.handle, mDriver.openCVLPort, "openCVLPort");
        Bind(mDriver.handle, mDriver.closeCVLPort, "closeCVLPort");
        Bind(mDriver.handle, mDriver.doCVLGrab, "doCVLGrab");
        Bind(mDriver.handle, mDriver.getCVLGrabRow, "getCVLGrabRow");
        Bind(mDriver.handle, mDriver.setCompleteCallback, "setCompleteCallback");
        Bind(mDriver.handle, mDriver.getProperty, "getProperty");
        Bind(mDriver.handle, mDriver.setProperty, "setProperty");
        Bind(mDriver.handle, mDriver.getPropertyRange, "getPropertyRange");
        Bind(mDriver.handle, mDriver.execCmd, "execCmd");
        Bind(mDriver.handle, mDriver.configureCamera, "configureCamera");
        // A parameterised test's name holds a '/': one folder per test, not a folder below another.
        std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(testName.begin(), testName.end(), '/', '_');
        mSystemPath = std::filesystem::temp_directory_path() /
                      ("camdrv-host-" + std::to_string(::getpid()) + "-" + testName);
        std::filesystem::create_directories(mSystemPath);
    }

    void TearDown() override {
        if (mDriver.handle != nullptr) {
            mDriver.setDebugMsgProc(nullptr);
            dlclose(mDriver.handle);
            // Unloaded for real: the next test starts with a fresh driver, as after a host restart.
            void* still = dlopen(CAMDRV_SIM_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
            EXPECT_EQ(still, nullptr);
            if (still != nullptr) {
                dlclose(still);
            }
        }
        gRecorder = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(mSystemPath, ignored);
    }

    // The names of the simulated devices in enumeration order, as the SDK reports them.
    static std::vector<std::string> SimulatedCameraNames() {
        sdk::DeviceInfoList devices;
        sdk::DeviceInfoList filter(2);
        filter[0].deviceClass = sdk::kDeviceClassGigE;
        filter[1].deviceClass = sdk::kDeviceClassUsb;
        camsim::System().EnumerateDevices(devices, filter);
        std::vector<std::string> names;
        for (const auto& device : devices) {
            names.push_back(device.friendlyName);
        }
        return names;
    }

    Driver mDriver;
    std::unique_ptr<LineRecorder> mRecorder;
    std::filesystem::path mSystemPath;
};

} // namespace hosttest
