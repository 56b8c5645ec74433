// SPDX-License-Identifier: MIT
// Building the parameter list from a camera's feature tree: the built-in simulated models, the
// name tables, selector expansion, flags, the action-command parameters, the walk's log lines and
// pauses, faults while reading a feature, and the collapse-state list.
#include "ParamSimCamera.h"
#include "ParamTestSupport.h"

#include "globals/Globals.h"
#include "parameters/CameraParameters.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamIPAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Parameter_1_12;
using paramtest::LogRecorder;
using paramtest::PauseRecorder;
using paramtest::SimCamera;

namespace {

// The driver-wide parameters the CameraParameters constructor puts at the front of the list, with
// or without a camera. Every count below adds the walked parameters to these 17, and the driver
// table test checks the same 17 rows one by one.
constexpr size_t kDriverParameters = 17;

// Collects names in list order, so tests can compare positions and sequences, not only membership.
std::vector<std::string> Names(const CameraParameters& list) {
    std::vector<std::string> names;
    for (const auto& p : list.Params()) {
        names.push_back(p->mName);
    }
    return names;
}

// When the name is missing, std::find returns end, so the result equals the list size. The
// adjacency checks then fail instead of reading out of range.
size_t IndexOf(const CameraParameters& list, const std::string& name) {
    const std::vector<std::string> names = Names(list);
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

std::string Option(const Param* p, const char* key) {
    std::string text;
    if (p == nullptr || !p->GetOption(key, text)) {
        return "<none>";
    }
    return text;
}

// One simulated model per row. count is the full list size including the driver parameters.
// firstCameraParameter is the name expected at index kDriverParameters. present and absent are
// names the walk must and must not produce.
struct ModelCase {
    const char* label;
    camsim::CameraModel (*model)();
    size_t count;
    const char* firstCameraParameter;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Runs CountsOrderAndNames once for each row of the Models instantiation below.
class BuildFromModel : public ::testing::TestWithParam<ModelCase> {};

} // namespace

TEST_P(BuildFromModel, CountsOrderAndNames) {
    const ModelCase& c = GetParam();
    PauseRecorder pauses;
    SimCamera camera(c.model());
    CameraParameters list(&camera);
    // Taken before CreateFromRoot, so the test can show that the walk appends after the driver
    // parameters instead of inserting among them.
    const std::vector<std::string> driver = Names(list);
    // Fatal, because the index kDriverParameters used below only points at the first camera
    // feature when the driver block has exactly this size.
    ASSERT_EQ(driver.size(), kDriverParameters);

    EXPECT_TRUE(list.CreateFromRoot(camera.NodeMap()));
    EXPECT_EQ(list.Count(), c.count);
    const std::vector<std::string> names = Names(list);
    EXPECT_TRUE(std::equal(driver.begin(), driver.end(), names.begin())) << "driver parameters stay in front";
    EXPECT_EQ(names.at(kDriverParameters), c.firstCameraParameter);
    for (const std::string& name : c.present) {
        EXPECT_TRUE(list.Contains(name)) << name;
    }
    for (const std::string& name : c.absent) {
        EXPECT_FALSE(list.Contains(name)) << name;
    }
    // Parameters made from a feature carry a NodeName option. The only exceptions are
    // ActionGroupKey and ActionGroupMask in ActionControl, which the list makes itself. The
    // comparison fails both ways: a feature without NodeName, or a custom parameter with one.
    // General driver parameters are left out of the check.
    for (const auto& p : list.Params()) {
        if (!p->HasFlags(General)) {
            EXPECT_EQ(Option(p.get(), "NodeName") == "<none>",
                      p->mSection == "ActionControl" &&
                          (p->mName == "ActionGroupKey" || p->mName == "ActionGroupMask"))
                << p->mName;
        }
    }
    EXPECT_TRUE(pauses.Pauses().empty()) << "no pauses below level 3";
}

// Counts include the 17 driver parameters, so GigEMono's 141 means 124 walked, GigEColor's 150
// means 133 and UsbColor's 134 means 117. The absent lists hold selectors, bare names of features
// that only appear with an entry prefix (such as All_GainRaw), nodes the walk skips, and the
// category Root. The last argument names each instance after its label.
INSTANTIATE_TEST_SUITE_P(
    Models, BuildFromModel,
    ::testing::Values(
        ModelCase{"GigEMono",
                  &camsim::GigEMonoModel,
                  141,
                  "DeviceVendorName",
                  {"All_GainRaw", "FrameStart_TriggerMode", "AcquisitionStart_TriggerSource",
                   "StreamChannel0_GevSCPSPacketSize", "NetworkInterface0_GevCurrentIPAddress",
                   "NetworkInterface0_GevMACAddress", "ActionDeviceKey", "ActionGroupKey", "ActionGroupMask",
                   "ChunkModeActive", "Timestamp_ChunkEnable", "ChunkFramecounter",
                   "Sensorboard_TemperatureAbs", "DeviceUserData", "Out1_LineSource", "Gamma"},
                  {"GainSelector", "GainRaw", "TriggerSelector", "TriggerMode", "TriggerSoftware",
                   "ExposureTimeRaw", "ActionSelector", "LUTEnable", "Luminance_LUTValue", "EventSelector",
                   "DeviceReset", "NetworkInterface0_GevPersistentIPAddress",
                   "NetworkInterface0_GevPersistentSubnetMask", "AnalogAll_GainRaw", "Line2_TriggerSource",
                   "EnableBurstAcquisition", "AOI", "Root"}},
        ModelCase{"GigEColor",
                  &camsim::GigEColorModel,
                  150,
                  "DeviceVendorName",
                  {"Red_BalanceRatioAbs", "Blue_BalanceRatioRaw", "LightSourceSelector"},
                  {"BalanceRatioSelector", "BalanceRatioAbs"}},
        ModelCase{"UsbColor",
                  &camsim::UsbColorModel,
                  134,
                  "DeviceVendorName",
                  {"All_Gain", "FrameBurstStart_TriggerMode", "Line4_LineMode", "Link0_DeviceLinkSpeed",
                   "ChunkModeActive", "Coreboard_DeviceTemperature", "TestImageSelector"},
                  {"ActionGroupKey", "ActionGroupMask", "NetworkInterface0_GevCurrentIPAddress",
                   "Line4_LineDebouncerTimeRaw"}}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.label); });

TEST(CameraParametersBuild, GigEFeatureDetails) {
    SimCamera camera(camsim::GigEMonoModel());
    CameraParameters list(&camera);
    ASSERT_TRUE(list.CreateFromRoot(camera.NodeMap()));

    // A feature under a selector entry: named after the entry, bound to the selector.
    const Param* gain = list.Find("All_GainRaw");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->mSection, "AnalogControls");
    // NodeName keeps the feature's own name while the parameter name adds the entry prefix.
    // SelectorValue holds the entry's integer as text: All gives "0", and FrameStart gives "1" on
    // the next line.
    EXPECT_EQ(Option(gain, "NodeName"), "GainRaw");
    EXPECT_EQ(Option(gain, "SelectorName"), "GainSelector");
    EXPECT_EQ(Option(gain, "SelectorValue"), "0");
    EXPECT_EQ(gain->GetString(), "136");
    EXPECT_EQ(gain->GetRangeText(), "[136..542]");
    EXPECT_EQ(Option(list.Find("FrameStart_TriggerSource"), "SelectorValue"), "1");
    EXPECT_EQ(Option(list.Find("AcquisitionStart_TriggerSource"), "SelectorName"), "TriggerSelector");
    // A feature outside any selector gets no SelectorName option at all.
    EXPECT_EQ(Option(list.Find("Width"), "SelectorName"), "<none>");
    EXPECT_EQ(Option(list.Find("Width"), "DisplayName"), "Width");

    // Kinds and values.
    const Param* width = list.Find("Width");
    EXPECT_STREQ(width->TypeName(), "int");
    EXPECT_EQ(width->GetString(), "1296");
    EXPECT_EQ(width->GetRangeText(), "[64..1296]");
    // The increment comes from the node, so valid widths step by 4 from 64 up to 1296.
    EXPECT_EQ(width->mInc.intValue, 4);
    EXPECT_EQ(width->mUnit, "px");
    const Param* exposure = list.Find("ExposureTimeAbs");
    EXPECT_STREQ(exposure->TypeName(), "float");
    EXPECT_EQ(exposure->mPrecision, 1);
    EXPECT_EQ(exposure->mUnit, "us");
    // With precision 1, a whole value still prints without fractional digits.
    EXPECT_EQ(exposure->GetString(), "7000");
    const auto* source = dynamic_cast<const ParamEnum*>(list.Find("FrameStart_TriggerSource"));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->mEntries.size(), 3u) << "the unavailable entry Line2 is left out";
    // Dropping Line2 shifts positions but not values: Action1 sits at index 2 yet keeps its node
    // value 3. Entry values therefore come from the node, not from indexes.
    EXPECT_EQ(source->mEntries[2].name, "Action1");
    EXPECT_EQ(source->mEntries[2].value, 3);
    // GetText returns the name of the entry whose value is current.
    EXPECT_STREQ(source->GetText(), "Line1");
    EXPECT_STREQ(list.Find("DeviceUserData")->TypeName(), "string") << "registers are strings";
    EXPECT_EQ(list.Find("DeviceUserData")->GetString(), std::string(32, '0')) << "the register's bytes";
    // With hexadecimal representation, the value and both range ends print with a 0x prefix: value
    // 0 becomes "0x0" and max 3 becomes "0x3".
    EXPECT_EQ(list.Find("LineStatusAll")->GetString(), "0x0") << "hexadecimal representation";
    EXPECT_EQ(list.Find("LineStatusAll")->GetRangeText(), "[0x0..0x3]");

    // Address features.
    const auto* address =
        dynamic_cast<const ParamIPAddress*>(list.Find("NetworkInterface0_GevCurrentIPAddress"));
    ASSERT_NE(address, nullptr);
    // Compared with the camera's own text for the node, so the check follows whatever address the
    // model holds.
    EXPECT_EQ(address->GetString(), camera.Text("GevCurrentIPAddress"));
    EXPECT_NE(dynamic_cast<const ParamIPAddress*>(list.Find("NetworkInterface0_GevCurrentSubnetMask")),
              nullptr);
    EXPECT_EQ(list.Find("NetworkInterface0_GevCurrentSubnetMask")->GetString(), "255.255.255.0");
    EXPECT_NE(dynamic_cast<const ParamIPAddress*>(list.Find("NetworkInterface0_GevMACAddress")), nullptr);

    // Flags: read-only features are volatile, some names are volatile although writable, chunk data.
    EXPECT_EQ(list.Find("DeviceModelName")->mFlags, uint32_t(ReadOnly | Volatile));
    EXPECT_EQ(list.Find("ExposureTimeAbs")->mFlags, uint32_t(Volatile));
    EXPECT_EQ(list.Find("UserOutput1_UserOutputValue")->mFlags, uint32_t(Volatile));
    EXPECT_EQ(list.Find("Width")->mFlags, 0u);
    EXPECT_EQ(list.Find("Gamma")->mFlags, uint32_t(ReadOnly | NotReadable))
        << "unavailable while GammaEnable is off";
    EXPECT_EQ(list.Find("ActionDeviceKey")->mFlags, uint32_t(NotReadable)) << "write-only";
    // ActionDeviceKey cannot be read, so the parameter keeps its default 0, printed in hex.
    EXPECT_EQ(list.Find("ActionDeviceKey")->GetString(), "0x0") << "keeps its default";
    EXPECT_EQ(list.Find("ChunkFramecounter")->mFlags, uint32_t(Chunk | ReadOnly | NotReadable));
    EXPECT_FALSE(list.Find("ChunkModeActive")->HasFlags(Chunk)) << "its category here is ChunkDataStreams";

    // The action-command parameters follow the category's own features.
    const size_t deviceKey = IndexOf(list, "ActionDeviceKey");
    EXPECT_EQ(IndexOf(list, "ActionGroupKey"), deviceKey + 1);
    EXPECT_EQ(IndexOf(list, "ActionGroupMask"), deviceKey + 2);
    const Param* groupKey = list.Find("ActionGroupKey");
    EXPECT_EQ(groupKey->mSection, "ActionControl");
    // No flags and no options on the customs, which is why CountsOrderAndNames exempts them from
    // the NodeName check.
    EXPECT_EQ(groupKey->mFlags, 0u);
    EXPECT_TRUE(groupKey->mOptions.empty());
    EXPECT_EQ(groupKey->GetInt64(), 1);
    EXPECT_EQ(groupKey->mDescription,
              "Group key used to define a group of cameras on which action commands can be executed.");
    // rfind starting at position 0 acts as a prefix test: it returns 0 only when the description
    // begins with the given text.
    EXPECT_EQ(
        list.Find("ActionGroupMask")->mDescription.rfind("Group mask is used to filter out a sub-group", 0),
        0u);

    // The walk leaves each selector on its last readable entry.
    EXPECT_EQ(camera.Text("TriggerSelector"), "FrameStart");
    EXPECT_EQ(camera.Text("GainSelector"), "All");
}

TEST(CameraParametersBuild, UsbChunkControlCategoryIsChunkData) {
    SimCamera camera(camsim::UsbColorModel());
    CameraParameters list(&camera);
    ASSERT_TRUE(list.CreateFromRoot(camera.NodeMap()));
    // On USB the chunk features sit in ChunkDataControl. Parameters from that category,
    // ChunkModeActive included, get Chunk; PayloadSize, outside it, does not.
    EXPECT_EQ(list.Find("ChunkModeActive")->mFlags, uint32_t(Chunk));
    EXPECT_TRUE(list.Find("Timestamp_ChunkEnable")->HasFlags(Chunk));
    EXPECT_FALSE(list.Find("PayloadSize")->HasFlags(Chunk));
}

TEST(CameraParametersBuild, RootWithoutCategoriesGivesOnlyDriverParameters) {
    LogRecorder log;
    PauseRecorder pauses;
    SimCamera camera(camsim::ModelBuilder("Flat", sdk::kDeviceClassUsb)
                         .Integer("Width", 640, 16, 640)
                         .Boolean("ReverseX", false)
                         .Build());
    CameraParameters list(&camera);
    // With no category under the root, the walk creates nothing, returns false and logs zero
    // non-empty categories.
    EXPECT_FALSE(list.CreateFromRoot(camera.NodeMap()));
    EXPECT_EQ(list.Count(), kDriverParameters);
    EXPECT_EQ(log.CountAll({"trace: ", "*** CreateFromRoot end. Non-empty categories: 0"}), 1u);
    // The root's own features are listed in the log with this indentation but never become
    // parameters.
    EXPECT_EQ(log.CountAll({"      - Width"}), 1u);
    EXPECT_TRUE(pauses.Pauses().empty()) << "no category, no pause";
}

namespace {

// A small model exercising every branch of the walk.
camsim::CameraModel WalkModel() {
    // The features below each drive one branch of the walk: units, display names and descriptions;
    // hex and IPv4 representations; float precision; write-only, not-implemented and read-only
    // access; a command; enumerations with unavailable entries; an ignored feature name;
    // enumeration and integer selectors; a nested category; an ignored category; a category whose
    // only feature is not implemented; an empty category; and a chunk category.
    camsim::ModelBuilder b("Walk", sdk::kDeviceClassUsb);
    b.Category("Controls");
    b.Integer("Plain", 5, 0, 100, 5, "Controls");
    b.Last().unit = "ms";
    b.Last().displayName = "Plain Number";
    b.Last().description = "A plain number.";
    b.Integer("Mask", 0x1f, 0, 0xff, 1, "Controls");
    b.Last().representation = sdk::Representation::HexNumber;
    b.Integer("Address", 0x0A000005, 0, 0xFFFFFFFFLL, 1, "Controls");
    b.Last().representation = sdk::Representation::IPV4Address;
    b.Float("Ratio", 1.5, 0.25, 4.0, "Controls");
    b.Last().precision = 3;
    b.Last().unit = "x";
    b.Integer("Secret", 7, 0, 10, 1, "Controls");
    b.Last().access = sdk::AccessMode::WO;
    b.Integer("Missing", 1, 0, 10, 1, "Controls");
    // A not-implemented feature is skipped and never appears in the list.
    b.Last().access = sdk::AccessMode::NI;
    b.String("Label", "abc", "Controls");
    b.Last().access = sdk::AccessMode::RO;
    // A command never becomes a parameter.
    b.Command("Reset", "Controls");
    b.Enumeration("Mode", {"Off", "Slow", "Fast"}, "Slow", "Controls");
    // Fast becomes unavailable, leaving Mode with two entries.
    b.Last().entries[2].available = false;
    // The walk skips this name even though it is a plain readable integer.
    b.Integer("ExposureTimeRaw", 1, 0, 10, 1, "Controls");
    b.Enumeration("Channel", {"A", "B", "C"}, "A", "Controls");
    // B is unavailable, so Level is created for A and C only.
    b.Last().entries[1].available = false;
    b.Integer("Level", 1, 0, 10, 1, "Controls");
    b.Last().selector = "Channel";
    // Level reads 9 only while C is selected and its default otherwise. This lets the test see
    // that C_Level was read with its entry selected.
    b.Last().valuesFor = {{"C", "9"}};
    // An integer selector: the walk skips Bank, and with it Bit, which gets no parameter of its
    // own.
    b.Integer("Bank", 0, 0, 1, 1, "Controls");
    b.Boolean("Bit", false, "Controls");
    b.Last().selector = "Bank";
    // Nested lies inside Controls, so it is not a top-level category.
    b.Category("Nested", "Controls");
    b.Boolean("Deep", true, "Nested");
    // lutcontrol is ignored as a whole, so LUTEnable never appears.
    b.Category("lutcontrol");
    b.Boolean("LUTEnable", false, "lutcontrol");
    b.Category("ActionControl");
    // ActionControl's only feature is not implemented, so the category yields nothing, and no
    // custom action parameters are added either.
    b.Integer("Hidden", 0, 0, 1, 1, "ActionControl");
    b.Last().access = sdk::AccessMode::NI;
    b.Category("Empty");
    b.Category("ChunkDataControl");
    b.Boolean("ChunkModeActive", false, "ChunkDataControl");
    return b.Build();
}

} // namespace

TEST(CameraParametersBuild, WalkOfASmallModel) {
    PauseRecorder pauses;
    LogRecorder log;
    SimCamera camera(WalkModel());
    CameraParameters list(&camera);
    ASSERT_TRUE(list.CreateFromRoot(camera.NodeMap()));

    const std::vector<std::string> names = Names(list);
    // Keeps only the walked part, from index kDriverParameters on.
    const std::vector<std::string> walked(names.begin() + kDriverParameters, names.end());
    // Channel and Bank do not appear. Level appears once per readable entry of Channel, and Deep
    // comes after the Controls features.
    EXPECT_EQ(walked, (std::vector<std::string>{"Plain", "Mask", "Address", "Ratio", "Secret", "Label",
                                                "Mode", "A_Level", "C_Level", "Deep", "ChunkModeActive"}));

    const Param* plain = list.Find("Plain");
    EXPECT_EQ(plain->mSection, "Controls");
    EXPECT_EQ(Option(plain, "DisplayName"), "Plain Number");
    EXPECT_EQ(plain->mDescription, "A plain number.");
    EXPECT_EQ(plain->mUnit, "ms");
    EXPECT_EQ(plain->mInc.intValue, 5);
    EXPECT_EQ(list.Find("Mask")->GetString(), "0x1f");
    EXPECT_EQ(list.Find("Mask")->GetRangeText(), "[0x0..0xff]");
    EXPECT_EQ(list.Find("Address")->GetString(), "10.0.0.5");
    EXPECT_STREQ(list.Find("Address")->TypeName(), "ip");
    const Param* ratio = list.Find("Ratio");
    EXPECT_EQ(ratio->mPrecision, 3);
    EXPECT_EQ(ratio->GetString(), "1.5");
    EXPECT_EQ(ratio->GetRangeText(), "[0.25..4]");
    EXPECT_EQ(ratio->mUnit, "x");
    EXPECT_EQ(list.Find("Secret")->mFlags, uint32_t(NotReadable));
    EXPECT_EQ(list.Find("Secret")->GetString(), "0") << "a write-only feature keeps the default";
    EXPECT_EQ(list.Find("Label")->mFlags, uint32_t(ReadOnly | Volatile));
    // Two entries, because Fast was made unavailable.
    EXPECT_EQ(list.Find("Mode")->GetEnumCount(), 2);
    EXPECT_STREQ(list.Find("Mode")->GetText(), "Slow");
    EXPECT_EQ(list.Find("C_Level")->GetString(), "9") << "read with its entry selected";
    // C keeps its value 2 although B, before it, was dropped.
    EXPECT_EQ(Option(list.Find("C_Level"), "SelectorValue"), "2");
    EXPECT_EQ(list.Find("Deep")->mSection, "Nested");
    EXPECT_EQ(list.Find("ChunkModeActive")->mFlags, uint32_t(Chunk));
    EXPECT_FALSE(list.Contains("ActionGroupKey")) << "the action category produced nothing";

    // Log lines of the walk.
    auto count = [&](const std::vector<std::string>& pieces) { return log.CountAll(pieces); };
    EXPECT_EQ(count({"trace: ", "*** CreateFromRoot beginning"}), 1u);
    // Two categories produced parameters: Controls (with Nested inside it) and ChunkDataControl.
    // lutcontrol, ActionControl and Empty count for nothing.
    EXPECT_EQ(count({"trace: ", "*** CreateFromRoot end. Non-empty categories: 2"}), 1u);
    EXPECT_EQ(count({"Info: ", "*** Ignored category: lutcontrol"}), 1u);
    // An ignored category is logged as ignored but gets no end line.
    EXPECT_EQ(count({"*** Create from category: lutcontrol ended"}), 0u);
    EXPECT_EQ(count({"*** Create from category: Nested beginning"}), 1u);
    EXPECT_EQ(count({"Node Nested is category!"}), 1u);
    // The first pass over Controls has no selector, so both fields in the line are empty.
    EXPECT_EQ(count({"*** CreateFromFeatures on category Controls begins. Selector: , selectorEntry:"}), 1u);
    EXPECT_EQ(
        count({"*** CreateFromFeatures on category Controls begins. Selector: Channel, selectorEntry:C"}),
        1u);
    // Two end lines, one for entry A and one for entry C, each having created one Level parameter.
    EXPECT_EQ(
        count({"*** CreateFromFeatures on category Controls ends. Selector: Channel, parameters created:1"}),
        2u);
    EXPECT_EQ(count({"     Selector defined for :C_Level, entry=C, selectorName=Channel"}), 1u);
    // B is reported as not readable, and is also logged once as an entry.
    EXPECT_EQ(count({"       entry : B not readable"}), 1u);
    EXPECT_EQ(count({"       entry: B"}), 1u);
    EXPECT_EQ(count({"--- CreateFromFeatures skips ignored property(node): ExposureTimeRaw"}), 1u);
    EXPECT_EQ(count({"   --- CreateParamFromNode: Skipping NotImplemented node Missing"}), 1u);
    EXPECT_EQ(count({"--- Skipping ICommand node Reset"}), 1u);
    EXPECT_EQ(count({"   --- Skipping selector node Level without selector entry"}), 1u);
    // The skip line names Bank, the integer selector; Bit gets no line of its own here.
    EXPECT_EQ(count({"   Int selector non-empty. Skipping this special node: Bank"}), 1u);
    EXPECT_EQ(count({"      >>>Selected feat:Level"}), 1u);
    // Three selecting lines against one for Level, one for each of Channel's entries A, B and C.
    EXPECT_EQ(count({"      >>>Selecting feat:Channel"}), 3u);
    // Float limits are logged with six decimals, so 0.25 appears as 0.250000.
    EXPECT_EQ(count({"float set: Ratio, min=0.250000, max=4.000000, unit=x, prec=3"}), 1u);
    EXPECT_EQ(count({"Param ChunkModeActive goes with chunk data"}), 1u);
    // The success line lists the options as key=value pairs joined by ';' in alphabetical key
    // order, followed by the selector and entry.
    EXPECT_EQ(count({"     OK CreateParamFromNode : param C_Level(type=int)==9, range=[0..10], options: "
                     "DisplayName=Level;NodeName=Level;SelectorName=Channel;SelectorValue=2 /sel=Channel "
                     "/selEntry=C"}),
              1u);
    // A feature outside any selector logs none for both selector and entry.
    EXPECT_EQ(count({"   * CreateParamFromNode begin Plain /sel=none /selEntry=none"}), 1u);
    EXPECT_EQ(count({"ERR: "}), 0u);

    // At level 3 the walk pauses before each top-level category.
    EXPECT_EQ(pauses.Count(400), 5u);
    EXPECT_EQ(pauses.Pauses().size(), 5u);

    // Walking again adds nothing: every name is taken.
    EXPECT_FALSE(list.CreateFromRoot(camera.NodeMap()));
    EXPECT_EQ(list.Count(), names.size());
    EXPECT_GE(count({"--- CreateFromFeatures skips ignored node already included in the list: Plain"}), 1u);
}

TEST(CameraParametersBuild, ActionControlCustomsOnceAndTheirLines) {
    LogRecorder log;
    PauseRecorder pauses;
    SimCamera camera(camsim::GigEMonoModel());
    CameraParameters list(&camera);
    ASSERT_TRUE(list.CreateFromRoot(camera.NodeMap()));
    // Each custom is logged once, so one walk adds it a single time.
    EXPECT_EQ(log.CountAll({"   +custom parameter ActionGroupKey created in ActionControl"}), 1u);
    EXPECT_EQ(log.CountAll({"   +custom parameter ActionGroupMask created in ActionControl"}), 1u);
    EXPECT_EQ(log.CountAll({"*** Create from category: ActionControl ended"}), 1u);
    // ActionSelector is skipped by name and gives no parameter, matching GigEMono's absent list.
    EXPECT_EQ(log.CountAll({"--- CreateFromFeatures skips ignored property(node): ActionSelector"}), 1u);
    // On this model both categories are ignored as a whole.
    EXPECT_EQ(log.CountAll({"Info: ", "*** Ignored category: LUTControls"}), 1u);
    EXPECT_EQ(log.CountAll({"Info: ", "*** Ignored category: EventControl"}), 1u);
    EXPECT_EQ(log.CountAll({"ERR: "}), 0u);
}

TEST(CameraParametersBuild, AFeatureThatFailsIsSkippedAndTheWalkGoesOn) {
    LogRecorder log;
    PauseRecorder pauses;
    SimCamera camera(camsim::GigEMonoModel());
    // Expanding GainSelector selects its entry on the camera; that write fails.
    camsim::FailNextWrite(paramtest::kSimSerial, "GainSelector", "bus error");
    CameraParameters list(&camera);
    ASSERT_TRUE(list.CreateFromRoot(camera.NodeMap()));
    // All_GainRaw is lost with the failed selection. Another All_ feature and a plain feature show
    // that the walk went on.
    EXPECT_FALSE(list.Contains("All_GainRaw"));
    EXPECT_TRUE(list.Contains("All_BlackLevelRaw"));
    EXPECT_TRUE(list.Contains("DigitalShift"));
    // The exception text and the selector's name are each logged once as an error.
    EXPECT_EQ(log.CountAll({"ERR: ", "Exception at CreateParamFromNode: bus error"}), 1u);
    EXPECT_EQ(log.CountAll({"ERR: ", "CreateParamFromNode: Parameter 'GainSelector' not created"}), 1u);
}

TEST(CameraParametersBuild, NullArguments) {
    LogRecorder log;
    CameraParameters list(nullptr);
    // A null category is rejected with one error line.
    EXPECT_FALSE(list.CreateFromCategory(nullptr));
    // A null node fails whether or not a category name is given, logging the same error twice in
    // all.
    EXPECT_EQ(list.CreateParamFromNode("Cat", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(list.CreateParamFromNode(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(log.CountAll({"ERR: ", "parameter == null"}), 1u);
    EXPECT_EQ(log.CountAll({"ERR: ", "CreateParamFromNode: Wrong parameters"}), 2u);
    // The failed calls leave the driver block untouched.
    EXPECT_EQ(list.Count(), kDriverParameters);
}

TEST(CameraParametersBuild, AccessFlagsFollowTheAccessMode) {
    camsim::ModelBuilder b("Access", sdk::kDeviceClassUsb);
    const std::vector<std::pair<sdk::AccessMode, uint32_t>> cases = {
        {sdk::AccessMode::RW, 0u},
        {sdk::AccessMode::RO, uint32_t(ReadOnly)},
        {sdk::AccessMode::WO, uint32_t(NotReadable)},
        {sdk::AccessMode::NA, uint32_t(ReadOnly | NotReadable)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Features F0 to F3 take the four access modes in the order of cases.
        b.Integer("F" + std::to_string(i), 1, 0, 9);
        b.Last().access = cases[i].first;
    }
    SimCamera camera(b.Build());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each mode is applied over clear flags and over ReadOnly|NotReadable. This shows the
        // access bits are replaced, not merged: RW clears the earlier pair. Favourite stands for
        // any other bit, and it must survive.
        for (uint32_t before : {0u, uint32_t(ReadOnly | NotReadable)}) {
            ParamInt p("S", "P", 0);
            p.mFlags = before | Favourite;
            // SetAccessFlags is static and works on any parameter and node, so no walk is needed.
            CameraParameters::SetAccessFlags(p, camera.Node("F" + std::to_string(i)));
            EXPECT_EQ(p.mFlags, cases[i].second | Favourite)
                << "feature " << i << ", flags before " << before;
        }
    }
}

TEST(CameraParametersBuild, SectionStatusList) {
    PauseRecorder pauses;
    LogRecorder log;
    SimCamera camera(camsim::GigEMonoModel());
    CameraParameters list(&camera);
    ASSERT_TRUE(list.CreateFromRoot(camera.NodeMap()));
    // A second list holding only driver parameters receives the status entries.
    CameraParameters status(&camera);
    const size_t driver = status.Count();
    // Appends one bool parameter named after a section of list plus "_CollapseStatus", starting
    // with General.
    list.CreateDefaultSectionsStatus(status);
    EXPECT_EQ(log.CountAll({"trace: ", "CreateDefaultSectionsStatus"}), 1u);

    std::vector<std::string> added;
    for (size_t i = driver; i < status.Count(); ++i) {
        added.push_back(status.Params()[i]->mName);
    }
    EXPECT_EQ(added,
              (std::vector<std::string>{"General_CollapseStatus", "DeviceInformation_CollapseStatus",
                                        "ImageFormatControls_CollapseStatus", "AOI_CollapseStatus",
                                        "AnalogControls_CollapseStatus", "AcquisitionTrigger_CollapseStatus",
                                        "DigitalIO_CollapseStatus", "TimerControls_CollapseStatus",
                                        "TransportLayer_CollapseStatus", "ActionControl_CollapseStatus",
                                        "ChunkDataStreams_CollapseStatus", "ChunkData_CollapseStatus",
                                        "UserSetControl_CollapseStatus", "DeviceControl_CollapseStatus"}));
    // Lookup ignores letter case: the lowercase name finds AOI_CollapseStatus.
    const Param* aoi = status.Find("aoi_collapsestatus");
    ASSERT_NE(aoi, nullptr);
    EXPECT_STREQ(aoi->TypeName(), "bool");
    EXPECT_TRUE(aoi->GetBool());
    // The status entries live in General and carry their section's name in a SectionName option.
    EXPECT_EQ(aoi->mSection, "General");
    EXPECT_EQ(aoi->mFlags, 0x072u);
    EXPECT_EQ(Option(aoi, "SectionName"), "AOI");

    // The second run finds every status name already present.
    list.CreateDefaultSectionsStatus(status);
    EXPECT_EQ(status.Count(), driver + added.size()) << "a second run adds nothing";
}
