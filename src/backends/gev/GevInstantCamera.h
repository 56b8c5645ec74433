// SPDX-License-Identifier: MIT
#pragma once
// The instant camera of the GigE Vision back end and its device objects. Internal to the back end.
//
// Open takes the control privilege (with its heartbeat), reads the description file through the
// First URL and builds the node map over the device's registers; Close gives the privilege back.
// A lost control channel (no answer, or the privilege gone) marks the camera removed and calls the
// removal handlers on a thread of this camera, so that they may close it.
//
// Thread use: open, close and grab control come from the driver's threads (serialised by the
// driver); RetrieveResult from the delivery thread. mMutex (recursive) guards the camera's state;
// the grab session has its own lock and is reached through mSessionMutex.

#include "backends/gev/GevGrabSession.h"
#include "backends/gev/Gvcp.h"
#include "sdk/Sdk.h"
#include "sdk/base/HandlerList.h"
#include "sdk/base/WaitObject.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace genicam {
class NodeMap;
}
namespace sdk {
class GenicamNodeMap;
}

namespace camdrv_gev {

class GevPort;

// A device made for an enumerated camera: what identifies it; opened by the camera.
class GevDevice : public sdk::IDevice {
public:
    GevDevice(sdk::DeviceInfo info, uint16_t controlPort) : mInfo(std::move(info)), mControlPort(controlPort) {}
    const sdk::DeviceInfo& GetDeviceInfo() const override { return mInfo; }
    uint16_t ControlPort() const { return mControlPort; }

private:
    sdk::DeviceInfo mInfo;
    uint16_t mControlPort;
};

class GevInstantCamera : public sdk::IInstantCamera {
public:
    GevInstantCamera(sdk::Transport transport, GvcpClientOptions control = {});
    ~GevInstantCamera() override;

    sdk::Transport GetTransport() const override { return mTransport; }

    void Attach(std::unique_ptr<sdk::IDevice> device) override;
    bool IsDeviceAttached() const override;
    bool IsCameraDeviceRemoved() const override { return mRemoved.load(); }
    std::unique_ptr<sdk::IDevice> DetachDevice() override;
    void DestroyDevice() override;
    const sdk::DeviceInfo& GetDeviceInfo() const override;

    // Throws RuntimeException naming the step that failed (control, description file, node map).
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

private:
    // The heartbeat's thread (or a transaction's): the control channel is lost.
    void OnControlLost(const std::string& reason);
    void CloseLocked();
    void StopSession();
    std::shared_ptr<GevGrabSession> Session() const;
    void StartGrabbingImpl(size_t maxImages, sdk::GrabLoop loop); // maxImages 0: no limit
    void JoinRemovalThreads();

    const sdk::Transport mTransport;
    const GvcpClientOptions mControlOptions;
    mutable std::recursive_mutex mMutex;
    std::unique_ptr<GevDevice> mDevice;
    // While open, in the order they depend on each other.
    std::unique_ptr<GvcpClient> mClient;
    std::unique_ptr<GevPort> mPort;
    std::unique_ptr<genicam::NodeMap> mGenicam;
    std::unique_ptr<sdk::GenicamNodeMap> mNodeMap;
    std::atomic<bool> mRemoved{false};
    std::atomic<intptr_t> mContext{0};
    sdk::IBufferFactory* mFactory = nullptr;
    sdk::Cleanup mFactoryCleanup = sdk::Cleanup::None;
    sdk::HandlerList<sdk::IImageEventHandler> mImageHandlers;
    sdk::HandlerList<sdk::IConfigurationEventHandler> mConfigHandlers;
    size_t mMaxNumBuffer = 10;
    std::shared_ptr<sdk::WaitObject> mResultWait;
    std::shared_ptr<GevGrabSession> mSession; // guarded by mSessionMutex
    mutable std::mutex mSessionMutex;
    StreamStatistics mLastStatistics; // guarded by mSessionMutex
    std::vector<std::thread> mRemovalThreads;
    std::mutex mRemovalMutex; // guards mRemovalThreads
};

} // namespace camdrv_gev
