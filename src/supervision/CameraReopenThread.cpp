// SPDX-License-Identifier: MIT
#include "supervision/CameraReopenThread.h"

#include "parameters/AllParametersList.h"

CameraReopenThread::~CameraReopenThread() = default;

void CameraReopenThread::InitThread() {}

bool CameraReopenThread::IsCameraLost(const Camera* camera) {
    std::lock_guard<std::mutex> lock(mLock);
    for (const Camera* lost : mLostCameras)
        if (lost == camera)
            return true;
    return false;
}

void CameraReopenThread::ReadReconnectSettings(Parameter_1_12::AllParametersList& /*parameters*/) {}
