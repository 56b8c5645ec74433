// SPDX-License-Identifier: MIT
#include "supervision/CameraEventHandler.h"

#include "logger/Logger.h"
#include "supervision/CameraReopenThread.h"

#include <exception>

CameraEventHandler::~CameraEventHandler() {
    // Any exception from logging is swallowed, so the destructor never throws.
    try {
        // The owning camera is being destroyed around this handler: it is not asked for its port.
        LOG_TRACE(-1, "CameraEventHandler::~CameraEventHandler", "CameraEventHandler:: dtor");
    } catch (...) {
    }
}

void CameraEventHandler::OnCameraDeviceRemoved(sdk::IInstantCamera& /*camera*/) {
    static constexpr const char* kFunction = "OnCameraDeviceRemoved";
    try {
        // A camera already closed is left alone: it is not closed again or registered with the
        // reopen thread.
        if (!mCamera->IsOpen()) {
            return;
        }
        LOG_INFO1(mCamera->GetPort(), kFunction, "Camera removal detected: ", " camera ", mCamera->GetName());
        // Closing comes before registration because the reopen thread drops any camera it finds
        // open, treating it as restored.
        mCamera->Close(true);
        mCamera->GetReopenThread().RegisterLostCamera_(mCamera);
    } catch (const std::exception& e) {
        Logger_1_3::LogException(mCamera->GetPort(), kFunction, &e);
    } catch (...) {
        Logger_1_3::LogException(mCamera->GetPort(), kFunction, nullptr);
    }
}
