// SPDX-License-Identifier: MIT
#pragma once
// The instant camera of the Aravis back end (GigE Vision or USB3 Vision) and its device objects.
// Internal to the Aravis back end.
//
// Thread use: open, close and grab control come from the driver's threads (serialised by the
// driver); RetrieveResult from the delivery thread. Aravis reports a lost device (heartbeat
// time-out, unplug) on its own thread; the removal handlers are then called on a thread of this
// camera, so that they may close the camera (which joins Aravis's thread). mMutex (recursive) guards
// the camera's state; the grab session has its own lock and is reached through mSessionMutex.

#include "sdk/base/HandlerList.h"
#include "sdk/Sdk.h"
#include "sdk/base/WaitObject.h"
#include "backends/aravis/AravisGrabSession.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _ArvDevice ArvDevice;

namespace camdrv_aravis {

class AravisNodeMap;

// A device object made for an enumerated camera: what identifies it; opened by the camera.
class AravisDevice : public sdk::IDevice {
public:
    explicit AravisDevice(sdk::DeviceInfo info) : mInfo(std::move(info)) {}
    const sdk::DeviceInfo& GetDeviceInfo() const override { return mInfo; }

private:
    sdk::DeviceInfo mInfo;
};

class AravisInstantCamera : public sdk::IInstantCamera {
public:
    explicit AravisInstantCamera(sdk::Transport transport);
    ~AravisInstantCamera() override;

    sdk::Transport GetTransport() const override { return mTransport; }

    void Attach(std::unique_ptr<sdk::IDevice> device) override;
    bool IsDeviceAttached() const override;
    bool IsCameraDeviceRemoved() const override { return mRemoved.load(); }
    std::unique_ptr<sdk::IDevice> DetachDevice() override;
    void DestroyDevice() override;
    const sdk::DeviceInfo& GetDeviceInfo() const override;

    void Open() override;
    bool IsOpen() const override;
    void Close() override;

    void SetCameraContext(intptr_t context) override { mContext = context; }
    intptr_t GetCameraContext() const override { return mContext; }

    sdk::INodeMap& GetNodeMap() override;

    void SetBufferFactory(sdk::IBufferFactory* factory, sdk::Cleanup cleanup) override;
    void RegisterImageEventHandler(sdk::IImageEventHandler* handler, sdk::RegistrationMode mode,
                                   sdk::Cleanup cleanup) override;
    bool DeregisterImageEventHandler(sdk::IImageEventHandler* handler) override;
    void RegisterConfiguration(sdk::IConfigurationEventHandler* handler, sdk::RegistrationMode mode,
                               sdk::Cleanup cleanup) override;
    bool DeregisterConfiguration(sdk::IConfigurationEventHandler* handler) override;

    void SetMaxNumBuffer(size_t count) override;
    size_t GetMaxNumBuffer() const override;
    size_t NumReadyBuffers() const override;
    size_t NumQueuedBuffers() const override;

    void StartGrabbing(sdk::GrabStrategy strategy, sdk::GrabLoop loop) override;
    void StartGrabbing(size_t maxImages, sdk::GrabStrategy strategy, sdk::GrabLoop loop) override;
    void StopGrabbing() override;
    bool IsGrabbing() const override;
    bool RetrieveResult(uint32_t timeoutMs, sdk::GrabResultPtr& result,
                        sdk::TimeoutHandling handling) override;
    const sdk::IWaitObject& GetGrabResultWaitObject() const override { return *mResultWait; }

    bool CanWaitForFrameTriggerReady() const override { return false; }
    bool WaitForFrameTriggerReady(uint32_t timeoutMs) override;
    void ExecuteSoftwareTrigger() override;

    // Statistics of the running acquisition, or of the last one once it has stopped.
    StreamStatistics GetStreamStatistics() const;
    // Aravis's thread: the device's control channel is lost.
    void OnControlLost();

private:
    void CloseLocked();
    void StopSession();
    std::shared_ptr<AravisGrabSession> Session() const;
    void StartGrabbingImpl(size_t maxImages, sdk::GrabLoop loop); // maxImages 0: no limit
    void JoinRemovalThreads();

    const sdk::Transport mTransport;
    mutable std::recursive_mutex mMutex;
    std::unique_ptr<AravisDevice> mDevice;
    ArvDevice* mArvDevice = nullptr; // while open
    unsigned long mControlLostHandler = 0;
    std::unique_ptr<AravisNodeMap> mNodeMap;
    std::atomic<bool> mRemoved{false};
    std::atomic<intptr_t> mContext{0};
    sdk::IBufferFactory* mFactory = nullptr;
    sdk::Cleanup mFactoryCleanup = sdk::Cleanup::None;
    sdk::HandlerList<sdk::IImageEventHandler> mImageHandlers;
    sdk::HandlerList<sdk::IConfigurationEventHandler> mConfigHandlers;
    size_t mMaxNumBuffer = 10;
    std::shared_ptr<sdk::WaitObject> mResultWait;
    std::shared_ptr<AravisGrabSession> mSession; // guarded by mSessionMutex
    mutable std::mutex mSessionMutex;
    StreamStatistics mLastStatistics; // guarded by mSessionMutex
    std::vector<std::thread> mRemovalThreads;
    std::mutex mRemovalMutex; // guards mRemovalThreads
};

} // namespace camdrv_aravis
