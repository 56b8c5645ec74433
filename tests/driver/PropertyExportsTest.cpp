// SPDX-License-Identifier: MIT
// The property, command and configuration exports in process: the driver's own names, answer
// texts and their truncation, bad arguments, and properties of simulated cameras.
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "parameters/CameraParameters.h"
#include "camsim/CamSim.h"
#include "support/DriverFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kMonoSerial = "21000001";
constexpr const char* kColorSerial = "21000002";

// The answer of one command and its result.
struct Reply {
    int result;
    std::string answer;
};

// Allocates 8 bytes more than answerSize and fills them with '#', so whatever the driver writes
// past the size it was told shows up as trailing '#' in the answer; a size of 0 or less still gets
// a 9-byte buffer, e.g. answerSize 5 gives 13 bytes.
Reply Exec(int port, const char* command, const char* parameter, int answerSize = 256) {
    std::vector<char> buffer(static_cast<size_t>(answerSize > 0 ? answerSize : 1) + 8, '#');
    // The answer is read up to the first terminator, so a cut answer shows exactly the characters
    // the driver kept.
    const int result = execCmd(0, port, command, parameter, buffer.data(), answerSize);
    return {result, std::string(buffer.data())};
}

class PropertyExportsTest : public testsupport::DriverFixture {
protected:
    // Assumes DefaultCameras returns at least two cameras; the fixed loopback addresses are the
    // ones the ActionCommand tests expect in answers and log lines.
    void PrepareCameras() override {
        std::vector<camsim::CameraSpec> cameras = camsim::DefaultCameras();
        cameras[0].ipAddress = "127.0.0.21";
        cameras[1].ipAddress = "127.0.0.22";
        camsim::SetCameras(cameras);
    }
    // ASSERT_EQ in a helper returns only from the helper, so a failed open is reported but the
    // calling test goes on; 1 is the success result of openCVLPort.
    static void Open(int port, const std::string& serial) {
        int size[2] = {0, 0};
        ASSERT_EQ(openCVLPort(0, port, NameOf(serial).c_str(), size), 1);
    }
};

// Before any change the level reads "2"; the driver's log names answer under any letter case, and
// each change is logged once, naming the export that made it.
TEST_F(PropertyExportsTest, LogThresholdsThroughEveryEntryPoint) {
    EXPECT_EQ(Exec(5, "GET", "LOGLEVEL").answer, "2");
    // A name without "=" sets the value 1, and "false"/"TRUE" are read as 0 and 1 whatever their
    // case; the cases run in order, so each get checks the set just before it.
    struct {
        const char* parameter;
        const char* level;
    } const cases[] = {
        {"loglevel", "1"}, {"logLevel=3", "3"}, {"loglevel=false", "0"}, {"LogLevel=TRUE", "1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(5, "set", c.parameter).result, 1) << c.parameter;
        EXPECT_EQ(Exec(5, "get", "loglevel").answer, c.level) << c.parameter;
    }
    // "LOGDEBUGVIEW", "debugview" and "LogDebugView" reach the same setting, through setProperty
    // as well as through text commands.
    EXPECT_EQ(setProperty(0, 5, "LOGDEBUGVIEW", 0), 1);
    int value = -1;
    EXPECT_EQ(getProperty(0, 5, "debugview", &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Exec(5, "set", "debugview=4").result, 1);
    EXPECT_EQ(Exec(5, "get", "LogDebugView").answer, "4");
    EXPECT_EQ(setProperty(0, 5, "loglevel", 2), 1);
    EXPECT_EQ(getProperty(0, 5, "logLevel", &value), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(CountLines("#99: INFO: Log level set to 2 {setProperty}"), 1);
    EXPECT_EQ(CountLines("#99: INFO: DebugView level set to 4 {execCmd}"), 1);
}

// A relative ini name is resolved against Folder() with the native separator, "activeinifile"
// answers the same path, and "DefaultIniFile" keeps the default path whatever is selected.
TEST_F(PropertyExportsTest, IniFileSelection) {
    const std::string defaultFile = Folder() + testsupport::kNativeSeparator + "Orvandel.ini";
    EXPECT_EQ(Exec(0, "get", "IniFile").answer, defaultFile);
    EXPECT_EQ(Exec(0, "set", "IniFile=my.ini").result, 1);
    EXPECT_EQ(Exec(0, "get", "IniFile").answer, Folder() + testsupport::kNativeSeparator + "my.ini");
    EXPECT_EQ(Exec(0, "get", "activeinifile").answer, Folder() + testsupport::kNativeSeparator + "my.ini");
    EXPECT_EQ(Exec(0, "get", "DefaultIniFile").answer, defaultFile);
    EXPECT_EQ(CountLines("Info: Setting camera ini file to: my.ini"), 1);

    // A name ending in a separator is refused with result 0 and the text "set ini failed", and the
    // earlier selection my.ini stays.
    const Reply failed = Exec(0, "set", "IniFile=sub/");
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(failed.answer, "set ini failed");
    EXPECT_EQ(Exec(0, "get", "IniFile").answer, Folder() + testsupport::kNativeSeparator + "my.ini");

    // The value "DefaultIniFile" is taken as a keyword that restores the default file, not as a
    // file name.
    EXPECT_EQ(Exec(0, "set", "IniFile=DefaultIniFile").result, 1);
    EXPECT_EQ(Exec(0, "get", "IniFile").answer, defaultFile);
}

TEST_F(PropertyExportsTest, AnswersAreCutToTheBuffer) {
    // "Unrecognized cmd" is 16 characters; with size 5 the driver keeps 4 of them plus the
    // terminator, and with size 1 only the terminator.
    const Reply cut = Exec(0, "reset", "x", 5);
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.answer, "Unre");
    // Only the first of the three unknown commands has run at this point, so exactly one error
    // line is expected.
    EXPECT_EQ(CountLines("#99: ERR: ExecuteCmd unrecognized cmd:reset {execCmd}"), 1);
    EXPECT_EQ(Exec(0, "reset", "x", 1).answer, "");
    EXPECT_EQ(Exec(0, "reset", "x").answer, "Unrecognized cmd");

    // No room at all: nothing is written, the command still runs.
    char untouched[4] = {'#', '#', '#', '\0'};
    // Sizes 0 and -4 are both treated as no room, and a null answer with size 100 is accepted too;
    // the set still takes effect, as the log level 3 checked below shows.
    EXPECT_EQ(execCmd(0, 0, "set", "loglevel=3", untouched, 0), 1);
    EXPECT_EQ(execCmd(0, 0, "get", "loglevel", untouched, -4), 1);
    EXPECT_STREQ(untouched, "###");
    EXPECT_EQ(execCmd(0, 0, "get", "loglevel", nullptr, 100), 1);
    EXPECT_EQ(Globals::Instance().logLevel.load(), 3);
}

// A host may pass one buffer as parameter and answer, or even as command and answer: the texts are
// read before the answer is written.
TEST_F(PropertyExportsTest, OneBufferForParameterAndAnswer) {
    char shared[32] = "loglevel=3";
    // The set answers an empty text, which empties the shared buffer only after the parameter has
    // been parsed.
    EXPECT_EQ(execCmd(0, 0, "set", shared, shared, sizeof shared), 1);
    EXPECT_STREQ(shared, "");
    EXPECT_EQ(Globals::Instance().logLevel.load(), 3);
    std::snprintf(shared, sizeof shared, "%s", "LogLevel");
    // The get reads the name "LogLevel" from the buffer it then overwrites with the value.
    EXPECT_EQ(execCmd(0, 0, "get", shared, shared, sizeof shared), 1);
    EXPECT_STREQ(shared, "3");
    std::snprintf(shared, sizeof shared, "%s", "get");
    EXPECT_EQ(execCmd(0, 0, shared, "loglevel", shared, sizeof shared), 1);
    EXPECT_STREQ(shared, "3");
}

TEST_F(PropertyExportsTest, PortsWithoutCameraAnswerTheirTexts) {
    // Unused ports and out-of-range ports such as -1 and 1000 must behave alike: the integer
    // exports fail, and each text command fails with its own answer.
    for (const int port : {7, 20, -1, 1000}) {
        int value = 0;
        int low = 0;
        int high = 0;
        EXPECT_EQ(getProperty(0, port, "Gain", &value), 0);
        EXPECT_EQ(setProperty(0, port, "Gain", 5), 0);
        EXPECT_EQ(getPropertyRange(0, port, "Gain", &low, &high), 0);
        const Reply get = Exec(port, "get", "Gain");
        EXPECT_EQ(get.result, 0);
        // A failed get answers an empty text, while set, save and load answer a message.
        EXPECT_EQ(get.answer, "");
        EXPECT_EQ(Exec(port, "set", "Gain=5").answer, "camera not found");
        EXPECT_EQ(Exec(port, "set", "ActionCommand={group=1; mask = 3}").answer, "camera not found");
        EXPECT_EQ(Exec(port, "save", "file=x.ini").answer, "save error");
        EXPECT_EQ(Exec(port, "load", "file=x.ini").answer, "load error");
    }
}

TEST_F(PropertyExportsTest, MissingArgumentsAreRefused) {
    Open(2, kMonoSerial);
    int value = 0;
    EXPECT_EQ(getProperty(0, 2, nullptr, &value), 0);
    EXPECT_EQ(getProperty(0, 2, "Gain", nullptr), 0);
    EXPECT_EQ(setProperty(0, 2, nullptr, 1), 0);
    EXPECT_EQ(getPropertyRange(0, 2, nullptr, &value, &value), 0);
    EXPECT_EQ(getPropertyRange(0, 2, "Gain", nullptr, &value), 0);
    EXPECT_EQ(getPropertyRange(0, 2, "Gain", &value, nullptr), 0);
    // A null command fails with the answer "error" rather than an empty text.
    const Reply noCommand = Exec(2, nullptr, "Gain");
    EXPECT_EQ(noCommand.result, 0);
    EXPECT_EQ(noCommand.answer, "error");
    EXPECT_EQ(execCmd(0, 2, "get", nullptr, nullptr, 0), 0); // an empty name is no property
    // Also checked with no camera name at all, which must not reach the camera lookup.
    EXPECT_EQ(configureCamera(nullptr, nullptr), 0);
}

// The mono camera starts with gain 136, the low end of its range 136..542; "All_GainRaw" reaches
// the same value as "Gain", and integer and text writes are seen by both kinds of reads.
TEST_F(PropertyExportsTest, CameraPropertiesByNumberAndByText) {
    Open(2, kMonoSerial);
    int value = 0;
    ASSERT_EQ(getProperty(0, 2, "gain", &value), 1);
    EXPECT_EQ(value, 136);
    EXPECT_EQ(setProperty(0, 2, "Gain", 200), 1);
    ASSERT_EQ(getProperty(0, 2, "All_GainRaw", &value), 1);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(Exec(2, "get", "Gain").answer, "200");
    EXPECT_EQ(Exec(2, "set", "Gain=220").result, 1);
    EXPECT_EQ(Exec(2, "get", "Gain").answer, "220");
    int low = 0;
    int high = 0;
    ASSERT_EQ(getPropertyRange(0, 2, "Gain", &low, &high), 1);
    EXPECT_EQ(low, 136);
    EXPECT_EQ(high, 542);

    // Enumerations: the entry name as text, the entry's number as integer.
    EXPECT_EQ(Exec(2, "get", "PixelFormat").answer, "Mono8");
    // The text write takes the entry name "Testimage2"; the integer read gives its number 2, and
    // writing 0 reads back as the entry "Off".
    EXPECT_EQ(Exec(2, "set", "TestImageSelector=Testimage2").result, 1);
    ASSERT_EQ(getProperty(0, 2, "TestImageSelector", &value), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(setProperty(0, 2, "TestImageSelector", 0), 1);
    EXPECT_EQ(Exec(2, "get", "TestImageSelector").answer, "Off");

    // Statistics and special commands.
    ASSERT_EQ(getProperty(0, 2, "PixelSize", &value), 1);
    // PixelSize is 8 for the Mono8 format read above.
    EXPECT_EQ(value, 8);
    EXPECT_EQ(Exec(2, "get", "continuous").answer, "false");
    // "Flush" is a set without a value and still succeeds.
    EXPECT_EQ(Exec(2, "set", "Flush").result, 1);

    const Reply unknown = Exec(2, "set", "Gain = 5"); // the name ends in a blank
    EXPECT_EQ(unknown.result, 0);
    EXPECT_EQ(unknown.answer, "setProperty error");
    EXPECT_EQ(getProperty(0, 2, "NoSuchProperty", &value), 0);
}

// A value the camera refuses is a failure for the host, not a success.
TEST_F(PropertyExportsTest, RefusedValuesFail) {
    Open(2, kMonoSerial);
    EXPECT_EQ(setProperty(0, 2, "Gain", 100000), 0);
    const Reply refused = Exec(2, "set", "Gain=100000");
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.answer, "setProperty error");
    int value = 0;
    ASSERT_EQ(getProperty(0, 2, "Gain", &value), 1);
    EXPECT_EQ(value, 136);
}

TEST_F(PropertyExportsTest, ClosedCameraTakesTextCommandsOnly) {
    Open(2, kMonoSerial);
    // After the close, the integer set fails, but the text set still succeeds and a text get
    // answers the value it was given.
    CameraList::Instance().GetByPort(2)->Close(false);
    EXPECT_EQ(setProperty(0, 2, "Gain", 300), 0);
    EXPECT_EQ(Exec(2, "set", "Gain=300").result, 1);
    EXPECT_EQ(Exec(2, "get", "Gain").answer, "300");
}

TEST_F(PropertyExportsTest, SaveAndLoadChooseTheirFile) {
    Open(2, kMonoSerial);
    // The ini selection is made through a camera port, and "file=ActiveIniFile" then saves to that
    // selected file.
    ASSERT_EQ(Exec(2, "set", "IniFile=active.ini").result, 1);
    EXPECT_EQ(Exec(2, "save", "file=ActiveIniFile").result, 1);
    EXPECT_TRUE(std::filesystem::exists(mFolder.File("active.ini")));
    // Without "=" the value is 1, taken as a relative file name.
    EXPECT_EQ(Exec(2, "save", "my.ini").result, 1);
    EXPECT_TRUE(std::filesystem::exists(mFolder.File("1")));
    EXPECT_FALSE(std::filesystem::exists(mFolder.File("my.ini")));
    // Only "file=" names the file; load logs its full resolved path.
    EXPECT_EQ(Exec(2, "save", "file=my.ini").result, 1);
    EXPECT_TRUE(std::filesystem::exists(mFolder.File("my.ini")));
    EXPECT_EQ(Exec(2, "load", "file=my.ini").result, 1);
    EXPECT_EQ(CountLines("INFO: Loading ini file from " + Folder() + testsupport::kNativeSeparator +
                         "my.ini succeeds"),
              1);
}

TEST_F(PropertyExportsTest, ActionCommandAnswersTheFailedCameras) {
    Open(2, kMonoSerial);
    Open(3, kColorSerial); // the open gives the camera the driver's group key and mask
    // The first command, sent before any failing status is set, succeeds with only an ip given.
    EXPECT_EQ(Exec(2, "set", "ActionCommand={ip=127.0.0.255}").result, 1);
    // With a failing status set in the simulator for both cameras, the answer lists one line per
    // camera, each starting with a newline and naming the camera's address.
    camsim::SetActionStatus(kMonoSerial, 0xE1018015u);
    camsim::SetActionStatus(kColorSerial, 0xE1018013u);
    const Reply failed = Exec(2, "set", "ActionCommand={group=1; mask = 3; ip=127.0.0.255}");
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(failed.answer, "\nQueue is full. Discarded for 127.0.0.21"
                             "\nDevice not synchronized to a master clock. Ignored for 127.0.0.22");
    // The parsed contents show that blanks around "=" in "mask = 3" are dropped.
    EXPECT_EQ(CountLines("Info: execCmd with {}:Parsed contents:  (group = 1) (mask = 3) (ip = 127.0.0.255)"),
              1);
    EXPECT_EQ(CountLines("Info: Actual ActionCommand: key=0, group=1, mask=3, ip=127.0.0.255, time=0"), 1);
}

// The command goes out through the driver's GigE transport layer, whatever camera names it.
TEST_F(PropertyExportsTest, ActionCommandThroughAUsbCameraReachesTheGigECameras) {
    Open(2, kMonoSerial);
    Open(4, "22000003");
    EXPECT_EQ(Exec(4, "set", "ActionCommand={ip=127.0.0.21}").result, 1);
    EXPECT_EQ(CountLines("#4: Info:    ActionCommand OK for 127.0.0.21 {"), 1);
}

TEST_F(PropertyExportsTest, ConfigureCameraLooksTheCameraUp) {
    // An unknown name fails and is logged; a known name is logged on entry, yet the call with a
    // null window handle still returns 0.
    EXPECT_EQ(configureCamera(nullptr, "Corvane nothing (1)"), 0);
    EXPECT_EQ(CountLines("#99: ERR: configureCamera: cannot find camera by name: Corvane nothing (1)"), 1);
    EXPECT_EQ(configureCamera(nullptr, NameOf(kMonoSerial).c_str()), 0);
    EXPECT_EQ(CountLines("#99: Info: configureCamera entering, cameraName=" + NameOf(kMonoSerial)), 1);
}

// Without a camera list the driver's own names still work; camera names fail through the guard.
TEST(PropertyExportsWithoutDriverTest, DriverNamesNeedNoCameraList) {
    // With the reference count at 0 and the camera list destroyed, the driver's own names answer
    // from its globals, and camera names fail with result 0 and the text "error".
    Globals::Instance().refCount = 0;
    CameraList::DestroyInstance();
    int value = -1;
    EXPECT_EQ(getProperty(0, 0, "logdebugview", &value), 1);
    EXPECT_EQ(getProperty(0, 0, "Gain", &value), 0);
    char answer[32] = "";
    EXPECT_EQ(execCmd(0, 0, "get", "Gain", answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "error");
    EXPECT_EQ(execCmd(0, 0, "get", "loglevel", answer, sizeof answer), 1);
    EXPECT_STREQ(answer, "1");
}

} // namespace
