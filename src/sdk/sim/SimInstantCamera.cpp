// SPDX-License-Identifier: MIT
#include "sdk/sim/SimInstantCamera.h"

#include "sdk/sim/SimNodeMap.h"

#include <algorithm>

namespace camsim::detail {

// The camera registers itself with World::Get() as soon as it is built, and the destructor removes
// it again.
SimInstantCamera::SimInstantCamera(sdk::Transport transport)
    : mTransport(transport), mResultWait(std::make_shared<SimWaitObject>(true)) {
    World::Get().AddCamera(this);
}

// The camera leaves World first. Exceptions from DestroyDevice are swallowed because a destructor
// must not throw. The removal thread is joined before the owned factory and handlers are
// destroyed.
SimInstantCamera::~SimInstantCamera() {
    World::Get().RemoveCamera(this);
    try {
        DestroyDevice();
    } catch (...) {
    }
    JoinRemovalThread();
    std::lock_guard lock(mMutex);
    // Only the factory and handlers registered with Cleanup::Delete are owned and destroyed here;
    // the others are left to whoever registered them.
    if (mFactory && mFactoryCleanup == sdk::Cleanup::Delete)
        mFactory->DestroyBufferFactory();
    for (auto& r : mImageHandlers)
        if (r.cleanup == sdk::Cleanup::Delete)
            delete r.handler;
    for (auto& r : mConfigHandlers)
        if (r.cleanup == sdk::Cleanup::Delete)
            delete r.handler;
}

void SimInstantCamera::Attach(std::unique_ptr<sdk::IDevice> device) {
    std::unique_lock lock(mMutex);
    // The checks run in this order: null device, a device of another SDK, wrong transport, device
    // already attached. When any of them throws, the caller's unique_ptr still owns the device and
    // destroys it.
    if (!device)
        throw sdk::InvalidArgumentException("Attach: no device given");
    auto* handle = dynamic_cast<SimDeviceHandle*>(device.get());
    if (!handle)
        throw sdk::InvalidArgumentException("Attach: the device was not created by this SDK");
    const bool gige = handle->Device()->IsGigE();
    if ((mTransport == sdk::Transport::GigE) != gige)
        throw sdk::InvalidArgumentException("Attach: device " + handle->GetDeviceInfo().friendlyName +
                                            " does not fit this camera's transport");
    if (mDevice)
        throw sdk::LogicalErrorException("Attach: a device is attached already (" +
                                         mDevice->GetDeviceInfo().friendlyName + ")");
    // Ownership moves to mDevice only after every check has passed. handle is the same object as
    // device, seen as a SimDeviceHandle.
    device.release();
    mDevice.reset(handle);
    mRemoved = false;
    // OnAttached handlers run without mMutex, so they may call back into this camera.
    lock.unlock();
    ForEachConfiguration([this](sdk::IConfigurationEventHandler* h) { h->OnAttached(*this); });
}

bool SimInstantCamera::IsPylonDeviceAttached() const {
    std::lock_guard lock(mMutex);
    return mDevice != nullptr;
}

bool SimInstantCamera::IsCameraDeviceRemoved() const { return mRemoved; }

// The camera is closed first, so the device's mOwner is cleared before the caller receives the
// device. Returns null when nothing is attached.
std::unique_ptr<sdk::IDevice> SimInstantCamera::DetachDevice() {
    std::unique_lock lock(mMutex);
    if (!mDevice)
        return nullptr;
    if (mOpen)
        CloseLocked(lock);
    mRemoved = false;
    return std::unique_ptr<sdk::IDevice>(mDevice.release());
}

// Like DetachDevice, but the handle is destroyed instead of returned. Does nothing when no device
// is attached.
void SimInstantCamera::DestroyDevice() {
    std::unique_lock lock(mMutex);
    if (!mDevice)
        return;
    if (mOpen)
        CloseLocked(lock);
    mDevice.reset();
    mRemoved = false;
}

const sdk::DeviceInfo& SimInstantCamera::GetDeviceInfo() const {
    std::lock_guard lock(mMutex);
    if (!mDevice)
        throw sdk::LogicalErrorException("GetDeviceInfo: no device is attached");
    // The returned reference points into the attached handle and is valid only while that device
    // stays attached.
    return mDevice->GetDeviceInfo();
}

std::shared_ptr<SimDevice> SimInstantCamera::AttachedDevice() const {
    std::lock_guard lock(mMutex);
    // Returns a shared_ptr, so the caller keeps the SimDevice alive even after a detach.
    return mDevice ? mDevice->Device() : nullptr;
}

void SimInstantCamera::ThrowIfRemoved(const char* operation) const {
    if (mRemoved)
        throw sdk::RuntimeException(std::string(operation) + ": the camera device has been removed");
}

void SimInstantCamera::Open() {
    std::unique_lock lock(mMutex);
    if (!mDevice)
        throw sdk::LogicalErrorException("Open: no device is attached");
    // Opening an open camera returns before the removal check, so a repeated Open never throws for
    // that reason.
    if (mOpen)
        return;
    ThrowIfRemoved("Open");
    auto device = mDevice->Device();
    {
        std::lock_guard deviceLock(device->Mutex());
        // A device that is unplugged, or whose mGeneration differs from the generation recorded in
        // this handle, is refused with the same message.
        if (!device->mPlugged || device->mGeneration != mDevice->Generation())
            throw sdk::RuntimeException("Open: device " + device->Info().friendlyName +
                                        " is not reachable (removed)");
        // A device has at most one owning camera. The same camera may claim it again, but another
        // camera object is refused.
        if (device->mOwner && device->mOwner != this)
            throw sdk::RuntimeException("Open: device " + device->Info().friendlyName +
                                        " is opened by another camera object");
        device->mOwner = this;
    }
    // mOpen is set only after ownership has been claimed under the device's mutex.
    mOpen = true;
    lock.unlock();
    ForEachConfiguration([this](sdk::IConfigurationEventHandler* h) { h->OnOpened(*this); });
}

bool SimInstantCamera::IsOpen() const {
    std::lock_guard lock(mMutex);
    return mOpen;
}

void SimInstantCamera::Close() {
    std::unique_lock lock(mMutex);
    if (!mOpen)
        return;
    CloseLocked(lock);
}

// The caller holds lock. Grabbing stops before anything else; callers check mOpen first, and it is
// checked again after StopGrabbingLocked.
void SimInstantCamera::CloseLocked(std::unique_lock<std::recursive_mutex>& lock) {
    StopGrabbingLocked(lock);
    if (!mOpen)
        return;
    mOpen = false;
    if (mDevice) {
        auto device = mDevice->Device();
        std::lock_guard deviceLock(device->Mutex());
        // mOwner is cleared only when this camera holds it, so another camera's claim is never
        // undone.
        if (device->mOwner == this)
            device->mOwner = nullptr;
    }
    // OnClosed handlers run unlocked so that they can re-enter the camera. The lock is taken again
    // so the caller's unique_lock is in the state it expects.
    lock.unlock();
    ForEachConfiguration([this](sdk::IConfigurationEventHandler* h) { h->OnClosed(*this); });
    lock.lock();
}

sdk::INodeMap& SimInstantCamera::GetNodeMap() {
    std::lock_guard lock(mMutex);
    // A camera that is not open gets this message rather than the general one below.
    if (!mOpen)
        throw sdk::LogicalErrorException("GetNodeMap: the camera is not open");
    throw sdk::LogicalErrorException("GetNodeMap: not available yet");
}

void SimInstantCamera::SetBufferFactory(sdk::IBufferFactory* factory, sdk::Cleanup cleanup) {
    std::lock_guard lock(mMutex);
    // A non-null mSession means a grab is running, and the factory cannot be swapped during a
    // grab.
    if (mSession)
        throw sdk::LogicalErrorException("SetBufferFactory: the camera is grabbing");
    // The old factory is destroyed only if it is owned and differs from the new one. Passing the
    // same factory again only updates its cleanup mode.
    if (mFactory && mFactory != factory && mFactoryCleanup == sdk::Cleanup::Delete)
        mFactory->DestroyBufferFactory();
    mFactory = factory;
    mFactoryCleanup = cleanup;
}

void SimInstantCamera::RegisterImageEventHandler(sdk::IImageEventHandler* handler, sdk::RegistrationMode mode,
                                                 sdk::Cleanup cleanup) {
    std::lock_guard lock(mMutex);
    // ReplaceAll deletes the owned handlers except the one being registered, so registering the
    // same pointer again does not delete it. A null handler with ReplaceAll just empties the list.
    if (mode == sdk::RegistrationMode::ReplaceAll) {
        for (auto& r : mImageHandlers)
            if (r.cleanup == sdk::Cleanup::Delete && r.handler != handler)
                delete r.handler;
        mImageHandlers.clear();
    }
    // Duplicates are not checked, so a handler registered twice is called twice.
    if (handler)
        mImageHandlers.push_back({handler, cleanup});
}

// Removes the first entry with this pointer and never deletes it, whatever its cleanup mode.
bool SimInstantCamera::DeregisterImageEventHandler(sdk::IImageEventHandler* handler) {
    std::lock_guard lock(mMutex);
    auto it = std::find_if(mImageHandlers.begin(), mImageHandlers.end(),
                           [&](const auto& r) { return r.handler == handler; });
    if (it == mImageHandlers.end())
        return false;
    mImageHandlers.erase(it);
    return true;
}

// The same rules as RegisterImageEventHandler apply, for configuration handlers.
void SimInstantCamera::RegisterConfiguration(sdk::IConfigurationEventHandler* handler, sdk::RegistrationMode mode,
                                             sdk::Cleanup cleanup) {
    std::lock_guard lock(mMutex);
    if (mode == sdk::RegistrationMode::ReplaceAll) {
        for (auto& r : mConfigHandlers)
            if (r.cleanup == sdk::Cleanup::Delete && r.handler != handler)
                delete r.handler;
        mConfigHandlers.clear();
    }
    if (handler)
        mConfigHandlers.push_back({handler, cleanup});
}

// Removes the first entry with this pointer without deleting it.
bool SimInstantCamera::DeregisterConfiguration(sdk::IConfigurationEventHandler* handler) {
    std::lock_guard lock(mMutex);
    auto it = std::find_if(mConfigHandlers.begin(), mConfigHandlers.end(),
                           [&](const auto& r) { return r.handler == handler; });
    if (it == mConfigHandlers.end())
        return false;
    mConfigHandlers.erase(it);
    return true;
}

template <class F>
void SimInstantCamera::ForEachConfiguration(F f) {
    // The handler pointers are copied under the lock and called outside it, so a handler may
    // register or deregister handlers while it runs.
    std::vector<sdk::IConfigurationEventHandler*> handlers;
    {
        std::lock_guard lock(mMutex);
        for (auto& r : mConfigHandlers)
            handlers.push_back(r.handler);
    }
    for (auto* h : handlers) {
        // An exception from one handler is swallowed and the remaining handlers still run.
        try {
            f(h);
        } catch (...) {
            // A handler's failure does not stop the SDK.
        }
    }
}

void SimInstantCamera::SetMaxNumBuffer(size_t count) {
    std::lock_guard lock(mMutex);
    // Zero is refused. There is no upper bound.
    if (count == 0)
        throw sdk::OutOfRangeException("SetMaxNumBuffer: the count must be at least 1");
    mMaxNumBuffer = count;
}

size_t SimInstantCamera::GetMaxNumBuffer() const {
    std::lock_guard lock(mMutex);
    return mMaxNumBuffer;
}

size_t SimInstantCamera::NumReadyBuffers() const { return 0; }
size_t SimInstantCamera::NumQueuedBuffers() const { return 0; }

// The overload without a count passes 0 as maxImages. Neither overload passes the strategy on.
void SimInstantCamera::StartGrabbing(sdk::GrabStrategy, sdk::GrabLoop loop) { StartGrabbingImpl(0, loop); }
void SimInstantCamera::StartGrabbing(size_t maxImages, sdk::GrabStrategy, sdk::GrabLoop loop) {
    StartGrabbingImpl(maxImages, loop);
}

void SimInstantCamera::StartGrabbingImpl(size_t, sdk::GrabLoop) {
    throw sdk::LogicalErrorException("StartGrabbing: not available yet");
}

void SimInstantCamera::StopGrabbing() {
    std::unique_lock lock(mMutex);
    StopGrabbingLocked(lock);
}

void SimInstantCamera::StopGrabbingLocked(std::unique_lock<std::recursive_mutex>&) {}

bool SimInstantCamera::IsGrabbing() const { return false; }

// result is always reset, so the caller never keeps a previous result when false is returned.
bool SimInstantCamera::RetrieveResult(uint32_t, sdk::GrabResultPtr& result, sdk::TimeoutHandling) {
    result.reset();
    return false;
}

bool SimInstantCamera::CanWaitForFrameTriggerReady() const { return false; }
bool SimInstantCamera::WaitForFrameTriggerReady(uint32_t) { return false; }
void SimInstantCamera::ExecuteSoftwareTrigger() {
    throw sdk::LogicalErrorException("ExecuteSoftwareTrigger: not available yet");
}

void SimInstantCamera::OnDeviceUnplugged(const std::shared_ptr<SimDevice>&) {}

// Closes the camera but leaves the device attached.
void SimInstantCamera::Shutdown() {
    std::unique_lock lock(mMutex);
    if (mOpen)
        CloseLocked(lock);
}

// If the removal thread itself calls this, joining would wait for itself, so it detaches instead.
// mRemovalMutex is separate from mMutex.
void SimInstantCamera::JoinRemovalThread() {
    std::lock_guard lock(mRemovalMutex);
    if (!mRemovalThread.joinable())
        return;
    if (mRemovalThread.get_id() == std::this_thread::get_id())
        mRemovalThread.detach();
    else
        mRemovalThread.join();
}

} // namespace camsim::detail
