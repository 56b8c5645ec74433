// SPDX-License-Identifier: MIT
#include "imaging/ImageQueueThread.h"

#include "camera/Camera.h"

ImageQueueThread::ImageQueueThread(Camera* camera)
    : mWakeEvent(sdk::GetSystem().CreateWaitObjectEx(false)), mCamera(camera) {}

ImageQueueThread::~ImageQueueThread() { Destroy(); }

void ImageQueueThread::Init() {}

void ImageQueueThread::Destroy() {}

void ImageQueueThread::RequestFlush() {
    mFlush.store(true);
    mWakeEvent->Signal();
}

void ImageQueueThread::RequestStop() {
    mTerminate.store(true);
    mWakeEvent->Signal();
}

bool ImageQueueThread::IsRunning() const { return mThread != nullptr && mThread->IsRunning(); }

int ImageQueueThread::ThreadMain() { return 0; }
