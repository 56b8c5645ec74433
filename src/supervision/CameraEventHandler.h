// SPDX-License-Identifier: MIT
#pragma once
// A camera's SDK event handler: image events and configuration events (device removal). The SDK
// calls it on its own threads. Owned by its Camera, by value; registered with the SDK camera at
// every open without handing over ownership.

#include "sdk/Sdk.h"
#include "supervision/SupervisedCamera.h"

class CameraEventHandler : public sdk::IImageEventHandler, public sdk::IConfigurationEventHandler {
public:
    explicit CameraEventHandler(SupervisedCamera* camera) : mCamera(camera) {}
    CameraEventHandler(const CameraEventHandler&) = delete;
    CameraEventHandler& operator=(const CameraEventHandler&) = delete;

    // The device is lost. Closing the camera and registering it for reopening come with the
    // device-removal handling; until then the removal is only logged.
    void OnCameraDeviceRemoved(sdk::IInstantCamera& camera) override;

private:
    SupervisedCamera* mCamera = nullptr; // the owner
};
