// SPDX-License-Identifier: MIT
// The lifecycle exports in process, with every level delivered to the host.
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

extern "C" int camdrv_c_header_check(void);

namespace {

using testsupport::HasLine;
using testsupport::HostLog;
using testsupport::RecordHostLine;
using testsupport::TakeHostTexts;

TEST(DriverApiTest, PublicHeaderCompilesAsC) {
    EXPECT_EQ(camdrv_c_header_check(), 18); // every export has the type a C host binds it with
}

// One scenario, because the driver's teardown makes logging direct for the rest of the process.
TEST(DriverApiTest, LifecycleLinesAtEveryLevel) {
    Globals& globals = Globals::Instance();
    // As a fresh process has it: the whole program runs in one process on Windows, after tests that
    // may have left the count elsewhere.
    globals.refCount = 0;
    globals.logLevel = 3;
    setDebugMsgProc(RecordHostLine);

    ASSERT_EQ(initialize(nullptr, RecordHostLine), 1);
    auto texts = TakeHostTexts();
    EXPECT_TRUE(HasLine(texts, "#99: Info: ===============initialize executing, refcnt=1 {initialize}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: trace: Initializing the camera SDK {Globals::InitAll}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: Info: CameraList::Init: 3 camera(s) found {CameraList::DoInit}\n"));

    // An unknown name, a name in another letter case, and a trailing blank.
    CameraList& list = CameraList::Instance();
    const std::string name = list.GetConfigNames()[0];
    std::string upper = name;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(list.GetByName(upper.c_str()), list.GetByName(name.c_str()));
    EXPECT_NE(list.GetByName(upper.c_str()), nullptr);
    EXPECT_EQ(list.GetByName((name + " ").c_str()), nullptr);
    EXPECT_EQ(list.GetByName(nullptr), nullptr);
    texts = TakeHostTexts();
    EXPECT_TRUE(HasLine(texts, "#99: trace: CameraList::GetByName: entering " + upper +
                                   " {CameraList::GetByName_}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: trace: CameraList::GetByName: leaving " + upper +
                                   " {CameraList::GetByName_}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: trace: CameraList::GetByName: entering  {CameraList::GetByName_}\n"));

    ASSERT_EQ(finalize(), 1);
    ASSERT_EQ(finalize(), 1);
    EXPECT_FALSE(Logger_1_3::Logger::IsQueueing());
    // From here on lines are delivered on the calling thread, before finalize returns.
    EXPECT_TRUE(HasLine(HostLog().Texts(), "#99: Info: finalize leaving, refcount=0 {finalize}\n"));
    texts = TakeHostTexts();
    EXPECT_TRUE(HasLine(texts, "#99: Info: ===============finalize: entering, refcount1 {finalize}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: trace: CameraList::DestroyInstance {CameraList::DestroyInstance}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: Info: CameraList dtor {CameraList::~CameraList}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: trace: Terminating the camera SDK {Globals::DestroyAll}\n"));
    EXPECT_TRUE(HasLine(texts, "#99: trace: Leaving Globals::DestroyAll {Globals::DestroyAll}\n"));
    EXPECT_EQ(getCVLMaxNoOfPorts(), 20);
    EXPECT_EQ(getCVLNoOfSupportedCameras(), 0);
    texts = TakeHostTexts();
    EXPECT_TRUE(
        HasLine(texts, "#99: ERR: Exception at getCVLNoOfSupportedCameras: CameraList instance not ready yet "
                       "{getCVLNoOfSupportedCameras}\n"));
    setDebugMsgProc(nullptr);
}

} // namespace
