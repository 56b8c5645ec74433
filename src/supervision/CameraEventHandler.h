// SPDX-License-Identifier: MIT
#pragma once
// A camera's SDK event handler: image events and configuration events (device removal). The SDK
// calls it on its own threads. Owned by its Camera, by value; registered with the SDK camera at
// every open without handing over ownership. The image events and the other configuration events
// keep the SDK's default (nothing).

#include "sdk/Sdk.h"
#include "supervision/SupervisedCamera.h"

class CameraEventHandler : public sdk::IImageEventHandler, public sdk::IConfigurationEventHandler {
public:
    explicit CameraEventHandler(SupervisedCamera* camera) : mCamera(camera) {}
    ~CameraEventHandler() override;
    CameraEventHandler(const CameraEventHandler&) = delete;
    CameraEventHandler& operator=(const CameraEventHandler&) = delete;

    // The device is lost (SDK removal thread). For an open camera: "Camera removal detected: ",
    // the camera closed with its SDK device destroyed, and the camera registered with the reopen
    // thread. A camera that is not open is left alone. Exceptions are logged, never passed on.
    void OnCameraDeviceRemoved(sdk::IInstantCamera& camera) override;

private:
    SupervisedCamera* mCamera = nullptr; // the owner
};
