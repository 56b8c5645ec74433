// SPDX-License-Identifier: MIT
// The reference itself: what it prints for a small hand-checked file, and that its dump of every
// test file is well-formed and stable.
#include "genicam/aravis/AravisReference.h"

#include "genicam/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the whole file in binary mode, so a zip archive or a register image keeps every byte; a
// file that cannot be opened yields an empty string rather than an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at '\n' with getline, which drops the newline itself; a final line without a newline
// still counts, and a trailing newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Fields split at '|' not escaped by '\'.
std::vector<std::string> Fields(const std::string& line) {
    // Starts with one empty field, so an empty line gives one field and N separators give N+1
    // fields. An escape keeps both the backslash and the next character, so "cam\|1" stays one
    // field, written as it stands; a lone backslash at the end is kept as a plain character.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line.substr(i, 2);
            ++i;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// Little-endian registers on port "Device": every kind of the dump, a selector choosing a register
// through pIndex, a formula over two registers, an entry that is not available and a lock.
constexpr const char* kFile = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Reference" VendorName="Camdrv" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
  MinorVersion="0" SubMinorVersion="0" ProductGuid="00000000-0000-0000-0000-000000000001"
  VersionGuid="00000000-0000-0000-0000-000000000002"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Control</pFeature><pFeature>Info</pFeature></Category>
  <Category Name="Control">
    <pFeature>Width</pFeature><pFeature>Mode</pFeature><pFeature>Gain</pFeature>
    <pFeature>GainSelector</pFeature><pFeature>Enable</pFeature><pFeature>Start</pFeature>
    <pFeature>Area</pFeature><pFeature>Rate</pFeature>
  </Category>
  <Category Name="Info"><pFeature>Label</pFeature><pFeature>Blob</pFeature></Category>
  <IntReg Name="Width">
    <Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Height"><Value>8</Value><Min>1</Min><Max>64</Max><Inc>1</Inc></Integer>
  <IntSwissKnife Name="Area">
    <pVariable Name="W">Width</pVariable><pVariable Name="H">Height</pVariable>
    <Formula>W*H</Formula>
  </IntSwissKnife>
  <SwissKnife Name="Rate"><pVariable Name="W">Width</pVariable><Formula>W/4</Formula></SwissKnife>
  <MaskedIntReg Name="ModeReg">
    <Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>0</LSB><MSB>3</MSB><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </MaskedIntReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Auto"><pIsAvailable>Never</pIsAvailable><Value>2</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <Integer Name="Never"><Value>0</Value></Integer>
  <Enumeration Name="GainSelector">
    <pSelected>Gain</pSelected>
    <EnumEntry Name="Red"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Blue"><Value>1</Value></EnumEntry>
    <pValue>GainSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="GainSelectorReg">
    <Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>100</Max><Inc>2</Inc></Integer>
  <IntReg Name="GainReg">
    <Address>0x110</Address><pIndex Offset="4">GainSelectorReg</pIndex><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="Enable"><pIsLocked>EnableLock</pIsLocked><pValue>EnableReg</pValue></Boolean>
  <IntReg Name="EnableReg">
    <Address>0x120</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="EnableLock"><Value>0</Value></Integer>
  <Command Name="Start"><pValue>EnableReg</pValue><CommandValue>1</CommandValue></Command>
  <StringReg Name="Label">
    <Address>0x200</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Register Name="Blob">
    <Address>0x300</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>
  <Port Name="Device"/>
</RegisterDescription>
)";

// Width 640, Mode 1 in the low bits of a word whose high bits are set, Gain Red 10 and Blue 20.
constexpr const char* kRegisters = "0x100: 80 02 00 00 f1 00 00 00\n"
                                   "0x110: 0a 00 00 00 14 00 00 00\n"
                                   "0x200: 63 61 6d 7c 31 00 78 78\n" // "cam|1" then bytes after its end
                                   "0x300: de ad be ef\n";

// Worked values: Area is 640*8=5120 and Rate 640/4=160. ModeReg reads only bits 0..3 of the word
// 0xf1, which gives 1, so Mode is On and its range is 0..15. GainSelectorReg is 0, so GainReg
// reads 0x110+4*0 and gets 10. Label stops at the zero byte, so the trailing bytes never show.
// Nodes with no Min/Max show the full int64 range, and 4-byte unsigned registers show
// 0..4294967295.
TEST(AravisReference, DumpsEveryKindOverTheRegisterImage) {
    const std::string dump = genicam::test::AravisDump(kFile, kRegisters, "");
    // Lines are sorted by name, and the '|' inside Label's value is escaped as "\|", so the line
    // keeps five fields.
    EXPECT_EQ(dump, "Area|Integer|RO|5120|min=-9223372036854775808;max=9223372036854775807;inc=1\n"
                    "Blob|Register|RW|deadbeef|address=0x300;length=4\n"
                    "Control|Category|RO|-|features=Width,Mode,Gain,GainSelector,Enable,Start,Area,Rate\n"
                    "Enable|Boolean|RW|0|\n"
                    "EnableLock|Integer|RW|0|min=-9223372036854775808;max=9223372036854775807;inc=1\n"
                    "EnableReg|Integer|RW|0|min=0;max=4294967295;inc=1\n"
                    "Gain|Integer|RW|10|min=0;max=100;inc=2\n"
                    "GainReg|Integer|RW|10|min=0;max=4294967295;inc=1\n"
                    "GainSelector|Enumeration|RW|Red|entries=Red:0:RO,Blue:1:RO\n"
                    "GainSelectorReg|Integer|RW|0|min=0;max=4294967295;inc=1\n"
                    "Height|Integer|RW|8|min=1;max=64;inc=1\n"
                    "Info|Category|RO|-|features=Label,Blob\n"
                    "Label|String|RO|cam\\|1|maxlen=16\n"
                    "Mode|Enumeration|RW|On|entries=Off:0:RO,On:1:RO,Auto:2:NA\n"
                    "ModeReg|Integer|RW|1|min=0;max=15;inc=1\n"
                    "Never|Integer|RW|0|min=-9223372036854775808;max=9223372036854775807;inc=1\n"
                    "Rate|Float|RO|160|min=-1.7976931348623157e+308;max=1.7976931348623157e+308\n"
                    "Root|Category|RO|-|features=Control,Info\n"
                    "Start|Command|RW|-|\n"
                    "Width|Integer|RW|640|min=0;max=4294967295;inc=1\n");
}

// The script's writes go through the map (selector first), refused ones are skipped, a poke is seen.
TEST(AravisReference, AppliesTheWriteScriptAndDumpsAgain) {
    // Blue sets the selector to 1, so Gain's writes go to 0x110+4*1=0x114. 43 fails Inc 2 and 200
    // is above Max 100. Width 1024 makes Area 1024*8=8192 and Rate 256. Once EnableLock is 1,
    // Enable is expected to show RO. The poke writes "AB" and a zero byte at Label's address.
    const std::string script = "# selectors, ranges, formulas\n"
                               "set GainSelector Blue\n"
                               "set Gain 42\n"
                               "set Gain 43\n"   // off the increment: refused
                               "set Gain 200\n"  // above the maximum: refused
                               "set Mode Auto\n" // not available: refused
                               "set Mode Off\n"
                               "set Width 1024\n"
                               "set Blob 01020304\n"
                               "set EnableLock 1\n"
                               "set Enable 1\n" // locked: refused
                               "poke 0x200 41 42 00\n"
                               "invalidate\n";
    const std::string dump = genicam::test::AravisDump(kFile, kRegisters, script);
    // The separator is searched for with its newline, so only the separator line itself can match.
    const auto separator = dump.find(std::string(genicam::test::kScriptSeparator) + "\n");
    ASSERT_NE(separator, std::string::npos) << dump;
    // The first half must equal a dump with no script, so the script's writes never reach the dump
    // taken before them.
    EXPECT_EQ(dump.substr(0, separator), genicam::test::AravisDump(kFile, kRegisters, ""));
    // Skips the separator and its newline. The leading "\n" lets the check below find every
    // expected line, including the first, only at the start of a line.
    const std::string after = "\n" + dump.substr(separator + genicam::test::kScriptSeparator.size() + 1);
    // Most entries are prefixes that stop after the value, so the ranges are only checked for
    // Gain. GainReg's 42 and ModeReg's 0 show that the writes through Gain and Mode reached the
    // registers behind them.
    for (const char* line : {"Area|Integer|RO|8192|", "Blob|Register|RW|01020304|", "Enable|Boolean|RO|0|",
                             "Gain|Integer|RW|42|min=0;max=100;inc=2", "GainSelector|Enumeration|RW|Blue|",
                             "GainReg|Integer|RW|42|", "Label|String|RO|AB|", "Mode|Enumeration|RW|Off|",
                             "ModeReg|Integer|RW|0|", "Rate|Float|RO|256|", "Width|Integer|RW|1024|"}) {
        EXPECT_NE(after.find(std::string("\n") + line), std::string::npos) << line << "\n" << after;
    }
}

// Each script fails in its own way: an unknown feature, a set with no value, execute of an unknown
// node, a poke with no bytes, a byte that is not hex, and an unknown command.
TEST(AravisReference, RefusesScriptsThatDoNotParseOrNameNoFeature) {
    for (const char* script : {"set Nothing 1\n", "set Width\n", "execute Nothing\n", "poke 0x100\n",
                               "poke 0x100 zz\n", "frobnicate Width\n"}) {
        EXPECT_THROW(genicam::test::AravisDump(kFile, kRegisters, script), genicam::Error) << script;
    }
}

// Every test description file: one well-formed line per feature, sorted, the same on a second run.
TEST(AravisReference, DumpsEveryTestFileWellFormedAndStable) {
    // The kinds and access codes that a well-formed dump line may carry in its second and third
    // fields.
    const std::set<std::string> kinds{"Category", "Integer",     "Float",   "Boolean",
                                      "String",   "Enumeration", "Command", "Register"};
    const std::set<std::string> accesses{"NI", "NA", "WO", "RO", "RW"};
    size_t files = 0;
    // The folder comes from the build through CAMDRV_GENICAM_TEST_FILES; without it the test is
    // skipped instead of failing.
    if (!std::filesystem::is_directory(CAMDRV_GENICAM_TEST_FILES)) {
        GTEST_SKIP() << "no folder " << CAMDRV_GENICAM_TEST_FILES;
    }
    for (const auto& entry : std::filesystem::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
        const auto path = entry.path();
        // Only description files are dumped; other files in the folder, such as the .regs images,
        // are skipped here.
        if (path.extension() != ".xml" && path.extension() != ".zip") {
            continue;
        }
        ++files;
        // A register image sits beside the description with the same stem and ".regs". Without
        // one, the empty image makes the dump run over all-zero memory.
        auto regs = path;
        regs.replace_extension(".regs");
        const std::string image = std::filesystem::exists(regs) ? ReadFile(regs) : "";
        const std::string xml = ReadFile(path);
        const std::string dump = genicam::test::AravisDump(xml, image, "");
        // A second build of device and map over the same input must print the same text, so the
        // dump cannot depend on leftover state or on iteration order.
        EXPECT_EQ(dump, genicam::test::AravisDump(xml, image, "")) << path;
        std::string previous;
        size_t lines = 0;
        for (const std::string& line : Lines(dump)) {
            ++lines;
            const auto fields = Fields(line);
            // Name, kind, access, value and details. Because Fields keeps escaped bars, a '|'
            // inside a value does not add a field.
            ASSERT_EQ(fields.size(), 5u) << path << ": " << line;
            // A strict comparison, so names must be sorted with no duplicates; previous starts
            // empty, so the first name must not be empty either.
            EXPECT_LT(previous, fields[0]) << path << ": " << line;
            previous = fields[0];
            EXPECT_TRUE(kinds.count(fields[1])) << path << ": " << line;
            EXPECT_TRUE(accesses.count(fields[2])) << path << ": " << line;
        }
        EXPECT_GT(lines, 0u) << path;
    }
    // Counted only after the loop, so a folder with no .xml or .zip files is reported as skipped,
    // not passed.
    if (files == 0) {
        GTEST_SKIP() << "no description files in " << CAMDRV_GENICAM_TEST_FILES;
    }
}

} // namespace
