// SPDX-License-Identifier: MIT
// Camera acquisition: host grab requests, single and continuous grabbing, software trigger, and
// the camera's part of each delivered image (chunk data, release, the host's completion callback).
#include "camera/Camera.h"
#include "logger/Logger.h"

#include <mutex>
#include <string>

namespace {

// The enumeration feature of that name; throws what the SDK throws for a missing feature.
sdk::IEnumeration& EnumerationFeature(sdk::INodeMap& nodeMap, const char* name) {
    sdk::INode* node = nodeMap.GetNode(name);
    sdk::IEnumeration* enumeration = node != nullptr ? node->AsEnumeration() : nullptr;
    if (enumeration == nullptr) {
        throw sdk::AccessException(std::string("Node not existing: ") + name);
    }
    return *enumeration;
}

} // namespace

bool Camera::Grab() {
    static constexpr const char* kFunction = "Camera::Grab";
    LOG_INFO2(mPort, kFunction, "Grab");
    if (mConfiguring) {
        LOG_ERR(mPort, kFunction, "Grab ignored: configure dialog open");
        return true;
    }
    StartGrabbing();
    if (mSoftwareTrigger) {
        SoftwareTrigger();
    }
    return true;
}

void Camera::StartGrabbing() {
    static constexpr const char* kFunction = "Camera::StartGrabbing";
    if (mSdkCamera->IsCameraDeviceRemoved() || !mSdkCamera->IsDeviceAttached() ||
        !mSdkCamera->IsOpen()) {
        LOG_ERR(mPort, kFunction, "SDK camera removed/detached/closed");
        return;
    }
    if (mSdkCamera->IsGrabbing()) {
        LOG_TRACE(mPort, kFunction, "StartGrabbing ignored, already grabbing");
        return;
    }
    const bool continuous = mContinuous;
    LOG_TRACE(mPort, kFunction, "StartGrabbing, cont=", continuous ? 1 : 0);
    // One by one and retrieved by the delivery thread: every image in grab order, none dropped.
    if (continuous) {
        mSdkCamera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    } else {
        mSdkCamera->StartGrabbing(1, sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    }
}

void Camera::StopGrabbing() {
    LOG_TRACE(mPort, "Camera::StopGrabbing", "StopGrabbing");
    mSdkCamera->StopGrabbing();
}

void Camera::SetContinuousGrab(bool on) {
    static constexpr const char* kFunction = "Camera::SetContinuousGrab";
    LOG_INFO2(mPort, kFunction, "SetContinuousGrab: mode=", on ? "on" : "off");
    if (mConfiguring) {
        LOG_ERR(mPort, kFunction, "SetContinous ignored: configure dialog open");
        return;
    }
    if (!on) {
        mContinuous = false;
        StopGrabbing();
        return;
    }
    if (!mContinuous && mSdkCamera->IsGrabbing()) {
        // A single grab is pending: it is limited to one image, so it makes way.
        StopGrabbing();
    }
    mContinuous = true;
    StartGrabbing();
    mImgBuffers.SetCurrentFrame(0);
}

void Camera::SoftwareTrigger() {
    static constexpr const char* kFunction = "SoftwareTrigger";
    Logger_1_3::CatchAndLog(mPort, kFunction, [&] {
        LOG_INFO2(mPort, "Camera::SoftwareTrigger", "executing software trigger");
        if (mSdkCamera->IsOpen()) {
            mSdkCamera->ExecuteSoftwareTrigger();
        }
    });
}

void Camera::CheckForSoftwareTrigger(sdk::INodeMap& nodeMap) {
    static constexpr const char* kFunction = "Camera::CheckForSoftwareTrigger";
    if (!mSdkCamera->IsOpen()) {
        LOG_ERR(mPort, kFunction, "CheckForSoftwareTrigger: camera not open");
        return;
    }
    mSoftwareTrigger = false;
    const bool checked = Logger_1_3::CatchAndLog(mPort, "CheckForSoftwareTrigger", [&] {
        for (const char* selector : {"FrameStart", "AcquisitionStart"}) {
            sdk::IEnumeration& triggerSelector = EnumerationFeature(nodeMap, "TriggerSelector");
            sdk::IEnumEntry* entry = triggerSelector.GetEntryByName(selector);
            if (entry == nullptr || !sdk::IsAvailable(&entry->Node())) {
                continue;
            }
            triggerSelector.Node().FromString(selector);
            const std::string mode = EnumerationFeature(nodeMap, "TriggerMode").Node().ToString();
            const std::string source = EnumerationFeature(nodeMap, "TriggerSource").Node().ToString();
            if (mode == "On" && source == "Software") {
                mSoftwareTrigger = true;
                LOG_INFO2(mPort, kFunction, "Software trigger detected on ", selector);
                break;
            }
        }
    });
    if (!checked) {
        mSoftwareTrigger = false;
    }
}

bool Camera::RetrieveImage() {
    sdk::GrabResultPtr result;
    if (!mQueueThread.RetrieveImage(result)) {
        return false;
    }
    UpdateChunkParameters(*result);
    return true;
}

void Camera::UpdateChunkParameters(sdk::IGrabResult& result) {
    if (mParameters.mChunkModeActive) {
        // Part of the retrieval as the log has always named it.
        LOG_TRACE(mPort, "Camera::RetrieveImage", "Updating chunk features");
        if (sdk::INodeMap* chunks = result.GetChunkDataNodeMap()) {
            mParameters.UpdateParameters_(*chunks, 1);
        }
    }
}

void Camera::DeliverImage(sdk::GrabResultPtr& result) {
    UpdateChunkParameters(*result);
    // Releasing the result gives its buffer back to the SDK before the host runs; the image stays
    // converted.
    result.reset();
    InvokeCB();
}

void Camera::InvokeCB() {
    LOG_INFO2(mPort, "Camera::InvokeCB", "CB");
    // The image just converted becomes the one the host reads; until the next callback its rows
    // stay those of this image.
    mImgBuffers.Publish();
    // Shared with the camera list; this camera's reference keeps it while the callback runs, also
    // when the list is destroyed meanwhile (see CameraList::~CameraList).
    std::lock_guard<std::mutex> lock(*mServices.callbackMutex);
    if (CompleteCallback callback = mCompleteCallback.load()) {
        callback(0, mPort.load());
    } else {
        LOG_ERR(mPort, "Camera::InvokeCB", "callback is not assigned");
    }
}

void Camera::SetCompleteCallback(CompleteCallback callback) {
    mCompleteCallback.store(callback);
}
