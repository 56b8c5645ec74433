// SPDX-License-Identifier: MIT
#include "backends/gev/GevInstantCamera.h"

#include "backends/gev/GevLog.h"
#include "backends/gev/GevPort.h"
#include "backends/gev/GvcpClient.h"
#include "genicam/Errors.h"
#include "genicam/NodeMap.h"
#include "genicam/Zip.h"
#include "platform/Text.h"
#include "sdk/base/GenicamNodeMap.h"

#include <algorithm>
#include <string_view>

namespace camdrv_gev {

GevInstantCamera::GevInstantCamera(sdk::Transport transport, GvcpClientOptions control)
    : mTransport(transport), mControlOptions(control), mResultWait(std::make_shared<sdk::WaitObject>(true)) {}

GevInstantCamera::~GevInstantCamera() {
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

void GevInstantCamera::JoinRemovalThreads() {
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

void GevInstantCamera::Attach(std::unique_ptr<sdk::IDevice> device) {
    std::unique_lock lock(mMutex);
    auto* own = dynamic_cast<GevDevice*>(device.get());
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

bool GevInstantCamera::IsDeviceAttached() const {
    std::unique_lock lock(mMutex);
    return mDevice != nullptr;
}

std::unique_ptr<sdk::IDevice> GevInstantCamera::DetachDevice() {
    std::unique_lock lock(mMutex);
    CloseLocked();
    mRemoved = false;
    return std::unique_ptr<sdk::IDevice>(mDevice.release());
}

void GevInstantCamera::DestroyDevice() {
    std::unique_lock lock(mMutex);
    CloseLocked();
    mDevice.reset();
    mRemoved = false;
}

const sdk::DeviceInfo& GevInstantCamera::GetDeviceInfo() const {
    std::unique_lock lock(mMutex);
    if (mDevice == nullptr) {
        throw sdk::LogicalErrorException("GetDeviceInfo: no device is attached");
    }
    return mDevice->GetDeviceInfo();
}

void GevInstantCamera::Open() {
    std::unique_lock lock(mMutex);
    if (mDevice == nullptr) {
        throw sdk::LogicalErrorException("Open: no device is attached");
    }
    if (mRemoved) {
        throw sdk::AccessException("Open: the device " + mDevice->GetDeviceInfo().friendlyName +
                                   " was removed");
    }
    if (mClient != nullptr) {
        return;
    }
    const sdk::DeviceInfo& info = mDevice->GetDeviceInfo();
    const std::string name = info.friendlyName;
    uint32_t address = 0;
    if (!platform::ParseIpv4(info.ipAddress, address)) {
        throw sdk::RuntimeException("Open " + name + ": the device has no IP address");
    }
    auto client = std::make_unique<GvcpClient>(address, mDevice->ControlPort(), mControlOptions);
    if (!client->Open()) {
        throw sdk::RuntimeException("Open " + name + ": " + client->LastError().text);
    }
    if (!client->TakeControl(false, [this](const std::string& reason) { OnControlLost(reason); })) {
        const GvcpError error = client->LastError();
        if (error.kind == GvcpErrorKind::Status) {
            throw sdk::AccessException("Open " + name + ": the camera refused control (in use by another host?): " +
                                       error.text);
        }
        throw sdk::RuntimeException("Open " + name + ": the device is not reachable: " + error.text);
    }
    DescriptionFile file;
    if (!client->ReadDescriptionFile(file)) {
        client->Close();
        throw sdk::RuntimeException("Open " + name + ": the camera gave no feature description: " +
                                    client->LastError().text);
    }
    std::unique_ptr<genicam::NodeMap> genicamMap;
    try {
        const std::string xml = genicam::LoadDescription(
            std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
        genicamMap = genicam::NodeMap::Load(xml);
    } catch (const std::exception& e) {
        client->Close();
        throw sdk::RuntimeException("Open " + name + ": the feature description " + file.fileName +
                                    " cannot be read: " + e.what());
    }
    auto port = std::make_unique<GevPort>(*client);
    if (!genicamMap->Connect("Device", *port)) {
        client->Close();
        throw sdk::RuntimeException("Open " + name + ": the feature description has no Device port");
    }
    mNodeMap = std::make_unique<sdk::GenicamNodeMap>(*genicamMap, name);
    mGenicam = std::move(genicamMap);
    mPort = std::move(port);
    mClient = std::move(client);
    for (auto& r : mConfigHandlers) {
        r.handler->OnOpened(*this);
    }
}

bool GevInstantCamera::IsOpen() const {
    std::unique_lock lock(mMutex);
    return mClient != nullptr;
}

void GevInstantCamera::Close() {
    std::unique_lock lock(mMutex);
    CloseLocked();
}

void GevInstantCamera::CloseLocked() {
    if (mClient == nullptr) {
        return;
    }
    StopSession();
    mNodeMap.reset();
    mGenicam.reset();
    mPort.reset();
    // Gives the control privilege back (quiet when it is lost) and ends the heartbeat.
    mClient->Close();
    mClient.reset();
    for (auto& r : mConfigHandlers) {
        r.handler->OnClosed(*this);
    }
}

sdk::INodeMap& GevInstantCamera::GetNodeMap() {
    std::unique_lock lock(mMutex);
    if (mNodeMap == nullptr) {
        throw sdk::LogicalErrorException("GetNodeMap: the camera is not open");
    }
    return *mNodeMap;
}

void GevInstantCamera::SetBufferFactory(sdk::IBufferFactory* factory, sdk::Cleanup cleanup) {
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

void GevInstantCamera::RegisterImageEventHandler(sdk::IImageEventHandler* handler,
                                                    sdk::RegistrationMode mode, sdk::Cleanup cleanup) {
    std::unique_lock lock(mMutex);
    mImageHandlers.Add(handler, mode, cleanup);
}

bool GevInstantCamera::DeregisterImageEventHandler(sdk::IImageEventHandler* handler) {
    std::unique_lock lock(mMutex);
    return mImageHandlers.Remove(handler);
}

void GevInstantCamera::RegisterConfiguration(sdk::IConfigurationEventHandler* handler,
                                                sdk::RegistrationMode mode, sdk::Cleanup cleanup) {
    std::unique_lock lock(mMutex);
    mConfigHandlers.Add(handler, mode, cleanup);
}

bool GevInstantCamera::DeregisterConfiguration(sdk::IConfigurationEventHandler* handler) {
    std::unique_lock lock(mMutex);
    return mConfigHandlers.Remove(handler);
}

void GevInstantCamera::SetMaxNumBuffer(size_t count) {
    std::unique_lock lock(mMutex);
    // Refused, as every back end refuses it: a camera without buffers could not grab.
    if (count == 0) {
        throw sdk::OutOfRangeException("SetMaxNumBuffer: the count must be at least 1");
    }
    mMaxNumBuffer = count;
}

size_t GevInstantCamera::GetMaxNumBuffer() const {
    std::unique_lock lock(mMutex);
    return mMaxNumBuffer;
}

std::shared_ptr<GevGrabSession> GevInstantCamera::Session() const {
    std::lock_guard lock(mSessionMutex);
    return mSession;
}

size_t GevInstantCamera::NumReadyBuffers() const {
    auto session = Session();
    return session ? session->NumReady() : 0;
}

size_t GevInstantCamera::NumQueuedBuffers() const {
    auto session = Session();
    return session ? session->NumQueued() : 0;
}

void GevInstantCamera::StartGrabbing(sdk::GrabStrategy /*strategy*/, sdk::GrabLoop loop) {
    StartGrabbingImpl(0, loop);
}

void GevInstantCamera::StartGrabbing(size_t maxImages, sdk::GrabStrategy /*strategy*/,
                                        sdk::GrabLoop loop) {
    if (maxImages == 0) {
        throw sdk::OutOfRangeException("StartGrabbing: the maximum number of images must be at least 1");
    }
    StartGrabbingImpl(maxImages, loop);
}

void GevInstantCamera::StartGrabbingImpl(size_t maxImages, sdk::GrabLoop loop) {
    std::unique_lock lock(mMutex);
    if (mClient == nullptr) {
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
    GevGrabSession::Config config;
    config.control = mClient.get();
    config.nodeMap = mNodeMap.get();
    config.factory = mFactory;
    config.bufferCount = mMaxNumBuffer;
    config.maxImages = maxImages;
    config.resultWait = mResultWait;
    config.deviceName = mDevice->GetDeviceInfo().friendlyName;
    auto session = std::make_shared<GevGrabSession>(config);
    session->Start();
    {
        std::lock_guard sessionLock(mSessionMutex);
        mSession = session;
    }
    for (auto& r : mConfigHandlers) {
        r.handler->OnGrabStarted(*this);
    }
}

void GevInstantCamera::StopSession() {
    std::shared_ptr<GevGrabSession> session;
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

void GevInstantCamera::StopGrabbing() {
    std::unique_lock lock(mMutex);
    StopSession();
}

bool GevInstantCamera::IsGrabbing() const {
    return Session() != nullptr;
}

bool GevInstantCamera::RetrieveResult(uint32_t timeoutMs, sdk::GrabResultPtr& result,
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

bool GevInstantCamera::WaitForFrameTriggerReady(uint32_t /*timeoutMs*/) {
    throw sdk::LogicalErrorException("WaitForFrameTriggerReady: not supported by this SDK");
}

void GevInstantCamera::ExecuteSoftwareTrigger() {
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

StreamStatistics GevInstantCamera::GetStreamStatistics() const {
    auto session = Session();
    if (session != nullptr) {
        return session->Statistics();
    }
    std::lock_guard lock(mSessionMutex);
    return mLastStatistics;
}

void GevInstantCamera::OnControlLost(const std::string& reason) {
    if (mRemoved.exchange(true)) {
        return;
    }
    LogLine("control of the camera is lost: " + reason);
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

} // namespace camdrv_gev
