// SPDX-License-Identifier: MIT
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "platform/DebugOutput.h"
#include "platform/Path.h"
#include "support/LogRecorder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::HostLog;
using testsupport::RecordHostLine;

// Every test shares the one Globals instance, so SetUp saves the file names and TearDown restores
// them. Host output goes to the recorder, and SetUp waits for the logger to go idle before
// clearing, so lines queued earlier are not counted.
class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = g.GetIniFiles();
        g.debugMsgProc = RecordHostLine;
        g.logLevel = 1;
        ASSERT_TRUE(Logger_1_3::Logger::WaitIdle(10000));
        HostLog().Clear();
    }
    void TearDown() override {
        g.SetIniFiles(mSaved);
        g.debugMsgProc = nullptr;
        // Tests change the threshold; this puts it back to 1 for the next test.
        g.debugViewLevel = 1;
    }
    // Waits for the logger thread to go idle first, so queued lines have reached the recorder
    // before they are read.
    std::vector<std::string> HostTexts() {
        EXPECT_TRUE(Logger_1_3::Logger::WaitIdle(10000));
        return HostLog().Texts();
    }
    // Writes Orvandel.ini into the temporary folder, then points the system path there, so the
    // default INI file names the file just written.
    void WriteIni(const std::string& content) {
        std::ofstream(mDir.File("Orvandel.ini"), std::ios::binary) << content;
        ASSERT_TRUE(g.SetSystemPath(mDir.Path().c_str()));
    }

    Globals& g = Globals::Instance();
    testsupport::TempFolder mDir{"globals"};
    Globals::IniFiles mSaved;
};

TEST_F(GlobalsTest, StartsWithTheDocumentedValuesAndIsTheLoggersInterface) {
    EXPECT_EQ(&Globals::Instance(), &g);
    EXPECT_FALSE(g.UseStandardOutput());
    // The static initialiser started the logger thread, which switches the logger to queueing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to ten seconds, because the logger thread may not have switched to queueing yet
    // when the test starts.
    while (!Logger_1_3::Logger::IsQueueing() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(Logger_1_3::Logger::IsQueueing());
}

// A null or empty path is refused. The join always adds a separator, even after a trailing one:
// "/data/" gives "/data/" + separator + "Orvandel.ini".
TEST_F(GlobalsTest, SystemPathIsJoinedWithTheIniFileNameAsGiven) {
    EXPECT_FALSE(g.SetSystemPath(nullptr));
    EXPECT_FALSE(g.SetSystemPath(""));
    const std::string separator(1, platform::kPathSeparator);
    ASSERT_TRUE(g.SetSystemPath("/data"));
    EXPECT_EQ(g.SystemPath(), "/data");
    EXPECT_EQ(g.DefaultIniFile(), "/data" + separator + "Orvandel.ini");
    ASSERT_TRUE(g.SetSystemPath("/data/"));
    EXPECT_EQ(g.DefaultIniFile(), "/data/" + separator + "Orvandel.ini");
    EXPECT_FALSE(g.SetSystemPath(""));
    EXPECT_EQ(g.SystemPath(), "/data/"); // a refused path leaves the previous one
}

// The separator the driver puts between the system path and a name.
const std::string kSeparator(1, platform::kPathSeparator);
#if defined(_WIN32)
const std::string kAbsoluteIni = "C:\\cfg\\my.ini";
#else
const std::string kAbsoluteIni = "/cfg/my.ini";
#endif

// One SetIniFile_ call: the input given, whether it is accepted, the active file expected
// afterwards, and the single host line expected.
struct IniCase {
    const char* name;
    const char* given;
    bool accepted;
    std::optional<std::string> active; // expected active INI file; nullopt: unchanged
    std::string line;                  // expected host line after the stamp
};

class SetIniFileTest : public GlobalsTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(SetIniFileTest, FollowsThePathRules) {
    const IniCase& c = GetParam();
    ASSERT_TRUE(g.SetSystemPath("/sys"));
    // Sets a known active file first, so a refused call can be seen to leave "/previous.ini" in
    // place.
    g.SetIniFiles({g.SystemPath(), g.DefaultIniFile(), "/previous.ini"});
    EXPECT_EQ(g.SetIniFile_(c.given), c.accepted);
    EXPECT_EQ(g.ActiveIniFile(), c.active.value_or("/previous.ini"));
    // An empty active file means the default is used, so GetIniFile must return DefaultIniFile in
    // that case.
    EXPECT_EQ(g.GetIniFile(), g.ActiveIniFile().empty() ? g.DefaultIniFile() : g.ActiveIniFile());
    const auto texts = HostTexts();
    // Each call, accepted or refused, must log exactly one host line.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], c.line + " {Globals::SetIniFile_}\n");
}

// Null, empty and "defaultINIfile" in any letter case select the default and leave the active file
// empty. A bare or relative name is joined below the system path, an absolute one is kept as
// given, and a path ending in a separator is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, SetIniFileTest,
    ::testing::Values(
        IniCase{"Null", nullptr, true, "",
                "#99: INFO: setting ini file to default: /sys" + kSeparator + "Orvandel.ini"},
        IniCase{"Empty", "", true, "",
                "#99: INFO: setting ini file to default: /sys" + kSeparator + "Orvandel.ini"},
        IniCase{"DefaultAnyCase", "defaultINIfile", true, "",
                "#99: INFO: setting ini file to default: /sys" + kSeparator + "Orvandel.ini"},
        IniCase{"BareName", "my.ini", true, "/sys" + kSeparator + "my.ini",
                "#99: INFO: setting alternative ini file to : /sys" + kSeparator + "my.ini"},
        IniCase{"Relative", "sub/my.ini", true, "/sys" + kSeparator + "sub/my.ini",
                "#99: INFO: setting alternative ini file to : /sys" + kSeparator + "sub/my.ini"},
        IniCase{"Absolute", kAbsoluteIni.c_str(), true, kAbsoluteIni,
                "#99: INFO: setting alternative ini file to : " + kAbsoluteIni},
#if defined(_WIN32)
        // Rooted but without a drive: below the system path, as on Windows every relative name.
        IniCase{"RootedWithoutDrive", "/cfg/my.ini", true, "/sys\\cfg/my.ini",
                "#99: INFO: setting alternative ini file to : /sys\\cfg/my.ini"},
#endif
        IniCase{"NoFileName", "/cfg/", false, std::nullopt,
                "#99: ERR: leaving ini file setting unchanged, since supplied ini file did not have "
                "filename: /cfg/"}),
    [](const auto& info) { return std::string(info.param.name); });

// One INI file content, or null for no file, with the logDebugView threshold expected after
// ReadSettings.
struct DebugViewCase {
    const char* name;
    const char* content; // null: no file
    int32_t expected;
};

class ReadSettingsTest : public GlobalsTest, public ::testing::WithParamInterface<DebugViewCase> {};

// The threshold is set to 7 first, so an expected 1 shows that ReadSettings applied the default
// rather than leaving the old value.
TEST_P(ReadSettingsTest, ReadsLogDebugViewAsALeadingInteger) {
    const DebugViewCase& c = GetParam();
    if (c.content != nullptr) {
        WriteIni(c.content);
    } else {
        ASSERT_TRUE(g.SetSystemPath(mDir.Path().c_str()));
    }
    g.debugViewLevel = 7;
    g.ReadSettings();
    EXPECT_EQ(g.debugViewLevel.load(), c.expected);
}

// A missing file, a missing key, or the key in another section gives 1. Section and key match in
// any letter case. A leading sign is read and trailing text ignored, so "+2abc" gives 2. Text with
// no number gives 0, and a value too large for int32 is clamped to INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadSettingsTest,
    ::testing::Values(DebugViewCase{"MissingFile", nullptr, 1},
                      DebugViewCase{"MissingKey", "[General]\nlogLevel=3\n", 1},
                      DebugViewCase{"Zero", "[General]\nlogDebugView=0\n", 0},
                      DebugViewCase{"Three", "[general]\nLOGDEBUGVIEW=3\n", 3},
                      DebugViewCase{"SignAndTrailingText", "[General]\nlogDebugView=+2abc\n", 2},
                      DebugViewCase{"Negative", "[General]\nlogDebugView=-1\n", -1},
                      DebugViewCase{"NotANumber", "[General]\nlogDebugView=high\n", 0},
                      DebugViewCase{"Huge", "[General]\nlogDebugView=99999999999999\n", INT32_MAX},
                      DebugViewCase{"OtherSection", "[Port.0.1]\nlogDebugView=3\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlobalsTest, BinaryOrUnreadableIniFileGivesAThresholdWithoutFailing) {
    // The explicit length of 31 keeps the embedded zero bytes that a C string would end at; only
    // no throw and a value of at most 1 are required.
    WriteIni(std::string("\x00\xff\xfe[General]\x01\nlogDebugView=\x80\x02\n\x00", 31));
    EXPECT_NO_THROW(g.ReadSettings());
    EXPECT_LE(g.debugViewLevel.load(), 1);
    // A folder where the file should be cannot be read: the default applies.
    std::filesystem::remove(mDir.File("Orvandel.ini"));
    // A folder with the file's name makes the path unreadable as a file.
    std::filesystem::create_directory(mDir.File("Orvandel.ini"));
    EXPECT_NO_THROW(g.ReadSettings());
    EXPECT_EQ(g.debugViewLevel.load(), 1);
}

// The host may set the system path while cameras open and read the file names on other threads:
// every name read is one whole value that some call set, never a mix or freed memory.
TEST_F(GlobalsTest, FileNamesStayWholeWhileTheSystemPathChanges) {
    // Lengths far apart, so that every change reallocates the strings.
    const std::string paths[2] = {"/s", "/a/much/longer/system/path/" + std::string(200, 'x')};
    const std::string defaults[2] = {paths[0] + kSeparator + "Orvandel.ini",
                                     paths[1] + kSeparator + "Orvandel.ini"};
    ASSERT_TRUE(g.SetSystemPath(paths[0].c_str()));
    // Starts from a consistent state with no active file, so GetIniFile always returns one of the
    // two defaults.
    g.SetIniFiles({paths[0], defaults[0], ""});
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string file = g.GetIniFile();
                const Globals::IniFiles files = g.GetIniFiles();
                // A read counts as whole only if the file is one of the two defaults and the
                // system path and default in the snapshot come from the same setting; a pair mixed
                // from two calls counts as mixed.
                const bool whole = (file == defaults[0] || file == defaults[1]) &&
                                   ((files.systemPath == paths[0] && files.defaultIniFile == defaults[0]) ||
                                    (files.systemPath == paths[1] && files.defaultIniFile == defaults[1]));
                mixed += whole ? 0 : 1;
            }
        });
    }
    // 20000 calls that alternate between the two paths, each one replacing strings of very
    // different lengths while the readers run.
    for (int i = 0; i < 20000; ++i) {
        g.SetSystemPath(paths[i % 2].c_str());
    }
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mixed.load(), 0);
}

// With no host procedure the line is dropped, so only "kept" may reach the recorder.
TEST_F(GlobalsTest, OutputGoesToTheHostProcedureOnlyWhenOneIsSet) {
    g.debugMsgProc = nullptr;
    g.Output("dropped");
    g.debugMsgProc = RecordHostLine;
    g.Output("kept");
    const std::vector<std::string> lines = HostLog().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "kept");
}

} // namespace
