// SPDX-License-Identifier: MIT
// Device filters of both back ends: every field of an entry counts, and the error that names a
// device that is not there. (Filter lists over real devices are tested with each back end.)
#include "sdk/base/DeviceFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sdk::DeviceFilter;
using sdk::DeviceInfo;

TEST(DeviceFilter, EveryNonEmptyFieldMustBeEqual) {
    DeviceInfo device{"Vendor Model-1 (21000001)",
                      "gige://21000001",
                      "21000001",
                      sdk::kDeviceClassGigE,
                      "Vendor",
                      "Model-1",
                      "127.0.0.2",
                      "02:00:00:00:00:01"};
    EXPECT_TRUE(DeviceFilter::Matches(device, DeviceInfo{}));
    EXPECT_TRUE(DeviceFilter::Matches(device, device));
    std::string DeviceInfo::*const fields[] = {&DeviceInfo::friendlyName, &DeviceInfo::fullName,
                                               &DeviceInfo::serialNumber, &DeviceInfo::deviceClass,
                                               &DeviceInfo::vendorName,   &DeviceInfo::modelName,
                                               &DeviceInfo::ipAddress,    &DeviceInfo::macAddress};
    for (auto field : fields) {
        DeviceInfo entry;
        entry.*field = device.*field;
        EXPECT_TRUE(DeviceFilter::Matches(device, entry)) << device.*field;
        entry.*field += "x";
        EXPECT_FALSE(DeviceFilter::Matches(device, entry)) << entry.*field;
    }
}

TEST(DeviceFilter, NoMatchNamesTheDeviceByFriendlyNameElseSerial) {
    DeviceInfo info;
    info.serialNumber = "21000009";
    EXPECT_STREQ(DeviceFilter::NoMatch(info).what(), "CreateDevice: no device matches 21000009");
    info.friendlyName = "Vendor Model-1 (21000009)";
    EXPECT_STREQ(DeviceFilter::NoMatch(info).what(),
                 "CreateDevice: no device matches Vendor Model-1 (21000009)");
}

} // namespace
