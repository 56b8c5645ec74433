// SPDX-License-Identifier: MIT
#include "camera/CameraList.h"

#include "logger/Logger.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kSource = Logger_1_3::kDriverSource;

// Written only by InitInstance and DestroyInstance (initialize and finalize).
std::atomic<CameraList*> gInstance{nullptr};

// Cameras whose delivery thread did not end (a host callback that does not return): the thread
// still uses the camera (its port, flags, buffers, SDK objects) once the callback returns, so the
// camera is never destroyed. Reachable from here, so leak checkers do not report it.
std::mutex gKeptMutex;
std::vector<std::unique_ptr<Camera>>* gKept = nullptr;

// A reopen thread that did not end is kept likewise, with every camera: it may be inside a camera's
// reopen, and it goes on with its object (lists, locks, events) and that camera when it returns.
std::vector<std::shared_ptr<CameraReopenThread>>* gKeptReopenThreads = nullptr;

// The device goes unless a reopen thread still runs: a delivery thread in the host's callback
// touches the SDK no more, but the reopen thread may be inside the device's open.
void KeepCamera(std::unique_ptr<Camera> camera, bool deliveryEnded, bool reopenEnded) {
    static constexpr const char* kFunction = "CameraList::~CameraList";
    if (!deliveryEnded) {
        LOG_ERR(kSource, kFunction, "CameraList dtor: delivery thread of ", camera->GetName(),
                " did not end, the camera is kept");
    }
    if (reopenEnded) {
        Logger_1_3::CatchAndLog(kSource, kFunction, [&] { camera->DoDestroyDevice(); });
    }
    std::lock_guard<std::mutex> lock(gKeptMutex);
    try {
        if (gKept == nullptr) {
            gKept = new std::vector<std::unique_ptr<Camera>>();
        }
        gKept->push_back(std::move(camera));
    } catch (...) {
        (void)camera.release(); // no memory to keep it in: leaked all the same
    }
}

void KeepReopenThread(std::shared_ptr<CameraReopenThread> thread) {
    LOG_ERR(kSource, "CameraList::~CameraList",
            "CameraList dtor: the reopen thread did not end, it is kept with every camera");
    std::lock_guard<std::mutex> lock(gKeptMutex);
    try {
        if (gKeptReopenThreads == nullptr) {
            gKeptReopenThreads = new std::vector<std::shared_ptr<CameraReopenThread>>();
        }
        gKeptReopenThreads->push_back(std::move(thread));
    } catch (...) {
        // No memory to keep it in: the kept cameras hold it as well (a reopen thread only runs
        // when there are cameras, and all of them are kept with it).
    }
}

} // namespace

CameraList& CameraList::Instance() {
    CameraList* list = gInstance.load();
    if (list == nullptr) {
        throw std::runtime_error("CameraList instance not ready yet");
    }
    return *list;
}

void CameraList::InitInstance() {
    if (gInstance.load() != nullptr) {
        LOG_INFO1(kSource, "CameraList::InitInstance",
                  "CameraList::InitInstance: WARNING: already initialized");
        return;
    }
    auto* list = new CameraList();
    gInstance.store(list);
    list->DoInit();
}

void CameraList::DestroyInstance() {
    LOG_TRACE(kSource, "CameraList::DestroyInstance", "CameraList::DestroyInstance");
    delete gInstance.exchange(nullptr);
}

void CameraList::DoInit() {
    static constexpr const char* kFunction = "CameraList::DoInit";
    sdk::ISystem& system = sdk::GetSystem();

    sdk::DeviceInfoList filter(2);
    filter[0].deviceClass = sdk::kDeviceClassGigE;
    filter[1].deviceClass = sdk::kDeviceClassUsb;
    const int found = system.EnumerateDevices(mDevices, filter);
    if (found == 0 || mDevices.empty()) {
        LOG_INFO1(kSource, kFunction, "CameraList::Init: WARNING: enumerateDevices shows no camera present!");
        return;
    }

    sdk::ITransportLayer* transportLayer = nullptr;
    try {
        transportLayer = system.CreateTl(sdk::kDeviceClassGigE);
        mGigeTransportLayer = dynamic_cast<sdk::IGigETransportLayer*>(transportLayer);
    } catch (...) {
        mGigeTransportLayer = nullptr;
    }
    if (mGigeTransportLayer == nullptr) {
        if (transportLayer != nullptr) {
            system.ReleaseTl(transportLayer);
        }
        LOG_ERR(kSource, kFunction, "Could not create GIGE transport layer");
    }

    int count = 0;
    for (const sdk::DeviceInfo& info : mDevices) {
        std::unique_ptr<Camera> camera = Camera::CreateCamera(
            DeviceDescription::FromDeviceInfo(info),
            CameraServices{mCallbackMutex, mGigeTransportLayer, mReopenThread});
        if (camera == nullptr) {
            LOG_ERR(kSource, kFunction, "CameraList::Init: could not allocate Camera object");
            continue;
        }
        LOG_INFO1(kSource, kFunction, camera->GetTransportName(), " camera found: ", camera->GetName());
        {
            std::lock_guard<std::mutex> lock(mCamerasMutex);
            mCameras.push_back(std::move(camera));
        }
        ++count;
    }

    if (count > 0) {
        StartReopenThread();
        LOG_INFO2(kSource, kFunction, "CameraList::Init: ", count, " camera(s) found");
    } else {
        LOG_INFO1(kSource, kFunction, "CameraList::Init: no supported cameras found");
    }
}

CameraList::~CameraList() {
    // The reopen thread works on the cameras: it ends, and lets go of every lost camera, before the
    // first camera is deleted. One that does not end is kept, and so is every camera.
    const bool reopenEnded = mReopenThread->Destroy();
    if (!reopenEnded) {
        KeepReopenThread(std::move(mReopenThread));
    }
    // Every image queue thread is asked to end before the first camera is deleted, so that they
    // all wind down at once.
    for (size_t i = 0;; ++i) {
        std::lock_guard<std::mutex> lock(mCamerasMutex);
        if (i >= mCameras.size()) {
            break;
        }
        mCameras[i]->RequestQueueThreadStop();
    }
    LOG_INFO2(kSource, "CameraList::~CameraList", "CameraList dtor");
    {
        std::lock_guard<std::mutex> lock(mCamerasMutex);
        for (std::unique_ptr<Camera>& camera : mCameras) {
            const bool deliveryEnded = camera->StopQueueThread();
            if (!deliveryEnded || !reopenEnded) {
                KeepCamera(std::move(camera), deliveryEnded, reopenEnded);
            }
            camera.reset();
        }
        mCameras.clear();
    }
    mConfigNames.reset();
    if (mGigeTransportLayer != nullptr) {
        sdk::GetSystem().ReleaseTl(mGigeTransportLayer);
        mGigeTransportLayer = nullptr;
    }
}

int CameraList::Count() {
    std::lock_guard<std::mutex> lock(mCamerasMutex);
    return static_cast<int>(mCameras.size());
}

Camera* CameraList::GetByName(const char* name) {
    static constexpr const char* kFunction = "CameraList::GetByName_";
    LOG_TRACE(kSource, kFunction, "CameraList::GetByName: entering ", name);
    if (name == nullptr) {
        return nullptr;
    }
    for (size_t i = 0;; ++i) {
        Camera* camera = nullptr;
        {
            std::lock_guard<std::mutex> lock(mCamerasMutex);
            if (i >= mCameras.size()) {
                return nullptr;
            }
            camera = mCameras[i].get();
        }
        if (platform::EqualsNoCase(camera->GetName(), name)) {
            LOG_TRACE(kSource, kFunction, "CameraList::GetByName: leaving ", name);
            return camera;
        }
    }
}

Camera* CameraList::GetByPort(int port) const {
    if (port < 0 || port >= kPortCount) {
        return nullptr;
    }
    return mPorts[static_cast<size_t>(port)].load();
}

void CameraList::SetPort(int port, Camera* camera) {
    if (port >= 0 && port < kPortCount) {
        mPorts[static_cast<size_t>(port)].store(camera);
    }
}

const char** CameraList::GetConfigNames() {
    // Built once: the cameras are fixed at enumeration, and a host thread may still be reading the
    // array that another thread asked for.
    std::lock_guard<std::mutex> namesLock(mConfigNamesMutex);
    if (mConfigNames != nullptr) {
        return mConfigNames.get();
    }
    std::lock_guard<std::mutex> lock(mCamerasMutex);
    const size_t count = mCameras.size();
    mConfigNames = std::make_unique<const char*[]>(count + 1);
    for (size_t i = 0; i < count; ++i) {
        mConfigNames[i] = mCameras[i]->GetName().c_str();
    }
    mConfigNames[count] = nullptr;
    return mConfigNames.get();
}
