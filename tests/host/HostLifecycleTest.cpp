// SPDX-License-Identifier: MIT
// Loads the driver library (dlopen, LoadLibrary) as the host application does, and checks the driver's
// lifecycle through the lines its debug-message procedure receives.
#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::RecordLine;

class HostLifecycleTest : public hosttest::HostTest {};

constexpr const char* kNotReady =
    "#99: ERR: Exception at getCVLNoOfSupportedCameras: CameraList instance not ready yet "
    "{getCVLNoOfSupportedCameras}\n";

TEST_F(HostLifecycleTest, CountsInitializeCallsAndTearsDownOnTheLastFinalize) {
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.getCVLMaxNoOfPorts(), 20);
    EXPECT_EQ(mDriver.getCVLMaxNoOfGrabbers(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    EXPECT_GE(mRecorder->WaitFor(kNotReady), 0);

    ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
    const long version1 =
        mRecorder->WaitFor(": #99: INFO: initialize: camera driver V2.7.5.63, refcount=1, ");
    ASSERT_GE(version1, 0);

    // The camera-found lines come in enumeration order, before the version line.
    const std::vector<std::string> names = SimulatedCameraNames();
    ASSERT_EQ(names.size(), 3u);
    const auto lines = mRecorder->Lines();
    std::vector<std::string> found;
    for (long i = 0; i < version1; ++i) {
        const auto at = lines[i].find(" camera found: ");
        if (at != std::string::npos) {
            found.push_back(lines[i].substr(lines[i].find("INFO: ") + 6));
        }
    }
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "gigE camera found: " + names[0] + " {CameraList::DoInit}\n");
    EXPECT_EQ(found[1], "gigE camera found: " + names[1] + " {CameraList::DoInit}\n");
    EXPECT_EQ(found[2], "Usb camera found: " + names[2] + " {CameraList::DoInit}\n");

    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    const char** configNames = mDriver.getCVLCameraConfigNames();
    ASSERT_NE(configNames, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_NE(configNames[i], nullptr);
        EXPECT_EQ(names[i], configNames[i]);
    }
    EXPECT_EQ(configNames[3], nullptr);

    // A second initialize only counts.
    ASSERT_EQ(mDriver.initialize(nullptr, RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("#99: INFO: subsequent call to initialize() rejected. {initialize}\n"), 0);
    EXPECT_GE(mRecorder->WaitFor("initialize: camera driver V2.7.5.63, refcount=2, "), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);

    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    EXPECT_GE(mRecorder->WaitFor(kNotReady, 2), 0);
    EXPECT_EQ(mDriver.getCVLMaxNoOfPorts(), 20);

    // The next initialize builds everything again.
    ASSERT_EQ(mDriver.initialize(nullptr, RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("initialize: camera driver V2.7.5.63, refcount=1, ", 2), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    EXPECT_EQ(mDriver.finalize(), 1);
}

// A host that finalizes defensively at start, or once too often, changes nothing: the count stays at
// 0 and the next initialize starts the driver.
TEST_F(HostLifecycleTest, FinalizeWithoutInitializeChangesNothing) {
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_GE(mRecorder->WaitFor("#99: INFO: finalize without a matching initialize ignored. {finalize}\n"), 0);
    ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("initialize: camera driver V2.7.5.63, refcount=1, "), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);

    // Once too often after a matching pair: the driver is down and starts again.
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_GE(mRecorder->WaitFor("finalize without a matching initialize ignored.", 2), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    ASSERT_EQ(mDriver.initialize(nullptr, RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("initialize: camera driver V2.7.5.63, refcount=1, ", 2), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    EXPECT_EQ(mDriver.finalize(), 1);
}

TEST_F(HostLifecycleTest, SystemPathRefusesNullAndEmpty) {
    EXPECT_EQ(mDriver.setSystemPath(nullptr), 0);
    EXPECT_EQ(mDriver.setSystemPath(""), 0);
    EXPECT_EQ(mDriver.setSystemPath(mSystemFolder.Path().c_str()), 1);
}

// A null procedure stops delivery: the lines logged meanwhile never reach the host.
namespace {
hosttest::LineRecorder gEarlier;
void RecordEarlier(const char* line) {
    gEarlier.Add(line);
}
} // namespace

// Lines are delivered in order: once a line made after the procedure was set again has arrived,
// every line made while it was null has been handled, and the earlier procedure saw none of them.
TEST_F(HostLifecycleTest, NullDebugProcedureStopsDelivery) {
    mDriver.setDebugMsgProc(RecordEarlier);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    ASSERT_GE(gEarlier.WaitFor("Exception at getCVLNoOfSupportedCameras"), 0);
    mDriver.setDebugMsgProc(nullptr);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    ASSERT_GE(mRecorder->WaitFor("Exception at getCVLCameraConfigNames: CameraList instance not ready yet"),
              0);
    EXPECT_EQ(gEarlier.Count("Exception at getCVLNoOfSupportedCameras"), 1);
    EXPECT_EQ(gEarlier.Count("getCVLCameraConfigNames"), 0);
}

// The library's dynamic symbols are exactly the exported C functions.
TEST(DriverLibraryTest, ExportsOnlyTheCFunctions) {
#if defined(_WIN32)
    GTEST_SKIP() << "the DLL's export table is checked with objdump by tests/winhost/run-wine-tests.sh";
#endif
    const std::set<std::string> api(std::begin(testsupport::kDriverExports),
                                    std::end(testsupport::kDriverExports));
    const std::string command =
        std::string("nm -D --defined-only --format=posix '") + CAMDRV_SIM_DRIVER_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        defined.insert(text.substr(0, text.find(' ')));
    }
    ASSERT_EQ(pclose(pipe), 0);
    for (const auto& symbol : defined) {
        EXPECT_TRUE(api.count(symbol) == 1) << "unexpected dynamic symbol " << symbol;
    }
    for (const std::string& name : api) {
        EXPECT_EQ(defined.count(name), 1u) << name;
    }
}

} // namespace
