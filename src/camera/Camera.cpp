// SPDX-License-Identifier: MIT
#include "camera/Camera.h"

#include "supervision/CameraReopenThread.h"
#include "globals/Globals.h"
#include "logger/Logger.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace {
// The documented range of the "BufferCount" setting.
constexpr int64_t kMinBufferCount = 1;
// Stored counts are clamped to this range below. Example: a stored 0 becomes 1 and a stored 3000
// becomes 500, and both are logged. A missing parameter counts as 1 and passes without a line.
constexpr int64_t kMaxBufferCount = 500;
} // namespace

// Copies the four identifying texts, and the friendly name becomes the camera's name in every log
// line.
DeviceDescription DeviceDescription::FromDeviceInfo(const sdk::DeviceInfo& info) {
    return DeviceDescription{info.friendlyName, info.fullName, info.serialNumber, info.deviceClass};
}

std::unique_ptr<Camera> Camera::CreateCamera(const DeviceDescription& description, CameraServices services) {
    // Only the GigE and USB classes get a camera. No port is bound yet, so the error line is
    // logged for port -1.
    if (description.deviceClass != sdk::kDeviceClassGigE && description.deviceClass != sdk::kDeviceClassUsb) {
        // Belongs to no camera: the "###: " prefix and no tag.
        Logger_1_3::Log(1, -1, "", "Camera::CreateCamera", "CreateCamera Error ",
                        "unrecognized type: ", description.deviceClass);
        return nullptr;
    }
    std::unique_ptr<sdk::IInstantCamera> sdkCamera =
        sdk::GetSystem().CreateInstantCamera(description.deviceClass);
    // A null instant camera from the SDK gives null here without a log line of its own.
    if (sdkCamera == nullptr) {
        return nullptr;
    }
    return std::make_unique<Camera>(description, std::move(sdkCamera), std::move(services));
}

Camera::Camera(const DeviceDescription& description, std::unique_ptr<sdk::IInstantCamera> sdkCamera,
               CameraServices services)
    : mSdkCamera(std::move(sdkCamera)), mDeviceDescription(description), mEventHandler(this),
      mImgBuffers(this), mParameters(this), mSectionStatus(this), mGlobals(&Globals::Instance()),
      mServices(std::move(services)), mQueueThread(this, mImgBuffers) {
    if (mSdkCamera == nullptr) {
        throw std::invalid_argument("Camera ctor received null pointer");
    }
    // Both aliases point at the one owned camera and at most one of them is set. With any other
    // transport both stay null, and SetPixelSizeFromCamera then does nothing.
    mGigECamera = mSdkCamera->GetTransport() == sdk::Transport::GigE ? mSdkCamera.get() : nullptr;
    mUsbCamera = mSdkCamera->GetTransport() == sdk::Transport::Usb ? mSdkCamera.get() : nullptr;
}

CameraReopenThread& Camera::GetReopenThread() {
    if (mServices.reopenThread == nullptr) {
        throw std::runtime_error("CameraList instance not ready yet");
    }
    return *mServices.reopenThread;
}

bool Camera::WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>& use) {
    // The open check and the use run under one lock, so no close can free the node map between
    // them.
    return UnderOpenLock([&] {
        if (!mSdkCamera->IsOpen()) {
            return false;
        }
        use(mSdkCamera->GetNodeMap());
        return true;
    });
}

Camera::~Camera() {
    static constexpr const char* kFunction = "~Camera";
    // Inside CatchAndLog a throwing step skips the steps after it. The reset below still destroys
    // the SDK camera in that case, and resetting an already empty pointer does nothing.
    Logger_1_3::CatchAndLog(mPort, kFunction, [&] {
        LOG_INFO2(mPort, kFunction, "Camera:: dtor: ", GetName());
        // The delivery thread uses the SDK camera: it ends before the SDK camera goes.
        mQueueThread.Destroy();
        DoDestroyDevice();
        mSdkCamera.reset();
    });
    // The SDK camera refers to the buffer factory and the event handler: it goes before them.
    try {
        mSdkCamera.reset();
    } catch (...) {
        Logger_1_3::LogException(mPort, kFunction, nullptr);
    }
}

const char* Camera::GetTransportName() const {
    switch (GetTransport()) {
    case sdk::Transport::GigE:
        return "gigE";
    case sdk::Transport::Usb:
        return "Usb";
    default:
        return "?";
    }
}

int Camera::EnumerateOwnDevice(sdk::DeviceInfoList& devices) const {
    // This one-entry filter narrows the enumeration to this camera's device class and serial
    // number.
    sdk::DeviceInfoList filter(1);
    filter[0].deviceClass = mDeviceDescription.deviceClass;
    filter[0].serialNumber = mDeviceDescription.serialNumber;
    return sdk::GetSystem().EnumerateDevices(devices, filter);
}

bool Camera::DoAttachDevice(bool quiet) {
    static constexpr const char* kFunction = "Camera::DoAttachDevice";
    // An attached device is used again without enumerating, because the SDK device may stay
    // attached while the camera is closed.
    if (mSdkCamera->IsDeviceAttached()) {
        LOG_TRACE(mPort, kFunction, "DoAttachDevice: Already attached ", " camera ", GetName());
        return true;
    }
    sdk::DeviceInfoList devices;
    // Only the first enumerated entry is attached. quiet silences only the "not available" line,
    // and a device that fails to attach is always logged.
    if (EnumerateOwnDevice(devices) > 0 && !devices.empty()) {
        mSdkCamera->Attach(sdk::GetSystem().CreateDevice(devices.front()));
        if (mSdkCamera->IsDeviceAttached()) {
            return true;
        }
        LOG_ERR(mPort, kFunction, "DoAttachDevice: Camera device still not attached ", " camera ", GetName());
        return false;
    }
    if (!quiet) {
        LOG_ERR(mPort, kFunction, "DoAttachDevice: not available ", " camera ", GetName());
    }
    return false;
}

void Camera::DoDestroyDevice() {
    static constexpr const char* kFunction = "Camera::DoDestroyDevice";
    LOG_TRACE(mPort, kFunction, "DoDestroyDevice called ", " camera ", GetName());
    // This does nothing when no device is attached, so calling it on close and again from the
    // destructor is harmless.
    if (mSdkCamera->IsDeviceAttached()) {
        LOG_TRACE(mPort, kFunction, "Detaching and destroying SDK device ", " camera ", GetName());
        // DetachDevice hands the device back; letting it go destroys it.
        mSdkCamera->DetachDevice();
        mSdkCamera->DestroyDevice();
    }
}

bool Camera::VeltarisOpen(int port, int32_t* imageSize, bool& wasLost) {
    // The delivery thread is started before the port is bound or the open is tried, so it runs
    // even when the open fails.
    mQueueThread.Init();
    // The size is zeroed first so that a failed open reports 0 x 0.
    if (imageSize != nullptr) {
        imageSize[0] = 0;
        imageSize[1] = 0;
    }
    mPort = port;
    LOG_INFO2(mPort, "Camera::VeltarisOpen", "VeltarisOpen");
    // This is asked before opening. A lost camera is opened as a reopen, with the quieter logging.
    wasLost = GetReopenThread().IsCameraLost(this);
    // A camera that is already open is not opened again but still reports its size.
    if (!mOpen && !DoOpen(wasLost)) {
        return false;
    }
    if (imageSize != nullptr) {
        // The size comes from the parameter list, which the open sequence filled from the camera.
        // imageSize[0] is the width and imageSize[1] the height.
        imageSize[0] = static_cast<int32_t>(ParameterInt("Width"));
        imageSize[1] = static_cast<int32_t>(ParameterInt("Height"));
    }
    return true;
}

bool Camera::DoOpen(bool reopen) {
    static constexpr const char* kFunction = "Camera::DoOpen";
    // An unbound port (-1 until VeltarisOpen) refuses the open before any lock is taken.
    if (mPort < 0) {
        if (!reopen) {
            LOG_ERR(mPort, kFunction, "Port unassigned: ", GetName(), " camera ", GetName());
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(mOpenMutex);
    // Marks this thread as the holder, so that Close and UnderOpenLock called from inside the
    // sequence run at once. Otherwise they would lock the non-recursive std::mutex a second time
    // from the same thread.
    const OpenOwnerMark owner(mOpenOwner);
    // Checked under the lock, so a second open racing with the first sees the first one done and
    // answers true.
    if (mOpen) {
        if (!reopen) {
            LOG_INFO1(mPort, kFunction, GetName(), " is already open");
        }
        return true;
    }
    bool opened = false;
    // A throwing step is logged by CatchAndLog, and only then does the code below close the
    // camera. Close(false) keeps the SDK device attached.
    if (Logger_1_3::CatchAndLog(mPort, "OpenCamera", [&] { opened = DoOpenLocked(reopen); })) {
        return opened;
    }
    // This thread holds mOpenMutex: Close sees that and does not wait for it.
    Close(false);
    return false;
}

bool Camera::DoOpenLocked(bool reopen) {
    static constexpr const char* kFunction = "Camera::DoOpen";
    // The frame number starts again from 0 on every open.
    mImgBuffers.SetCurrentFrame(0);
    // On a reopen the attach is quiet, so a device that is still missing does not add an error
    // line each time the reopen thread tries.
    if (!DoAttachDevice(reopen)) {
        if (!reopen) {
            LOG_INFO1(mPort, kFunction, "Device not available: ", GetName());
        }
        return false;
    }
    if (reopen) {
        LOG_INFO2(mPort, kFunction, "reOpening camera ", GetName());
    } else {
        LOG_INFO1(mPort, kFunction, "Opening camera ", GetName());
    }

    // None of them is owned by the SDK. The configuration handler is taken out first so that
    // repeated opens do not register it once more each time.
    mSdkCamera->SetBufferFactory(&mImgBuffers, sdk::Cleanup::None);
    // ReplaceAll leaves this camera's event handler as the only image handler, however often the
    // camera opens.
    mSdkCamera->RegisterImageEventHandler(&mEventHandler, sdk::RegistrationMode::ReplaceAll,
                                            sdk::Cleanup::None);
    mSdkCamera->DeregisterConfiguration(&mEventHandler);
    mSdkCamera->RegisterConfiguration(&mEventHandler, sdk::RegistrationMode::Append, sdk::Cleanup::None);

    const std::string iniFile = mGlobals->GetIniFile();
    // The general parameters are read before Open. The buffer count among them is given to the SDK
    // camera ahead of Open.
    mParameters.ReadGeneralParameters(iniFile, mPort);
    GetReopenThread().ReadReconnectSettings(mParameters);
    LOG_TRACE(mPort, kFunction, "General parameters retrieved");

    // The count is kept to its range (1..500): below 1 the camera could not grab, and a stored
    // 3000 would reserve gigabytes at the first grab.
    const Parameter_1_12::Param* bufferParam = mParameters.Find("BufferCount");
    const int64_t storedCount = bufferParam != nullptr ? bufferParam->GetInt() : kMinBufferCount;
    const int64_t bufferCount = std::clamp<int64_t>(storedCount, kMinBufferCount, kMaxBufferCount);
    if (bufferCount != storedCount) {
        LOG_INFO1(mPort, kFunction, "BufferCount ", storedCount, " is outside its range ", kMinBufferCount,
                  "..", kMaxBufferCount, ", using ", bufferCount);
    }
    mSdkCamera->SetMaxNumBuffer(static_cast<size_t>(bufferCount));
    LOG_TRACE(mPort, kFunction, "buffer count= ", bufferCount);

    mSdkCamera->Open();
    // The SDK camera keeps this camera's address, cast to an integer, as its context value.
    mSdkCamera->SetCameraContext(reinterpret_cast<intptr_t>(this));
    LOG_TRACE(mPort, kFunction, "mSdkCamera opened");

    sdk::INodeMap& nodeMap = mSdkCamera->GetNodeMap();
    // The parameter list is rebuilt from the open device's node map, and then the INI file's
    // camera values are read over it. A failed validation is only logged, and the open goes on.
    mParameters.CreateFromRoot(nodeMap);
    mParameters.ReadCameraParameters(iniFile, mPort);
    mParameters.CreateDefaultSectionsStatus(mSectionStatus);
    std::string fault;
    if (!mParameters.Validate(fault)) {
        LOG_INFO2(mPort, kFunction, "Configuration not valid: ", fault);
    }
    LOG_TRACE(mPort, kFunction, "configuration loaded from file ");

    // A partial apply is logged and the open continues.
    if (mParameters.ApplyParameters_(nodeMap, 5)) {
        LOG_TRACE(mPort, kFunction, "camera settings applied to camera ");
    } else {
        LOG_INFO1(mPort, kFunction, "some parameters were not applied to camera");
    }
    mParameters.UpdateParameters_(nodeMap, 0);

    // The pixel size is read after the apply, so a format written from the INI file is the one
    // counted. A missing PixelFormat node throws and fails the open.
    SetPixelSizeFromCamera(nodeMap);
    mImgBuffers.Init();
    CheckForSoftwareTrigger(nodeMap);
    // mOpen is set only after every step has passed. Continuous grabbing that was switched on
    // resumes at once.
    mOpen = true;

    if (mContinuous) {
        StartGrabbing();
    }
    LOG_INFO2(mPort, kFunction, "Open OK");
    return true;
}

void Camera::Close(bool destroyDevice) {
    // mOpen is read without the lock, so closing a camera that is already closed logs and returns
    // without waiting for a running open.
    if (!mOpen) {
        LOG_INFO2(mPort, "Camera::Close", "camera already closed");
        return;
    }
    if (mOpenOwner.load() == std::this_thread::get_id()) {
        // Called from inside the open sequence (its failure path): the lock is ours already.
        CloseLocked(destroyDevice);
        return;
    }
    std::lock_guard<std::mutex> lock(mOpenMutex);
    const OpenOwnerMark owner(mOpenOwner);
    CloseLocked(destroyDevice);
}

void Camera::CloseLocked(bool destroyDevice) {
    // mOpen is cleared first, so IsOpen reports closed while grabbing is still being stopped. A
    // throw inside the lambda is logged and skips the later steps.
    mOpen = false;
    LOG_INFO2(mPort, "Camera::Close", "Camera closing");
    Logger_1_3::CatchAndLog(mPort, "Camera Closing", [&] {
        StopGrabbing();
        mSdkCamera->Close();
        if (destroyDevice) {
            DoDestroyDevice();
        }
    });
}

bool Camera::ReOpen() {
    static constexpr const char* kFunction = "Camera::ReOpen";
    LOG_INFO2(mPort, kFunction, "ReOpen");
    // An open camera answers true at once. The checks after this leave a camera closed when it is
    // bound to no port or its configuration dialog is running.
    if (mOpen) {
        return true;
    }
    if (mPort < 0) {
        LOG_INFO2(mPort, kFunction, "Camera::ReOpen skipped, port==-1, camera: ", GetName());
        return false;
    }
    if (mConfiguring) {
        LOG_INFO2(mPort, kFunction, "Camera::ReOpen skipped, configure in progress");
        return false;
    }
    sdk::DeviceInfoList devices;
    // Only a device that enumerates is opened, so each try for a still-missing camera costs one
    // enumeration and one trace line.
    if (EnumerateOwnDevice(devices) > 0 && !devices.empty()) {
        return DoOpen(true);
    }
    LOG_TRACE(mPort, kFunction, "Device not enumerated - reopen skipped");
    return false;
}

bool Camera::IsColor() const {
    // 8 means mono and 24 colour. 0, the value before the first open sets it, throws.
    switch (mPixelSize.load()) {
    case 8:
        return false;
    case 24:
        return true;
    default:
        throw std::runtime_error("Camera::IsColor called before mPixelSize initialization");
    }
}

int64_t Camera::ParameterInt(const char* name) {
    const Parameter_1_12::Param* param = mParameters.Find(name);
    // The value comes from the parameter list, not the camera, and a missing parameter gives 0.
    return param != nullptr ? param->GetInt64() : 0;
}

int Camera::GetWidth() {
    return static_cast<int>(ParameterInt("Width"));
}

int Camera::GetHeight() {
    return static_cast<int>(ParameterInt("Height"));
}

sdk::PixelType Camera::GetPixelType() {
    const Parameter_1_12::Param* param = mParameters.Find("PixelFormat");
    return param != nullptr ? sdk::PixelTypeFromName(param->GetString()) : sdk::PixelType::Undefined;
}

ImageSettings Camera::GetImageSettings() {
    ImageSettings settings;
    settings.width = ParameterInt("Width");
    settings.height = ParameterInt("Height");
    const Parameter_1_12::Param* pixelFormat = mParameters.Find("PixelFormat");
    settings.pixelType =
        pixelFormat != nullptr ? sdk::PixelTypeFromName(pixelFormat->GetText()) : sdk::PixelType::Undefined;
    const Parameter_1_12::Param* useBgr = mParameters.Find("UseBGR");
    // A missing UseBGR reads as false.
    settings.useBgr = useBgr != nullptr && useBgr->GetBool();
    return settings;
}

int32_t Camera::PixelSizeFor(sdk::Transport transport, const std::string& pixelFormat) {
    static constexpr std::array<std::string_view, 7> kGigEMono = {
        "Mono8", "Mono10", "Mono10Packed", "Mono10p", "Mono12", "Mono12Packed", "Mono16"};
    static constexpr std::array<std::string_view, 5> kUsbMono = {"Mono8", "Mono10", "Mono10p", "Mono12",
                                                                 "Mono12p"};
    // Every transport other than GigE uses the USB list, and any format not in the mono list
    // counts as 24. Example: Mono12Packed gives 8 for GigE but 24 for USB, whose list lacks it,
    // and Mono12p is the reverse.
    if (transport == sdk::Transport::GigE) {
        return std::find(kGigEMono.begin(), kGigEMono.end(), pixelFormat) != kGigEMono.end() ? 8 : 24;
    }
    return std::find(kUsbMono.begin(), kUsbMono.end(), pixelFormat) != kUsbMono.end() ? 8 : 24;
}

void Camera::SetPixelSizeFromCamera(sdk::INodeMap& nodeMap) {
    // A camera of neither transport keeps its pixel size of 0, so IsColor still throws for it.
    if (mGigECamera == nullptr && mUsbCamera == nullptr) {
        return;
    }
    sdk::INode* node = nodeMap.GetNode("PixelFormat");
    // A missing node and a node that is not an enumeration both throw, which fails the open
    // sequence.
    sdk::IEnumeration* pixelFormat = node != nullptr ? node->AsEnumeration() : nullptr;
    if (pixelFormat == nullptr) {
        throw sdk::AccessException("Node not existing: PixelFormat");
    }
    // The text of the current entry (ToString) picks 8 or 24 through PixelSizeFor.
    mPixelSize =
        PixelSizeFor(mGigECamera != nullptr ? sdk::Transport::GigE : sdk::Transport::Usb, node->ToString());
}
