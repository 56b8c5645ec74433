// SPDX-License-Identifier: MIT
#include "supervision/CameraEventHandler.h"

#include "logger/Logger.h"

void CameraEventHandler::OnCameraDeviceRemoved(sdk::IInstantCamera& /*camera*/) {
    static constexpr const char* kFunction = "OnCameraDeviceRemoved";
    try {
        if (!mCamera->IsOpen()) {
            return;
        }
        LOG_INFO1(mCamera->GetPort(), kFunction, "Camera removal detected: ", " camera ", mCamera->GetName());
    } catch (const std::exception& e) {
        Logger_1_3::LogException(mCamera->GetPort(), kFunction, &e);
    } catch (...) {
        Logger_1_3::LogException(mCamera->GetPort(), kFunction, nullptr);
    }
}
