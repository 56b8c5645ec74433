// SPDX-License-Identifier: MIT
#include "backends/aravis/AravisInstantCamera.h"

#include "backends/aravis/AravisError.h"
#include "backends/aravis/AravisNodeMap.h"
#include "backends/aravis/AravisSystem.h"

#include <arv.h>

#include <algorithm>

namespace camdrv_aravis {

namespace {

// On Aravis's heartbeat (GigE) or event (USB) thread.
void ControlLostCallback(ArvDevice* /*device*/, gpointer camera) {
    static_cast<AravisInstantCamera*>(camera)->OnControlLost();
}

} // namespace

AravisInstantCamera::AravisInstantCamera(sdk::Transport transport)
    : mTransport(transport), mResultWait(std::make_shared<sdk::WaitObject>(true)) {}

AravisInstantCamera::~AravisInstantCamera() {
    try {
        std::unique_lock lock(mMutex);
        CloseLocked();
    } catch (...) {
    }
    JoinRemovalThreads();
    if (mFactory != nullptr && mFactoryCleanup == sdk::Cleanup::Delete) {
        mFactory->DestroyBufferFactory();
    }
}

void AravisInstantCamera::JoinRemovalThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mRemovalMutex);
        threads.swap(mRemovalThreads);
    }
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // The removal thread itself destroys the camera: it cannot wait for itself.
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void AravisInstantCamera::Attach(std::unique_ptr<sdk::IDevice> device) {
    std::unique_lock lock(mMutex);
    auto* own = dynamic_cast<AravisDevice*>(device.get());
    if (device != nullptr && own == nullptr) {
        throw sdk::InvalidArgumentException("Attach: the device was not made by this SDK");
    }
    if (mDevice != nullptr) {
        CloseLocked();
    }
    device.release();
    mDevice.reset(own);
    mRemoved = false;
    for (auto& r : mConfigHandlers) {
        r.handler->OnAttached(*this);
    }
}

bool AravisInstantCamera::IsDeviceAttached() const {
    std::unique_lock lock(mMutex);
    return mDevice != nullptr;
}

std::unique_ptr<sdk::IDevice> AravisInstantCamera::DetachDevice() {
    std::unique_lock lock(mMutex);
    CloseLocked();
    mRemoved = false;
    return std::unique_ptr<sdk::IDevice>(mDevice.release());
}

void AravisInstantCamera::DestroyDevice() {
    std::unique_lock lock(mMutex);
    CloseLocked();
    mDevice.reset();
    mRemoved = false;
}

const sdk::DeviceInfo& AravisInstantCamera::GetDeviceInfo() const {
    std::unique_lock lock(mMutex);
    if (mDevice == nullptr) {
        throw sdk::LogicalErrorException("GetDeviceInfo: no device is attached");
    }
    return mDevice->GetDeviceInfo();
}

void AravisInstantCamera::Open() {
    std::unique_lock lock(mMutex);
    if (mDevice == nullptr) {
        throw sdk::LogicalErrorException("Open: no device is attached");
    }
    if (mRemoved) {
        throw sdk::AccessException("Open: the device " + mDevice->GetDeviceInfo().friendlyName +
                                   " was removed");
    }
    if (mArvDevice != nullptr) {
        return;
    }
    const sdk::DeviceInfo& info = mDevice->GetDeviceInfo();
    GError* error = nullptr;
    ArvDevice* device = nullptr;
    {
        std::lock_guard system(SystemMutex());
        device = arv_open_device(info.fullName.c_str(), &error);
    }
    if (device == nullptr) {
        if (error != nullptr) {
            ThrowError(error, "Open " + info.friendlyName);
        }
        throw sdk::RuntimeException("Open " + info.friendlyName + ": the device is not reachable");
    }
    ArvGc* genicam = arv_device_get_genicam(device);
    if (genicam == nullptr) {
        g_object_unref(device);
        throw sdk::RuntimeException("Open " + info.friendlyName + ": the camera gave no feature description");
    }
    mArvDevice = device;
    mNodeMap = std::make_unique<AravisNodeMap>(genicam, info.friendlyName);
    mControlLostHandler = g_signal_connect(device, "control-lost", G_CALLBACK(ControlLostCallback), this);
    for (auto& r : mConfigHandlers) {
        r.handler->OnOpened(*this);
    }
}

bool AravisInstantCamera::IsOpen() const {
    std::unique_lock lock(mMutex);
    return mArvDevice != nullptr;
}

void AravisInstantCamera::Close() {
    std::unique_lock lock(mMutex);
    CloseLocked();
}

void AravisInstantCamera::CloseLocked() {
    if (mArvDevice == nullptr) {
        return;
    }
    StopSession();
    ArvDevice* device = mArvDevice;
    g_signal_handler_disconnect(device, mControlLostHandler);
    mControlLostHandler = 0;
    mNodeMap.reset();
    mArvDevice = nullptr;
    // Gives up control of the device and joins Aravis's threads for it.
    g_object_unref(device);
    for (auto& r : mConfigHandlers) {
        r.handler->OnClosed(*this);
    }
}

sdk::INodeMap& AravisInstantCamera::GetNodeMap() {
    std::unique_lock lock(mMutex);
    if (mNodeMap == nullptr) {
        throw sdk::LogicalErrorException("GetNodeMap: the camera is not open");
    }
    return *mNodeMap;
}

void AravisInstantCamera::SetBufferFactory(sdk::IBufferFactory* factory, sdk::Cleanup cleanup) {
    std::unique_lock lock(mMutex);
    if (IsGrabbing()) {
        throw sdk::LogicalErrorException("SetBufferFactory: the camera is grabbing");
    }
    if (mFactory != nullptr && mFactory != factory && mFactoryCleanup == sdk::Cleanup::Delete) {
        mFactory->DestroyBufferFactory();
    }
    mFactory = factory;
    mFactoryCleanup = cleanup;
}

void AravisInstantCamera::RegisterImageEventHandler(sdk::IImageEventHandler* handler,
                                                    sdk::RegistrationMode mode, sdk::Cleanup cleanup) {
    std::unique_lock lock(mMutex);
    mImageHandlers.Add(handler, mode, cleanup);
}

bool AravisInstantCamera::DeregisterImageEventHandler(sdk::IImageEventHandler* handler) {
    std::unique_lock lock(mMutex);
    return mImageHandlers.Remove(handler);
}

void AravisInstantCamera::RegisterConfiguration(sdk::IConfigurationEventHandler* handler,
                                                sdk::RegistrationMode mode, sdk::Cleanup cleanup) {
    std::unique_lock lock(mMutex);
    mConfigHandlers.Add(handler, mode, cleanup);
}

bool AravisInstantCamera::DeregisterConfiguration(sdk::IConfigurationEventHandler* handler) {
    std::unique_lock lock(mMutex);
    return mConfigHandlers.Remove(handler);
}

void AravisInstantCamera::SetMaxNumBuffer(size_t count) {
    std::unique_lock lock(mMutex);
    // Refused, as every back end refuses it: a camera without buffers could not grab.
    if (count == 0) {
        throw sdk::OutOfRangeException("SetMaxNumBuffer: the count must be at least 1");
    }
    mMaxNumBuffer = count;
}

size_t AravisInstantCamera::GetMaxNumBuffer() const {
    std::unique_lock lock(mMutex);
    return mMaxNumBuffer;
}

std::shared_ptr<AravisGrabSession> AravisInstantCamera::Session() const {
    std::lock_guard lock(mSessionMutex);
    return mSession;
}

size_t AravisInstantCamera::NumReadyBuffers() const {
    auto session = Session();
    return session ? session->NumReady() : 0;
}

size_t AravisInstantCamera::NumQueuedBuffers() const {
    auto session = Session();
    return session ? session->NumQueued() : 0;
}

void AravisInstantCamera::StartGrabbing(sdk::GrabStrategy /*strategy*/, sdk::GrabLoop loop) {
    StartGrabbingImpl(0, loop);
}

void AravisInstantCamera::StartGrabbing(size_t maxImages, sdk::GrabStrategy /*strategy*/,
                                        sdk::GrabLoop loop) {
    if (maxImages == 0) {
        throw sdk::OutOfRangeException("StartGrabbing: the maximum number of images must be at least 1");
    }
    StartGrabbingImpl(maxImages, loop);
}

void AravisInstantCamera::StartGrabbingImpl(size_t maxImages, sdk::GrabLoop loop) {
    std::unique_lock lock(mMutex);
    if (mArvDevice == nullptr) {
        throw sdk::LogicalErrorException("StartGrabbing: the camera is not open");
    }
    if (mRemoved) {
        throw sdk::AccessException("StartGrabbing: the device was removed");
    }
    if (loop == sdk::GrabLoop::ProvidedByInstantCamera) {
        throw sdk::InvalidArgumentException("StartGrabbing: the grab loop is the caller's in this SDK");
    }
    if (Session() != nullptr) {
        throw sdk::LogicalErrorException("StartGrabbing: the camera is grabbing already");
    }
    AravisGrabSession::Config config;
    config.device = mArvDevice;
    config.factory = mFactory;
    config.bufferCount = mMaxNumBuffer;
    config.maxImages = maxImages;
    config.resultWait = mResultWait;
    config.deviceName = mDevice->GetDeviceInfo().friendlyName;
    config.featureMutex = &mNodeMap->Mutex();
    auto session = std::make_shared<AravisGrabSession>(config);
    session->Start();
    {
        std::lock_guard sessionLock(mSessionMutex);
        mSession = session;
    }
    for (auto& r : mConfigHandlers) {
        r.handler->OnGrabStarted(*this);
    }
}

void AravisInstantCamera::StopSession() {
    std::shared_ptr<AravisGrabSession> session;
    {
        std::lock_guard lock(mSessionMutex);
        session.swap(mSession);
    }
    if (session == nullptr) {
        return;
    }
    session->Stop();
    const StreamStatistics statistics = session->Statistics();
    {
        std::lock_guard lock(mSessionMutex);
        mLastStatistics = statistics;
    }
    LogLine(mDevice->GetDeviceInfo().friendlyName + ": grabbing stopped; completed " +
            std::to_string(statistics.completed) + ", failed " + std::to_string(statistics.failed) +
            ", underruns " + std::to_string(statistics.underruns) + ", resent packets " +
            std::to_string(statistics.resent) + ", missing packets " + std::to_string(statistics.missing));
    for (auto& r : mConfigHandlers) {
        r.handler->OnGrabStopped(*this);
    }
}

void AravisInstantCamera::StopGrabbing() {
    std::unique_lock lock(mMutex);
    StopSession();
}

bool AravisInstantCamera::IsGrabbing() const {
    return Session() != nullptr;
}

bool AravisInstantCamera::RetrieveResult(uint32_t timeoutMs, sdk::GrabResultPtr& result,
                                         sdk::TimeoutHandling handling) {
    result.reset();
    auto session = Session();
    if (session == nullptr) {
        return false;
    }
    bool last = false;
    if (!session->Retrieve(timeoutMs, result, last)) {
        if (handling == sdk::TimeoutHandling::ThrowException && !mRemoved) {
            throw sdk::TimeoutException("RetrieveResult: no image within " + std::to_string(timeoutMs) +
                                        " ms");
        }
        return false;
    }
    if (last) {
        // A limited grab ends by itself once its last image is retrieved.
        std::unique_lock lock(mMutex);
        if (Session() == session) {
            StopSession();
        }
    }
    for (auto& r : mImageHandlers) {
        r.handler->OnImageGrabbed(*this, result);
    }
    return true;
}

bool AravisInstantCamera::WaitForFrameTriggerReady(uint32_t /*timeoutMs*/) {
    throw sdk::LogicalErrorException("WaitForFrameTriggerReady: not supported by this SDK");
}

void AravisInstantCamera::ExecuteSoftwareTrigger() {
    std::unique_lock lock(mMutex);
    if (mNodeMap == nullptr) {
        throw sdk::LogicalErrorException("ExecuteSoftwareTrigger: the camera is not open");
    }
    sdk::INode* node = mNodeMap->GetNode("TriggerSoftware");
    sdk::ICommand* command = node != nullptr ? node->AsCommand() : nullptr;
    if (command == nullptr) {
        throw sdk::AccessException("ExecuteSoftwareTrigger: the camera has no TriggerSoftware command");
    }
    command->Execute();
}

StreamStatistics AravisInstantCamera::GetStreamStatistics() const {
    auto session = Session();
    if (session != nullptr) {
        return session->Statistics();
    }
    std::lock_guard lock(mSessionMutex);
    return mLastStatistics;
}

void AravisInstantCamera::OnControlLost() {
    if (mRemoved.exchange(true)) {
        return;
    }
    LogLine("control of the camera is lost (heartbeat time-out or unplug)");
    if (auto session = Session()) {
        session->DeviceLost();
    }
    std::lock_guard lock(mRemovalMutex);
    mRemovalThreads.emplace_back([this] {
        std::vector<sdk::IConfigurationEventHandler*> handlers;
        {
            std::unique_lock lock(mMutex);
            for (auto& r : mConfigHandlers) {
                handlers.push_back(r.handler);
            }
        }
        for (auto* handler : handlers) {
            try {
                handler->OnCameraDeviceRemoved(*this);
            } catch (const std::exception& e) {
                LogLine(std::string("a removal handler failed: ") + e.what());
            } catch (...) {
                LogLine("a removal handler failed");
            }
        }
    });
}

} // namespace camdrv_aravis
