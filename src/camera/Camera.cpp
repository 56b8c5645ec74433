// SPDX-License-Identifier: MIT
#include "camera/Camera.h"

#include "globals/Globals.h"
#include "logger/Logger.h"

#include <stdexcept>

DeviceDescription DeviceDescription::FromDeviceInfo(const sdk::DeviceInfo& info) {
    return DeviceDescription{info.friendlyName, info.fullName, info.serialNumber, info.deviceClass};
}

std::unique_ptr<Camera> Camera::CreateCamera(const DeviceDescription& description) {
    if (description.deviceClass != sdk::kDeviceClassGigE && description.deviceClass != sdk::kDeviceClassUsb) {
        // Belongs to no camera: the "###: " prefix and no tag.
        Logger_1_3::Log(1, -1, "", "Camera::CreateCamera", "CreateCamera Error ", "unrecognized type: ",
                        description.deviceClass);
        return nullptr;
    }
    std::unique_ptr<sdk::IInstantCamera> pylonCamera = sdk::GetSystem().CreateInstantCamera(description.deviceClass);
    if (pylonCamera == nullptr) {
        return nullptr;
    }
    return std::make_unique<Camera>(description, std::move(pylonCamera));
}

Camera::Camera(const DeviceDescription& description, std::unique_ptr<sdk::IInstantCamera> pylonCamera)
    : mPylonCamera(std::move(pylonCamera)), mEventHandler(this), mImgBuffers(this), mParameters(this),
      mDeviceDescription(description), mSectionStatus(this), mGlobals(&Globals::Instance()), mQueueThread(this) {
    if (mPylonCamera == nullptr) {
        throw std::invalid_argument("Camera ctor received null pointer");
    }
    mGigECamera = mPylonCamera->GetTransport() == sdk::Transport::GigE ? mPylonCamera.get() : nullptr;
    mUsbCamera = mPylonCamera->GetTransport() == sdk::Transport::Usb ? mPylonCamera.get() : nullptr;
}

sdk::INodeMap* Camera::OwnerNodeMap() const {
    return mPylonCamera->IsOpen() ? &mPylonCamera->GetNodeMap() : nullptr;
}

Camera::~Camera() {
    static constexpr const char* kFunction = "~Camera";
    try {
        LOG_INFO2(mPort, kFunction, "Camera:: dtor: ", GetName());
        DoDestroyDevice();
    } catch (const std::exception& e) {
        Logger_1_3::LogException(mPort, kFunction, &e);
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

void Camera::DoDestroyDevice() {
    static constexpr const char* kFunction = "Camera::DoDestroyDevice";
    LOG_TRACE(mPort, kFunction, "DoDestroyDevice called ", " camera ", GetName());
    if (mPylonCamera->IsPylonDeviceAttached()) {
        LOG_TRACE(mPort, kFunction, "Detaching and destroying pylon device ", " camera ", GetName());
        // DetachDevice hands the device back; letting it go destroys it.
        mPylonCamera->DetachDevice();
        mPylonCamera->DestroyDevice();
    }
}
