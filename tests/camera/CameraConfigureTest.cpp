// SPDX-License-Identifier: MIT
// Camera::Configure with a stand-in for the dialog that does what a user would.
#include "camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using camtest::CameraFixture;

constexpr const char* kGigEMono = "21000001";

// What the stand-in dialog does, and what it was given.
struct FakeDialog {
    std::function<int(Parameter_1_12::AllParametersList&)> action;
    std::string title;
    std::string reason;
};
FakeDialog gDialog;

std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunFakeDialog(const char* title, Parameter_1_12::AllParametersList* list, void*, bool,
                  std::string& error) {
    gDialog.title = title;
    const int code = gDialog.action(*list);
    if (code < 0) {
        error = gDialog.reason;
    }
    return code;
}

class CameraConfigureTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        mRunner.emplace(Camera::sRunDialog, &RunFakeDialog);
        gDialog = FakeDialog{};
    }
    void TearDown() override {
        mRunner.reset();
        CameraFixture::TearDown();
    }
    Camera& OpenMono(int port) {
        Start();
        Camera& camera = BySerial(kGigEMono);
        int32_t size[2] = {};
        EXPECT_TRUE(Open(camera, port, size));
        return camera;
    }
    static int64_t CameraValue(Camera& camera, const char* feature) {
        return Node(camera, feature).AsInteger()->GetValue();
    }

    std::optional<testsupport::ScopedOverride<Camera::DialogRunner>> mRunner;
};

TEST_F(CameraConfigureTest, OkStoresTheEditedCopyAndLeavesTheCameraStopped) {
    Camera& camera = OpenMono(0);
    camera.SetContinuousGrab(true);
    ASSERT_TRUE(camera.GetSdkCamera().IsGrabbing());
    const int64_t before = camera.GetParameters().Find("All_BlackLevelRaw")->GetInt64();
    gDialog.action = [&](Parameter_1_12::AllParametersList& list) {
        EXPECT_TRUE(camera.IsConfiguring());
        EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
        // The copy is the dialog's own.
        EXPECT_NE(list.Find("All_BlackLevelRaw"), camera.GetParameters().Find("All_BlackLevelRaw"));
        list.Find("All_BlackLevelRaw")->SetValue("123");
        list.ApplyParameters();
        return 1;
    };
    mLog.Clear();
    EXPECT_TRUE(camera.Configure(nullptr));
    EXPECT_EQ(gDialog.title, "Configure camera on port #1: " + camera.GetName());
    EXPECT_FALSE(camera.IsConfiguring());
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_EQ(CameraValue(camera, "BlackLevelRaw"), 123);
    // The camera's own list keeps the old value until the next open; the file has the new one.
    EXPECT_EQ(camera.GetParameters().Find("All_BlackLevelRaw")->GetInt64(), before);
    const std::string ini = ReadText(IniFile());
    EXPECT_NE(ini.find("[Port.0.0]"), std::string::npos);
    EXPECT_NE(ini.find("All_BlackLevelRaw=123"), std::string::npos);
    EXPECT_TRUE(
        mLog.InOrder({"#0: Info: Configure entering", "#0: trace: Invoking config dialog Configure camera",
                      "#0: trace: Dialog closed with code 1", "#0: Info: Configure leaving"}));
}

TEST_F(CameraConfigureTest, CancelPutsTheCameraBackAndRestartsContinuousGrabbing) {
    Camera& camera = OpenMono(2);
    const int64_t before = CameraValue(camera, "BlackLevelRaw");
    camera.SetContinuousGrab(true);
    gDialog.action = [&](Parameter_1_12::AllParametersList& list) {
        list.Find("All_BlackLevelRaw")->SetValue("123");
        list.ApplyParameters();
        EXPECT_EQ(CameraValue(camera, "BlackLevelRaw"), 123);
        return 2;
    };
    EXPECT_FALSE(camera.Configure(nullptr));
    EXPECT_EQ(CameraValue(camera, "BlackLevelRaw"), before);
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_FALSE(std::filesystem::exists(IniFile()));
}

// The camera is closed while the dialog is shown, by a device loss (the device goes too) or by the
// host: its node map went with it. Apply and Cancel find no camera to write to, and nothing is
// written through the map that was freed (the simulated camera frees it on close, as real ones do).
TEST_F(CameraConfigureTest, ACameraClosedWhileTheDialogIsShownIsNotWrittenTo) {
    for (const bool deviceLost : {true, false}) {
        SCOPED_TRACE(deviceLost ? "device lost" : "closed by the host");
        Camera& camera = OpenMono(0);
        camera.SetContinuousGrab(true);
        gDialog.action = [&](Parameter_1_12::AllParametersList& list) {
            camera.Close(deviceLost);
            list.Find("All_BlackLevelRaw")->SetValue("123");
            EXPECT_FALSE(list.ApplyParameters());
            return 2;
        };
        mLog.Clear();
        EXPECT_FALSE(camera.Configure(nullptr));
        EXPECT_FALSE(camera.IsConfiguring());
        EXPECT_FALSE(camera.IsOpen());
        EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
        EXPECT_TRUE(mLog.Has("#0: Info: Camera closed while the dialog was shown, nothing to restore"));
        EXPECT_TRUE(mLog.Has("#0: Info: Configure leaving"));
        EXPECT_FALSE(mLog.Has("SDK camera removed/detached/closed"));
        // Opened again, the camera works with its stored settings.
        int32_t size[2] = {};
        EXPECT_TRUE(Open(camera, 0, size));
        EXPECT_NE(CameraValue(camera, "BlackLevelRaw"), 123);
        CameraList::DestroyInstance();
        sdk::GetSystem().Terminate(true);
    }
}

// The dialog's Apply on one thread while the camera is closed and opened again on another (a
// device loss and the reopen): each Apply borrows the node map under the camera's open lock, so it
// never writes through a map that a close freed.
TEST_F(CameraConfigureTest, ApplyWhileTheCameraIsClosedAndReopenedNeverUsesAFreedNodeMap) {
    Camera& camera = OpenMono(0);
    // The dialog's working copy.
    Parameter_1_12::CameraParameters copy(&camera);
    copy.Clear();
    for (const auto& param : camera.GetParameters().Params()) {
        copy.AddParameter(param->Clone());
    }
    std::atomic<bool> done{false};
    std::thread closer([&] {
        for (int i = 0; i < 20; ++i) {
            camera.Close(i % 2 == 0);
            int32_t size[2] = {};
            EXPECT_TRUE(Open(camera, 0, size));
        }
        done = true;
    });
    while (!done) {
        copy.ApplyParameters();
        copy.UpdateParameters();
    }
    closer.join();
    EXPECT_TRUE(camera.IsOpen());
    EXPECT_TRUE(copy.ApplyParameters());
}

TEST_F(CameraConfigureTest, CancelOnAnIdleSingleModeCameraStartsNothing) {
    Camera& camera = OpenMono(0);
    gDialog.action = [](Parameter_1_12::AllParametersList&) { return 2; };
    EXPECT_FALSE(camera.Configure(nullptr));
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
}

TEST_F(CameraConfigureTest, GrabRequestsAreRefusedWhileTheDialogIsShown) {
    Camera& camera = OpenMono(0);
    gDialog.action = [&](Parameter_1_12::AllParametersList&) {
        EXPECT_TRUE(camera.Grab());
        EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
        return 1;
    };
    mLog.Clear();
    camera.Configure(nullptr);
    EXPECT_TRUE(mLog.Has("#0: ERR: Grab ignored: configure dialog open {Camera::Grab}"));
}

TEST_F(CameraConfigureTest, ADialogThatCannotBeShownIsAnErrorAndGrabbingStaysStopped) {
    Camera& camera = OpenMono(0);
    camera.SetContinuousGrab(true);
    gDialog.action = [](Parameter_1_12::AllParametersList&) { return -1; };
    gDialog.reason = "no display";
    mLog.Clear();
    EXPECT_FALSE(camera.Configure(nullptr));
    EXPECT_FALSE(camera.IsConfiguring());
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_TRUE(mLog.Has("#0: ERR: Configure dialog not shown: no display {Camera::Configure}"));
    EXPECT_TRUE(mLog.Has("#0: ERR: Configure dialog error {Camera::Configure}"));
    EXPECT_FALSE(mLog.Has("Configure leaving"));
}

// A failure half-way must not leave the camera refusing every grab.
TEST_F(CameraConfigureTest, AnExceptionClearsTheConfiguringMark) {
    Camera& camera = OpenMono(0);
    gDialog.action = [](Parameter_1_12::AllParametersList&) -> int { throw std::runtime_error("broken"); };
    EXPECT_THROW(camera.Configure(nullptr), std::runtime_error);
    EXPECT_FALSE(camera.IsConfiguring());

    // An unopened camera has no node map: the SDK's exception leaves the mark cleared as well.
    camera.Close(false);
    EXPECT_THROW(camera.Configure(nullptr), std::exception);
    EXPECT_FALSE(camera.IsConfiguring());
}

} // namespace
