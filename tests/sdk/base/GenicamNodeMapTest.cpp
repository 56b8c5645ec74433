// SPDX-License-Identifier: MIT
// The driver's node interfaces over a genicam node map: kinds, errors as the SDK's exceptions,
// selectors, and a feature file saved and loaded through them over register memory.
#include "sdk/base/GenicamNodeMap.h"

#include "genicam/Port.h"
#include "sdk/SdkError.h"
#include "sdk/base/FeatureFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Width reads big-endian bytes at 0x100 and PixelFormat the default little-endian bytes at 0x104;
// Reverse is bit 3 at 0x108, and Gain is a float at 0x300 plus 4 times the GainSelector value, so
// Red uses 0x300 and Blue 0x304.
const char* const kDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="Model-7" VendorName="Nobody">
  <Category Name="Root"><pFeature>ImageFormat</pFeature><pFeature>Analog</pFeature></Category>
  <Category Name="ImageFormat">
    <pFeature>Width</pFeature><pFeature>PixelFormat</pFeature><pFeature>DeviceUserID</pFeature>
    <pFeature>Reverse</pFeature><pFeature>SensorWidth</pFeature><pFeature>Start</pFeature>
  </Category>
  <Category Name="Analog"><pFeature>GainSelector</pFeature><pFeature>Gain</pFeature></Category>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><Max>640</Max><Inc>16</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="SensorWidth"><ImposedAccessMode>RO</ImposedAccessMode><Value>640</Value></Integer>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="Mono8"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>2</Value></EnumEntry>
    <pValue>FormatReg</pValue>
  </Enumeration>
  <IntReg Name="FormatReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></IntReg>
  <StringReg Name="DeviceUserID"><Address>0x200</Address><Length>16</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></StringReg>
  <Boolean Name="Reverse"><pValue>ReverseBit</pValue></Boolean>
  <MaskedIntReg Name="ReverseBit"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Bit>3</Bit></MaskedIntReg>
  <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg"><Address>0x10c</Address><Length>4</Length><AccessMode>WO</AccessMode>
    <pPort>Device</pPort></IntReg>
  <Enumeration Name="GainSelector">
    <EnumEntry Name="Red"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Blue"><Value>1</Value></EnumEntry>
    <Value>0</Value><pSelected>Gain</pSelected>
  </Enumeration>
  <Float Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>24</Max><Unit>dB</Unit></Float>
  <FloatReg Name="GainReg"><Address>0x300</Address><pIndex Offset="4">GainSelectorValue</pIndex><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <IntSwissKnife Name="GainSelectorValue"><pVariable Name="S">GainSelector</pVariable><Formula>S</Formula></IntSwissKnife>
  <Port Name="Device"/>
</RegisterDescription>
)";

// Members are built in declaration order, so the port and the genicam map exist before sdkMap is
// built from *map.
struct Camera {
    Camera() : map(genicam::NodeMap::Load(kDescription)), sdkMap(*map, "Model-7") {
        // 00 00 01 40 read big-endian gives Width 0x140 = 320; 01 00 00 00 read little-endian
        // gives 1, the Mono8 entry.
        port.Load("0x100: 00 00 01 40\n0x104: 01 00 00 00\n");
        map->Connect("Device", port);
    }
    genicam::MemoryPort port;
    std::unique_ptr<genicam::NodeMap> map;
    sdk::GenicamNodeMap sdkMap;
};

TEST(GenicamNodeMap, ServesTheKindsAndMapsErrorsToTheSdkExceptions) {
    Camera camera;
    auto& map = camera.sdkMap;
    sdk::INode* width = map.GetNode("Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->GetKind(), sdk::NodeKind::Integer);
    EXPECT_EQ(width->AsInteger()->GetValue(), 320);
    EXPECT_EQ(width->AsInteger()->GetInc(), 16);
    // 700 lies above Max 640, and 330 is no step of 16 from Min 16 (330 - 16 = 314, not a multiple
    // of 16); both are out of range.
    EXPECT_THROW(width->AsInteger()->SetValue(700), sdk::OutOfRangeException);
    EXPECT_THROW(width->AsInteger()->SetValue(330), sdk::OutOfRangeException);
    // SensorWidth has its access imposed as read-only, so a write raises AccessException.
    EXPECT_THROW(map.GetNode("SensorWidth")->AsInteger()->SetValue(1), sdk::AccessException);
    // An unknown entry name and text that is no number both become InvalidArgumentException.
    EXPECT_THROW(map.GetNode("PixelFormat")->FromString("Rgb8"), sdk::InvalidArgumentException);
    EXPECT_THROW(width->FromString("wide"), sdk::InvalidArgumentException);
    EXPECT_EQ(map.GetNode("PixelFormat")->AsEnumeration()->GetCurrentEntry()->GetSymbolic(), "Mono8");
    EXPECT_EQ(map.GetNode("Start")->GetAccessMode(), sdk::AccessMode::WO);
    // Executing writes the command value 1 to the write-only StartReg at 0x10c.
    map.GetNode("Start")->AsCommand()->Execute();
    EXPECT_EQ(map.GetNode("Gain")->AsFloat()->GetUnit(), "dB");
    // A register stays reachable by name and is served as an integer, while the port node Device
    // has no node to serve.
    EXPECT_EQ(map.GetNode("WidthReg")->GetKind(), sdk::NodeKind::Integer);
    EXPECT_EQ(map.GetNode("Device"), nullptr);
    EXPECT_EQ(map.GetNode("Nothing"), nullptr);

    sdk::ISelector* selector = map.GetNode("GainSelector")->AsSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->IsSelector());
    ASSERT_EQ(selector->GetSelectedFeatures().size(), 1u);
    EXPECT_EQ(selector->GetSelectedFeatures()[0]->GetName(), "Gain");
    // The link shows from both sides: Gain lists GainSelector as selecting it.
    ASSERT_EQ(map.GetNode("Gain")->AsSelector()->GetSelectingFeatures().size(), 1u);

    // The walk from Root: categories, entries and selected features, never the registers.
    std::vector<std::string> names;
    for (sdk::INode* node : map.GetNodes()) {
        names.push_back(node->GetName());
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "WidthReg"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Gain"), 1);
    EXPECT_EQ(names.front(), "Root");
}

TEST(GenicamNodeMap, SavesAndLoadsAFeatureFile) {
    testsupport::TempFolder folder("genicam");
    const std::string file = folder.File("features.txt");
    {
        // The inner scope ends this camera before the fresh one is built, and the fresh one starts
        // from the port's initial bytes again, so its values can only come from the file.
        Camera camera;
        auto& map = camera.sdkMap;
        map.GetNode("Width")->FromString("480");
        map.GetNode("PixelFormat")->FromString("Mono16");
        map.GetNode("DeviceUserID")->FromString("left camera");
        map.GetNode("Reverse")->AsBoolean()->SetValue(true);
        // Red gets 3.5 at 0x300 and Blue 12 at 0x304, and the selector is left at Blue before
        // saving.
        map.GetNode("GainSelector")->FromString("Red");
        map.GetNode("Gain")->AsFloat()->SetValue(3.5);
        map.GetNode("GainSelector")->FromString("Blue");
        map.GetNode("Gain")->AsFloat()->SetValue(12);
        sdk::FeatureFile::Save(file, map, "Model-7");
    }
    Camera fresh;
    auto& map = fresh.sdkMap;
    // 320 is the initial value from the port bytes, seen before the load.
    EXPECT_EQ(map.GetNode("Width")->ToString(), "320");
    sdk::FeatureFile::Load(file, map, "Model-7", true);
    EXPECT_EQ(map.GetNode("Width")->ToString(), "480");
    EXPECT_EQ(map.GetNode("PixelFormat")->ToString(), "Mono16");
    EXPECT_EQ(map.GetNode("DeviceUserID")->ToString(), "left camera");
    EXPECT_TRUE(map.GetNode("Reverse")->AsBoolean()->GetValue());
    // The selector comes back at Blue, the value it had when the file was saved.
    EXPECT_EQ(map.GetNode("GainSelector")->ToString(), "Blue");
    EXPECT_EQ(map.GetNode("Gain")->AsFloat()->GetValue(), 12);
    map.GetNode("GainSelector")->FromString("Red");
    // Switching to Red shows 3.5, so the file held Gain for each selector value, not only for the
    // current one.
    EXPECT_EQ(map.GetNode("Gain")->AsFloat()->GetValue(), 3.5);
}

} // namespace
