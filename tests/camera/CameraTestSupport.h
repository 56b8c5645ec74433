// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the camera tests: a scratch system folder for the parameter file, and a fixture that enumerates
// simulated cameras.

#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "parameters/CameraParameters.h"
#include "camsim/CamSim.h"
#include "support/LogRecorder.h"
#include "support/ScopedOverride.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camtest {

using testsupport::LogRecorder;

// Creates the camera list. Its reopen thread logs its first line from the thread itself, at a
// moment of its own; when the test records the lines, this waits for that line (bounded), so that
// no test sees it arrive late among its own lines.
inline void InitCameraList() {
    static constexpr const char* kFirstLine = "CameraReopenThread::ThreadMain: entering";
    const Globals& g = Globals::Instance();
    const bool recorded = g.debugMsgProc == &testsupport::RecordHostLine && g.logLevel >= 2;
    const int before = testsupport::HostLog().Count(kFirstLine);
    CameraList::InitInstance();
    if (recorded) {
        EXPECT_GE(testsupport::HostLog().WaitFor(kFirstLine, before + 1,
                                                 std::chrono::milliseconds(testsupport::kLogIdleMs)),
                  0);
    }
}

// Simulated cameras, a fresh system folder and an enumerated camera list for each test.
class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Globals& g = Globals::Instance();
        g.SetSystemPath(mFolder.Path().c_str());
        g.SetIniFiles({g.SystemPath(), g.DefaultIniFile(), ""});
        camsim::ResetToDefault();
        // Level-3 logging makes the parameter writer pause between writes; the tests do not wait.
        mPause.emplace(Parameter_1_12::CameraParameters::sPause, [](uint32_t) {});
    }
    void TearDown() override {
        // CAMDRV_TEST_SHOW_LOG=1 prints the lines of failed tests, =all of every test.
        const char* show = std::getenv("CAMDRV_TEST_SHOW_LOG");
        if (show != nullptr && (HasFailure() || std::string(show) == "all")) {
            for (const std::string& line : mLog.Lines()) {
                std::fputs(line.c_str(), stderr);
            }
        }
        mPause.reset();
        CameraList::DestroyInstance();
        if (mStarted) {
            sdk::GetSystem().Terminate(true);
        }
        camsim::ResetToDefault();
    }

    // Enumerates the given cameras (the default set when empty).
    void Start(const std::vector<camsim::CameraSpec>& cameras = {}) {
        if (!cameras.empty()) {
            camsim::SetCameras(cameras);
        }
        sdk::GetSystem().Initialize();
        mStarted = true;
        InitCameraList();
    }
    static Camera& BySerial(const std::string& serial) {
        CameraList& list = CameraList::Instance();
        for (const char** name = list.GetConfigNames(); *name != nullptr; ++name) {
            Camera* camera = list.GetByName(*name);
            if (camera->GetDeviceDescription().serialNumber == serial) {
                return *camera;
            }
        }
        throw std::runtime_error("no camera " + serial);
    }
    std::string IniFile() const { return Globals::Instance().GetIniFile(); }
    void WriteIni(const std::string& text) const {
        std::ofstream out(IniFile(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Opens camera on port; answers the reported size.
    static bool Open(Camera& camera, int port, int32_t (&size)[2], bool* wasLost = nullptr) {
        bool lost = true;
        const bool opened = camera.VeltarisOpen(port, size, lost);
        if (wasLost != nullptr) {
            *wasLost = lost;
        }
        return opened;
    }
    static sdk::INode& Node(Camera& camera, const std::string& name) {
        sdk::INode* node = camera.GetSdkCamera().GetNodeMap().GetNode(name);
        if (node == nullptr) {
            throw std::runtime_error("no node " + name);
        }
        return *node;
    }

    LogRecorder mLog;
    testsupport::TempFolder mFolder{"camera"};
    bool mStarted = false;
    std::optional<testsupport::ScopedOverride<Parameter_1_12::CameraParameters::PauseFunction>> mPause;
};

inline camsim::CameraSpec Mounted(camsim::CameraModel model, const std::string& serial) {
    camsim::CameraSpec camera;
    camera.model = std::move(model);
    camera.serialNumber = serial;
    return camera;
}

} // namespace camtest
