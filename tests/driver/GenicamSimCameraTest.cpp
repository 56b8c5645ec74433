// SPDX-License-Identifier: MIT
// The driver on a camera whose node map comes from the GenICam node map library: the simulated
// camera's description file over its registers (camsim::SetGenicamNodeMaps). Opened through the
// exports, an INI parameter file saved, values changed, the file loaded and the values read back.
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "camsim/CamSim.h"
#include "support/DriverFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kMonoSerial = "21000001";

struct Reply {
    int result;
    std::string answer;
};

Reply Exec(int port, const char* command, const std::string& parameter) {
    std::vector<char> buffer(264, '#');
    const int result = execCmd(0, port, command, parameter.c_str(), buffer.data(), 256);
    return {result, std::string(buffer.data())};
}

class GenicamSimCameraTest : public testsupport::DriverFixture {
protected:
    void PrepareCameras() override { camsim::SetGenicamNodeMaps(true); }
};

TEST_F(GenicamSimCameraTest, OpensAppliesAnIniFileAndReadsTheValuesBack) {
    const std::vector<std::pair<std::string, std::string>> wanted{
        {"Width", "640"},         {"OffsetX", "64"},  {"Height", "480"},
        {"PixelFormat", "Mono12"}, {"ReverseX", "1"}, {"TestImageSelector", "Testimage1"},
        {"ExposureTimeAbs", "12000"}};
    std::string ini = "[Port.0.2]\n$Camera=" + NameOf(kMonoSerial) + "\n";
    for (const auto& [name, value] : wanted) {
        ini += name + "=" + value + "\n";
    }
    {
        std::ofstream out(Globals::Instance().GetIniFile(), std::ios::binary | std::ios::trunc);
        out << ini;
    }
    int size[2] = {0, 0};
    ASSERT_EQ(openCVLPort(0, 2, NameOf(kMonoSerial).c_str(), size), 1);
    EXPECT_EQ(size[0], 640);
    EXPECT_EQ(size[1], 480);
    // The node map is the description file's (its register nodes are there too), and the camera
    // holds what the file asked for.
    sdk::INodeMap& map = CameraList::Instance().GetByPort(2)->GetSdkCamera().GetNodeMap();
    ASSERT_NE(map.GetNode("WidthReg"), nullptr);
    for (const auto& [name, value] : wanted) {
        ASSERT_NE(map.GetNode(name), nullptr) << name;
        EXPECT_EQ(map.GetNode(name)->ToString(), value) << name;
        EXPECT_EQ(Exec(2, "get", name).answer, value == "1" ? "true" : value) << name; // booleans as words
    }
    EXPECT_EQ(map.GetNode("ExposureTimeRaw")->ToString(), "600") << "the camera's rule ran";
    EXPECT_EQ(map.GetNode("PayloadSize")->ToString(), std::to_string(640 * 480 * 2));

    // A value off the camera's increment is refused through the description too.
    EXPECT_EQ(Exec(2, "set", "Width=642").result, 0);
    EXPECT_EQ(map.GetNode("Width")->ToString(), "640");
    ASSERT_EQ(Exec(2, "save", "file=saved.ini").result, 1);
    std::ifstream saved(mFolder.File("saved.ini"));
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Width=640"), std::string::npos);
}

} // namespace
