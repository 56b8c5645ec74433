// SPDX-License-Identifier: MIT
#pragma once
// What the host tests share: the driver loaded (dlopen, LoadLibrary) as the host application loads it, its
// exports looked up by name, a recorder of the lines its debug-message procedure receives, and a
// fresh system folder per test.
#include "camdrv/driver_api.h"
#include "platform/DynamicLibrary.h"
#include "camsim/CamSim.h"
#include "support/DriverExports.h"
#include "support/HostLines.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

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

// The driver library and its exports, looked up by name as a host does.
struct Driver : testsupport::DriverExports {
    platform::DynamicLibrary library;
};

// Binds every export of the open library; answers the names it lacks.
inline std::vector<std::string> BindExports(Driver& driver) {
    return driver.Bind([&](const char* name) { return driver.library.Symbol(name); });
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRecorder = std::make_unique<LineRecorder>();
        gRecorder = mRecorder.get();
        std::string error;
        ASSERT_TRUE(mDriver.library.Open(CAMDRV_SIM_DRIVER_PATH, false, error)) << error;
        ASSERT_TRUE(platform::DynamicLibrary::IsLoaded(CAMDRV_SIM_DRIVER_PATH));
        ASSERT_EQ(BindExports(mDriver), std::vector<std::string>{});
    }

    void TearDown() override {
        if (mDriver.library.IsOpen()) {
            if (mDriver.setDebugMsgProc != nullptr) {
                mDriver.setDebugMsgProc(nullptr);
            }
            mDriver.library.Close();
            // Unloaded for real: the next test starts with a fresh driver, as after a host restart.
            EXPECT_FALSE(platform::DynamicLibrary::IsLoaded(CAMDRV_SIM_DRIVER_PATH));
        }
        gRecorder = nullptr;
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
    testsupport::TempFolder mSystemFolder{"host"};
};

} // namespace hosttest
