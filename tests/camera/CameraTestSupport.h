// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the camera tests: a scratch system folder for the parameter file, and a fixture that enumerates
// simulated cameras.

#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "parameters/CameraParameters.h"
#include "sdk/sim/CamSim.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace camtest {

using testsupport::LogRecorder;

// Simulated cameras, a fresh system folder and an enumerated camera list for each test.
class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        mFolder = std::filesystem::temp_directory_path() /
                  ("camdrv-camera-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(mFolder);
        Globals& g = Globals::Instance();
        g.SetSystemPath(mFolder.string().c_str());
        g.SetIniFiles({g.SystemPath(), g.DefaultIniFile(), ""});
        camsim::ResetToDefault();
        // Level-3 logging makes the parameter writer pause between writes; the tests do not wait.
        mPause = Parameter_1_12::CameraParameters::sPause;
        Parameter_1_12::CameraParameters::sPause = [](uint32_t) {};
    }
    void TearDown() override {
        // CAMDRV_TEST_SHOW_LOG=1 prints the lines of failed tests, =all of every test.
        const char* show = std::getenv("CAMDRV_TEST_SHOW_LOG");
        if (show != nullptr && (HasFailure() || std::string(show) == "all")) {
            for (const std::string& line : mLog.Lines()) {
                std::fputs(line.c_str(), stderr);
            }
        }
        Parameter_1_12::CameraParameters::sPause = mPause;
        CameraList::DestroyInstance();
        if (mStarted) {
            sdk::GetSystem().Terminate(true);
        }
        camsim::ResetToDefault();
        std::error_code error;
        std::filesystem::remove_all(mFolder, error);
    }

    // Enumerates the given cameras (the default set when empty).
    void Start(const std::vector<camsim::CameraSpec>& cameras = {}) {
        if (!cameras.empty()) {
            camsim::SetCameras(cameras);
        }
        sdk::GetSystem().Initialize();
        mStarted = true;
        CameraList::InitInstance();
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
        sdk::INode* node = camera.GetPylonCamera().GetNodeMap().GetNode(name);
        if (node == nullptr) {
            throw std::runtime_error("no node " + name);
        }
        return *node;
    }

    LogRecorder mLog;
    std::filesystem::path mFolder;
    bool mStarted = false;
    Parameter_1_12::CameraParameters::PauseFunction mPause = nullptr;
};

inline camsim::CameraSpec Mounted(camsim::CameraModel model, const std::string& serial) {
    camsim::CameraSpec camera;
    camera.model = std::move(model);
    camera.serialNumber = serial;
    return camera;
}

} // namespace camtest
