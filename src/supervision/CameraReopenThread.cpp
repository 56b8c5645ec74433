// SPDX-License-Identifier: MIT
#include "supervision/CameraReopenThread.h"

#include "parameters/AllParametersList.h"

#include <algorithm>

CameraReopenThread::~CameraReopenThread() = default;

void CameraReopenThread::InitThread() {}

bool CameraReopenThread::IsCameraLost(const SupervisedCamera* camera) {
    std::lock_guard<std::mutex> lock(mLock);
    return std::find(mLostCameras.begin(), mLostCameras.end(), camera) != mLostCameras.end();
}

void CameraReopenThread::ReadReconnectSettings(Parameter_1_12::AllParametersList& parameters) {
    const Parameter_1_12::Param* onLoss = parameters.Find("ReconnectOnLoss");
    mReconnectOnLoss = onLoss != nullptr && onLoss->GetBool();

    if (const Parameter_1_12::Param* wait = parameters.Find("ReconnectWaitSeconds")) {
        mWaitSeconds = wait->GetDouble();
    }
    mWaitSeconds = std::max(mWaitSeconds.load(), 1.0);

    if (const Parameter_1_12::Param* tries = parameters.Find("ReconnectTryCount")) {
        mTryCount = tries->GetInt();
    }
    mTryIndefinitely = mTryCount.load() <= 0;

    const Parameter_1_12::Param* sendMsg = parameters.Find("ReconnectSendMsg");
    mSendMsg = sendMsg != nullptr && sendMsg->GetBool();

    if (const Parameter_1_12::Param* msgPort = parameters.Find("ReconnectMsgPort")) {
        mMsgPort = msgPort->GetInt();
    }
}
