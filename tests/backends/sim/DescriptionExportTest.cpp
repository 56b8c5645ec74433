// SPDX-License-Identifier: MIT
// The simulated cameras as GenICam devices: the committed description files and register images
// (tests/genicam/files/sim-*), their well-formedness and references, and the register port of a
// live camera.
#include "SimFixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#if defined(CAMDRV_HAVE_LIBXML2)
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace {

using camsim_test::SimTest;

// The committed files sit beside the test data folder under genicam/files. CAMDRV_TEST_DATA_DIR
// comes from the build.
const std::string kFilesDir = std::string(CAMDRV_TEST_DATA_DIR) + "/../genicam/files/";

// The stem is "sim-" followed by the lowercased model name. For example, "AB-12" becomes
// "sim-ab-12".
std::string Stem(const camsim::CameraModel& model) {
    std::string out = "sim-";
    for (char c : model.modelName) {
        // tolower gets an unsigned char value, because a negative char is undefined input for it.
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The file is read in binary mode so the bytes compare exactly. A file that cannot be opened reads
// as an empty string, which makes the comparison fail instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the first <element> inside the top-level node called `node` ("" when missing).
std::string NodeElement(const std::string& xml, const std::string& node, const std::string& element) {
    // The match needs the Name attribute to close the opening tag. The element search begins at
    // that point, so the first such element after the node's name is the one taken.
    const size_t start = xml.find(" Name=\"" + node + "\">");
    if (start == std::string::npos) {
        return {};
    }
    const size_t open = xml.find("<" + element + ">", start);
    const size_t end = xml.find("</" + element + ">", open);
    if (open == std::string::npos || end == std::string::npos) {
        return {};
    }
    // The opening tag is the element name plus two angle brackets. For "<Address>" that is 7+2 = 9
    // characters, so the text starts 9 past open and runs to the closing tag.
    return xml.substr(open + element.size() + 2, end - open - element.size() - 2);
}

uint64_t AddressOf(const std::string& xml, const std::string& node) {
    // The text is parsed as hex, and stoull with base 16 accepts a "0x" prefix. An empty text,
    // meaning a node or element not found, throws std::invalid_argument.
    return std::stoull(NodeElement(xml, node, "Address"), nullptr, 16);
}

// The most significant byte goes first. For example, 640 (0x280) in 8 bytes is 00 00 00 00 00 00
// 02 80.
std::vector<uint8_t> BigEndian(uint64_t value, size_t length) {
    std::vector<uint8_t> out(length);
    for (size_t k = 0; k < length; ++k) {
        out[length - 1 - k] = static_cast<uint8_t>(value >> (8 * k));
    }
    return out;
}

// Bytes are folded in left to right, the inverse of BigEndian. Past 8 bytes, the leading ones
// would shift out of the 64-bit value.
uint64_t FromBigEndian(const std::vector<uint8_t>& bytes) {
    uint64_t value = 0;
    for (uint8_t b : bytes) {
        value = (value << 8) | b;
    }
    return value;
}

// Every built-in model is exported, and both texts are compared byte for byte with the committed
// files. Using == inside EXPECT_TRUE keeps the long texts out of the failure message.
TEST(DescriptionExport, CommittedFilesAreCurrent) {
    for (const auto& model : camsim::BuiltInModels()) {
        const camsim::DeviceDescription description = camsim::ExportDescription(model);
        for (const auto& [ext, text] : {std::pair<std::string, std::string>{".xml", description.xml},
                                        {".regs", description.registers}}) {
            const std::string path = kFilesDir + Stem(model) + ext;
            EXPECT_TRUE(ReadFile(path) == text)
                << path << " is stale: regenerate it with `build/default/tools/camsim-export --out tests/genicam/files`"
                << " and commit it with the change of the simulated cameras";
        }
    }
}

TEST(DescriptionExport, ModelsKeepTheirRegisterAddressesAndTheRestDoesNotCollide) {
    const camsim::CameraModel model = camsim::GigEMonoModel();
    const std::string xml = camsim::ExportDescription(model).xml;
    EXPECT_EQ(AddressOf(xml, "DeviceUserData"), 0x10F00u);
    // LUTValueAll is selected: the Address element is the first slot's address less the index.
    EXPECT_EQ(AddressOf(xml, "LUTValueAll"), 0x30000u);
    EXPECT_NE(NodeElement(xml, "LUTValueAll", "Length"), "");
    // These registers must lie at least 2048 bytes past the LUTValueAll base, so they cannot
    // overlap the LUT block that starts there.
    for (const char* node : {"WidthReg", "PixelFormatReg", "GainRawReg", "DeviceUserID", "DeviceGrabbingReg"}) {
        EXPECT_GE(AddressOf(xml, node), 0x30000u + 2048u) << node;
    }
    // The attributes are searched only in the first 1200 characters, so they must sit in the root
    // element near the top of the file.
    const std::string head = xml.substr(0, 1200);
    for (const char* needle : {"ModelName=\"QX-1300GM\"", "VendorName=\"Corvane\"", "StandardNameSpace=\"GEV\"",
                               "SchemaMajorVersion=\"1\"", "SchemaMinorVersion=\"1\"",
                               "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""}) {
        EXPECT_NE(head.find(needle), std::string::npos) << needle;
    }
    // The USB model's registers are declared little-endian. The GigE port test below uses
    // big-endian bytes.
    EXPECT_NE(camsim::ExportDescription(camsim::UsbColorModel()).xml.find("<Endianess>LittleEndian</Endianess>"),
              std::string::npos);
}

// A selector whose values are far apart cannot index registers; the exporter says so.
TEST(DescriptionExport, RefusesSelectorsItCannotIndex) {
    camsim::ModelBuilder builder("QX-0001", sdk::kDeviceClassUsb);
    builder.Category("Controls");
    camsim::FeatureDef selector;
    selector.kind = camsim::FeatureKind::Enumeration;
    selector.name = "FarSelector";
    selector.category = "Controls";
    // "Far" has the value 1 << 20 = 1048576, so slots indexed by this selector would be spread
    // over more than a megabyte of addresses.
    selector.entries = {{"Near", 0, true}, {"Far", 1 << 20, true}};
    builder.Add(selector);
    // Last() returns the feature just added, which makes "Selected" depend on FarSelector.
    builder.Integer("Selected", 0, 0, 10, 1, "Controls").Last().selector = "FarSelector";
    EXPECT_THROW(camsim::ExportDescription(builder.Build()), sdk::InvalidArgumentException);
}

#if defined(CAMDRV_HAVE_LIBXML2)
// Every file parses, and every reference to a node (pValue, pFeature, pVariable...) names a node
// the file defines.
TEST(DescriptionExport, FilesParseWithLibxml2AndEveryReferenceResolves) {
    for (const auto& model : camsim::BuiltInModels()) {
        const std::string xml = camsim::ExportDescription(model).xml;
        // XML_PARSE_NONET keeps the parser off the network. The name "description.xml" only labels
        // parse errors.
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "description.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOWARNING);
        ASSERT_NE(doc, nullptr) << model.modelName;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        ASSERT_STREQ(reinterpret_cast<const char*>(root->name), "RegisterDescription");
        std::set<std::string> names;
        std::vector<std::pair<std::string, std::string>> references; // element, target
        std::set<std::string> topLevel;
        // Only the root's element children count as nodes. Each must carry a Name, and no Name may
        // repeat.
        for (xmlNodePtr node = root->children; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) {
                continue;
            }
            xmlChar* name = xmlGetProp(node, reinterpret_cast<const xmlChar*>("Name"));
            ASSERT_NE(name, nullptr) << model.modelName;
            EXPECT_TRUE(names.insert(reinterpret_cast<const char*>(name)).second)
                << model.modelName << ": node defined twice: " << name;
            xmlFree(name);
            for (xmlNodePtr child = node->children; child; child = child->next) {
                const std::string element = reinterpret_cast<const char*>(child->name);
                // An element whose name is 'p' followed by a capital letter, such as pValue, holds
                // the name of another node, so its text is collected as a reference.
                if (child->type == XML_ELEMENT_NODE && element.size() > 1 && element[0] == 'p' &&
                    std::isupper(static_cast<unsigned char>(element[1]))) {
                    xmlChar* text = xmlNodeGetContent(child);
                    references.emplace_back(element, reinterpret_cast<const char*>(text));
                    xmlFree(text);
                }
            }
        }
        // References are checked only after all names are gathered, so a node may refer to one
        // defined later in the file.
        for (const auto& [element, target] : references) {
            EXPECT_TRUE(names.count(target)) << model.modelName << ": <" << element << "> names no node: " << target;
        }
        // Every feature of the model must come out as a node of the same name.
        for (const auto& feature : model.features) {
            EXPECT_TRUE(names.count(feature.name)) << model.modelName << ": " << feature.name << " is missing";
        }
        xmlFreeDoc(doc);
    }
}
#endif

class RegisterPort : public SimTest {};

// Reads answer the camera's values; writes go through the node map's checks and rules, to the
// register's own selector slot, and leave the selector as it was.
TEST_F(RegisterPort, ReadsAndWritesTheLiveCameraThroughItsNodeMap) {
    auto& camera = Open("21000001");
    sdk::INodeMap& map = camera.GetNodeMap();
    // The port works on the live camera with this serial. Its description must equal the export of
    // the GigE mono model.
    camsim::RegisterPort port("21000001");
    const std::string xml = port.DescriptionXml();
    EXPECT_EQ(xml, camsim::ExportDescription(camsim::GigEMonoModel()).xml);

    // The helpers find a register by node name and move values as big-endian bytes, the order of
    // the GigE model.
    auto read = [&](const std::string& node, size_t length) {
        std::vector<uint8_t> bytes(length);
        port.Read(AddressOf(xml, node), bytes.data(), length);
        return FromBigEndian(bytes);
    };
    auto write = [&](const std::string& node, uint64_t value, size_t length) {
        const auto bytes = BigEndian(value, length);
        port.Write(AddressOf(xml, node), bytes.data(), length);
    };
    EXPECT_EQ(read("WidthReg", 8), 1296u);
    // OffsetX goes to 0 first, so the new width fits. After the width becomes 640, OffsetX's
    // maximum is 1296 - 640 = 656.
    write("OffsetXReg", 0, 8);
    write("WidthReg", 640, 8);
    EXPECT_EQ(Get(map, "Width"), "640");
    EXPECT_EQ(map.GetNode("OffsetX")->AsInteger()->GetMax(), 1296 - 640) << "the rules ran";
    // 642 is off the increment and 4000 is above the maximum. Both are refused, and Width stays
    // 640.
    EXPECT_THROW(write("WidthReg", 642, 8), sdk::OutOfRangeException) << "off the increment";
    EXPECT_THROW(write("WidthReg", 4000, 8), sdk::OutOfRangeException);
    EXPECT_EQ(Get(map, "Width"), "640");
    // The armed failure comes out of the port write as a RuntimeException, and the register still
    // reads 640.
    camsim::FailNextWrite("21000001", "Width", "refused by the device");
    EXPECT_THROW(write("WidthReg", 320, 8), sdk::RuntimeException);
    EXPECT_EQ(read("WidthReg", 8), 640u);
    EXPECT_THROW(write("DeviceGrabbingReg", 1, 4), sdk::AccessException);
    Set(map, "ExposureAuto", "Continuous");
    // With ExposureAuto Continuous, the raw exposure register refuses writes. Once it is Off, raw
    // 100 reads back as an ExposureTimeAbs of 2000.
    EXPECT_THROW(write("ExposureTimeRawReg", 100, 8), sdk::AccessException) << "read-only unless ExposureAuto is Off";
    Set(map, "ExposureAuto", "Off");
    write("ExposureTimeRawReg", 100, 8);
    EXPECT_EQ(Get(map, "ExposureTimeAbs"), "2000") << "the rules ran";
    const std::vector<uint8_t> half(4, 0);
    // A 4-byte write to the 8-byte Width register is refused.
    EXPECT_THROW(port.Write(AddressOf(xml, "WidthReg"), half.data(), half.size()), sdk::InvalidArgumentException);

    // Enumerations by value, the slot of another selector value, packed booleans.
    write("PixelFormatReg", 0x01100005, 8); // Mono12
    EXPECT_EQ(Get(map, "PixelFormat"), "Mono12");
    // Mono12 takes two bytes per pixel: 640 × 966 × 2 = 1236480.
    EXPECT_EQ(Get(map, "PayloadSize"), std::to_string(640 * 966 * 2));
    Set(map, "TriggerSelector", "FrameStart");
    // TriggerMode has one 8-byte slot for each TriggerSelector value. Writing slot 0 changes only
    // AcquisitionStart's mode, and it leaves both the selector and FrameStart's mode as they were.
    const uint64_t triggerMode = AddressOf(xml, "TriggerModeReg"); // + TriggerSelector's value x 8
    port.Write(triggerMode + 0 * 8, BigEndian(1, 8).data(), 8);     // AcquisitionStart: On
    EXPECT_EQ(Get(map, "TriggerSelector"), "FrameStart");
    EXPECT_EQ(Get(map, "TriggerMode"), "Off");
    Set(map, "TriggerSelector", "AcquisitionStart");
    EXPECT_EQ(Get(map, "TriggerMode"), "On");
    const uint64_t packed = AddressOf(xml, "ReverseXReg");
    EXPECT_EQ(packed, AddressOf(xml, "CenterXReg")) << "small booleans share a word";
    // Bit 0 is the most significant bit of the 32-bit word, so bit b is the mask 1 << (31 - b);
    // bit 3 gives 0x10000000. The read-modify-write keeps CenterX's bit.
    const int bit = std::stoi(NodeElement(xml, "ReverseXReg", "Bit"));
    std::vector<uint8_t> word(4);
    port.Read(packed, word.data(), 4);
    const uint64_t set = FromBigEndian(word) | (uint64_t{1} << (31 - bit)); // big-endian bit numbering
    port.Write(packed, BigEndian(set, 4).data(), 4);
    EXPECT_EQ(Get(map, "ReverseX"), "1");
    EXPECT_EQ(Get(map, "CenterX"), "0");

    // Commands run; strings and registers carry bytes.
    write("UserSetLoadReg", 1, 4);
    EXPECT_EQ(Get(map, "Width"), "1296") << "the factory set was loaded";
    EXPECT_EQ(read("UserSetLoadReg", 4), 0u) << "done";
    // The 16-byte buffer is zero-padded, so the string ends at the first NUL and reads back as
    // "left".
    std::vector<uint8_t> name(16, 0);
    std::memcpy(name.data(), "left", 4);
    port.Write(AddressOf(xml, "DeviceUserID"), name.data(), name.size());
    EXPECT_EQ(Get(map, "DeviceUserID"), "left");
    // The serial comes back NUL-terminated inside the 64 bytes.
    std::vector<uint8_t> serial(64);
    port.Read(AddressOf(xml, "DeviceID"), serial.data(), serial.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(serial.data()), "21000001");

    // Locked while grabbing.
    camera.StartGrabbing(1000);
    // While grabbing, DeviceGrabbingReg reads 1 and Width writes throw AccessException. After
    // StopGrabbing it reads 0.
    EXPECT_EQ(read("DeviceGrabbingReg", 4), 1u);
    EXPECT_THROW(write("WidthReg", 640, 8), sdk::AccessException);
    camera.StopGrabbing();
    EXPECT_EQ(read("DeviceGrabbingReg", 4), 0u);

    // The image of the live camera holds what the camera holds now.
    EXPECT_NE(port.Image().find("32 31 30 30 30 30 30 31"), std::string::npos) << "the serial number";
}

TEST_F(RegisterPort, UnknownSerialIsRefused) {
    // A port cannot be built for a serial no camera has.
    EXPECT_THROW(camsim::RegisterPort("99999999"), sdk::InvalidArgumentException);
}

} // namespace
