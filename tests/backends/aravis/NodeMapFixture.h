// SPDX-License-Identifier: MIT
#pragma once
// A small GenICam tree on Aravis's in-process fake device (no network): registers in the fake
// camera's memory from 0x8000, one feature of every kind the driver uses, a selector, an entry that
// is not available, a read-only feature and a node kind the driver has no interface for (the port).
#include "backends/aravis/AravisNodeMap.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace aravistest {

// The GenICam description parsed for every test. Its registers sit in the fake device's memory
// without overlap: 4-byte registers from 0x8000 to 0x801C, except the 8-byte ExposureReg at
// 0x8008, which is why ReverseReg starts at 0x8010. Label (16 bytes at 0x8020), Blob (4 bytes at
// 0x8030) and the read-only Status (0x8040) follow. FastAvailable is the constant 0, so the Fast
// entry is never available. GainSelector names Gain through pSelected, which gives the selector
// tests a pair in both directions.
inline constexpr const char* kTestGenicam = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="NodeTest" VendorName="Test" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0"
  SubMinorVersion="0" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Control</pFeature>
    <pFeature>Info</pFeature>
  </Category>
  <Category Name="Control" NameSpace="Custom">
    <pFeature>GainSelector</pFeature>
    <pFeature>Gain</pFeature>
    <pFeature>ExposureTime</pFeature>
    <pFeature>Reverse</pFeature>
    <pFeature>Mode</pFeature>
    <pFeature>Label</pFeature>
    <pFeature>Blob</pFeature>
    <pFeature>Start</pFeature>
    <pFeature>Device</pFeature>
  </Category>
  <Category Name="Info" NameSpace="Custom">
    <pFeature>Status</pFeature>
    <pFeature>Address</pFeature>
  </Category>
  <Enumeration Name="GainSelector" NameSpace="Custom">
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Red"><Value>1</Value></EnumEntry>
    <pValue>GainSelectorReg</pValue>
    <pSelected>Gain</pSelected>
  </Enumeration>
  <Integer Name="Gain" NameSpace="Custom">
    <pValue>GainReg</pValue><Min>0</Min><Max>100</Max><Inc>2</Inc><Unit>dB</Unit>
  </Integer>
  <Float Name="ExposureTime" NameSpace="Custom">
    <pValue>ExposureReg</pValue><Min>10</Min><Max>1000</Max><Unit>us</Unit><DisplayPrecision>2</DisplayPrecision>
  </Float>
  <Boolean Name="Reverse" NameSpace="Custom">
    <pValue>ReverseReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>
  </Boolean>
  <Enumeration Name="Mode" NameSpace="Custom">
    <EnumEntry Name="Slow"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Normal"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Fast"><pIsAvailable>FastAvailable</pIsAvailable><Value>2</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <Integer Name="FastAvailable" NameSpace="Custom"><Value>0</Value></Integer>
  <StringReg Name="Label" NameSpace="Custom">
    <Address>0x8020</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Register Name="Blob" NameSpace="Custom">
    <Address>0x8030</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>
  <Command Name="Start" NameSpace="Custom">
    <pValue>StartReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="Status" NameSpace="Custom">
    <Address>0x8040</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Address" NameSpace="Custom">
    <pValue>AddressReg</pValue><Representation>IPV4Address</Representation>
  </Integer>
  <IntReg Name="GainSelectorReg"><Address>0x8000</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="GainReg"><Address>0x8004</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <FloatReg Name="ExposureReg"><Address>0x8008</Address><Length>8</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
  <IntReg Name="ReverseReg"><Address>0x8010</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ModeReg"><Address>0x8014</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="StartReg"><Address>0x8018</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="AddressReg"><Address>0x801C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";

// Each test gets a new fake device, a GenICam tree and a node map built over them. No state
// carries over between tests.
class NodeMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        // If creation fails, the GError text is attached to the failure. Because ASSERT returns
        // early from a void SetUp, the members can stay null, and TearDown checks for that.
        mDevice = arv_fake_device_new("NODETEST", &error);
        ASSERT_NE(mDevice, nullptr) << (error != nullptr ? error->message : "");
        // The length comes from strlen, so the whole XML text is parsed. The tree is bound to
        // mDevice, so every register access reads or writes the fake device's memory.
        mGenicam = arv_gc_new(mDevice, kTestGenicam, std::strlen(kTestGenicam));
        ASSERT_NE(mGenicam, nullptr);
        // The map is built only after the tree exists, because it is constructed from mGenicam.
        mMap = std::make_unique<camdrv_aravis::AravisNodeMap>(mGenicam, "node test");
        // Fake memory starts out as zeros; the tests want plausible values.
        Node("Gain").FromString("10");
        Node("ExposureTime").FromString("100");
    }
    void TearDown() override {
        // The map is destroyed before the tree and device it was built from are unreferenced. The
        // device goes last, after the tree bound to it.
        mMap.reset();
        if (mGenicam != nullptr) {
            g_object_unref(mGenicam);
        }
        if (mDevice != nullptr) {
            g_object_unref(mDevice);
        }
    }
    // Returns a reference so tests can chain calls. For an unknown name, it records a non-fatal
    // failure that names the node and then throws, because no reference can be returned.
    // GoogleTest reports the uncaught exception as a failure of that test.
    sdk::INode& Node(const std::string& name) {
        sdk::INode* node = mMap->GetNode(name);
        EXPECT_NE(node, nullptr) << name;
        if (node == nullptr) {
            throw std::runtime_error("no node " + name);
        }
        return *node;
    }
    // Turns nodes into their names, keeping their order, so that ElementsAre can compare whole
    // lists.
    static std::vector<std::string> Names(const std::vector<sdk::INode*>& nodes) {
        std::vector<std::string> names;
        for (sdk::INode* node : nodes) {
            names.push_back(node->GetName());
        }
        return names;
    }

    // Owned through g_object_unref in TearDown, like mGenicam.
    ArvDevice* mDevice = nullptr;
    ArvGc* mGenicam = nullptr;
    // Holds the map under test. It is reset first in TearDown.
    std::unique_ptr<camdrv_aravis::AravisNodeMap> mMap;
};

} // namespace aravistest
