// SPDX-License-Identifier: MIT
#pragma once
// The instant camera of the simulated SDK (GigE or USB), its device objects and grab results.
// Internal to libcamsim.
//
// Thread use: open, close and grab control come from the driver's threads (serialised by the
// driver); RetrieveResult from the delivery thread; removal reports from the camera's removal
// thread. mMutex guards the camera's state; the grab session has its own lock.

#include "sdk/base/HandlerList.h"
#include "sdk/Sdk.h"
#include "sdk/base/WaitObject.h"
#include "backends/sim/SimWorld.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace camsim::detail {

class GrabSession;
class OpenNodeMap;
class SimNodeMap;

// A device object created for an enumerated camera; a handle to the simulated device.
class SimDeviceHandle : public sdk::IDevice {
public:
    SimDeviceHandle(std::shared_ptr<SimDevice> device, uint64_t generation)
        : mDevice(std::move(device)), mInfo(mDevice->Info()), mGeneration(generation) {}
    const sdk::DeviceInfo& GetDeviceInfo() const override { return mInfo; }
    const std::shared_ptr<SimDevice>& Device() const { return mDevice; }
    uint64_t Generation() const { return mGeneration; }

private:
    std::shared_ptr<SimDevice> mDevice;
    sdk::DeviceInfo mInfo;
    uint64_t mGeneration;
};

class SimInstantCamera : public sdk::IInstantCamera {
public:
    explicit SimInstantCamera(sdk::Transport transport);
    ~SimInstantCamera() override;

    sdk::Transport GetTransport() const override { return mTransport; }

    void Attach(std::unique_ptr<sdk::IDevice> device) override;
    bool IsDeviceAttached() const override;
    bool IsCameraDeviceRemoved() const override;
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

    bool CanWaitForFrameTriggerReady() const override;
    bool WaitForFrameTriggerReady(uint32_t timeoutMs) override;
    void ExecuteSoftwareTrigger() override;

    // The device of this camera left the bus (unplug, reset). Called with the device's mutex held:
    // stops the frame engine and reports the removal on the camera's removal thread.
    void OnDeviceUnplugged();
    // From Terminate: stop grabbing and close.
    void Shutdown();
    // The running grab session, if any (control API: clock ticks, line triggers).
    std::shared_ptr<GrabSession> Session() const;
    // Called by the device's feature listener (node map mutex held).
    void OnFeatureChanged(const std::string& name);
    // An edge on an input line, or an action command: triggers whose source it is fire.
    static void FireTriggerSource(SimNodeMap& map, GrabSession& session, const std::string& source);

private:
    void CloseLocked(std::unique_lock<std::recursive_mutex>& lock);
    void StopGrabbingLocked(std::unique_lock<std::recursive_mutex>& lock);
    void StopSession(const std::shared_ptr<GrabSession>& session);
    void StartGrabbingImpl(size_t maxImages, sdk::GrabStrategy strategy, sdk::GrabLoop loop);
    std::shared_ptr<SimDevice> AttachedDevice() const;
    // The attached device, when this camera has it open (release: gives it up); takes its mutex.
    std::shared_ptr<SimDevice> OwnedDevice(bool release);
    void ThrowIfRemoved(const char* operation) const;
    void JoinRemovalThread();
    template <class F> void ForEachConfiguration(F f);

    const sdk::Transport mTransport;
    mutable std::recursive_mutex mMutex;
    std::unique_ptr<SimDeviceHandle> mDevice;
    bool mOpen = false;
    // From Open to close; what GetNodeMap hands out: OpenNodeMap, or SimGenicamNodeMap while
    // camsim::SetGenicamNodeMaps is on.
    std::unique_ptr<sdk::INodeMap> mNodeMap;
    std::atomic<bool> mRemoved{false};
    std::atomic<intptr_t> mContext{0};
    sdk::IBufferFactory* mFactory = nullptr;
    sdk::Cleanup mFactoryCleanup = sdk::Cleanup::None;
    sdk::HandlerList<sdk::IImageEventHandler> mImageHandlers;
    sdk::HandlerList<sdk::IConfigurationEventHandler> mConfigHandlers;
    size_t mMaxNumBuffer = 10;
    std::shared_ptr<sdk::WaitObject> mResultWait;
    std::shared_ptr<GrabSession> mSession; // guarded by mSessionMutex (written also under mMutex)
    mutable std::mutex mSessionMutex;
    uint64_t mNextBlockId = 1; // counts per open, like a stream channel
    std::thread mGrabLoop;     // with GrabLoop::ProvidedByInstantCamera
    // Removal reports, each on a thread of its own; finished is set when the report returned.
    struct RemovalThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<RemovalThread> mRemovalThreads;
    std::mutex mRemovalMutex; // guards mRemovalThreads
};

} // namespace camsim::detail
