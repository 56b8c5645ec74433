// SPDX-License-Identifier: MIT
// The simulated cameras read as GenICam devices: the node map library over a live camera's register
// port, and (Linux with Aravis) Aravis's interpreter over its register image, must show every
// feature of the camera as the camera's own node map does (value, bounds, increment, access,
// entries), before and after a series of writes. A test of the exporter and of the node map.
#include "SimFixture.h"

#include "genicam/Errors.h"
#include "genicam/FeatureDump.h"
#include "genicam/NodeMap.h"
#include "genicam/Port.h"
#include "sdk/base/GenicamNodeMap.h"
#if defined(CAMDRV_HAVE_ARAVIS_REFERENCE)
#include "genicam/aravis/AravisReference.h"
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using camsim_test::SimTest;

const std::string kFilesDir = std::string(CAMDRV_TEST_DATA_DIR) + "/../genicam/files/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// camsim's register port as the node map library's port.
class LivePort : public genicam::Port {
public:
    explicit LivePort(camsim::RegisterPort& port) : mPort(port) {}
    void Read(uint64_t address, void* data, size_t length) override {
        try {
            mPort.Read(address, data, length);
        } catch (const sdk::GenericException& e) {
            throw genicam::PortError(e.what());
        }
    }
    void Write(uint64_t address, const void* data, size_t length) override {
        try {
            mPort.Write(address, data, length);
        } catch (const sdk::GenericException& e) {
            throw genicam::PortError(e.what());
        }
    }

private:
    camsim::RegisterPort& mPort;
};

const char* AccessText(sdk::AccessMode mode) {
    switch (mode) {
    case sdk::AccessMode::NI:
        return "NI";
    case sdk::AccessMode::NA:
        return "NA";
    case sdk::AccessMode::WO:
        return "WO";
    case sdk::AccessMode::RO:
        return "RO";
    case sdk::AccessMode::RW:
        return "RW";
    }
    return "?";
}

std::string FloatText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

struct Fields {
    std::string kind, access, value, details;
};

// The camera's own node map in the feature dump's fields (src/genicam/README.md).
std::map<std::string, Fields> CameraDump(sdk::INodeMap& map) {
    std::map<std::string, Fields> out;
    for (sdk::INode* node : map.GetNodes()) {
        if (node->GetKind() == sdk::NodeKind::EnumEntry) {
            continue;
        }
        Fields f;
        const sdk::AccessMode access = node->GetAccessMode();
        f.access = AccessText(access);
        const bool readable = sdk::IsReadable(node);
        const bool available = sdk::IsAvailable(node);
        f.value = "-";
        if (auto* i = node->AsInteger()) {
            f.kind = "Integer";
            if (readable) {
                f.value = std::to_string(i->GetValue());
            }
            if (available) {
                f.details = "min=" + std::to_string(i->GetMin()) + ";max=" + std::to_string(i->GetMax()) +
                            ";inc=" + std::to_string(i->GetInc());
            }
        } else if (auto* x = node->AsFloat()) {
            f.kind = "Float";
            if (readable) {
                f.value = FloatText(x->GetValue());
            }
            if (available) {
                f.details = "min=" + FloatText(x->GetMin()) + ";max=" + FloatText(x->GetMax());
                if (x->HasInc()) {
                    f.details += ";inc=" + FloatText(x->GetInc());
                }
            }
        } else if (auto* b = node->AsBoolean()) {
            f.kind = "Boolean";
            if (readable) {
                f.value = b->GetValue() ? "1" : "0";
            }
        } else if (auto* s = node->AsString()) {
            f.kind = "String";
            if (readable) {
                f.value = s->GetValue();
            }
            if (available) {
                f.details = "maxlen=" + std::to_string(s->GetMaxLength());
            }
        } else if (auto* r = node->AsRegister()) {
            f.kind = "Register";
            if (readable) {
                std::string hex = node->ToString();
                for (auto& c : hex) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                f.value = hex;
            }
            if (available) {
                char address[32];
                std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(r->GetAddress()));
                f.details = std::string("address=") + address + ";length=" + std::to_string(r->GetLength());
            }
        } else if (auto* e = node->AsEnumeration()) {
            f.kind = "Enumeration";
            if (readable) {
                auto* current = e->GetCurrentEntry();
                f.value = current ? current->GetSymbolic() : "?";
            }
            if (available) {
                f.details = "entries=";
                bool first = true;
                for (auto* entry : e->GetEntries()) {
                    f.details += (first ? "" : ",") + entry->GetSymbolic() + ":" + std::to_string(entry->GetValue()) +
                                 ":" + AccessText(entry->Node().GetAccessMode());
                    first = false;
                }
            }
        } else if (node->AsCommand()) {
            f.kind = "Command";
        } else if (auto* c = node->AsCategory()) {
            f.kind = "Category";
            f.details = "features=";
            bool first = true;
            for (auto* feature : c->GetFeatures()) {
                f.details += (first ? "" : ",") + feature->GetName();
                first = false;
            }
        }
        out[node->GetName()] = f;
    }
    return out;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line[i + 1] == 'n' ? '\n' : line[i + 1];
            ++i;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

std::map<std::string, Fields> ParseDump(const std::string& dump) {
    std::map<std::string, Fields> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        const auto fields = SplitFields(line);
        if (fields.size() == 5) {
            out[fields[0]] = {fields[1], fields[2], fields[3], fields[4]};
        }
    }
    return out;
}

bool SameFloats(const std::string& a, const std::string& b) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    return !a.empty() && !b.empty() && *endA == '\0' && *endB == '\0' &&
           std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
}

// Floats compare with a relative tolerance, field by field ("min=..;max=..").
bool SameText(const std::string& kind, const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    if (kind != "Float") {
        return false;
    }
    std::istringstream x(a), y(b);
    for (std::string p, q; std::getline(x, p, ';');) {
        if (!std::getline(y, q, ';')) {
            return false;
        }
        const size_t ep = p.find('='), eq = q.find('=');
        if (p.substr(0, ep + 1) != q.substr(0, eq + 1) ||
            !(p == q || SameFloats(p.substr(ep + 1), q.substr(eq + 1)))) {
            return false;
        }
    }
    std::string rest;
    return !std::getline(y, rest, ';');
}

// Every feature of the camera against the other reader's dump; the differences, one per line.
std::string Differences(const std::map<std::string, Fields>& camera, const std::map<std::string, Fields>& other,
                        const std::string& phase) {
    std::string out;
    for (const auto& [name, mine] : camera) {
        const auto it = other.find(name);
        if (it == other.end()) {
            out += phase + ": " + name + " is missing\n";
            continue;
        }
        const Fields& theirs = it->second;
        for (const auto& [field, a, b] : {std::tuple{"kind", mine.kind, theirs.kind},
                                          std::tuple{"access", mine.access, theirs.access},
                                          std::tuple{"value", mine.value, theirs.value},
                                          std::tuple{"details", mine.details, theirs.details}}) {
            if (!SameText(mine.kind, a, b)) {
                out += phase + ": " + name + " " + field + ": camera \"" + a + "\", description \"" + b + "\"\n";
            }
        }
    }
    return out;
}

// The write script's actions through the camera's own node map.
[[maybe_unused]] void ApplyToCamera(sdk::INodeMap& map, const std::string& script) {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string action, name;
        words >> action >> name;
        std::string value;
        std::getline(words >> std::ws, value);
        if (action == "set") {
            map.GetNode(name)->FromString(value);
        } else if (action == "execute") {
            map.GetNode(name)->AsCommand()->Execute();
        }
    }
}

struct Camera {
    const char* serial;
    const char* file;
};

class GenicamDevice : public SimTest, public ::testing::WithParamInterface<Camera> {};

// The node map library over the live register port: the description's view of every feature is
// the camera's, at first, after the write script through the description, and after writes
// through the camera's own map (the description's caches dropped, as after any change behind them).
TEST_P(GenicamDevice, NodeMapOverTheLiveRegisterPortShowsTheCamerasFeatures) {
    auto& camera = Open(GetParam().serial);
    sdk::INodeMap& own = camera.GetNodeMap();
    camsim::RegisterPort port(GetParam().serial);
    LivePort live(port);
    auto map = genicam::NodeMap::Load(port.DescriptionXml());
    ASSERT_TRUE(map->Connect("Device", live));

    EXPECT_EQ(Differences(CameraDump(own), ParseDump(genicam::DumpFeatures(*map)), "fresh"), "");

    const std::string script = ReadFile(kFilesDir + GetParam().file + ".script");
    ASSERT_FALSE(script.empty());
    genicam::MemoryPort unused;
    genicam::ApplyScript(*map, unused, script);
    EXPECT_EQ(Differences(CameraDump(own), ParseDump(genicam::DumpFeatures(*map)), "after the script"), "");

    // Behind the description's back: the factory set, then a few writes of the camera's own.
    own.GetNode("UserSetLoad")->AsCommand()->Execute();
    own.GetNode("Width")->FromString("512");
    own.GetNode("OffsetX")->FromString("64");
    own.GetNode("GainAuto")->FromString("Continuous");
    map->InvalidateAll();
    EXPECT_EQ(Differences(CameraDump(own), ParseDump(genicam::DumpFeatures(*map)), "after the camera's writes"), "");

    // Locked while grabbing.
    camera.StartGrabbing(1000);
    map->InvalidateAll();
    EXPECT_EQ(Differences(CameraDump(own), ParseDump(genicam::DumpFeatures(*map)), "grabbing"), "");
    camera.StopGrabbing();
}

// The same through the driver's node interfaces: the SDK adapter over the node map library over the
// live port against the camera's own map, with writes through the adapter (range and access
// refusals included) and through the camera's map.
TEST_P(GenicamDevice, SdkNodeMapOverTheLiveRegisterPortBehavesLikeTheCamerasOwn) {
    auto& camera = Open(GetParam().serial);
    sdk::INodeMap& own = camera.GetNodeMap();
    camsim::RegisterPort port(GetParam().serial);
    LivePort live(port);
    auto genicamMap = genicam::NodeMap::Load(port.DescriptionXml());
    ASSERT_TRUE(genicamMap->Connect("Device", live));
    sdk::GenicamNodeMap map(*genicamMap, GetParam().serial);
    EXPECT_EQ(Differences(CameraDump(own), CameraDump(map), "fresh"), "");

    // A write refused by both: a value off the increment, one out of range, a locked feature.
    for (const auto& [feature, value] : std::vector<std::pair<std::string, std::string>>{
             {"Width", "1001"}, {"Width", "100000"}, {"OffsetX", "100000"}}) {
        EXPECT_THROW(map.GetNode(feature)->FromString(value), sdk::GenericException) << feature << " " << value;
        EXPECT_THROW(own.GetNode(feature)->FromString(value), sdk::GenericException) << feature << " " << value;
    }
    std::istringstream script(ReadFile(kFilesDir + GetParam().file + ".script"));
    for (std::string line; std::getline(script, line);) {
        std::istringstream words(line);
        std::string action, name, value;
        words >> action >> name;
        std::getline(words >> std::ws, value);
        if (action == "set") {
            map.GetNode(name)->FromString(value);
        } else if (action == "execute") {
            map.GetNode(name)->AsCommand()->Execute();
        }
    }
    EXPECT_EQ(Differences(CameraDump(own), CameraDump(map), "after the script"), "");
    own.GetNode("GainAuto")->FromString("Continuous");
    map.InvalidateNodes();
    EXPECT_EQ(Differences(CameraDump(own), CameraDump(map), "after the camera's write"), "");
    camera.StartGrabbing(1000);
    map.InvalidateNodes();
    EXPECT_EQ(Differences(CameraDump(own), CameraDump(map), "grabbing"), "");
    EXPECT_THROW(map.GetNode("Width")->FromString("640"), sdk::AccessException);
    camera.StopGrabbing();
}

#if defined(CAMDRV_HAVE_ARAVIS_REFERENCE)
// Aravis's interpreter over the camera's register image: every feature as the camera shows it,
// fresh and after the write script through the camera's own map.
TEST_P(GenicamDevice, AravisReadsTheCamerasFeaturesFromTheRegisterImage) {
    auto& camera = Open(GetParam().serial);
    sdk::INodeMap& own = camera.GetNodeMap();
    camsim::RegisterPort port(GetParam().serial);
    const std::string xml = port.DescriptionXml();
    EXPECT_EQ(Differences(CameraDump(own), ParseDump(genicam::test::AravisDump(xml, port.Image(), "")), "fresh"), "");
    ApplyToCamera(own, ReadFile(kFilesDir + GetParam().file + ".script"));
    EXPECT_EQ(Differences(CameraDump(own), ParseDump(genicam::test::AravisDump(xml, port.Image(), "")), "after the script"),
              "");
}
#endif

INSTANTIATE_TEST_SUITE_P(Cameras, GenicamDevice,
                         ::testing::Values(Camera{"21000001", "sim-qx-1300gm"}, Camera{"21000002", "sim-qx-1300gc"},
                                           Camera{"22000003", "sim-qx-1920uc"}),
                         [](const ::testing::TestParamInfo<Camera>& info) {
                             std::string name = info.param.file;
                             for (auto& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace

namespace {

class GenicamNodeMaps : public camsim_test::SimTest {};

// While the setting is on, an opened camera hands out the description's node map; a removed
// camera's registers no longer answer; ResetToDefault turns the setting off again.
TEST_F(GenicamNodeMaps, OpenedCamerasServeTheDescriptionsNodeMapUntilReset) {
    EXPECT_FALSE(camsim::GenicamNodeMaps());
    camsim::SetGenicamNodeMaps(true);
    sdk::INodeMap& map = Open("22000003").GetNodeMap();
    ASSERT_NE(map.GetNode("WidthReg"), nullptr);
    map.GetNode("Width")->FromString("640");
    EXPECT_EQ(map.GetNode("Width")->ToString(), "640");
    EXPECT_THROW(map.GetNode("Width")->FromString("641"), sdk::OutOfRangeException);
    ASSERT_TRUE(camsim::Unplug("22000003"));
    map.InvalidateNodes();
    EXPECT_THROW(map.GetNode("Width")->ToString(), sdk::GenericException);
    camsim::ResetToDefault();
    EXPECT_FALSE(camsim::GenicamNodeMaps());
}

} // namespace
