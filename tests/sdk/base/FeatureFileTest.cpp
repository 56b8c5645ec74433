// SPDX-License-Identifier: MIT
// The feature-file text both back ends read and write: what a file says, the lines it refuses, and
// a write read back. Applying files to real node maps is tested with each back end.
#include "sdk/base/FeatureFile.h"

#include "sdk/SdkError.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using sdk::FeatureFile;

// text is parsed, model is the expected model name, and lines are the expected feature lines in
// file order.
struct ParseCase {
    const char* name;
    std::string text;
    std::string model;
    std::vector<std::string> lines; // "number:name=value"
};

class FeatureFileTextParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FeatureFileTextParse, ReadsModelAndFeatureLines) {
    // "f.txt" is only the name the errors quote; Parse reads the text given, not a file.
    const FeatureFile::Contents contents = FeatureFile::Parse(GetParam().text, "f.txt");
    std::vector<std::string> lines;
    for (const auto& line : contents.lines) {
        // line.number counts every line of the text from 1, header, comments and blank lines
        // included.
        lines.push_back(std::to_string(line.number) + ":" + line.name + "=" + line.value);
    }
    EXPECT_EQ(contents.model, GetParam().model);
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureFileTextParse,
    ::testing::Values(
        ParseCase{"HeaderAndModel",
                  "# camsim feature file\n# Model: Model-1\nWidth\t640\n",
                  "Model-1",
                  {"3:Width=640"}},
        ParseCase{"NoModelLine", "# camsim feature file\nWidth\t640", "", {"2:Width=640"}},
        // Files edited on Windows keep working; comments and blank lines still count for numbering.
        ParseCase{"CrLfCommentsAndBlankLines",
                  "# camsim feature file\r\n\r\n# note\r\nGain\t20\r\n",
                  "",
                  {"4:Gain=20"}},
        // Only the first tab splits: values may hold tabs and blanks, and may be empty.
        ParseCase{"ValueKeepsTabsAndBlanks",
                  "# camsim feature file\nLabel\ta\tb c\nDeviceUserID\t\n",
                  "",
                  {"2:Label=a\tb c", "3:DeviceUserID="}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FeatureFileText, RefusesLinesAndFilesThatAreNoFeatureFile) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A feature line is a name, a tab and a value; "Height 480" has no tab, and text without the
    // header line is no feature file at all.
    const std::vector<Case> cases{
        {"# camsim feature file\nWidth\t640\nHeight 480\n",
         "LoadFeatures: f.txt line 3 is not a feature line"},
        // A bad line is reported before a missing header.
        {"Width 640\n", "LoadFeatures: f.txt line 1 is not a feature line"},
        {"Width\t640\n", "LoadFeatures: f.txt is not a feature file"},
        {"", "LoadFeatures: f.txt is not a feature file"},
    };
    for (const auto& c : cases) {
        // Any other exception type escapes the try block and fails the test as well.
        try {
            FeatureFile::Parse(c.text, "f.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const sdk::InvalidArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// A node map of plain features: enough to write a file and read it back.
class PlainNode : public sdk::INode {
public:
    // The value is kept as text; FromString overwrites it with no check of kind or access.
    PlainNode(std::string name, sdk::NodeKind kind, sdk::AccessMode access, std::string value)
        : mName(std::move(name)), mKind(kind), mAccess(access), mValue(std::move(value)) {}
    std::string GetName() const override { return mName; }
    std::string GetDisplayName() const override { return mName; }
    std::string GetDescription() const override { return {}; }
    std::string GetToolTip() const override { return {}; }
    sdk::NodeKind GetKind() const override { return mKind; }
    sdk::AccessMode GetAccessMode() const override { return mAccess; }
    std::string ToString() const override { return mValue; }
    void FromString(const std::string& text) override { mValue = text; }

private:
    std::string mName;
    sdk::NodeKind mKind;
    sdk::AccessMode mAccess;
    std::string mValue;
};

// GetNodes returns nodes in the order they were added, and GetNode matches names exactly, case
// included.
class PlainNodeMap : public sdk::INodeMap {
public:
    void Add(const std::string& name, sdk::NodeKind kind, sdk::AccessMode access, const std::string& value) {
        mNodes.push_back(std::make_unique<PlainNode>(name, kind, access, value));
    }
    sdk::INode* GetNode(const std::string& name) override {
        for (auto& node : mNodes) {
            if (node->GetName() == name) {
                return node.get();
            }
        }
        return nullptr;
    }
    std::vector<sdk::INode*> GetNodes() override {
        std::vector<sdk::INode*> nodes;
        for (auto& node : mNodes) {
            nodes.push_back(node.get());
        }
        return nodes;
    }
    void InvalidateNodes() override {}
    std::string GetDeviceName() const override { return "plain"; }

private:
    std::vector<std::unique_ptr<PlainNode>> mNodes;
};

// Only readable and writable value features are written: the category, the read-only float and the
// write-only command are left out.
TEST(FeatureFileText, WrittenTextReadsBackAsTheWritableFeatures) {
    PlainNodeMap map;
    map.Add("Root", sdk::NodeKind::Category, sdk::AccessMode::RO, "");
    map.Add("Width", sdk::NodeKind::Integer, sdk::AccessMode::RW, "640");
    map.Add("Temperature", sdk::NodeKind::Float, sdk::AccessMode::RO, "41.5");
    map.Add("Label", sdk::NodeKind::String, sdk::AccessMode::RW, "left cam");
    map.Add("Reset", sdk::NodeKind::Command, sdk::AccessMode::WO, "");
    map.Add("Reverse", sdk::NodeKind::Boolean, sdk::AccessMode::RW, "1");

    const std::string text = FeatureFile::Write(map, "Model-1");
    // The features follow GetNodes order (Width, Label, Reverse), each as name, tab, value, after
    // the header and the model line.
    EXPECT_EQ(text, "# camsim feature file\n# Model: Model-1\nWidth\t640\nLabel\tleft cam\nReverse\t1\n");
    const FeatureFile::Contents contents = FeatureFile::Parse(text, "f.txt");
    EXPECT_EQ(contents.model, "Model-1");
    std::map<std::string, std::string> values;
    for (const auto& line : contents.lines) {
        values[line.name] = line.value;
    }
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"Width", "640"}, {"Label", "left cam"}, {"Reverse", "1"}}));
}

} // namespace
