// SPDX-License-Identifier: MIT
#pragma once
// The thread that reopens lost cameras. Owned by the camera list, by value.
//
// For now it keeps the reconnect settings and answers whether a camera is lost; the loop that
// reopens lost cameras comes with the device-removal handling (InitThread starts nothing yet).
//
// Thread use: any thread. mLock guards the lost list; the settings are atomics written by camera
// opens and property calls and read without the lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class SupervisedCamera;
namespace Parameter_1_12 {
class AllParametersList;
}

class CameraReopenThread {
public:
    CameraReopenThread() = default;
    ~CameraReopenThread();
    CameraReopenThread(const CameraReopenThread&) = delete;
    CameraReopenThread& operator=(const CameraReopenThread&) = delete;

    // Starts the thread (the camera list does so when it found at least one camera).
    void InitThread();
    // Whether camera is among the lost cameras being reopened.
    bool IsCameraLost(const SupervisedCamera* camera);
    // Takes "ReconnectOnLoss" (false when missing), "ReconnectWaitSeconds" (kept when missing,
    // never below 1 s), "ReconnectTryCount" (kept when missing; 0 or less: no limit),
    // "ReconnectSendMsg" (false when missing) and "ReconnectMsgPort" (kept when missing) from a
    // camera's parameter list.
    void ReadReconnectSettings(Parameter_1_12::AllParametersList& parameters);

    std::atomic<bool> mReconnectOnLoss{true};
    std::atomic<int32_t> mTryCount{0};
    std::atomic<bool> mTryIndefinitely{true};
    std::atomic<double> mWaitSeconds{5.0};
    std::atomic<bool> mSendMsg{true};
    std::atomic<int32_t> mMsgPort{8700};

private:
    std::mutex mLock;
    std::vector<SupervisedCamera*> mLostCameras; // in order of loss; guarded by mLock
};
