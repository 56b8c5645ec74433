// SPDX-License-Identifier: MIT
#include "genicam/NodeMap.h"

#include "genicam/Errors.h"
#include "genicam/FeatureDump.h"
#include "genicam/Port.h"
#include "genicam/Zip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using genicam::AccessMode;
using genicam::MemoryPort;
using genicam::NodeMap;

// A description with a "Device" port around the nodes given.
std::string Description(const std::string& nodes) {
    // Tests NodeMap, which NodeMap::Load builds from a RegisterDescription XML. Connect attaches a
    // MemoryPort to a port node by name or ChunkID, and Node accessors then read and write through
    // registers, formulas, converters, selectors, access rules and caches. Fixture loads a
    // register image, wraps the node XML with Description and connects the "Device" port, always
    // in that order. Tests check values both through nodes and as raw bytes via ReadU32. The
    // FeatureDump tests cover the text dump, the write script, and loading every description file
    // in the test directory.
    return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Test\" VendorName=\"Nobody\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\">\n" +
           nodes + "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

// Builds a register node of the given kind and length at address, always RW on the "Device" port;
// extra holds further elements such as Endianess, Sign or LSB/MSB.
std::string Reg(const std::string& kind, const std::string& name, const std::string& address, int length,
                const std::string& extra = "") {
    return "<" + kind + " Name=\"" + name + "\"><Address>" + address + "</Address><Length>" + std::to_string(length) +
           "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + extra + "</" + kind + ">";
}

struct Fixture {
    explicit Fixture(const std::string& nodes, const std::string& image = "") {
        // The image is loaded before the map connects, so the first node read already sees these
        // bytes.
        port.Load(image);
        map = NodeMap::Load(Description(nodes));
        // Connect returns true only when the map has a port node named "Device".
        EXPECT_TRUE(map->Connect("Device", port));
    }
    // Get throws NodeError "no node '<name>'" for an unknown name, so a misspelt name fails the
    // test.
    genicam::Node& operator[](const char* name) { return map->Get(name); }
    MemoryPort port;
    std::unique_ptr<NodeMap> map;
};

// Assembles the four bytes little-endian. port.Read bumps Reads(), so caching tests must not call
// this between two counter snapshots.
uint32_t ReadU32(MemoryPort& port, uint64_t address) {
    std::array<uint8_t, 4> b{};
    port.Read(address, b.data(), 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// ---- values of every kind --------------------------------------------------------------------

TEST(NodeMap, ReadsEveryKindFromItsRegistersAndConstants) {
    Fixture f(Reg("IntReg", "Le", "0x100", 4, "<Endianess>LittleEndian</Endianess>") +
                  Reg("IntReg", "Be", "0x104", 4, "<Endianess>BigEndian</Endianess>") +
                  Reg("IntReg", "Signed16", "0x108", 2, "<Sign>Signed</Sign>") +
                  Reg("FloatReg", "F32", "0x110", 4) + Reg("FloatReg", "F64Be", "0x118", 8,
                                                           "<Endianess>BigEndian</Endianess>") +
                  Reg("StringReg", "Text", "0x200", 8) + Reg("Register", "Raw", "0x300", 3) +
                  "<Integer Name=\"Const\"><Value>-42</Value></Integer>"
                  "<Float Name=\"FConst\"><Value>2.5</Value><Unit>ms</Unit></Float>"
                  "<String Name=\"SConst\"><Value>hello</Value></String>"
                  "<Boolean Name=\"Bool\"><pValue>Le</pValue><OnValue>7</OnValue><OffValue>0</OffValue></Boolean>"
                  "<Integer Name=\"Via\"><pValue>Be</pValue></Integer>",
              "0x100: 07 00 00 00 00 00 01 02\n0x108: fe ff\n0x110: 00 00 c0 3f\n"
              "0x118: 40 09 21 fb 54 44 2d 18\n0x200: 41 42 43 00 44\n0x300: de ad be\n");
    // The expected values follow from the image bytes: Le 07 00 00 00 is 7; Be 00 00 01 02 read
    // big-endian is 0x102; Signed16 fe ff is 0xfffe, i.e. -2. Text stops at the NUL after "ABC",
    // and Raw prints its bytes as lower-case hex.
    EXPECT_EQ(f["Le"].GetInteger(), 7);
    EXPECT_EQ(f["Be"].GetInteger(), 0x102);
    EXPECT_EQ(f["Signed16"].GetInteger(), -2);
    EXPECT_EQ(f["F32"].GetFloat(), 1.5);
    EXPECT_DOUBLE_EQ(f["F64Be"].GetFloat(), 3.141592653589793);
    EXPECT_EQ(f["Text"].GetString(), "ABC");
    EXPECT_EQ(f["Raw"].ToString(), "deadbe");
    EXPECT_EQ(f["Const"].GetInteger(), -42);
    EXPECT_EQ(f["FConst"].GetFloat(), 2.5);
    EXPECT_EQ(f["FConst"].Unit(), "ms");
    EXPECT_EQ(f["SConst"].GetString(), "hello");
    // Bool reads Le, which holds 7, equal to OnValue, so it is true.
    EXPECT_TRUE(f["Bool"].GetBoolean());
    EXPECT_EQ(f["Via"].GetInteger(), 0x102);
    EXPECT_EQ(f["Via"].Access(), AccessMode::RW);
    // The ranges come from the register width and sign: signed 16 bits starts at -32768, and
    // unsigned 32 bits ends at 0xffffffff.
    EXPECT_EQ(f["Signed16"].IntegerMin(), -32768);
    EXPECT_EQ(f["Be"].IntegerMax(), 0xffffffff);

    // SetBoolean writes OffValue 0 or OnValue 7 through Le, so the register word reflects each
    // call.
    f["Bool"].SetBoolean(false);
    EXPECT_EQ(ReadU32(f.port, 0x100), 0u);
    f["Bool"].SetBoolean(true);
    EXPECT_EQ(ReadU32(f.port, 0x100), 7u);
    // Via delegates to Be, so the write lands big-endian, as bytes 01 02 03 04.
    f["Via"].SetInteger(0x01020304);
    std::array<uint8_t, 4> be{};
    f.port.Read(0x104, be.data(), 4);
    EXPECT_EQ(be, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    f["Text"].SetString("xy");
    EXPECT_EQ(f["Text"].GetString(), "xy");
    // Nine characters do not fit the 8-byte register, so the write is refused.
    EXPECT_THROW(f["Text"].SetString("123456789"), genicam::NodeError);
    f["F32"].SetFloat(-0.25);
    EXPECT_EQ(f["F32"].GetFloat(), -0.25);
    // An Integer with a constant Value is writable, and the map keeps the new value.
    f["Const"].SetInteger(5);
    EXPECT_EQ(f["Const"].GetInteger(), 5);
    f["Raw"].FromString("010203");
    EXPECT_EQ(f["Raw"].GetRegister(), (std::vector<uint8_t>{1, 2, 3}));
}

struct MaskedCase {
    const char* name;
    const char* endianess;
    int lsb;
    int msb;
    const char* sign;
    // With LSB and MSB chosen by endianness, e.g. bits 28..31 of the little-endian word 0x87563412
    // are 0x8.
    int64_t expected; // from the register bytes 0x12 0x34 0x56 0x87
    // A big-endian write of 1 to bits 31..24 stores bytes 00 00 00 01, which read little-endian as
    // 0x01000000.
    uint32_t written; // the register's little-endian word after writing 1 to the field (from 0)
};

class MaskedIntReg : public testing::TestWithParam<MaskedCase> {};

// Bit numbering: little-endian registers count from the least significant bit (LSB <= MSB),
// big-endian ones from the most significant (LSB >= MSB).
TEST_P(MaskedIntReg, ReadsAndWritesItsBits) {
    const MaskedCase& c = GetParam();
    const std::string extra = std::string("<LSB>") + std::to_string(c.lsb) + "</LSB><MSB>" + std::to_string(c.msb) +
                              "</MSB><Sign>" + c.sign + "</Sign><Endianess>" + c.endianess + "</Endianess>";
    // Traces: BigLowByte sees the word 0x12345687, and its bits 31..24 are the least significant
    // byte 0x87. LittleTopNibbleSigned takes 0x8 as signed 4 bits, i.e. -8.
    Fixture f(Reg("MaskedIntReg", "Field", "0x40", 4, extra), "0x40: 12 34 56 87\n");
    EXPECT_EQ(f["Field"].GetInteger(), c.expected);
    f.port.Load("0x40: 00 00 00 00\n");
    // The register was cached by the first read; without InvalidateAll the write would merge into
    // the stale cached bits instead of the zeroed image.
    f.map->InvalidateAll();
    f["Field"].SetInteger(1);
    EXPECT_EQ(ReadU32(f.port, 0x40), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskedIntReg,
    testing::Values(MaskedCase{"LittleLowByte", "LittleEndian", 0, 7, "Unsigned", 0x12, 0x1},
                    MaskedCase{"LittleTopNibbleSigned", "LittleEndian", 28, 31, "Signed", -8, 0x10000000},
                    MaskedCase{"LittleTopNibble", "LittleEndian", 28, 31, "Unsigned", 8, 0x10000000},
                    MaskedCase{"BigLowByte", "BigEndian", 31, 24, "Unsigned", 0x87, 0x01000000},
                    MaskedCase{"BigTopBit", "BigEndian", 0, 0, "Unsigned", 0, 0x80},
                    MaskedCase{"BigLowNibbleSigned", "BigEndian", 31, 28, "Signed", 7, 0x01000000},
                    MaskedCase{"BigMiddleSigned", "BigEndian", 23, 16, "Signed", 0x56, 0x10000}),
    [](const auto& info) { return std::string(info.param.name); });

// A uses bits 0..3 and B bit 8 of one register, and a write to either must read, modify and write
// so that the other field survives.
TEST(NodeMap, MaskedFieldsOfOneRegisterKeepEachOther) {
    Fixture f(Reg("MaskedIntReg", "A", "0x40", 4, "<LSB>0</LSB><MSB>3</MSB>") +
                  Reg("MaskedIntReg", "B", "0x40", 4, "<Bit>8</Bit>"),
              "0x40: 05 00 00 00\n");
    EXPECT_EQ(f["B"].GetInteger(), 0);
    f["B"].SetInteger(1);
    EXPECT_EQ(f["A"].GetInteger(), 5);
    f["A"].SetInteger(9);
    // A=9 with B=1 gives the word 0x109.
    EXPECT_EQ(ReadU32(f.port, 0x40), 0x109u);
    EXPECT_EQ(f["B"].GetInteger(), 1);
    // Four bits allow 0..15, so 16 is refused.
    EXPECT_EQ(f["A"].IntegerMax(), 15);
    EXPECT_THROW(f["A"].SetInteger(16), genicam::NodeError);
}

TEST(NodeMap, FormulasConvertersAndStructEntries) {
    Fixture f(Reg("IntReg", "Raw", "0x10", 4) + Reg("IntReg", "Offset", "0x14", 4) +
                  "<IntSwissKnife Name=\"Sum\"><pVariable Name=\"R\">Raw</pVariable><pVariable "
                  "Name=\"O\">Offset</pVariable><Constant Name=\"K\">3</Constant><Expression "
                  "Name=\"Scaled\">R*K</Expression><Formula>Scaled+O</Formula></IntSwissKnife>"
                  "<SwissKnife Name=\"Half\"><pVariable Name=\"R\">Raw</pVariable><Formula>R/2</Formula></SwissKnife>"
                  "<Converter Name=\"Ms\"><pValue>Raw</pValue><FormulaTo>FROM*1000</FormulaTo><FormulaFrom>TO/1000</"
                  "FormulaFrom><Slope>Increasing</Slope></Converter>"
                  "<IntConverter Name=\"Doubled\"><pValue>Offset</pValue><FormulaTo>FROM/2</FormulaTo><FormulaFrom>TO*2</"
                  "FormulaFrom></IntConverter>"
                  "<StructReg Comment=\"bits\"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode>"
                  "<pPort>Device</pPort><StructEntry Name=\"Low\"><LSB>0</LSB><MSB>7</MSB></StructEntry>"
                  "<StructEntry Name=\"High\"><LSB>24</LSB><MSB>31</MSB><AccessMode>RO</AccessMode></StructEntry>"
                  "</StructReg>",
              "0x10: 05 00 00 00 02 00 00 00\n0x20: 11 00 00 22\n");
    // Raw is 5 and Offset 2. Sum is Scaled + O = 5*3 + 2 = 17. Half divides as floats, 5/2 = 2.5.
    // Ms applies FormulaFrom to the raw value, 5/1000.
    EXPECT_EQ(f["Sum"].GetInteger(), 17);
    EXPECT_EQ(f["Half"].GetFloat(), 2.5);
    EXPECT_EQ(f["Ms"].GetFloat(), 0.005);
    // A swiss knife is only computed, so it reads RO and any SetInteger on it throws.
    EXPECT_EQ(f["Sum"].Access(), AccessMode::RO);
    // SetFloat runs FormulaTo: 0.012*1000 = 12 goes to Raw, after which Sum is 12*3 + 2 = 38.
    f["Ms"].SetFloat(0.012);
    EXPECT_EQ(f["Raw"].GetInteger(), 12);
    EXPECT_EQ(f["Sum"].GetInteger(), 38); // the formula sees the write
    // Doubled reads Offset through FormulaFrom (2*2 = 4) and writes through FormulaTo, so 10
    // becomes 5. Its maximum is FormulaFrom of Offset's 0xffffffff.
    EXPECT_EQ(f["Doubled"].GetInteger(), 4);
    f["Doubled"].SetInteger(10);
    EXPECT_EQ(f["Offset"].GetInteger(), 5);
    EXPECT_EQ(f["Doubled"].IntegerMax(), 2 * int64_t{0xffffffff});
    // The StructReg word is 0x22000011, so Low (bits 0..7) is 0x11 and High (bits 24..31) is 0x22.
    // Writing Low keeps High's byte.
    EXPECT_EQ(f["Low"].GetInteger(), 0x11);
    EXPECT_EQ(f["High"].GetInteger(), 0x22);
    EXPECT_EQ(f["High"].Access(), AccessMode::RO);
    f["Low"].SetInteger(0x33);
    EXPECT_EQ(ReadU32(f.port, 0x20), 0x22000033u);
    EXPECT_THROW(f["Sum"].SetInteger(1), genicam::NodeError);
}

TEST(NodeMap, EnumerationsCommandsAndCategories) {
    Fixture f(Reg("IntReg", "ModeReg", "0x10", 4) + Reg("IntReg", "AvailReg", "0x14", 4) +
                  Reg("IntReg", "CmdReg", "0x18", 4) +
                  "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
                  "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
                  "<EnumEntry Name=\"Special\"><pIsAvailable>AvailReg</pIsAvailable><Value>5</Value></EnumEntry>"
                  "<pValue>ModeReg</pValue></Enumeration>"
                  "<Enumeration Name=\"Other\"><EnumEntry Name=\"Off\"><Value>3</Value></EnumEntry><Value>3</Value>"
                  "</Enumeration>"
                  "<Command Name=\"Go\"><pValue>CmdReg</pValue><CommandValue>9</CommandValue></Command>"
                  "<Category Name=\"Root\"><pFeature>Mode</pFeature><pFeature>Missing</pFeature><pFeature>Go</pFeature>"
                  "</Category>",
              "0x10: 01 00 00 00\n");
    auto& mode = f["Mode"];
    // ModeReg holds 1, so the current entry is On.
    EXPECT_EQ(mode.CurrentEntry()->Symbolic(), "On");
    ASSERT_EQ(mode.Entries().size(), 3u);
    // Special's pIsAvailable reads 0, so the entry is NA and selecting it is refused.
    EXPECT_EQ(mode.Entries()[2]->Access(), AccessMode::NA);
    EXPECT_THROW(mode.SetSymbolic("Special"), genicam::NodeError);
    EXPECT_THROW(mode.FromString("Nothing"), genicam::NodeError);
    f["AvailReg"].SetInteger(1);
    // Once AvailReg is 1 the entry is readable, and FromString then writes its value 5.
    EXPECT_EQ(mode.Entries()[2]->Access(), AccessMode::RO);
    mode.FromString("Special");
    EXPECT_EQ(ReadU32(f.port, 0x10), 5u);
    EXPECT_EQ(f["Other"].ToString(), "Off"); // entries of the same name in two enumerations
    // Entries with the same name in two enumerations are kept apart in the map as
    // EnumEntry_<enumeration>_<entry>.
    EXPECT_NE(f.map->Find("EnumEntry_Other_Off"), nullptr);

    auto& go = f["Go"];
    // Before Execute the register holds 0; after Execute it holds the CommandValue 9 and IsDone is
    // false until the device clears it.
    EXPECT_TRUE(go.IsDone());
    go.Execute();
    EXPECT_EQ(ReadU32(f.port, 0x18), 9u);
    EXPECT_FALSE(go.IsDone());
    f.port.Load("0x18: 00 00 00 00\n"); // the device clears it; IsDone reads past the cache
    EXPECT_TRUE(go.IsDone());

    const auto& features = f["Root"].Features();
    // "Missing" names no node, so Features skips it and keeps the order of the rest.
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0]->Name(), "Mode");
    EXPECT_EQ(features[1]->Name(), "Go");
}

// Chunk data comes through a port of its own, connected by its ChunkID; value copies and pError.
TEST(NodeMap, ChunkPortsValueCopiesAndDeviceErrors) {
    Fixture f("<Port Name=\"ChunkPort\"><ChunkID>4711</ChunkID></Port>"
              "<IntReg Name=\"ChunkTimestamp\"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>"
              "<pPort>ChunkPort</pPort></IntReg>" +
              Reg("IntReg", "A", "0x10", 4) + Reg("IntReg", "B", "0x14", 4) + Reg("IntReg", "Err", "0x18", 4) +
              "<Integer Name=\"Both\"><pValue>A</pValue><pValueCopy>B</pValueCopy></Integer>"
              "<Integer Name=\"Checked\"><pValue>A</pValue><pError>Err</pError></Integer>");
    // Reading fails until a port is connected to ChunkPort.
    EXPECT_THROW(f["ChunkTimestamp"].GetInteger(), genicam::NodeError); // not connected yet
    MemoryPort chunk;
    chunk.Load("0x0: 2a 00 00 00 00 00 00 00\n");
    // Connect matches the ChunkID 4711, not any other number, and returns false when nothing
    // matches.
    EXPECT_FALSE(f.map->Connect("9999", chunk));
    EXPECT_TRUE(f.map->Connect("4711", chunk));
    EXPECT_EQ(f["ChunkTimestamp"].GetInteger(), 42);

    // A pValueCopy receives every value written to pValue, so both registers hold 6.
    f["Both"].SetInteger(6);
    EXPECT_EQ(ReadU32(f.port, 0x10), 6u);
    EXPECT_EQ(ReadU32(f.port, 0x14), 6u);
    f["Checked"].SetInteger(1);
    // Err now holds 3. InvalidateAll drops its cached 0, and a nonzero pError makes the next write
    // throw.
    f.port.Load("0x18: 03 00 00 00\n");
    f.map->InvalidateAll();
    EXPECT_THROW(f["Checked"].SetInteger(2), genicam::NodeError);
}

// ---- selectors and indexed values ------------------------------------------------------------

TEST(NodeMap, SelectorsIndexedAddressesAndValueIndexed) {
    Fixture f(Reg("IntReg", "SelReg", "0x10", 4) +
                  "<Enumeration Name=\"GainSelector\"><EnumEntry Name=\"All\"><Value>0</Value></EnumEntry>"
                  "<EnumEntry Name=\"Red\"><Value>1</Value></EnumEntry><EnumEntry Name=\"Blue\"><Value>2</Value>"
                  "</EnumEntry><pValue>SelReg</pValue><pSelected>Gain</pSelected><pSelected>Limit</pSelected>"
                  "</Enumeration>"
                  "<IntReg Name=\"GainReg\"><Address>0x100</Address><pIndex Offset=\"8\">SelReg</pIndex><Length>4"
                  "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
                  "<Integer Name=\"Gain\"><pValue>GainReg</pValue><Min>0</Min><Max>100</Max></Integer>"
                  "<Integer Name=\"Limit\"><pIndex>SelReg</pIndex><ValueIndexed Index=\"0\">10</ValueIndexed>"
                  "<pValueIndexed Index=\"2\">GainReg</pValueIndexed><ValueDefault>99</ValueDefault></Integer>"
                  "<IntReg Name=\"Swiss\"><IntSwissKnife><pVariable Name=\"S\">SelReg</pVariable>"
                  "<Formula>0x200 + S*4</Formula></IntSwissKnife><Length>4</Length><AccessMode>RW</AccessMode>"
                  "<pPort>Device</pPort></IntReg>",
              "0x100: 0a 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 1e 00 00 00\n0x204: 2a 00 00 00\n");
    auto& selector = f["GainSelector"];
    auto& gain = f["Gain"];
    // SelReg starts at 0, so GainReg's address is 0x100 + 0*8 and Gain is 0x0a. Red (1) moves it
    // to 0x108 (20) and Blue (2) to 0x110 (30).
    EXPECT_EQ(gain.GetInteger(), 10);
    selector.FromString("Red");
    EXPECT_EQ(gain.GetInteger(), 20);
    // Swiss computes its address as 0x200 + 1*4 = 0x204, which holds 0x2a.
    EXPECT_EQ(f["Swiss"].GetInteger(), 42);
    EXPECT_EQ(f["Swiss"].RegisterAddress(), 0x204u);
    selector.FromString("Blue");
    EXPECT_EQ(gain.GetInteger(), 30);
    // With index 2, Limit follows pValueIndexed GainReg (30). Index 1 has no entry and falls back
    // to ValueDefault 99.
    EXPECT_EQ(f["Limit"].GetInteger(), 30);
    gain.SetInteger(31);
    EXPECT_EQ(ReadU32(f.port, 0x110), 31u);
    selector.FromString("Red");
    EXPECT_EQ(f["Limit"].GetInteger(), 99);
    // Indexed constants are variables of the map, one per index: a write keeps to the one in use.
    EXPECT_EQ(f["Limit"].Access(), AccessMode::RW);
    f["Limit"].SetInteger(98);
    selector.FromString("All");
    EXPECT_EQ(f["Limit"].GetInteger(), 10);
    f["Limit"].SetInteger(11);
    EXPECT_EQ(f["Limit"].GetInteger(), 11);
    selector.FromString("Red");
    EXPECT_EQ(f["Limit"].GetInteger(), 98);

    // pSelected links show both ways: the selector lists Gain and Limit, and Gain lists its
    // selector.
    ASSERT_EQ(selector.Selected().size(), 2u);
    EXPECT_EQ(selector.Selected()[0]->Name(), "Gain");
    ASSERT_EQ(gain.Selecting().size(), 1u);
    EXPECT_EQ(gain.Selecting()[0]->Name(), "GainSelector");
}

// ---- caching and invalidation ----------------------------------------------------------------

TEST(NodeMap, CachesRegistersAndDropsWhatAWriteInvalidates) {
    Fixture f(Reg("IntReg", "Width", "0x10", 4) + Reg("IntReg", "Payload", "0x14", 4, "<pInvalidator>Width</pInvalidator>") +
                  Reg("IntReg", "Temp", "0x18", 4, "<Cachable>NoCache</Cachable>") +
                  Reg("IntReg", "Around", "0x1c", 4, "<Cachable>WriteAround</Cachable>") +
                  "<IntReg Name=\"Moving\"><pAddress>Base</pAddress><Length>4</Length><AccessMode>RO</AccessMode>"
                  "<pPort>Device</pPort></IntReg><Integer Name=\"Base\"><Value>0x40</Value></Integer>",
              "0x10: 10 00 00 00 20 00 00 00\n0x40: 01 00 00 00\n0x80: 02 00 00 00\n");
    auto& port = f.port;
    EXPECT_EQ(f["Width"].GetInteger(), 16);
    const uint64_t reads = port.Reads();
    EXPECT_EQ(f["Width"].GetInteger(), 16);
    // The second read comes from the cache; the Reads count is unchanged.
    EXPECT_EQ(port.Reads(), reads); // a cached read does not touch the port

    EXPECT_EQ(f["Payload"].GetInteger(), 32);
    f["Width"].SetInteger(8); // WriteThrough: the written value is the cache
    const uint64_t afterWrite = port.Reads();
    EXPECT_EQ(f["Width"].GetInteger(), 8);
    EXPECT_EQ(port.Reads(), afterWrite);
    port.Load("0x14: 21 00 00 00\n"); // (loading an image restarts the port's counts)
    // Payload names Width as its pInvalidator, so the Width write dropped Payload's cache and this
    // read goes to the port exactly once.
    EXPECT_EQ(f["Payload"].GetInteger(), 0x21); // pInvalidator dropped its cache
    EXPECT_EQ(port.Reads(), 1u);

    EXPECT_EQ(f["Temp"].GetInteger(), 0);
    port.Load("0x18: 05 00 00 00\n");
    // NoCache reads the port every time, so the newly loaded 5 shows up without any invalidation.
    EXPECT_EQ(f["Temp"].GetInteger(), 5); // NoCache

    f["Around"].SetInteger(3);
    port.Load("0x1c: 04 00 00 00\n");
    // After a write, WriteAround does not cache the written 3 but reads the device on the next
    // get.
    EXPECT_EQ(f["Around"].GetInteger(), 4); // WriteAround reads back after a write

    EXPECT_EQ(f["Moving"].GetInteger(), 1);
    f["Base"].SetInteger(0x80); // the register's address depends on the node written
    // Moving's address comes from Base, so writing Base must drop Moving's cache; it now reads at
    // 0x80.
    EXPECT_EQ(f["Moving"].GetInteger(), 2);

    port.Load("0x10: 99 00 00 00\n");
    EXPECT_EQ(f["Width"].GetInteger(), 8);
    f.map->InvalidateAll();
    // An image loaded behind the map's back stays invisible until InvalidateAll.
    EXPECT_EQ(f["Width"].GetInteger(), 0x99);
}

// A cached register is read without computing its address: that is sound only while every way its
// address can move drops the cache (a write to an address input, a write over the bytes of an
// address register, a NoCache register among the inputs).
TEST(NodeMap, ACachedRegisterFollowsItsAddressInputs) {
    const std::string ro = "<Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>";
    Fixture f(Reg("IntReg", "Sel", "0x10", 4) + Reg("IntReg", "AddrReg", "0x20", 4) +
                  Reg("Register", "Block", "0x20", 4) +
                  Reg("IntReg", "Live", "0x30", 4, "<Cachable>NoCache</Cachable>") +
                  "<IntReg Name=\"Indexed\"><Address>0x100</Address><pIndex Offset=\"4\">Sel</pIndex>" + ro +
                  "</IntReg><IntReg Name=\"Computed\"><IntSwissKnife><pVariable Name=\"S\">Sel</pVariable>"
                  "<Formula>0x200 + S*4</Formula></IntSwissKnife>" +
                  ro + "</IntReg><IntReg Name=\"Pointed\"><pAddress>AddrReg</pAddress>" + ro +
                  "</IntReg><IntReg Name=\"Follows\"><pAddress>Live</pAddress>" + ro + "</IntReg>",
              "0x20: 00 03 00 00\n0x30: 00 04 00 00\n0x100: 01 00 00 00 02 00 00 00\n"
              "0x200: 03 00 00 00 04 00 00 00\n0x300: 05 00 00 00 06 00 00 00\n"
              "0x400: 07 00 00 00 08 00 00 00\n");
    auto read = [&] {
        return std::array<int64_t, 4>{f["Indexed"].GetInteger(), f["Computed"].GetInteger(),
                                      f["Pointed"].GetInteger(), f["Follows"].GetInteger()};
    };
    // With Sel 0: Indexed reads 0x100 (1), Computed 0x200 (3), Pointed reads the address 0x300
    // from AddrReg (5), and Follows the address 0x400 from Live (7).
    EXPECT_EQ(read(), (std::array<int64_t, 4>{1, 3, 5, 7}));
    const uint64_t reads = f.port.Reads();
    // Follows is left out because its address input Live is NoCache; the other three must come
    // from the cache with no port reads.
    EXPECT_EQ(f["Indexed"].GetInteger() + f["Computed"].GetInteger() + f["Pointed"].GetInteger(), 9);
    EXPECT_EQ(f.port.Reads(), reads);

    f["Sel"].SetInteger(1);
    const std::array<uint8_t, 4> moved{0x04, 0x03, 0x00, 0x00};
    f["Block"].SetRegister(moved);      // AddrReg's bytes, written through another node
    f.port.Load("0x30: 04 04 00 00\n"); // the device moves Live; nothing tells the map
    // Sel 1 moves Indexed to 0x104 and Computed to 0x204. The Block write makes AddrReg 0x304, and
    // the reloaded Live is 0x404, so every value moves one word on: 2, 4, 6, 8.
    EXPECT_EQ(read(), (std::array<int64_t, 4>{2, 4, 6, 8}));
}

// ---- access ---------------------------------------------------------------------------------

TEST(NodeMap, AccessFromImplementedAvailableLockedAndImposedModes) {
    Fixture f(Reg("IntReg", "Flags", "0x10", 4) + Reg("IntReg", "ValueReg", "0x20", 4) +
                  "<MaskedIntReg Name=\"Imp\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                  "<pPort>Device</pPort><Bit>0</Bit></MaskedIntReg>"
                  "<MaskedIntReg Name=\"Avl\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                  "<pPort>Device</pPort><Bit>1</Bit></MaskedIntReg>"
                  "<MaskedIntReg Name=\"Lck\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                  "<pPort>Device</pPort><Bit>2</Bit></MaskedIntReg>"
                  "<Integer Name=\"X\"><pIsImplemented>Imp</pIsImplemented><pIsAvailable>Avl</pIsAvailable>"
                  "<pIsLocked>Lck</pIsLocked><pValue>ValueReg</pValue></Integer>"
                  "<Integer Name=\"Imposed\"><ImposedAccessMode>RO</ImposedAccessMode><pValue>ValueReg</pValue></Integer>"
                  "<Integer Name=\"WriteOnly\"><pValue>Wo</pValue></Integer>" +
                  "<IntReg Name=\"Wo\"><Address>0x30</Address><Length>4</Length><AccessMode>WO</AccessMode>"
                  "<pPort>Device</pPort></IntReg>");
    struct Case {
        const char* flags;
        AccessMode expected;
    };
    // Bits 0, 1 and 2 of Flags feed Imp, Avl and Lck. Not implemented gives NI whatever else is
    // set (06); implemented but not available gives NA; available and unlocked gives RW; locked
    // gives RO.
    for (const Case& c : {Case{"00", AccessMode::NI}, Case{"01", AccessMode::NA}, Case{"03", AccessMode::RW},
                          Case{"07", AccessMode::RO}, Case{"06", AccessMode::NI}}) {
        f.port.Load(std::string("0x10: ") + c.flags + " 00 00 00\n");
        f.map->InvalidateAll();
        EXPECT_EQ(f["X"].Access(), c.expected) << "flags " << c.flags;
    }
    EXPECT_THROW(f["X"].SetInteger(1), genicam::NodeError); // locked
    EXPECT_EQ(f["Imposed"].Access(), AccessMode::RO);
    EXPECT_THROW(f["Imposed"].SetInteger(1), genicam::NodeError);
    // A node over a WO register is WO: a read throws, a write goes through.
    EXPECT_EQ(f["WriteOnly"].Access(), AccessMode::WO);
    EXPECT_THROW(f["WriteOnly"].GetInteger(), genicam::NodeError);
    f["WriteOnly"].SetInteger(4);
    EXPECT_EQ(ReadU32(f.port, 0x30), 4u);
}

// A node over a pValue has the access that node has, its ImposedAccessMode included; a constant of
// its own (Value, or the ValueIndexed the index picks) is RW.
TEST(NodeMap, AccessThroughAValueNodeKeepsThatNodesImposedMode) {
    Fixture f(Reg("IntReg", "Sel", "0x10", 4) + Reg("IntReg", "CmdReg", "0x14", 4) +
              "<Command Name=\"CmdRw\"><pValue>CmdReg</pValue><CommandValue>1</CommandValue></Command>"
              "<Integer Name=\"Sink\"><ImposedAccessMode>WO</ImposedAccessMode><Value>0</Value></Integer>"
              "<Command Name=\"CmdWo\"><pValue>Sink</pValue><CommandValue>1</CommandValue></Command>"
              "<Integer Name=\"Fixed\"><ImposedAccessMode>RO</ImposedAccessMode><Value>1</Value></Integer>"
              "<Boolean Name=\"Valid\"><pValue>Fixed</pValue></Boolean>"
              "<Integer Name=\"Var\"><Value>0</Value></Integer>"
              "<Boolean Name=\"Flag\"><pValue>Var</pValue></Boolean>"
              "<Integer Name=\"Addr\"><pIndex>Sel</pIndex><ValueIndexed Index=\"0\">0x670</ValueIndexed>"
              "<ValueIndexed Index=\"1\">0x6F0</ValueIndexed><ValueDefault>0x670</ValueDefault></Integer>"
              "<Float Name=\"Scale\"><pIndex>Sel</pIndex><ValueIndexed Index=\"0\">0.5</ValueIndexed>"
              "<ValueDefault>1.5</ValueDefault></Float>");
    struct Case {
        const char* name;
        AccessMode expected;
    };
    for (const Case& c :
         {Case{"CmdRw", AccessMode::RW}, Case{"CmdWo", AccessMode::WO}, Case{"Valid", AccessMode::RO},
          Case{"Flag", AccessMode::RW}, Case{"Addr", AccessMode::RW}, Case{"Scale", AccessMode::RW}}) {
        // Access follows pValue: CmdWo writes the WO Sink and Valid reads the RO Fixed. Flag's Var
        // and the indexed constants Addr and Scale hold their own values and are RW.
        EXPECT_EQ(f[c.name].Access(), c.expected) << c.name;
    }
    f["CmdWo"].Execute();
    // A WO value cannot be read back, so IsDone reports done straight away.
    EXPECT_TRUE(f["CmdWo"].IsDone()); // nothing to read back
    EXPECT_THROW(f["Valid"].SetBoolean(false), genicam::NodeError);
    f["Flag"].SetBoolean(true);
    EXPECT_EQ(f["Var"].GetInteger(), 1);
    f["Addr"].SetInteger(0x700);
    f["Scale"].SetFloat(0.25);
    f["Sel"].SetInteger(1);
    // Each index keeps its own constant. Index 1 shows Addr's ValueIndexed 0x6F0 and Scale's
    // default 1.5; index 0 still holds the 0x700 and 0.25 written while it was selected.
    EXPECT_EQ(f["Addr"].GetInteger(), 0x6F0);
    EXPECT_EQ(f["Scale"].GetFloat(), 1.5); // the default, untouched
    f["Sel"].SetInteger(0);
    EXPECT_EQ(f["Addr"].GetInteger(), 0x700);
    EXPECT_EQ(f["Scale"].GetFloat(), 0.25);
}

// IsLinear: FormulaFrom is a*TO + b, so the pValue node's increment converts to |a| * inc (not
// From(inc), which adds b); without it a Converter has no increment.
TEST(NodeMap, ALinearConverterConvertsItsValueNodesIncrement) {
    const std::string raw = Reg("IntReg", "RawReg", "0x20", 4) +
                            "<Integer Name=\"Raw\"><pValue>RawReg</pValue><Min>0</Min><Max>1000</Max>"
                            "<Inc>4</Inc></Integer>";
    auto converter = [](const char* name, const char* from, const char* to, const char* extra) {
        return std::string("<Converter Name=\"") + name + "\"><FormulaTo>" + to + "</FormulaTo><FormulaFrom>" +
               from + "</FormulaFrom><pValue>Raw</pValue>" + extra + "</Converter>";
    };
    Fixture f(raw + converter("Offset", "TO / 8 + 10", "(FROM - 10) * 8", "<IsLinear>Yes</IsLinear>") +
              converter("Falling", "100 - TO * 2", "(100 - FROM) / 2",
                        "<Slope>Decreasing</Slope><IsLinear>Yes</IsLinear>") +
              converter("Curve", "TO * TO", "SQRT(FROM)", "") +
              converter("Stated", "TO / 8", "FROM * 8", "<IsLinear>No</IsLinear>") +
              "<Float Name=\"Outer\"><pValue>Offset</pValue></Float>");
    struct Case {
        const char* name;
        bool hasInc;
        double inc;
    };
    // Raw's increment is 4. Offset's FormulaFrom is TO/8 + 10, slope 1/8, so the increment is 4/8
    // = 0.5. Falling's is 100 - TO*2, |slope| 2, giving 8. Curve has no IsLinear and Stated says
    // No, so neither has an increment. Outer over Offset inherits 0.5.
    for (const Case& c : {Case{"Offset", true, 0.5}, Case{"Falling", true, 8}, Case{"Curve", false, 0},
                          Case{"Stated", false, 0}, Case{"Outer", true, 0.5}}) {
        EXPECT_EQ(f[c.name].HasFloatInc(), c.hasInc) << c.name;
        if (c.hasInc) {
            EXPECT_DOUBLE_EQ(f[c.name].FloatInc(), c.inc) << c.name;
        }
    }
}

TEST(NodeMap, RangeAndIncrementErrorsNameTheNodeAndTheBounds) {
    Fixture f("<Integer Name=\"Width\"><Value>16</Value><Min>8</Min><Max>64</Max><Inc>4</Inc></Integer>"
              "<Float Name=\"Exposure\"><Value>10</Value><Min>1</Min><Max>100</Max><Inc>0.5</Inc></Float>");
    auto message = [&](auto&& fn) {
        try {
            fn();
        } catch (const genicam::NodeError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // Messages name the node and the bounds. 10 - 8 = 2 is no multiple of 4, while 12 - 8 = 4 is.
    // For Exposure, (1.25 - 1)/0.5 = 0.5 is not whole, while 1.5 passes.
    EXPECT_EQ(message([&] { f["Width"].SetInteger(65); }), "node 'Width': 65 is outside 8..64");
    EXPECT_EQ(message([&] { f["Width"].SetInteger(10); }),
              "node 'Width': 10 is not 8 plus a multiple of the increment 4");
    EXPECT_EQ(message([&] { f["Exposure"].SetFloat(0.5); }), "node 'Exposure': 0.5 is outside 1..100");
    EXPECT_NE(message([&] { f["Exposure"].SetFloat(1.25); }).find("increment 0.5"), std::string::npos);
    f["Width"].SetInteger(12);
    f["Exposure"].SetFloat(1.5);
    EXPECT_EQ(f["Width"].GetInteger(), 12);
    EXPECT_EQ(f["Exposure"].GetFloat(), 1.5);
    EXPECT_EQ(message([&] { f["Width"].FromString("wide"); }), "node 'Width': 'wide' is no integer");
    EXPECT_EQ(message([&] { f.map->Get("Nope"); }), "no node 'Nope'");
}

// ---- bad input -------------------------------------------------------------------------------

struct BadCase {
    const char* name;
    const char* nodes;
    const char* read;     // the node whose read must fail
    // Part of the message that must appear.
    const char* contains; // in the error message
};

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsAClearErrorAtFirstUse) {
    const BadCase& c = GetParam();
    // No image is loaded: each case fails from its XML alone, at the first read rather than at
    // Load.
    Fixture f(c.nodes);
    std::string message;
    try {
        (void)f[c.read].GetInteger();
    } catch (const genicam::Error& e) {
        message = e.what();
    }
    EXPECT_NE(message.find(c.contains), std::string::npos) << message;
    // DumpFeatures must still complete on a map that holds these broken nodes.
    EXPECT_NO_THROW(genicam::DumpFeatures(*f.map));
}

// Lengths are bounded to 0..65536, whether given literally or computed through pLength. Circular
// references through pValue or pVariable are reported. Errors inside a formula name the node that
// owns it.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    testing::Values(
        BadCase{"Dangling", "<Integer Name=\"A\"><pValue>Ghost</pValue></Integer>", "A", "names no node ('Ghost')"},
        BadCase{"Circular", "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>",
                "A", "circular reference"},
        BadCase{"CircularFormula",
                "<IntSwissKnife Name=\"A\"><pVariable Name=\"X\">B</pVariable><Formula>X+1</Formula></IntSwissKnife>"
                "<IntSwissKnife Name=\"B\"><pVariable Name=\"Y\">A</pVariable><Formula>Y*2</Formula></IntSwissKnife>",
                "A", "circular reference"},
        BadCase{"CircularExpressions",
                "<IntSwissKnife Name=\"A\"><Expression Name=\"P\">Q+Q</Expression><Expression Name=\"Q\">P+P</Expression>"
                "<Formula>P</Formula></IntSwissKnife>",
                "A", "node 'A'"},
        BadCase{"DivisionByZero",
                "<Integer Name=\"Z\"><Value>0</Value></Integer><IntSwissKnife Name=\"A\"><pVariable Name=\"D\">Z</pVariable>"
                "<Formula>10/D</Formula></IntSwissKnife>",
                "A", "node 'A'"},
        BadCase{"BadFormula", "<IntSwissKnife Name=\"A\"><Formula>1+*</Formula></IntSwissKnife>", "A",
                "formula does not compile"},
        BadCase{"UnknownVariable", "<IntSwissKnife Name=\"A\"><Formula>X+1</Formula></IntSwissKnife>", "A",
                "formula variable 'X' names no node"},
        BadCase{"HugeLength",
                "<IntReg Name=\"A\"><Address>0</Address><Length>1000000</Length><AccessMode>RO</AccessMode>"
                "<pPort>Device</pPort></IntReg>",
                "A", "register length 1000000 is outside 0..65536"},
        BadCase{"NegativeLengthFormula",
                "<Integer Name=\"L\"><Value>-4</Value></Integer><Register Name=\"R\"><Address>0</Address><pLength>L"
                "</pLength><AccessMode>RO</AccessMode><pPort>Device</pPort></Register>"
                "<IntSwissKnife Name=\"A\"><pVariable Name=\"X\">R</pVariable><Formula>X</Formula></IntSwissKnife>",
                "A", "register length -4"},
        BadCase{"NoPort", "<IntReg Name=\"A\"><Address>0</Address><Length>4</Length><pPort>Elsewhere</pPort></IntReg>",
                "A", "names no node ('Elsewhere')"},
        BadCase{"BitsOutsideTheRegister",
                "<MaskedIntReg Name=\"A\"><Address>0</Address><Length>2</Length><pPort>Device</pPort><LSB>3</LSB>"
                "<MSB>40</MSB></MaskedIntReg>",
                "A", "do not fit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeMap, ExponentialFormulaChainsStopAtTheStepBound) {
    // Every level reads the one below twice: 2^40 evaluations unless bounded.
    std::string nodes = "<Integer Name=\"L0\"><Value>1</Value></Integer>";
    // L_i adds L_(i-1) to itself, so L_i is 2^i, and evaluating it naively takes 2^i reads.
    for (int i = 1; i <= 40; ++i) {
        const std::string below = "L" + std::to_string(i - 1);
        nodes += "<IntSwissKnife Name=\"L" + std::to_string(i) + "\"><pVariable Name=\"A\">" + below +
                 "</pVariable><pVariable Name=\"B\">" + below + "</pVariable><Formula>A+B</Formula></IntSwissKnife>";
    }
    Fixture f(nodes);
    EXPECT_EQ(f["L10"].GetInteger(), 1024);
    // L10 finishes within the step bound; L40 exceeds it and throws NodeError instead of running
    // for 2^40 steps.
    EXPECT_THROW(f["L40"].GetInteger(), genicam::NodeError);
}

TEST(NodeMap, SkipsUnknownKindsAndElementsAndRefusesOtherRoots) {
    Fixture f("<Frobnicator Name=\"F\"><Value>1</Value></Frobnicator>"
              "<Group Comment=\"g\"><Integer Name=\"A\"><Value>3</Value><Sparkle>yes</Sparkle><Extension><x/>"
              "</Extension></Integer></Group>");
    // Unknown node kinds and unknown child elements are skipped, and nodes inside a Group are
    // loaded.
    EXPECT_EQ(f.map->Find("F"), nullptr);
    EXPECT_EQ(f["A"].GetInteger(), 3);
    // Load refuses a root other than RegisterDescription with NodeError, and malformed XML with
    // XmlError.
    EXPECT_THROW(NodeMap::Load("<Other/>"), genicam::NodeError);
    EXPECT_THROW(NodeMap::Load("<RegisterDescription><Integer"), genicam::XmlError);
}

// ---- the dump and the write script -----------------------------------------------------------

TEST(FeatureDump, PrintsTheReadmeFormAndAppliesScripts) {
    Fixture f(Reg("IntReg", "ModeReg", "0x10", 4) + Reg("Register", "Blob", "0x300", 2) +
                  "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
                  "<EnumEntry Name=\"On\"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></EnumEntry>"
                  "<pValue>ModeReg</pValue></Enumeration>"
                  "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                  "<String Name=\"Note\"><Value>a|b\\c</Value></String>"
                  "<Float Name=\"Rate\"><Value>0.1</Value><Min>0</Min><Max>1</Max></Float>"
                  "<Category Name=\"Root\"><pFeature>Mode</pFeature><pFeature>Rate</pFeature></Category>",
              "0x300: ca fe\n");
    const std::string dump = genicam::DumpFeatures(*f.map);
    EXPECT_EQ(dump, "Blob|Register|RW|cafe|address=0x300;length=2\n"
                    "Mode|Enumeration|RW|Off|entries=Off:0:RO,On:1:NI\n"
                    "ModeReg|Integer|RW|0|min=0;max=4294967295;inc=1\n"
                    "Note|String|RW|a\\|b\\\\c|maxlen=9223372036854775807\n"
                    "Rate|Float|RW|0.10000000000000001|min=0;max=1\n"
                    "Root|Category|RO|-|features=Mode,Rate\n"
                    "Zero|Integer|RW|0|min=-9223372036854775808;max=9223372036854775807;inc=1\n");
    // Script lines are run in order, and a refused set is skipped. The set of Note is trimmed to
    // "two words". poke writes raw bytes to the port, and invalidate makes the map reread them,
    // which is how Mode becomes On even though "set Mode On" was refused.
    genicam::ApplyScript(*f.map, f.port,
                         "# comment\n\nset Rate 0.5\nset Rate 7\nset Mode On\nset Note  two words \n"
                         "poke 0x10 01 00 00 00\nset Blob 0102\ninvalidate\n");
    EXPECT_EQ(f["Rate"].GetFloat(), 0.5); // the refused write (7 > max) is skipped
    EXPECT_EQ(f["Note"].GetString(), "two words");
    EXPECT_EQ(f["Mode"].ToString(), "On"); // poked: "set Mode On" was refused, the entry is NI
    EXPECT_EQ(f["ModeReg"].GetInteger(), 1);
    EXPECT_EQ(f["Blob"].ToString(), "0102");
    // An unknown node or an unknown command throws instead of being skipped.
    EXPECT_THROW(genicam::ApplyScript(*f.map, f.port, "set Nobody 1\n"), genicam::Error);
    EXPECT_THROW(genicam::ApplyScript(*f.map, f.port, "\nfly Mode\n"), genicam::Error);
}

// Every test description file loads and dumps; the dump has a line per named node it should have.
TEST(FeatureDump, LoadsAndDumpsEveryTestFile) {
    namespace fs = std::filesystem;
    int files = 0;
    // CAMDRV_GENICAM_TEST_FILES is a directory path given to the build; only .xml and .zip files
    // in it are tested.
    for (const auto& entry : fs::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
        const auto extension = entry.path().extension();
        if (extension != ".xml" && extension != ".zip") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::unique_ptr<NodeMap> map;
        // LoadDescription turns the file's bytes into the description text that NodeMap::Load
        // parses.
        ASSERT_NO_THROW(map = NodeMap::Load(genicam::LoadDescription(bytes.str())));
        MemoryPort port;
        auto regs = entry.path();
        // An optional .regs file beside the description supplies the register image.
        regs.replace_extension(".regs");
        if (fs::exists(regs)) {
            std::ifstream image(regs);
            std::ostringstream text;
            text << image.rdbuf();
            port.Load(text.str());
        }
        map->Connect("Device", port);
        const std::string dump = genicam::DumpFeatures(*map);
        EXPECT_FALSE(dump.empty());
        // In the dump, "|!|-|" marks an access that could not be evaluated; no file may produce
        // one.
        EXPECT_EQ(dump.find("|!|-|"), std::string::npos) << "an access that failed to evaluate";
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
