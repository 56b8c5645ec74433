// SPDX-License-Identifier: MIT
#pragma once
// The thread that reopens lost cameras. Owned by the camera list, by value.
//
// For now it keeps the reconnect settings and answers that no camera is lost; the loop that
// reopens lost cameras comes with the device-removal handling.
//
// Thread use: any thread; the settings and the lost list are guarded by mLock.

#include <mutex>
#include <vector>

class Camera;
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
    bool IsCameraLost(const Camera* camera);
    // Takes "ReconnectOnLoss", "ReconnectWaitSeconds", "ReconnectTryCount", "ReconnectSendMsg" and
    // "ReconnectMsgPort" from a camera's parameter list.
    void ReadReconnectSettings(Parameter_1_12::AllParametersList& parameters);

    bool mReconnectOnLoss = false;
    int mReconnectWaitSeconds = 0;
    int mReconnectTryCount = 0;
    bool mReconnectSendMsg = false;
    int mReconnectMsgPort = 0;

private:
    std::mutex mLock;
    std::vector<Camera*> mLostCameras;
};
