// SPDX-License-Identifier: MIT
// Camera configuration: the modal parameter dialog on a working copy of the camera's parameters.
#include "camera/Camera.h"

#include "globals/Globals.h"
#include "grid/PropertyGrid.h"
#include "logger/Logger.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Sets the flag for its lifetime, so that a failure half-way does not leave the camera refusing
// every grab.
class ConfiguringMark {
public:
    explicit ConfiguringMark(std::atomic<bool>& flag) : mFlag(flag) { mFlag = true; }
    ~ConfiguringMark() { mFlag = false; }
    ConfiguringMark(const ConfiguringMark&) = delete;
    ConfiguringMark& operator=(const ConfiguringMark&) = delete;

private:
    std::atomic<bool>& mFlag;
};

} // namespace

Camera::DialogRunner Camera::sRunDialog = &Grid_2_3::ParameterDlgLibrary::Run;

bool Camera::Configure(void* parent) {
    static constexpr const char* kFunction = "Camera::Configure";
    LOG_INFO2(mPort, kFunction, "Configure entering");
    ConfiguringMark configuring(mConfiguring);

    const bool wasGrabbing = mSdkCamera->IsGrabbing();
    StopGrabbing();
    // Throws when the camera is not open. The node map itself is not kept across the dialog: the
    // camera may be closed meanwhile (device loss, the host), and its map goes with the device.
    mSdkCamera->GetNodeMap();

    auto copy = std::make_unique<Parameter_1_12::CameraParameters>(this);
    copy->Clear();
    for (const auto& param : mParameters.Params()) {
        copy->AddParameter(param->Clone());
    }

    char title[512];
    std::snprintf(title, sizeof(title), "Configure camera on port #%d: %s", mPort.load() + 1,
                  GetName().c_str());
    LOG_TRACE(mPort, kFunction, "Invoking config dialog ", title);
    std::string reason;
    const int result = sRunDialog(title, copy.get(), parent, false, reason);
    LOG_TRACE(mPort, kFunction, "Dialog closed with code ", result);

    if (result < 0) {
        if (!reason.empty()) {
            LOG_ERR(mPort, kFunction, "Configure dialog not shown: ", reason);
        }
        LOG_ERR(mPort, kFunction, "Configure dialog error");
        return false;
    }
    bool accepted = false;
    if (result == Grid_2_3::kIdOk) {
        copy->SaveToFile(mGlobals->GetIniFile(), mPort);
        accepted = true;
    } else {
        const bool restored = WithOwnerNodeMap([&](sdk::INodeMap& nodeMap) {
            mParameters.ApplyParameters_(nodeMap, Parameter_1_12::kApplyPasses);
            mParameters.UpdateParameters_(nodeMap, 0);
        });
        if (!restored) {
            // Closed while the dialog was shown: the next open writes the stored settings.
            LOG_INFO2(mPort, kFunction, "Camera closed while the dialog was shown, nothing to restore");
        } else if (wasGrabbing && mContinuous) {
            StartGrabbing();
        }
    }
    LOG_INFO2(mPort, kFunction, "Configure leaving");
    return accepted;
}
