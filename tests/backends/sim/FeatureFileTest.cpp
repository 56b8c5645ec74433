// SPDX-License-Identifier: MIT
#include "SimFixture.h"

#include "support/TempFolder.h"

#include <fstream>
#include <sstream>

namespace {

using camsim_test::SimTest;

// Each test in a folder of its own: ctest runs the tests of a program side by side.
class FeatureFile : public SimTest {
protected:
    // Members are built in declaration order, so the folder exists before path asks it for a file
    // name.
    testsupport::TempFolder folder{"features"};
    std::string path = folder.File("camsim_features.txt");
};

TEST_F(FeatureFile, RoundTripRestoresWritableFeaturesAndSelectedValues) {
    auto& camera = Open("21000001");
    auto& map = camera.GetNodeMap();
    Set(map, "Width", "1000");
    // OffsetX is set after Width, because 296 is the maximum only once Width is 1000 (1296 -
    // 1000). Setting it first, while Width was 1296, would be out of range.
    Set(map, "OffsetX", "296");
    Set(map, "PixelFormat", "Mono12p");
    Set(map, "GainRaw", "300");
    // TriggerMode On is stored in the AcquisitionStart slot, and the selector is then left at
    // FrameStart. The file has to restore both the slot's value and the selector's last value.
    Set(map, "TriggerSelector", "AcquisitionStart");
    Set(map, "TriggerMode", "On");
    Set(map, "TriggerSelector", "FrameStart");
    Set(map, "DeviceUserID", "cam A");
    Set(map, "TriggerDelayAbs", "0.1");
    sys.SaveFeatures(path, map);

    // Loading the factory set first makes every restored value a visible change.
    map.GetNode("UserSetLoad")->AsCommand()->Execute(); // factory settings
    EXPECT_EQ(Get(map, "Width"), "1296");
    sys.LoadFeatures(path, map, true);
    EXPECT_EQ(Get(map, "Width"), "1000");
    EXPECT_EQ(Get(map, "OffsetX"), "296");
    EXPECT_EQ(Get(map, "PixelFormat"), "Mono12p");
    EXPECT_EQ(Get(map, "GainRaw"), "300");
    EXPECT_EQ(Get(map, "DeviceUserID"), "cam A");
    EXPECT_EQ(Get(map, "TriggerDelayAbs"), "0.1");
    EXPECT_EQ(Get(map, "TriggerSelector"), "FrameStart");
    Set(map, "TriggerSelector", "AcquisitionStart");
    EXPECT_EQ(Get(map, "TriggerMode"), "On");
}

TEST_F(FeatureFile, ValidationRejectsBadFiles) {
    auto& map = Open("21000001").GetNodeMap();
    auto write = [&](const std::string& text) { std::ofstream(path) << text; };
    // 642 is off Width's increment. With validation the load throws; without it the line is
    // skipped.
    write("# camsim feature file\nWidth\t642\n");
    EXPECT_THROW(sys.LoadFeatures(path, map, true), sdk::RuntimeException);
    sys.LoadFeatures(path, map, false); // without validation the bad line is passed over
    EXPECT_EQ(Get(map, "Width"), "1296");
    write("# camsim feature file\nNoSuchFeature\t1\n");
    EXPECT_THROW(sys.LoadFeatures(path, map, true), sdk::RuntimeException);
    // A file without the header line is refused, as is one whose model line names another model. A
    // missing file throws RuntimeException.
    write("Width\t640\n");
    EXPECT_THROW(sys.LoadFeatures(path, map, true), sdk::InvalidArgumentException);
    write("# camsim feature file\n# Model: QX-1920UC\nWidth\t640\n");
    EXPECT_THROW(sys.LoadFeatures(path, map, true), sdk::InvalidArgumentException);
    EXPECT_THROW(sys.LoadFeatures(path + ".missing", map, true), sdk::RuntimeException);
}

} // namespace
