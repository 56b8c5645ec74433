// SPDX-License-Identifier: MIT
// The camera's parameter list: the driver-wide parameters and their defaults, the parameter file
// layout, the section lookup, reading and writing, and bad files.
#include "ParamTestSupport.h"

#include "globals/Globals.h"
#include "parameters/CameraParameters.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamIPAddress.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "platform/ProfileFile.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Parameter_1_12;
using paramtest::FakeCamera;
using paramtest::LogRecorder;
using paramtest::ScratchFolder;

namespace {

// A model name followed by a serial in parentheses. Port-section matching compares only the part
// before "(" and ignores letter case. A section titled with the camera's name needs the whole
// name.
const char* kCameraName = "Corvane QX-1300GM (21234567)";

// Default value of lib_Favourites: feature names separated by single spaces, checked word for word
// in the driver table and in the saved file.
const char* kFavourites =
    "All_GainRaw Gamma DigitalShift Width Height OffsetX OffsetY AcquisitionStart_TriggerMode "
    "AcquisitionStart_TriggerSource AcquisitionStart_TriggerActivation FrameStart_TriggerMode "
    "FrameStart_TriggerSource FrameStart_TriggerActivation FrameStart_TriggerDelayAbs ExposureAuto "
    "ExposureTimeAbs ShutterMode AcquisitionFrameRateEnable AcquisitionFrameRateAbs ResultingFramePeriodAbs "
    "ResultingFrameRateAbs DeviceVendorName DeviceModelName DeviceVersion DeviceFirmwareVersion DeviceID "
    "DeviceUserID SensorWidth SensorHeight WidthMax HeightMax ChunkModeActive "
    "NetworkInterface0_GevMACAddress "
    "NetworkInterface0_GevCurrentIPAddress NetworkInterface0_GevCurrentSubnetMask "
    "NetworkInterface0_GevCurrentDefaultGateway GevHeartbeatTimeout StreamChannel0_GevSCPSPacketSize";

// Camera features as the feature-tree builder would add them after the driver parameters.
void AddCameraFeatures(CameraParameters& list) {
    // One parameter of each kind the file code writes: int, float, enumeration, empty string, IP
    // address, a read-only volatile float, a NotStored int that must stay out of the file, and an
    // int shown in hex.
    list.AddParameter(new ParamInt("ImageFormat", "Width", 1920));
    list.AddParameter(new ParamFloat("AnalogControls", "Gamma", 1.0));
    auto* format = new ParamEnum("ImageFormat", "PixelFormat");
    format->AddEntry("Mono8", 17301505);
    format->AddEntry("Mono12", 17825797);
    format->AddEntry("Mono16", 17825799);
    // This is Mono8's value, so PixelFormat prints as that entry's name.
    format->SetEnumValue(17301505);
    list.AddParameter(format);
    list.AddParameter(new ParamString("DeviceInformation", "DeviceUserID", ""));
    auto* address = new ParamIPAddress("TransportLayer", "NetworkInterface0_GevCurrentIPAddress");
    address->SetValue("192.168.0.10");
    list.AddParameter(address);
    auto* exposure = new ParamFloat("AcquisitionTrigger", "ExposureTimeAbs", 35000.5);
    // Read-only and volatile, yet still saved: the new-file layout includes ExposureTimeAbs.
    exposure->mFlags = ReadOnly | Volatile;
    list.AddParameter(exposure);
    auto* hidden = new ParamInt("Internal", "NotStoredFeature", 3);
    // NotStored keeps NotStoredFeature out of every saved file.
    hidden->mFlags = NotStored;
    list.AddParameter(hidden);
    auto* hex = new ParamInt("TransportLayer", "HexValue", 255);
    // Saved as 0xff and read back from that text.
    hex->SetHex(true);
    list.AddParameter(hex);
}

// A scratch folder, and the parameter lists of cameras with the features above.
class CameraParameterFile : public testing::Test {
protected:
    // A list for a camera of that name on that port, living as long as the test.
    CameraParameters& ListOn(int port, const char* cameraName = kCameraName) {
        // Camera and list live in vectors of unique_ptr owned by the fixture. The returned
        // reference and the list's camera pointer therefore stay valid while later calls grow the
        // vectors.
        mCameras.push_back(std::make_unique<FakeCamera>(cameraName, port));
        mLists.push_back(std::make_unique<CameraParameters>(mCameras.back().get()));
        AddCameraFeatures(*mLists.back());
        return *mLists.back();
    }

    ScratchFolder mFolder;

private:
    std::vector<std::unique_ptr<FakeCamera>> mCameras;
    std::vector<std::unique_ptr<CameraParameters>> mLists;
};

// One driver parameter's expected name, numeric type code, GetString text, flag bits and range
// text.
struct Expected {
    const char* name;
    int type;
    const char* text;
    uint32_t flags;
    const char* range;
};

TEST(CameraParameters, DriverParametersInTableOrder) {
    const Expected expected[] = {
        {"lib_Favourites", 5, kFavourites, 0x062, "[..]"},
        {"lib_DialogWidth", 2, "600", 0x062, "[..]"},
        {"lib_DialogHeight", 2, "400", 0x062, "[..]"},
        {"lib_DialogFontSize", 2, "80", 0x062, "[..]"},
        {"lib_DialogFavMode", 1, "false", 0x062, "[..]"},
        {"lib_Dialogcol0ratio", 4, "0.3", 0x062, "[..]"},
        {"lib_Dialogcol1ratio", 4, "0.4", 0x062, "[..]"},
        {"LogLevel", 2, "1", 0x032, "[0..4]"},
        {"UseBGR", 1, "true", 0x002, "[..]"},
        {"InhibitSdkTerminate", 1, "false", 0x002, "[..]"},
        {"BufferCount", 2, "5", 0x002, "[1..500]"},
        {"ReconnectOnLoss", 1, "true", 0x042, "[..]"},
        {"ReconnectTryCount", 2, "0", 0x042, "[..]"},
        {"ReconnectWaitSeconds", 2, "10", 0x042, "[1..3600]"},
        {"ReconnectSendMsg", 1, "true", 0x042, "[..]"},
        {"ReconnectMsgPort", 2, "8700", 0x042, "[..]"},
        {"Version", 5, "2.7.5.63", 0x016, "[1000..300000]"},
    };
    // A list without a camera still gets the whole driver block in this order, all in section
    // General.
    CameraParameters list(nullptr);
    // Fatal, because the loop indexes Params with the table's positions.
    ASSERT_EQ(list.Count(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Param& p = *list.Params()[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(p.mName, expected[i].name);
        EXPECT_EQ(p.mType, expected[i].type);
        EXPECT_EQ(p.GetString(), expected[i].text);
        EXPECT_EQ(p.mFlags, expected[i].flags);
        EXPECT_EQ(p.GetRangeText(), expected[i].range);
        EXPECT_EQ(p.mSection, "General");
    }
    const Param* wait = list.Find("ReconnectWaitSeconds");
    // ReconnectWaitSeconds holds a double value, a unit, a precision, and both int and double
    // views of its limits. A later restore of 1.5 reads 1.5 as a double and 1 as an int.
    EXPECT_EQ(wait->GetDouble(), 10.0);
    EXPECT_EQ(wait->mUnit, "s");
    EXPECT_EQ(wait->mPrecision, 1);
    EXPECT_EQ(wait->mMin.precision, 1);
    EXPECT_EQ(wait->mMax.doubleValue, 3600.0);
    EXPECT_EQ(wait->mMax.intValue, 3600);
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 5);
    // Chunk mode starts off.
    EXPECT_FALSE(list.mChunkModeActive);
}

TEST(CameraParameters, HelpTexts) {
    CameraParameters list(nullptr);
    const std::map<std::string, std::string> help = {
        {"UseBGR",
         "Veltaris expects colors be ordered as BGR. Disable this should you require an RGB order."},
        {"InhibitSdkTerminate",
         "If enabled the camera SDK's terminate function will not be called. Enable only when several drivers built "
         "on the same camera SDK share one profile, for example a line scan driver together with area scan GigE or "
         "FireWire cameras"},
        {"BufferCount", "SDK image queue size for each camera."},
        {"ReconnectOnLoss",
         "Enable camera reconnect when heartbeat timeout disconnects camera.\nHeartbeat value can be "
         "adjusted by "
         "GevGVCPHeartbeatDisable and GevHeartbeatTimeout parameters in Transport Layer section."},
        {"ReconnectTryCount",
         "Number of attempts to reopen camera.\n0 or negative value means indefinite attempts."},
        {"ReconnectWaitSeconds", "Period in seconds to wait before attempting next reopen. The value can be "
                                 "fractional, e.g. 1.5 (equals to 1500ms)"},
        {"ReconnectSendMsg", "Send KVXcmd message to Veltaris System Log when connection is lost or "
                             "restored.\nPlease enable 'Active' in "
                             "Service/TCPIP tab in this Veltaris profile and make sure ListenPort matches "
                             "the port specified below."},
        {"ReconnectMsgPort",
         "Veltaris port that will listen to incoming messages.\nEnable ReconnectSendMsg above and "
         "put the same port as in ListenPort field of Veltaris Service/TCPIP tab"},
        {"Version", "Version of this driver"},
    };
    // Any driver parameter not in the map must have an empty description, so help text added to
    // another parameter fails this test.
    for (const auto& p : list.Params()) {
        auto it = help.find(p->mName);
        EXPECT_EQ(p->mDescription, it == help.end() ? std::string() : it->second) << p->mName;
    }
}

TEST_F(CameraParameterFile, SaveWritesTheLayoutOfANewFile) {
    CameraParameters& list = ListOn(2);
    const std::string file = mFolder.File("Orvandel.ini");
    // A new file gets the port section first, headed Port.0.<port>, with $Camera as its first key
    // and the camera features in list order, then General. LogLevel, Version and the NotStored
    // feature are not written.
    ASSERT_TRUE(list.SaveToFile(file, 2));
    const std::vector<std::string> expected = {
        "[Port.0.2]",
        std::string("$Camera=") + kCameraName,
        "Width=1920",
        "Gamma=1",
        "PixelFormat=Mono8",
        "DeviceUserID=",
        "NetworkInterface0_GevCurrentIPAddress=192.168.0.10",
        "ExposureTimeAbs=35000.5",
        "HexValue=0xff",
        "[General]",
        std::string("lib_Favourites=") + kFavourites,
        "lib_DialogWidth=600",
        "lib_DialogHeight=400",
        "lib_DialogFontSize=80",
        "lib_DialogFavMode=false",
        "lib_Dialogcol0ratio=0.3",
        "lib_Dialogcol1ratio=0.4",
        "UseBGR=true",
        "InhibitSdkTerminate=false",
        "BufferCount=5",
        "ReconnectOnLoss=true",
        "ReconnectTryCount=0",
        "ReconnectWaitSeconds=10",
        "ReconnectSendMsg=true",
        "ReconnectMsgPort=8700",
    };
    EXPECT_EQ(paramtest::ReadLines(file), expected);
}

TEST_F(CameraParameterFile, SaveKeepsWhatTheFileHolds) {
    const std::string file = mFolder.Fixture("existing.ini");
    CameraParameters& list = ListOn(2);
    ASSERT_TRUE(list.SaveToFile(file, 2));
    const std::vector<std::string> lines = paramtest::ReadLines(file);
    // The fixture's lines keep their places: the leading comment, General with its logDebugView
    // key, and BufferCount overwritten where it stood.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "; parameter file");
    EXPECT_EQ(lines[1], "[General]");
    EXPECT_EQ(lines[2], "logDebugView=0");
    EXPECT_EQ(lines[3], "BufferCount=5"); // kept in place, new value
    // lib_Favourites comes right after BufferCount: keys the fixture lacked are added after the
    // ones it had.
    EXPECT_EQ(lines[4].rfind("lib_Favourites=", 0), 0u);
    const auto at = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    // Another port's section is left as it was.
    EXPECT_EQ(at("[Port.0.5]") + 1, at("$Camera=Other cam (1)"));
    EXPECT_EQ(at("[Port.0.5]") + 2, at("Width=100"));
    // An existing port section keeps its old key order, with Width before $Camera.
    EXPECT_EQ(at("[Port.0.2]") + 1, at("Width=1920"));
    EXPECT_EQ(at("[Port.0.2]") + 2, at(std::string("$Camera=") + kCameraName));
    // General is updated, never duplicated.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[General]"), 1);
}

// Saving values the file holds already leaves the file as it is, as key-by-key writes do.
TEST_F(CameraParameterFile, SavingUnchangedValuesLeavesTheFile) {
    const std::string file = mFolder.File("Orvandel.ini");
    CameraParameters& list = ListOn(2);
    ASSERT_TRUE(list.SaveToFile(file, 2));
    // Dated a year back, so any rewrite would show as a newer stamp.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(file, old);
    // As the file system keeps it (the Windows runtime sets whole seconds).
    const auto stamp = std::filesystem::last_write_time(file);
    EXPECT_TRUE(list.SaveToFile(file, 2));
    // With the same values the stamp is unchanged, so the file was not rewritten.
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp);
    list.Find("Gamma")->SetValue(2.0);
    EXPECT_TRUE(list.SaveToFile(file, 2));
    // Once one value changes, the file is rewritten.
    EXPECT_NE(std::filesystem::last_write_time(file), stamp);
}

// A camera of the same vendor and model with another serial number reads everything back.
TEST_F(CameraParameterFile, RoundTripToTheSameModel) {
    const std::string file = mFolder.File("Orvandel.ini");
    CameraParameters& saved = ListOn(2);
    saved.Find("Width")->SetValue(1280);
    saved.Find("Gamma")->SetValue(0.45);
    saved.Find("PixelFormat")->SetValue("Mono12");
    saved.Find("DeviceUserID")->SetValue("line 3 \"left\"");
    saved.Find("NetworkInterface0_GevCurrentIPAddress")->SetValue("10.0.0.7");
    saved.Find("BufferCount")->SetValue(50L);
    saved.Find("UseBGR")->SetValue(false);
    // Setting from text parses it into the float value.
    saved.Find("ReconnectWaitSeconds")->SetValue("1.5");
    saved.Find("lib_Favourites")->SetValue("Width Gamma");
    saved.Find("LogLevel")->SetValue(4L);
    ASSERT_TRUE(saved.SaveToFile(file, 2));

    // Same model in other letter case with another serial: the port section still matches.
    CameraParameters& restored = ListOn(2, "CORVANE qx-1300gm (99999999)");
    ASSERT_TRUE(restored.RestoreFromFile(file, 2));
    for (const char* name :
         {"Width", "Gamma", "PixelFormat", "DeviceUserID", "NetworkInterface0_GevCurrentIPAddress",
          "BufferCount", "UseBGR", "ReconnectWaitSeconds", "lib_Favourites", "HexValue"}) {
        EXPECT_EQ(restored.Find(name)->GetString(), saved.Find(name)->GetString()) << name;
    }
    // Gamma's 0.45 survives the text round trip exactly.
    EXPECT_EQ(restored.Find("Gamma")->GetDouble(), 0.45);
    EXPECT_EQ(restored.Find("PixelFormat")->GetInt(), 17825797);
    EXPECT_EQ(restored.Find("ReconnectWaitSeconds")->GetDouble(), 1.5);
    // The int view of 1.5 is 1.
    EXPECT_EQ(restored.Find("ReconnectWaitSeconds")->GetInt(), 1);
    EXPECT_EQ(restored.Find("LogLevel")->GetString(), "1"); // never stored
    const std::string text = paramtest::ReadAll(file);
    // LogLevel, Version and the NotStored feature never reach the file's text.
    EXPECT_EQ(text.find("LogLevel"), std::string::npos);
    EXPECT_EQ(text.find("Version"), std::string::npos);
    EXPECT_EQ(text.find("NotStoredFeature"), std::string::npos);
}

// A port section written by another model is not read, not even "General".
TEST_F(CameraParameterFile, AnotherModelOnThePortReadsNothing) {
    const std::string file = mFolder.Fixture("other_model.ini");
    CameraParameters& list = ListOn(2);
    LogRecorder log;
    // RestoreFromFile returns true although nothing matched: a file without this camera's section
    // is not an error.
    EXPECT_TRUE(list.RestoreFromFile(file, 2));
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 5);
    EXPECT_EQ(list.Find("Width")->GetInt(), 1920); // the section named after the camera is not tried
    // An empty string means no section fits this camera.
    EXPECT_EQ(list.FindCameraSection(file, 2), "");
    // Both reads start, General first, and neither reaches its end line, so a mismatching port
    // section stops the General read as well.
    EXPECT_EQ(log.CountAll({"#2: trace: Do_ReadParameters from " + file + ", port=2, isGeneral=1",
                            "{CameraParameters::Do_ReadParameters}"}),
              1u);
    EXPECT_EQ(log.CountAll({"#2: trace: Do_ReadParameters from " + file + ", port=2, isGeneral=0"}), 1u);
    EXPECT_EQ(log.CountAll({"Do_ReadParameters ends"}), 0u);
}

TEST_F(CameraParameterFile, PortSectionWithoutCameraKeyReadsNothing) {
    const std::string file = mFolder.Fixture("no_camera_key.ini");
    CameraParameters& list = ListOn(3);
    // A port section without $Camera counts as another camera's: neither General nor camera values
    // are read.
    EXPECT_TRUE(list.RestoreFromFile(file, 3));
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 5);
    EXPECT_EQ(list.Find("Width")->GetInt(), 1920);
    // A camera name without "(" is compared whole: an empty name matches the missing key.
    FakeCamera unnamed("", 3);
    CameraParameters bare(&unnamed);
    EXPECT_EQ(bare.FindCameraSection(file, 3), "Port.0.3");
}

TEST_F(CameraParameterFile, SectionNamedAfterTheCameraOnAnyPort) {
    const std::string file = mFolder.Fixture("name_section.ini");
    // Ports 0, 7 and 19 all find the section titled with the full camera name, whatever port the
    // list uses.
    for (int port : {0, 7, 19}) {
        CameraParameters& list = ListOn(port);
        EXPECT_EQ(list.FindCameraSection(file, port), kCameraName);
        // Restore takes only the file name and uses the list's own port.
        EXPECT_TRUE(list.Restore(file.c_str()));
        EXPECT_EQ(list.Find("Width")->GetInt(), 800);
        EXPECT_EQ(list.Find("PixelFormat")->GetString(), "Mono12");
        // Without a General section in the file, the driver values stay at their defaults.
        EXPECT_EQ(list.Find("BufferCount")->GetInt(), 5); // no "General" section in the file
    }
    // Another serial number does not match a name section.
    FakeCamera other("Corvane QX-1300GM (11111111)", 0);
    CameraParameters list(&other);
    EXPECT_EQ(list.FindCameraSection(file, 0), "");
}

TEST_F(CameraParameterFile, NamesInOtherLetterCaseAndMissingKeys) {
    const std::string file = mFolder.Fixture("other_case.ini");
    CameraParameters& list = ListOn(1);
    LogRecorder log;
    EXPECT_TRUE(list.RestoreFromFile(file, 1));
    // Keys match without letter case, and boolean text is read in any case; UseBGR reads false.
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 12);
    EXPECT_FALSE(list.Find("UseBGR")->GetBool());
    EXPECT_EQ(list.Find("UseBGR")->GetString(), "false");
    EXPECT_EQ(list.Find("ReconnectWaitSeconds")->GetDouble(), 0.2);
    // The int view of 0.2 is 0.
    EXPECT_EQ(list.Find("ReconnectWaitSeconds")->GetInt(), 0);
    EXPECT_EQ(list.Find("Width")->GetInt(), 1024);
    EXPECT_EQ(list.Find("Gamma")->GetDouble(), 0.8);
    EXPECT_EQ(list.Find("PixelFormat")->GetString(), "Mono12");
    // Missing keys keep their values.
    EXPECT_EQ(list.Find("ReconnectMsgPort")->GetInt(), 8700);
    EXPECT_EQ(list.Find("lib_Favourites")->GetString(), kFavourites);
    EXPECT_EQ(list.Find("NetworkInterface0_GevCurrentIPAddress")->GetString(), "192.168.0.10");
    EXPECT_EQ(list.Find("ExposureTimeAbs")->GetString(), "35000.5");
    // Both reads start and end, giving two end lines.
    EXPECT_EQ(log.CountAll({"#1: trace: Do_ReadParameters from " + file + ", port=1, isGeneral=1"}), 1u);
    EXPECT_EQ(log.CountAll({"#1: trace: Do_ReadParameters from " + file + ", port=1, isGeneral=0"}), 1u);
    EXPECT_EQ(log.CountAll({"#1: trace: Do_ReadParameters ends", "{CameraParameters::Do_ReadParameters}"}),
              2u);
}

TEST_F(CameraParameterFile, ValuesThatDoNotParse) {
    const std::string file = mFolder.Fixture("bad_values.ini");
    CameraParameters& list = ListOn(4);
    EXPECT_TRUE(list.RestoreFromFile(file, 4));
    // An int that does not parse keeps its text, "abc", with an int view of 0.
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 0);
    EXPECT_EQ(list.Find("BufferCount")->GetString(), "abc");
    EXPECT_FALSE(list.Find("UseBGR")->GetBool());
    EXPECT_EQ(list.Find("ReconnectMsgPort")->GetInt(), 0);
    EXPECT_EQ(list.Find("ReconnectWaitSeconds")->GetDouble(), 0.0);
    // An enumeration keeps its old entry when the text names none of its entries.
    EXPECT_EQ(list.Find("PixelFormat")->GetString(), "Mono8");
    // An address that does not parse keeps the old address.
    EXPECT_EQ(list.Find("NetworkInterface0_GevCurrentIPAddress")->GetString(), "192.168.0.10");
    EXPECT_EQ(list.Find("Gamma")->GetDouble(), 0.0);
    // Leading digits are taken: "77 pixels" gives 77, while the text stays whole.
    EXPECT_EQ(list.Find("Width")->GetInt(), 77);
    EXPECT_EQ(list.Find("Width")->GetString(), "77 pixels");
}

TEST_F(CameraParameterFile, LongValueReadsBackCut) {
    const std::string file = mFolder.File("long.ini");
    const std::string value(5000, 'v');
    // Written by hand with CRLF line ends: a port section for port 6 with a 5000-character value.
    paramtest::WriteAll(file, std::string("[Port.0.6]\r\n$Camera=") + kCameraName +
                                  "\r\nDeviceUserID=" + value + "\r\n");
    CameraParameters& list = ListOn(6);
    EXPECT_TRUE(list.ReadCameraParameters(file, 6));
    // Reading cuts the value to its first 4093 characters.
    EXPECT_EQ(list.Find("DeviceUserID")->GetString(), value.substr(0, 4093));
}

// A port section after so many others that their names fill far more than the system's first list
// buffer is still found and read.
TEST_F(CameraParameterFile, SectionsAfterALongListOfNamesAreFound) {
    const std::string camera = std::string("[Port.0.1]\r\n$Camera=") + kCameraName + "\r\nWidth=64\r\n";
    std::string filler;
    for (int i = 0; i < 200; ++i) {
        // 200 names of 21 bytes each put 4200 bytes of section names before the port section in
        // late.ini.
        filler += "[Filler.Section." + std::to_string(1000 + i) + "]\r\nk=v\r\n"; // 21 bytes per name
    }
    const std::string late = mFolder.File("late.ini");
    const std::string early = mFolder.File("early.ini");
    paramtest::WriteAll(late, filler + camera);
    paramtest::WriteAll(early, camera + filler);
    CameraParameters& list = ListOn(1);
    // Section lookup ignores letter case and still finds sections after the long run of names.
    EXPECT_TRUE(list.SectionExists(late, "port.0.1"));
    EXPECT_TRUE(list.SectionExists(late, "filler.section.1001"));
    EXPECT_FALSE(list.SectionExists(late, "port.0.2"));
    EXPECT_EQ(list.FindCameraSection(late, 1), "Port.0.1");
    EXPECT_TRUE(list.RestoreFromFile(late, 1));
    EXPECT_EQ(list.Find("Width")->GetInt(), 64);
    // Width is changed before reading early.ini, so that read must set 64 again. This shows a
    // section placed before the filler is read as well.
    list.Find("Width")->SetValue(1920);
    EXPECT_TRUE(list.SectionExists(early, "PORT.0.1"));
    EXPECT_TRUE(list.RestoreFromFile(early, 1));
    EXPECT_EQ(list.Find("Width")->GetInt(), 64);
}

TEST_F(CameraParameterFile, NegativePortReadsAndWritesNothing) {
    const std::string existing = mFolder.Fixture("other_case.ini");
    const std::string before = paramtest::ReadAll(existing);
    const std::string fresh = mFolder.File("fresh.ini");
    // Port -1 marks the list as unassigned.
    CameraParameters& list = ListOn(-1);
    LogRecorder log;
    EXPECT_FALSE(list.SaveToFile(fresh, -1));
    // Save and Restore with only a file name use the list's port, so they fail like the explicit
    // calls.
    EXPECT_FALSE(list.Save(existing.c_str()));
    EXPECT_FALSE(list.RestoreFromFile(existing, -3));
    EXPECT_FALSE(list.Restore(existing.c_str()));
    // Nothing was created or changed, and BufferCount kept its default.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(paramtest::ReadAll(existing), before);
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 5);
    // Both saves log through SaveToFile, with ### in place of a port.
    EXPECT_EQ(log.CountAll(
                  {"###: ERR: Error: Parameter save on unassigned port", "{CameraParameters::SaveToFile}"}),
              2u);
    EXPECT_EQ(log.CountAll({"###: ERR: Error: Parameter restore on unassigned port",
                            "{CameraParameters::RestoreFromFile}"}),
              2u);
    // No read starts on a negative port.
    EXPECT_EQ(log.CountAll({"Do_ReadParameters"}), 0u);
}

TEST_F(CameraParameterFile, ListWithoutCamera) {
    const std::string file = mFolder.File("none.ini");
    CameraParameters list(nullptr);
    LogRecorder log;
    // Without a camera, Save and Restore fail and no file is created. Apply and Update leave the
    // values as they were.
    EXPECT_FALSE(list.Save(file.c_str()));
    EXPECT_FALSE(list.Restore(nullptr));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(log.CountAll({"#99: ERR: Error: Parameter save on unassigned port"}), 1u);
    EXPECT_FALSE(list.ApplyParameters());
    list.UpdateParameters();
    EXPECT_EQ(list.Find("BufferCount")->GetInt(), 5);
}

TEST_F(CameraParameterFile, MissingFileAndDirectory) {
    CameraParameters& list = ListOn(1);
    list.Find("Width")->SetValue(100);
    // A missing file restores as success and is not created by the read. The values set before
    // stay.
    EXPECT_TRUE(list.RestoreFromFile(mFolder.File("missing.ini"), 1));
    EXPECT_FALSE(std::filesystem::exists(mFolder.File("missing.ini")));
    EXPECT_EQ(list.Find("Width")->GetInt(), 100);
    EXPECT_EQ(list.Find("ReconnectMsgPort")->GetInt(), 8700);

    const std::string directory = mFolder.File("dir.ini");
    std::filesystem::create_directory(directory);
    // A directory in place of the file also restores as success, without changing values.
    EXPECT_TRUE(list.RestoreFromFile(directory, 1));
    EXPECT_EQ(list.Find("Width")->GetInt(), 100);
    LogRecorder log;
    // Saving to it fails, leaves the directory in place, and logs a read error.
    EXPECT_FALSE(list.SaveToFile(directory, 1));
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_EQ(log.CountAll({"ERR: Error: Parameter file could not be read: " + directory}), 1u);
    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(list.SaveToFile(mFolder.File("no/such/mFolder.ini"), 1));
    // The missing folder is logged as a write error.
    EXPECT_EQ(log.CountAll({"ERR: Error: Parameter file could not be written: "}), 1u);
}

TEST_F(CameraParameterFile, BinaryGarbageNeitherCrashesNorIsLost) {
    const std::string file = mFolder.File("garbage.ini");
    std::string garbage;
    // A linear congruential generator gives the same 4000 bytes on every run. Bits 16 to 23 of its
    // state become each byte.
    uint32_t state = 12345;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        garbage.push_back(static_cast<char>(state >> 16));
    }
    // A valid port section follows the garbage.
    garbage += std::string("\r\n[Port.0.1]\r\n$Camera=") + kCameraName + "\r\nWidth=248\r\n";
    paramtest::WriteAll(file, garbage);
    CameraParameters& list = ListOn(1);
    // Both reading and saving get through the garbage.
    EXPECT_TRUE(list.RestoreFromFile(file, 1));
    EXPECT_TRUE(list.SaveToFile(file, 1));
    CameraParameters& again = ListOn(1);
    // Width is set to 9 so the read must restore it; afterwards both lists agree.
    again.Find("Width")->SetValue(9);
    EXPECT_TRUE(again.RestoreFromFile(file, 1));
    EXPECT_EQ(again.Find("Width")->GetString(), list.Find("Width")->GetString());
    // BufferCount keeps its default.
    EXPECT_EQ(again.Find("BufferCount")->GetInt(), 5);
}

TEST_F(CameraParameterFile, GeneralParametersReachTheGlobals) {
    const std::string file = mFolder.File("inhibit.ini");
    paramtest::WriteAll(file,
                        std::string("[General]\r\nInhibitSdkTerminate=TRUE\r\n[Port.0.0]\r\n$Camera=") +
                            kCameraName + "\r\n");
    FakeCamera camera(kCameraName, 0);
    CameraParameters list(&camera);
    Globals& globals = Globals::Instance();
    // ScopedOverride puts the global back when the test ends, since the test changes it.
    const testsupport::ScopedOverride inhibit(globals.inhibitSdkTerminate, false);
    // The General read sets the global straight from the file's TRUE.
    EXPECT_TRUE(list.ReadGeneralParameters(file, 0));
    EXPECT_TRUE(globals.inhibitSdkTerminate);
    list.Find("InhibitSdkTerminate")->SetValue(false);
    // ApplyGeneralParameters copies the list's value into the global.
    globals.ApplyGeneralParameters(list);
    EXPECT_FALSE(globals.inhibitSdkTerminate);
    // A list without the parameter changes nothing.
    list.Clear();
    globals.inhibitSdkTerminate = true;
    globals.ApplyGeneralParameters(list);
    EXPECT_TRUE(globals.inhibitSdkTerminate);
}

TEST(CameraParameters, IniFileNameFollowsTheGlobals) {
    Globals& globals = Globals::Instance();
    // Puts the ini file settings back when the test ends.
    const testsupport::OnScopeExit restore(
        [&globals, saved = globals.GetIniFiles()] { globals.SetIniFiles(saved); });
    // With an empty third entry, the name is the second entry.
    globals.SetIniFiles({"/sys", "/sys/Orvandel.ini", ""});
    CameraParameters list(nullptr);
    EXPECT_EQ(list.GetIniFileName(), "/sys/Orvandel.ini");
    // A non-empty third entry takes precedence. The same list sees it, so the name is read from
    // the globals at each call.
    globals.SetIniFiles({"/sys", "/sys/Orvandel.ini", "/cfg/other.ini"});
    EXPECT_EQ(list.GetIniFileName(), "/cfg/other.ini");
}

} // namespace

namespace {

// Two cameras saving to one file at the same time both keep their port sections.
TEST(CameraParameters, CamerasSavingToOneFileAtOnceKeepTheirSections) {
    ScratchFolder folder;
    const std::string file = folder.File("Orvandel.ini");
    FakeCamera first(kCameraName, 1);
    FakeCamera second(kCameraName, 2);
    CameraParameters firstList(&first);
    CameraParameters secondList(&second);
    // Twenty rounds, each on a fresh file, give overlapping saves many chances to collide.
    for (int round = 0; round < 20; ++round) {
        std::remove(file.c_str());
        // Each thread saves its own port, and neither may lose the other's section, whichever
        // finishes last.
        std::thread a([&] { EXPECT_TRUE(firstList.SaveToFile(file, 1)); });
        std::thread b([&] { EXPECT_TRUE(secondList.SaveToFile(file, 2)); });
        a.join();
        b.join();
        // Loads the file to inspect its sections after both saves.
        platform::ProfileDocument document;
        ASSERT_TRUE(document.Load(file));
        ASSERT_TRUE(document.HasSection("Port.0.1")) << "round " << round;
        ASSERT_TRUE(document.HasSection("Port.0.2")) << "round " << round;
    }
}

} // namespace
