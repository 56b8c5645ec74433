// SPDX-License-Identifier: MIT
#include "camsim/CamSim.h"

#include <gtest/gtest.h>

namespace {

// Instead of the shared fixture, each test resets the camera set and initializes the system, then
// terminates it and resets again, so no test sees another's set.
class Enumeration : public ::testing::Test {
protected:
    void SetUp() override {
        camsim::ResetToDefault();
        camsim::System().Initialize();
    }
    void TearDown() override {
        camsim::System().Terminate(true);
        camsim::ResetToDefault();
    }
    // This is the same object System() returns in SetUp and TearDown.
    sdk::ISystem& sys = camsim::System();
};

// Filter builds an entry that has only a class and a serial. An empty field matches anything.
sdk::DeviceInfo Filter(const std::string& deviceClass, const std::string& serial = "") {
    sdk::DeviceInfo info;
    info.deviceClass = deviceClass;
    info.serialNumber = serial;
    return info;
}

TEST_F(Enumeration, DefaultSetHasTwoGigEAndOneUsbCamera) {
    // The list starts with 5 entries. Enumeration replaces them, so it ends with the 3 cameras.
    sdk::DeviceInfoList devices(5); // replaced, not appended
    ASSERT_EQ(sys.EnumerateDevices(devices, {}), 3);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].friendlyName, "Corvane QX-1300GM (21000001)");
    EXPECT_EQ(devices[0].deviceClass, "GigE");
    EXPECT_EQ(devices[1].deviceClass, "GigE");
    EXPECT_EQ(devices[2].deviceClass, "Usb");
    EXPECT_FALSE(devices[0].ipAddress.empty());
    EXPECT_NE(devices[0].fullName, devices[1].fullName);
}

// name labels the test instance, and serials is the expected result in enumeration order.
struct FilterCase {
    const char* name;
    sdk::DeviceInfoList filter;
    std::vector<std::string> serials;
};

class EnumerationFilter : public Enumeration, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(EnumerationFilter, MatchesEntriesOnNonEmptyFields) {
    sdk::DeviceInfoList devices;
    // The returned count must equal the number of entries in the list.
    const int n = sys.EnumerateDevices(devices, GetParam().filter);
    std::vector<std::string> serials;
    for (const auto& d : devices) {
        serials.push_back(d.serialNumber);
    }
    EXPECT_EQ(n, static_cast<int>(serials.size()));
    EXPECT_EQ(serials, GetParam().serials);
}

// Entries are alternatives (BothClasses), while fields within one entry must all match
// (SerialOfOtherClass gives none). The class comparison is case-sensitive, and an all-empty entry
// matches every camera.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumerationFilter,
    ::testing::Values(FilterCase{"BothClasses",
                                 {Filter("GigE"), Filter("Usb")},
                                 {"21000001", "21000002", "22000003"}},
                      FilterCase{"GigEOnly", {Filter("GigE")}, {"21000001", "21000002"}},
                      FilterCase{"ClassAndSerial", {Filter("GigE", "21000002")}, {"21000002"}},
                      FilterCase{"SerialOfOtherClass", {Filter("Usb", "21000002")}, {}},
                      FilterCase{"SerialOnly", {Filter("", "22000003")}, {"22000003"}},
                      FilterCase{"ClassCaseCounts", {Filter("gige")}, {}},
                      FilterCase{"EmptyEntryMatchesAll", {Filter("")}, {"21000001", "21000002", "22000003"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Enumeration, CreatesCamerasPerClassAndAttachesDevices) {
    auto gige = sys.CreateInstantCamera("GigE");
    auto usb = sys.CreateInstantCamera("Usb");
    ASSERT_TRUE(gige && usb);
    EXPECT_EQ(gige->GetTransport(), sdk::Transport::GigE);
    EXPECT_EQ(usb->GetTransport(), sdk::Transport::Usb);
    EXPECT_EQ(sys.CreateInstantCamera("Other"), nullptr);

    sdk::DeviceInfoList devices;
    sys.EnumerateDevices(devices, {Filter("GigE", "21000001")});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(gige->IsDeviceAttached());
    // GetDeviceInfo throws until a device is attached.
    EXPECT_THROW(gige->GetDeviceInfo(), sdk::LogicalErrorException);
    gige->Attach(sys.CreateDevice(devices[0]));
    EXPECT_TRUE(gige->IsDeviceAttached());
    EXPECT_EQ(gige->GetDeviceInfo().serialNumber, "21000001");
    // A GigE device cannot go into a USB camera, and CreateDevice throws for a serial no camera
    // has.
    EXPECT_THROW(usb->Attach(sys.CreateDevice(devices[0])), sdk::InvalidArgumentException);
    EXPECT_THROW(sys.CreateDevice(Filter("GigE", "99999999")), sdk::RuntimeException);

    gige->Open();
    EXPECT_TRUE(gige->IsOpen());
    // Detaching closes the camera and hands back the device. With nothing attached, it returns
    // null.
    auto detached = gige->DetachDevice();
    ASSERT_NE(detached, nullptr);
    EXPECT_FALSE(gige->IsOpen());
    EXPECT_FALSE(gige->IsDeviceAttached());
    EXPECT_EQ(gige->DetachDevice(), nullptr);
}

TEST_F(Enumeration, CustomSetReplacesCameras) {
    // The custom set holds one USB camera with serial "555". A set that repeats a serial, even
    // across models, is refused.
    camsim::SetCameras({{camsim::UsbColorModel(), "555", "", ""}});
    sdk::DeviceInfoList devices;
    ASSERT_EQ(sys.EnumerateDevices(devices, {}), 1);
    EXPECT_EQ(devices[0].friendlyName, "Corvane QX-1920UC (555)");
    EXPECT_THROW(
        camsim::SetCameras({{camsim::UsbColorModel(), "1", "", ""}, {camsim::GigEMonoModel(), "1", "", ""}}),
        sdk::InvalidArgumentException);
}

} // namespace
