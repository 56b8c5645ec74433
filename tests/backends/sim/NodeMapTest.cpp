// SPDX-License-Identifier: MIT
#include "SimFixture.h"

namespace {

using camsim_test::SimTest;
using sdk::AccessMode;

class NodeMap : public SimTest {};

// The checks cover three things: the root category lists each expected top-level category, an
// unknown name yields null, and every As* cast succeeds only for the node's own kind.
TEST_F(NodeMap, RootCategoriesAndKindsOfTheGigEMonoModel) {
    auto& map = Open("21000001").GetNodeMap();
    auto* root = map.GetNode("Root");
    ASSERT_TRUE(root && root->AsCategory());
    std::vector<std::string> categories;
    // Only the names are collected, so the check below is a membership test: order and extra
    // categories do not matter.
    for (auto* node : root->AsCategory()->GetFeatures()) {
        categories.push_back(node->GetName());
    }
    for (const char* name : {"DeviceInformation", "AOI", "AnalogControls", "AcquisitionTrigger", "DigitalIO",
                             "LUTControls", "TransportLayer", "ActionControl", "ChunkData", "EventControl"}) {
        // Streaming the name makes a failure report which category is absent.
        EXPECT_NE(std::find(categories.begin(), categories.end(), name), categories.end()) << name;
    }
    EXPECT_EQ(map.GetNode("NoSuchFeature"), nullptr);
    EXPECT_GE(map.GetNodes().size(), 150u);

    auto* width = map.GetNode("Width");
    EXPECT_EQ(width->GetKind(), sdk::NodeKind::Integer);
    EXPECT_NE(width->AsInteger(), nullptr);
    // A cast to a different kind returns null rather than throwing, so the As* accessors double as
    // kind tests.
    EXPECT_EQ(width->AsFloat(), nullptr);
    EXPECT_EQ(width->AsInteger()->GetUnit(), "px");
    EXPECT_NE(map.GetNode("Gamma")->AsFloat(), nullptr);
    EXPECT_NE(map.GetNode("ReverseX")->AsBoolean(), nullptr);
    EXPECT_NE(map.GetNode("DeviceUserID")->AsString(), nullptr);
    EXPECT_NE(map.GetNode("DeviceUserData")->AsRegister(), nullptr);
    EXPECT_NE(map.GetNode("DeviceReset")->AsCommand(), nullptr);
    EXPECT_NE(map.GetNode("EnumEntry_PixelFormat_Mono8")->AsEnumEntry(), nullptr);
    EXPECT_EQ(Get(map, "DeviceID"), "21000001");
    // The display name splits the camel-case feature name into words.
    EXPECT_EQ(map.GetNode("ExposureTimeAbs")->GetDisplayName(), "Exposure Time Abs");
}

// One write attempt. The name becomes the test's suffix, and feature and value go to FromString.
// The ok field tells whether the write must round-trip or must throw.
struct RangeCase {
    const char* name;
    const char* feature;
    const char* value;
    bool ok;
};

class NodeMapWrites : public NodeMap, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(NodeMapWrites, VerifiesRangeIncrementAccessAndEntries) {
    auto& map = Open("21000001").GetNodeMap();
    auto* node = map.GetNode(GetParam().feature);
    ASSERT_NE(node, nullptr);
    // The text before the write is kept so that a refused write can be shown to leave the node
    // exactly as it was.
    const std::string before = node->ToString();
    if (GetParam().ok) {
        node->FromString(GetParam().value);
        // Success is judged by an exact round trip, so an accepted value must come back in the
        // same spelling, such as "12.5" and never "12.500000".
        EXPECT_EQ(node->ToString(), GetParam().value);
    } else {
        // Any std::exception counts here; the typed exceptions are checked in
        // TypedErrorsAndRepresentations.
        EXPECT_THROW(node->FromString(GetParam().value), std::exception);
        EXPECT_EQ(node->ToString(), before) << "a refused write changes nothing";
    }
}

// Width defaults to 1296, so 1300 is above its maximum and 60 is below its minimum. 642 lies
// between steps while 640 lies on one. DeviceUserData takes exactly 32 hex digits (16 bytes), so
// "0102" is refused. The name generator uses RangeCase::name, which must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeMapWrites,
    ::testing::Values(RangeCase{"WidthOnIncrement", "Width", "640", true},
                      RangeCase{"WidthOffIncrement", "Width", "642", false},
                      RangeCase{"WidthAboveMax", "Width", "1300", false},
                      RangeCase{"WidthBelowMin", "Width", "60", false},
                      RangeCase{"FloatInRange", "TriggerDelayAbs", "12.5", true},
                      RangeCase{"FloatAboveMax", "TriggerDelayAbs", "2e6", false},
                      RangeCase{"ReadOnlyFeature", "SensorWidth", "100", false},
                      RangeCase{"EntryByName", "PixelFormat", "Mono12Packed", true},
                      RangeCase{"UnknownEntry", "PixelFormat", "Mono99", false},
                      RangeCase{"BadIntegerText", "GevHeartbeatTimeout", "soon", false},
                      RangeCase{"StringTooLong", "DeviceUserID", "a name far too long for the camera", false},
                      RangeCase{"StringOk", "DeviceUserID", "left", true},
                      RangeCase{"RegisterBytes", "DeviceUserData", "000102030405060708090A0B0C0D0E0F", true},
                      RangeCase{"RegisterWrongLength", "DeviceUserData", "0102", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeMap, TypedErrorsAndRepresentations) {
    // This model starts in BayerBG8 and lists Mono12 as an entry that exists but is not available.
    auto& map = Open("21000002").GetNodeMap();
    auto* format = map.GetNode("PixelFormat")->AsEnumeration();
    auto* mono12 = format->GetEntryByName("Mono12");
    ASSERT_NE(mono12, nullptr);
    EXPECT_EQ(mono12->Node().GetAccessMode(), AccessMode::NA);
    // Writing by integer value passes the same checks as writing by name. An unavailable entry
    // raises AccessException and a value matching no entry raises InvalidArgumentException;
    // neither changes the current entry.
    EXPECT_THROW(format->SetIntValue(mono12->GetValue()), sdk::AccessException);
    EXPECT_THROW(format->SetIntValue(12345), sdk::InvalidArgumentException);
    EXPECT_EQ(format->GetCurrentEntry()->GetSymbolic(), "BayerBG8");
    EXPECT_EQ(format->GetIntValue(), static_cast<int64_t>(sdk::PixelType::BayerBG8));

    EXPECT_THROW(map.GetNode("SensorWidth")->AsInteger()->SetValue(10), sdk::AccessException);
    EXPECT_THROW(map.GetNode("Width")->AsInteger()->SetValue(5000), sdk::OutOfRangeException);
    EXPECT_THROW(map.GetNode("ActionDeviceKey")->AsInteger()->GetValue(), sdk::AccessException); // write-only
    // The write-only key still accepts writes.
    map.GetNode("ActionDeviceKey")->AsInteger()->SetValue(0x1234);
    // A feature can report NI or NA; this model gives one of each.
    EXPECT_EQ(map.GetNode("ShadingEnable")->GetAccessMode(), AccessMode::NI);
    EXPECT_EQ(map.GetNode("BinningHorizontal")->GetAccessMode(), AccessMode::NA);

    auto* ip = map.GetNode("GevCurrentIPAddress");
    EXPECT_EQ(ip->AsInteger()->GetRepresentation(), sdk::Representation::IPV4Address);
    // With the IPV4Address representation, ToString prints a dotted quad instead of the raw
    // integer.
    EXPECT_EQ(ip->ToString(), "192.168.10.102");
    auto* mac = map.GetNode("GevMACAddress");
    EXPECT_EQ(mac->AsInteger()->GetRepresentation(), sdk::Representation::MACAddress);
    // 17 characters are six two-digit hex groups joined by five separators.
    EXPECT_EQ(mac->ToString().size(), 17u);
    EXPECT_EQ(map.GetNode("ActionGroupKey")->AsInteger()->GetRepresentation(),
              sdk::Representation::HexNumber);
    // Integer text may carry a 0x prefix: 0x1388 is 5000.
    map.GetNode("GevHeartbeatTimeout")->FromString("0x1388");
    EXPECT_EQ(map.GetNode("GevHeartbeatTimeout")->AsInteger()->GetValue(), 5000);
    EXPECT_EQ(map.GetNode("Gamma")->AsFloat()->GetDisplayPrecision(), 5);
}

TEST_F(NodeMap, SelectorsNameTheirFeaturesBothWays) {
    auto& map = Open("21000001").GetNodeMap();
    auto* selector = map.GetNode("TriggerSelector")->AsSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->IsSelector());
    std::vector<std::string> selected;
    for (auto* node : selector->GetSelectedFeatures()) {
        selected.push_back(node->GetName());
    }
    // The selected features come back in a fixed order, so the vector is compared as a whole.
    EXPECT_EQ(selected, (std::vector<std::string>{"TriggerMode", "TriggerSoftware", "TriggerSource",
                                                  "TriggerActivation"}));
    // The relation is kept in both directions: GainRaw names GainSelector as its only selecting
    // feature.
    auto selecting = map.GetNode("GainRaw")->AsSelector()->GetSelectingFeatures();
    ASSERT_EQ(selecting.size(), 1u);
    EXPECT_EQ(selecting[0]->GetName(), "GainSelector");
    // An ordinary integer still casts to a selector view that reports no selection either way; the
    // category Root yields null.
    EXPECT_FALSE(map.GetNode("Width")->AsSelector()->IsSelector());
    EXPECT_TRUE(map.GetNode("Width")->AsSelector()->GetSelectingFeatures().empty());
    EXPECT_EQ(map.GetNode("Root")->AsSelector(), nullptr);
    EXPECT_NE(map.GetNode("ActionSelector")->AsSelectorDigit(), nullptr);
    EXPECT_EQ(map.GetNode("Width")->AsSelectorDigit(), nullptr);
    // NetworkInterface0 is the current entry of GevInterfaceSelector but not a node of its own, so
    // Get falls back to "<missing>".
    EXPECT_EQ(Get(map, "NetworkInterface0"), "<missing>");
    EXPECT_EQ(Get(map, "GevInterfaceSelector"), "NetworkInterface0");

    // Each selector entry has its own value.
    Set(map, "TriggerSelector", "AcquisitionStart");
    // Values written under AcquisitionStart are stored for that entry only. FrameStart still shows
    // its own Off and Line1, and switching back brings back On and Software.
    Set(map, "TriggerMode", "On");
    Set(map, "TriggerSource", "Software");
    Set(map, "TriggerSelector", "FrameStart");
    EXPECT_EQ(Get(map, "TriggerMode"), "Off");
    EXPECT_EQ(Get(map, "TriggerSource"), "Line1");
    Set(map, "TriggerSelector", "AcquisitionStart");
    EXPECT_EQ(Get(map, "TriggerMode"), "On");
    EXPECT_EQ(Get(map, "TriggerSource"), "Software");

    // Features that exist for some entries only.
    Set(map, "LineSelector", "Line1");
    // LineSource is NA while LineSelector picks Line1 and becomes RW once it picks Out1, whose
    // LineMode reads Output.
    EXPECT_EQ(map.GetNode("LineSource")->GetAccessMode(), AccessMode::NA);
    Set(map, "LineSelector", "Out1");
    EXPECT_EQ(map.GetNode("LineSource")->GetAccessMode(), AccessMode::RW);
    EXPECT_EQ(Get(map, "LineMode"), "Output");
}

TEST_F(NodeMap, DependentFeaturesChangeValuesBoundsAndAccess) {
    auto& map = Open("21000001").GetNodeMap();
    auto* width = map.GetNode("Width")->AsInteger();
    auto* offsetX = map.GetNode("OffsetX")->AsInteger();
    width->SetValue(1000);
    // Width and OffsetX bound each other. With Width at 1000 the offset may reach 296 (1000 + 296
    // = 1296). With the offset at 296, Width may not exceed 1000, so 1004 is out of range.
    EXPECT_EQ(offsetX->GetMax(), 296);
    offsetX->SetValue(296);
    EXPECT_EQ(width->GetMax(), 1000);
    EXPECT_THROW(width->SetValue(1004), sdk::OutOfRangeException);

    auto* payload = map.GetNode("PayloadSize")->AsInteger();
    map.GetNode("Height")->AsInteger()->SetValue(100);
    // PayloadSize follows width, height and bytes per pixel. At one byte per pixel it is 1000 ×
    // 100; Mono12Packed takes 1.5 bytes (1500 × 100) and Mono16 takes 2 (2000 × 100).
    EXPECT_EQ(payload->GetValue(), 1000 * 100);
    Set(map, "PixelFormat", "Mono12Packed");
    EXPECT_EQ(payload->GetValue(), 1500 * 100);
    Set(map, "PixelFormat", "Mono16");
    EXPECT_EQ(payload->GetValue(), 2000 * 100);

    auto* exposure = map.GetNode("ExposureTimeAbs");
    EXPECT_EQ(exposure->GetAccessMode(), AccessMode::RW);
    exposure->AsFloat()->SetValue(10000);
    // The absolute exposure maps onto ExposureTimeRaw at 20 per raw unit here, so 10000 gives 500.
    EXPECT_EQ(map.GetNode("ExposureTimeRaw")->AsInteger()->GetValue(), 500);
    Set(map, "ExposureAuto", "Continuous");
    // Continuous auto exposure turns the absolute time read-only and the write below is refused.
    // ExposureAuto is then set back to Off before the next checks.
    EXPECT_EQ(exposure->GetAccessMode(), AccessMode::RO);
    EXPECT_THROW(exposure->AsFloat()->SetValue(2000), sdk::AccessException);
    Set(map, "ExposureAuto", "Off");

    auto* resulting = map.GetNode("ResultingFrameRateAbs")->AsFloat();
    // Booleans accept "1" as text; with the rate limit enabled, the resulting rate equals the
    // requested 12.5.
    Set(map, "AcquisitionFrameRateEnable", "1");
    Set(map, "AcquisitionFrameRateAbs", "12.5");
    EXPECT_DOUBLE_EQ(resulting->GetValue(), 12.5);

    // ChunkEnable stays NA until chunk mode is active.
    EXPECT_EQ(map.GetNode("ChunkEnable")->GetAccessMode(), AccessMode::NA);
    Set(map, "ChunkModeActive", "1");
    EXPECT_EQ(map.GetNode("ChunkEnable")->GetAccessMode(), AccessMode::RW);
}

TEST_F(NodeMap, VolatileValuesAreCachedUntilInvalidate) {
    auto& map = Open("21000001").GetNodeMap();
    auto* temperature = map.GetNode("TemperatureAbs")->AsFloat();
    EXPECT_DOUBLE_EQ(temperature->GetValue(), 42.5);
    // SetDeviceValue changes the simulated device behind the node map. The map keeps serving its
    // cached 42.5 until InvalidateNodes drops the cache.
    ASSERT_TRUE(camsim::SetDeviceValue("21000001", "TemperatureAbs", "55.5"));
    EXPECT_DOUBLE_EQ(temperature->GetValue(), 42.5);
    map.InvalidateNodes();
    EXPECT_DOUBLE_EQ(temperature->GetValue(), 55.5);
    // It returns false for a feature the model lacks.
    EXPECT_FALSE(camsim::SetDeviceValue("21000001", "NoSuchFeature", "1"));
}

TEST_F(NodeMap, InjectedWriteFailureAndClosedDevice) {
    auto& camera = Open("21000001");
    auto& map = camera.GetNodeMap();
    // The failure is armed for one write of one feature and surfaces as a RuntimeException
    // carrying the given text.
    camsim::FailNextWrite("21000001", "Width", "the camera said no");
    try {
        map.GetNode("Width")->AsInteger()->SetValue(640);
        FAIL() << "the write should fail";
    } catch (const sdk::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "the camera said no");
    }
    // The failed write left Width at its default of 1296.
    EXPECT_EQ(Get(map, "Width"), "1296");
    map.GetNode("Width")->AsInteger()->SetValue(640); // only the next write fails

    // The node fetched before Close stays valid as an object. After Close it reports NA and throws
    // on reads, while GetNodeMap itself throws LogicalErrorException.
    auto* width = map.GetNode("Width");
    camera.Close();
    EXPECT_THROW(camera.GetNodeMap(), sdk::LogicalErrorException);
    EXPECT_THROW(width->ToString(), sdk::AccessException);
    EXPECT_EQ(width->GetAccessMode(), AccessMode::NA);
    // Reopening revives the same node with the 640 written earlier.
    camera.Open();
    EXPECT_EQ(width->ToString(), "640") << "settings stay while the camera is powered";
}

TEST_F(NodeMap, CustomModelForOneEdgeCase) {
    camsim::ModelBuilder b("tiny", sdk::kDeviceClassUsb);
    b.Category("Controls")
        .Integer("Steps", 6, 0, 100, 4, "Controls")
        .Enumeration("Mode", {"A", "B"}, "B", "Controls");
    // Last() is the feature added most recently, here Mode. Its first entry "A" is marked
    // unavailable, so selecting it raises AccessException.
    b.Last().entries[0].available = false;
    // The camera set is replaced by this single model; TearDown restores the defaults.
    camsim::SetCameras({{b.Build(), "777", "", ""}});
    auto& map = Open("777").GetNodeMap();
    // Steps starts at 6. A write of 7 is refused as out of range and 8 is accepted, matching a
    // step of 4 from a minimum of 0.
    EXPECT_EQ(Get(map, "Steps"), "6");
    EXPECT_THROW(Set(map, "Steps", "7"), sdk::OutOfRangeException);
    Set(map, "Steps", "8");
    EXPECT_THROW(Set(map, "Mode", "A"), sdk::AccessException);
    // A camera created for the "Usb" class reports the Usb transport.
    EXPECT_EQ(sys.CreateInstantCamera("Usb")->GetTransport(), sdk::Transport::Usb);
}

// The rule interpreter on a model of its own: computed values and bounds, the write direction of a
// scaled value, device actions, and a rule naming a missing feature.
TEST_F(NodeMap, RulesOfACustomModel) {
    using camsim::RuleKind;
    camsim::ModelBuilder b("rules", sdk::kDeviceClassUsb);
    b.Integer("Width", 100, 8, 200, 4)
        .Integer("Height", 10, 1, 50)
        .Enumeration("PixelFormat", {"Mono8", "Mono16"});
    // The Mono16 entry is given the value of sdk::PixelType::Mono16.
    b.Last().entries[1].value = static_cast<int64_t>(sdk::PixelType::Mono16);
    b.Integer("PayloadSize", 0, 0, INT32_MAX).Last().access = AccessMode::RO;
    b.Integer("Raw", 10, 1, 1000).Float("Time", 0, 0, 0).Float("Unit", 2.5, 2.5, 2.5);
    b.Boolean("Locked", false).Command("Load").Enumeration("Keep", {"A", "B"});
    b.Rule({RuleKind::ImageBytes, "PayloadSize", "Width", "Height", "", "PixelFormat"})
        .Rule({RuleKind::ScaledInteger, "Time", "Raw", "Unit"})
        .Rule({RuleKind::ShowsGrabbing, "Locked"})
        .Rule({RuleKind::LoadsDefaults, "Load", "Keep"})
        .Rule({RuleKind::MaxIsDifference, "Width", "NoSuchFeature"});
    camsim::SetCameras({{b.Build(), "778", "", ""}});
    auto& camera = Open("778");
    auto& map = camera.GetNodeMap();

    // ImageBytes computes PayloadSize from Width, Height and the format: 100 × 10 at one byte is
    // 1000, and Mono16 doubles it to 2000.
    EXPECT_EQ(Get(map, "PayloadSize"), "1000");
    Set(map, "PixelFormat", "Mono16");
    EXPECT_EQ(Get(map, "PayloadSize"), "2000");

    auto* time = map.GetNode("Time")->AsFloat();
    // ScaledInteger presents Raw times Unit as Time: 10 × 2.5 = 25. Raw's range of 1..1000 gives
    // bounds of 2.5..2500.
    EXPECT_DOUBLE_EQ(time->GetValue(), 25.0);
    EXPECT_DOUBLE_EQ(time->GetMin(), 2.5);
    EXPECT_DOUBLE_EQ(time->GetMax(), 2500.0);
    // Writing goes the other way: 51 / 2.5 = 20.4 rounds to Raw 20, so Time reads back 50.
    time->SetValue(51);
    EXPECT_EQ(Get(map, "Raw"), "20") << "rounded to whole units";
    EXPECT_DOUBLE_EQ(time->GetValue(), 50.0);
    EXPECT_EQ(map.GetNode("Width")->AsInteger()->GetMax(), 200)
        << "the rule without its feature does nothing";

    // ShowsGrabbing makes Locked read 1 while the camera grabs and 0 after it stops.
    camera.StartGrabbing();
    EXPECT_EQ(Get(map, "Locked"), "1");
    camera.StopGrabbing();
    EXPECT_EQ(Get(map, "Locked"), "0");

    Set(map, "Width", "120");
    Set(map, "Keep", "B");
    // LoadsDefaults restores Width to 100 and Raw to 10, which was 20 after the Time write. It
    // leaves Keep, the feature named in the rule, at B.
    map.GetNode("Load")->AsCommand()->Execute();
    EXPECT_EQ(Get(map, "Width"), "100");
    EXPECT_EQ(Get(map, "Raw"), "10");
    EXPECT_EQ(Get(map, "Keep"), "B") << "the selector of the set stays";
}

} // namespace
