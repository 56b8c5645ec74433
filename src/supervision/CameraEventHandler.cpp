// SPDX-License-Identifier: MIT
#include "supervision/CameraEventHandler.h"

#include "camera/Camera.h"

void CameraEventHandler::OnCameraDeviceRemoved(sdk::IInstantCamera& /*camera*/) {}
