// SPDX-License-Identifier: MIT
// The GigE Vision back end's system: devices found by discovery, listed in the class "GigE" as
// "vendor model (serial)", filtered and created; cameras made for the GigE class only.
#include "backends/gev/GevSystem.h"
#include "backends/gev/LoopbackDevice.h"
#include "sdk/SdkError.h"

#include <gtest/gtest.h>

namespace gevtest {
namespace {

TEST(GevSystemTest, ListsFiltersAndCreatesDevices) {
    LoopbackDevice device;
    DiscoveryOptions discovery;
    discovery.unicast = {kLoopback};
    discovery.port = device.Port();
    discovery.timeoutMs = 5000;
    GevSystem system(discovery);
    sdk::DeviceInfoList devices;
    EXPECT_THROW(system.EnumerateDevices(devices, {}), sdk::LogicalErrorException);
    system.Initialize();
    ASSERT_EQ(system.EnumerateDevices(devices, {}), 1);
    const sdk::DeviceInfo& info = devices.front();
    EXPECT_EQ(info.deviceClass, sdk::kDeviceClassGigE);
    EXPECT_EQ(info.friendlyName, "Loopback Works LB-1 (LB0001)");
    EXPECT_EQ(info.ipAddress, "127.0.0.1");
    EXPECT_EQ(info.macAddress, "02:00:00:00:00:01");

    sdk::DeviceInfoList filter(1);
    filter[0].serialNumber = "other";
    sdk::DeviceInfoList none;
    EXPECT_EQ(system.EnumerateDevices(none, filter), 0);
    filter[0].serialNumber = "LB0001";
    sdk::DeviceInfoList one;
    EXPECT_EQ(system.EnumerateDevices(one, filter), 1);

    const auto created = system.CreateDevice(info);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetDeviceInfo().fullName, info.fullName);
    EXPECT_NE(system.CreateInstantCamera(sdk::kDeviceClassGigE), nullptr);
    EXPECT_EQ(system.CreateInstantCamera(sdk::kDeviceClassUsb), nullptr);
    system.Terminate(true);
}

} // namespace
} // namespace gevtest
