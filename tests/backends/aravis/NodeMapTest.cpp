// SPDX-License-Identifier: MIT
// The node-map adapter over an Aravis GenICam tree: kinds, ranges, verified writes with the errors
// the driver expects, enumerations, selectors both ways, and node kinds the driver cannot use.
#include "backends/aravis/NodeMapFixture.h"

#include "sdk/SdkError.h"

#include <gmock/gmock.h>

namespace aravistest {
namespace {

using ::testing::ElementsAre;

// One row of the kind table: a node name with the kind and access mode it must report.
struct KindCase {
    const char* name;
    sdk::NodeKind kind;
    sdk::AccessMode access;
};

// Every row checks all eight As* accessors, so a node that exposes no interface or a wrong extra
// one fails. Status is an IntReg, not an Integer, yet it must report the Integer kind, with RO
// taken from its AccessMode.
TEST_F(NodeMapTest, EveryNodeHasItsKindItsInterfaceAndItsAccessMode) {
    const KindCase cases[] = {
        {"Root", sdk::NodeKind::Category, sdk::AccessMode::RO},
        {"Gain", sdk::NodeKind::Integer, sdk::AccessMode::RW},
        {"ExposureTime", sdk::NodeKind::Float, sdk::AccessMode::RW},
        {"Reverse", sdk::NodeKind::Boolean, sdk::AccessMode::RW},
        {"Label", sdk::NodeKind::String, sdk::AccessMode::RW},
        {"Blob", sdk::NodeKind::Register, sdk::AccessMode::RW},
        {"Mode", sdk::NodeKind::Enumeration, sdk::AccessMode::RW},
        {"Start", sdk::NodeKind::Command, sdk::AccessMode::RW}, // as its register is
        {"Status", sdk::NodeKind::Integer, sdk::AccessMode::RO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk::INode& node = Node(c.name);
        EXPECT_EQ(node.GetName(), c.name);
        EXPECT_EQ(node.GetKind(), c.kind);
        EXPECT_EQ(node.GetAccessMode(), c.access);
        EXPECT_EQ(node.AsCategory() != nullptr, c.kind == sdk::NodeKind::Category);
        EXPECT_EQ(node.AsInteger() != nullptr, c.kind == sdk::NodeKind::Integer);
        EXPECT_EQ(node.AsFloat() != nullptr, c.kind == sdk::NodeKind::Float);
        EXPECT_EQ(node.AsBoolean() != nullptr, c.kind == sdk::NodeKind::Boolean);
        EXPECT_EQ(node.AsString() != nullptr, c.kind == sdk::NodeKind::String);
        EXPECT_EQ(node.AsRegister() != nullptr, c.kind == sdk::NodeKind::Register);
        EXPECT_EQ(node.AsEnumeration() != nullptr, c.kind == sdk::NodeKind::Enumeration);
        EXPECT_EQ(node.AsCommand() != nullptr, c.kind == sdk::NodeKind::Command);
    }
    // An unknown name yields null rather than an exception, which is why the Node() helper, which
    // would fail the test, is not used here.
    EXPECT_EQ(mMap->GetNode("NoSuchFeature"), nullptr);
}

// A node kind the driver has no interface for is left out of the tree instead of breaking it.
TEST_F(NodeMapTest, PortsAreLeftOutOfCategoriesAndLookups) {
    EXPECT_EQ(mMap->GetNode("Device"), nullptr);
    // In the XML, Device is the last feature of Control. The expected list is every other feature
    // in XML order, so the port is dropped without reordering the rest.
    EXPECT_THAT(
        Names(Node("Control").AsCategory()->GetFeatures()),
        ElementsAre("GainSelector", "Gain", "ExposureTime", "Reverse", "Mode", "Label", "Blob", "Start"));
    EXPECT_THAT(Names(Node("Root").AsCategory()->GetFeatures()), ElementsAre("Control", "Info"));
    // Fast is an enum entry and Gain is reachable both from Control and from GainSelector's
    // pSelected. Each must still appear exactly once in the full list.
    const auto all = Names(mMap->GetNodes());
    EXPECT_EQ(std::count(all.begin(), all.end(), "Gain"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Fast"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Device"), 0);
}

TEST_F(NodeMapTest, IntegersGiveTheirRangeAndRejectValuesOutsideItOrOffTheIncrement) {
    sdk::IInteger& gain = *Node("Gain").AsInteger();
    EXPECT_EQ(gain.GetMin(), 0);
    EXPECT_EQ(gain.GetMax(), 100);
    EXPECT_EQ(gain.GetInc(), 2);
    EXPECT_EQ(gain.GetUnit(), "dB");
    gain.SetValue(42);
    EXPECT_EQ(gain.GetValue(), 42);
    EXPECT_EQ(Node("Gain").ToString(), "42");
    // 43 lies within 0..100 but is odd, so it is off the increment of 2 from Min 0. 102 is even
    // but above Max, and -2 is below Min.
    EXPECT_THROW(gain.SetValue(43), sdk::OutOfRangeException);
    EXPECT_THROW(gain.SetValue(102), sdk::OutOfRangeException);
    EXPECT_THROW(gain.SetValue(-2), sdk::OutOfRangeException);
    // Text that is not a number is an InvalidArgumentException, unlike a number that is out of
    // range.
    EXPECT_THROW(Node("Gain").FromString("ten"), sdk::InvalidArgumentException);
    EXPECT_EQ(gain.GetValue(), 42) << "a rejected write changed the value";
    // Status is RO, so a write fails on access before any range check.
    EXPECT_THROW(Node("Status").AsInteger()->SetValue(1), sdk::AccessException);
}

TEST_F(NodeMapTest, FloatsGiveTheirRangeUnitAndPrecision) {
    sdk::IFloat& exposure = *Node("ExposureTime").AsFloat();
    EXPECT_DOUBLE_EQ(exposure.GetMin(), 10);
    EXPECT_DOUBLE_EQ(exposure.GetMax(), 1000);
    EXPECT_EQ(exposure.GetUnit(), "us");
    EXPECT_EQ(exposure.GetDisplayPrecision(), 2);
    Node("ExposureTime").FromString("12.5");
    EXPECT_DOUBLE_EQ(exposure.GetValue(), 12.5);
    // The text is "12.5", not "12.50", so DisplayPrecision 2 does not pad ToString.
    EXPECT_EQ(Node("ExposureTime").ToString(), "12.5");
    // 5 is below Min 10 and 1000.5 is above Max 1000.
    EXPECT_THROW(exposure.SetValue(5), sdk::OutOfRangeException);
    EXPECT_THROW(exposure.SetValue(1000.5), sdk::OutOfRangeException);
}

TEST_F(NodeMapTest, TextRoundTripsOfEveryValueKind) {
    // Each value is written as text and must read back as exactly the same text. Blob is shown as
    // hex, 8 digits for its 4 bytes, and Address as a dotted quad because its Representation is
    // IPV4Address.
    const std::pair<const char*, const char*> cases[] = {
        {"Reverse", "1"},
        {"Reverse", "0"},
        {"Label", "camera one"},
        {"Blob", "0A0B0C0D"},
        {"Address", "192.168.1.10"},
        {"Mode", "Normal"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Node(name).FromString(text);
        EXPECT_EQ(Node(name).ToString(), text);
    }
    EXPECT_EQ(Node("Address").AsInteger()->GetRepresentation(), sdk::Representation::IPV4Address);
    // 17 characters is one more than Label's Length of 16.
    EXPECT_THROW(Node("Label").FromString(std::string(17, 'x')), sdk::OutOfRangeException);
    // "0A0B" holds 2 bytes, fewer than Blob's 4, and is rejected rather than padded.
    EXPECT_THROW(Node("Blob").FromString("0A0B"), sdk::OutOfRangeException);
    // Execute writes CommandValue 1 to StartReg. On the fake device, IsDone is already true
    // immediately afterwards.
    EXPECT_NO_THROW(Node("Start").AsCommand()->Execute());
    EXPECT_TRUE(Node("Start").AsCommand()->IsDone());
}

TEST_F(NodeMapTest, EnumerationsListEveryEntryAndRefuseUnavailableOrUnknownOnes) {
    sdk::IEnumeration& mode = *Node("Mode").AsEnumeration();
    std::vector<std::string> symbols;
    for (sdk::IEnumEntry* entry : mode.GetEntries()) {
        symbols.push_back(entry->GetSymbolic());
    }
    // The entries come in XML order, and the unavailable Fast is listed too.
    EXPECT_THAT(symbols, ElementsAre("Slow", "Normal", "Fast"));
    EXPECT_TRUE(sdk::IsAvailable(&mode.GetEntryByName("Normal")->Node()));
    // Fast's pIsAvailable is FastAvailable, which is the constant 0. Even so, its value 2 can
    // still be read.
    EXPECT_FALSE(sdk::IsAvailable(&mode.GetEntryByName("Fast")->Node()));
    EXPECT_EQ(mode.GetEntryByName("Fast")->GetValue(), 2);
    EXPECT_EQ(mode.GetEntryByName("Bogus"), nullptr);

    // Setting the value 1 selects the entry whose Value is 1, which is Normal.
    mode.SetIntValue(1);
    EXPECT_EQ(mode.GetCurrentEntry()->GetSymbolic(), "Normal");
    // The error separates an entry that exists but is unavailable (Fast: AccessException) from
    // names or values with no entry (Bogus, 7: InvalidArgumentException).
    EXPECT_THROW(Node("Mode").FromString("Fast"), sdk::AccessException);
    EXPECT_THROW(Node("Mode").FromString("Bogus"), sdk::InvalidArgumentException);
    EXPECT_THROW(mode.SetIntValue(7), sdk::InvalidArgumentException);
    // None of the three rejected writes moved the enumeration off Normal.
    EXPECT_EQ(Node("Mode").ToString(), "Normal");
}

TEST_F(NodeMapTest, SelectorsNameWhatTheySelectAndSelectedFeaturesNameTheirSelectors) {
    // Both the selector and the feature it selects return an ISelector. IsSelector tells them
    // apart.
    sdk::ISelector* selector = Node("GainSelector").AsSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->IsSelector());
    EXPECT_THAT(Names(selector->GetSelectedFeatures()), ElementsAre("Gain"));
    // Nothing selects GainSelector itself.
    EXPECT_TRUE(selector->GetSelectingFeatures().empty());

    sdk::ISelector* gain = Node("Gain").AsSelector();
    ASSERT_NE(gain, nullptr);
    EXPECT_FALSE(gain->IsSelector());
    EXPECT_THAT(Names(gain->GetSelectingFeatures()), ElementsAre("GainSelector"));
    // ExposureTime takes part in no selector, yet the test dereferences AsSelector without a
    // check. It expects a non-null ISelector with an empty list.
    EXPECT_TRUE(Node("ExposureTime").AsSelector()->GetSelectingFeatures().empty());
}

} // namespace
} // namespace aravistest
