// SPDX-License-Identifier: MIT
#pragma once
// The driver started in process through its exports, on the simulated cameras: a fresh system
// folder, log level 2 delivered to HostLog, no pauses between parameter passes. TearDown finalizes
// the driver and puts the globals and the simulated cameras back; the folder goes with the fixture.

#include "camdrv/driver_api.h"
#include "globals/Globals.h"
#include "parameters/CameraParameters.h"
#include "camsim/CamSim.h"
#include "support/LogRecorder.h"
#include "support/ScopedOverride.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testsupport {

class DriverFixture : public ::testing::Test {
protected:
    // Runs after the simulated cameras were reset and before the driver starts: a test suite
    // changes the cameras or their clock here.
    virtual void PrepareCameras() {}

    void SetUp() override {
        camsim::ResetToDefault();
        PrepareCameras();
        Globals& g = Globals::Instance();
        // Level 2: an open logs far more trace lines than the logger's pool holds at once.
        g.logLevel = 2;
        // An earlier test may have left the count unbalanced; this one starts the driver afresh.
        g.refCount = 0;
        g.SetIniFiles({g.SystemPath(), g.DefaultIniFile(), ""});
        mPause.emplace(Parameter_1_12::CameraParameters::sPause, [](uint32_t) {});
        HostLog().Clear();
        ASSERT_EQ(initialize(mFolder.Path().c_str(), RecordHostLine), 1);
    }

    void TearDown() override {
        EXPECT_EQ(finalize(), 1);
        setDebugMsgProc(nullptr);
        Globals& g = Globals::Instance();
        g.logLevel = 1;
        g.debugViewLevel = 1;
        g.SetIniFiles({g.SystemPath(), g.DefaultIniFile(), ""});
        camsim::ResetToDefault();
        mPause.reset();
    }

    // The configuration name of the camera with that serial number, empty when none is listed.
    static std::string NameOf(const std::string& serial) {
        const char** names = getCVLCameraConfigNames();
        for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
            if (std::string(names[i]).find("(" + serial + ")") != std::string::npos) {
                return names[i];
            }
        }
        return {};
    }

    // Lines containing part, once the logger has delivered what it holds.
    static int CountLines(const std::string& part) {
        EXPECT_TRUE(Logger_1_3::Logger::WaitIdle(kLogIdleMs));
        return HostLog().Count(part);
    }

    // The driver's system folder.
    const std::string& Folder() const { return mFolder.Path(); }

    TempFolder mFolder{"driver"};
    // No pauses between parameter passes while the test runs.
    std::optional<ScopedOverride<Parameter_1_12::CameraParameters::PauseFunction>> mPause;
};

} // namespace testsupport
