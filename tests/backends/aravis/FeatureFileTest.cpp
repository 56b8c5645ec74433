// SPDX-License-Identifier: MIT
// Feature files of the Aravis back end, on the in-process GenICam tree: save, change, load back,
// selector blocks, and files that do not fit.
#include "backends/aravis/AravisSystem.h"
#include "backends/aravis/NodeMapFixture.h"

#include "sdk/SdkError.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace aravistest {
namespace {

class FeatureFileTest : public NodeMapTest {
protected:
    std::string File(const char* name) { return mFolder.File(name); }
    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    testsupport::TempFolder mFolder{"features"};
    camdrv_aravis::AravisSystem mSystem;
};

TEST_F(FeatureFileTest, SavedValuesComeBackAfterChanges) {
    Node("Gain").FromString("20");
    Node("ExposureTime").FromString("250.5");
    Node("Mode").FromString("Normal");
    Node("Label").FromString("left");
    const std::string file = File("saved.txt");
    mSystem.SaveFeatures(file, *mMap);
    const std::string text = Read(file);
    // rfind from position 0 can only match at the start, so this checks that the file opens with
    // the header line.
    EXPECT_EQ(text.rfind("# camsim feature file\n", 0), 0u);
    // The selector's value is written just before the feature it selects, forming a selector
    // block.
    EXPECT_NE(text.find("GainSelector\tAll\nGain\t20\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Status\t"), std::string::npos) << "a read-only feature was saved";

    // Every saved value is changed before loading, so each check below shows that the file
    // restored it.
    Node("Gain").FromString("40");
    Node("ExposureTime").FromString("11");
    Node("Mode").FromString("Slow");
    Node("Label").FromString("right");
    // true asks for validation; each saved value fits its feature, so nothing throws.
    mSystem.LoadFeatures(file, *mMap, true);
    EXPECT_EQ(Node("Gain").ToString(), "20");
    EXPECT_EQ(Node("ExposureTime").ToString(), "250.5");
    EXPECT_EQ(Node("Mode").ToString(), "Normal");
    EXPECT_EQ(Node("Label").ToString(), "left");
}

TEST_F(FeatureFileTest, FilesThatDoNotFitAreRefused) {
    const std::string notFeatures = File("other.txt");
    // Without the header line the file is refused as an invalid argument, although its Gain line
    // would fit.
    std::ofstream(notFeatures) << "Gain\t20\n";
    EXPECT_THROW(mSystem.LoadFeatures(notFeatures, *mMap, true), sdk::InvalidArgumentException);

    const std::string unknown = File("unknown.txt");
    // NoSuchFeature comes before Gain, so the unvalidated load below shows that one bad line does
    // not stop the later ones.
    std::ofstream(unknown) << "# camsim feature file\nNoSuchFeature\t1\nGain\t30\n";
    EXPECT_THROW(mSystem.LoadFeatures(unknown, *mMap, true), sdk::RuntimeException);
    // Without validation the lines that fit are applied and the others skipped.
    EXPECT_NO_THROW(mSystem.LoadFeatures(unknown, *mMap, false));
    EXPECT_EQ(Node("Gain").ToString(), "30");

    const std::string outOfRange = File("range.txt");
    // 30 was accepted above; 31 is refused when validating.
    std::ofstream(outOfRange) << "# camsim feature file\nGain\t31\n";
    EXPECT_THROW(mSystem.LoadFeatures(outOfRange, *mMap, true), sdk::RuntimeException);
    // A file that does not exist is a runtime error, not an invalid argument.
    EXPECT_THROW(mSystem.LoadFeatures(File("missing.txt"), *mMap, true), sdk::RuntimeException);
}

} // namespace
} // namespace aravistest
