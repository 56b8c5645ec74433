// SPDX-License-Identifier: MIT
#pragma once
// The cameras the driver can use: enumerated once by the first initialize, kept until the last
// finalize. Each camera is handed what it needs of the list when it is made (CameraServices): the
// callback mutex, the GigE transport layer and the reopen thread; no camera reaches for the list. Cameras are found by name (the device's friendly name, compared without regard to
// letter case) or by the host port (0..19) that openCVLPort bound them to. The list also owns the
// GigE transport layer used for action commands.
//
// Thread use: InitInstance and DestroyInstance run on the host thread of initialize and finalize
// and must not overlap any other call. mCamerasMutex guards the camera vector only. The port table's
// entries are atomic: a host thread may read a port (doCVLGrab) while another binds or frees it
// (closeCVLPort from a completion callback), and none of them waits for the other.

#include "camera/Camera.h"
#include "sdk/Sdk.h"
#include "supervision/CameraReopenThread.h"
#include "supervision/VeltarisCmd.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CameraList {
public:
    static constexpr int kPortCount = 20;

    // Any thread, no lock. The list; throws std::runtime_error "CameraList instance not ready yet"
    // when there is none.
    static CameraList& Instance();
    // Initialize's host thread. Creates the list and enumerates the cameras; a second call only logs
    // a warning. Exceptions of the enumeration propagate, leaving the list with the cameras made.
    static void InitInstance();
    // Finalize's host thread. Destroys the list and every camera; nothing happens when there is
    // none.
    static void DestroyInstance();

    ~CameraList();
    CameraList(const CameraList&) = delete;
    CameraList& operator=(const CameraList&) = delete;

    // Any thread; takes mCamerasMutex. The number of cameras found.
    int Count();
    // Any thread; takes mCamerasMutex per entry, not across the comparison. The first camera (in enumeration
    // order) whose name equals name without regard to letter case; null when none does or name is null.
    Camera* GetByName(const char* name);
    // Any thread, no lock. The camera bound to port, or null (also for ports outside 0..19).
    Camera* GetByPort(int port) const;
    // Any thread, no lock (openCVLPort, closeCVLPort, also from a completion callback). Binds camera
    // to port (null frees it); ports outside 0..19 are left alone.
    void SetPort(int port, Camera* camera);
    // Any thread; takes mConfigNamesMutex, then mCamerasMutex. The camera names in enumeration
    // order followed by a null pointer. Never null. Built on the first call after the enumeration;
    // every later call answers the same array, valid until the list is destroyed.
    const char** GetConfigNames();

    // Any thread. Null when the GigE transport layer could not be created.
    sdk::IGigETransportLayer* GetGigeTransportLayer() const { return mGigeTransportLayer; }
    // Any thread. Held around every completion callback of the driver. Shared: a delivery thread
    // holds its own reference for the whole callback, so that the mutex outlives the list when a
    // callback that never returns made the list give up on the thread.
    std::shared_ptr<std::mutex> GetCallbackMutex() const { return mCallbackMutex; }
    // Any thread. The thread that reopens lost cameras; it lives as long as the list.
    CameraReopenThread& GetReopenThread() { return *mReopenThread; }
    // Sends one text to the host's message listener on port (VeltarisCmd). Any thread; false after
    // its log lines when the message could not be sent; never throws.
    static bool SendHostMessage(int port, const char* text) { return ::SendHostMessage(port, text); }

private:
    CameraList() = default;
    void DoInit();
    // Starts the thread that reopens lost cameras.
    void StartReopenThread() { mReopenThread->InitThread(); }

    sdk::DeviceInfoList mDevices;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::mutex mCamerasMutex;
    std::array<std::atomic<Camera*>, kPortCount> mPorts{};
    std::mutex mConfigNamesMutex; // guards mConfigNames
    std::unique_ptr<const char*[]> mConfigNames;
    // Stopped by the destructor before it deletes the cameras, which the thread may reopen. A
    // thread that does not stop keeps this object and the cameras: they are never destroyed.
    std::shared_ptr<CameraReopenThread> mReopenThread = std::make_shared<CameraReopenThread>();
    sdk::IGigETransportLayer* mGigeTransportLayer = nullptr;
    std::shared_ptr<std::mutex> mCallbackMutex = std::make_shared<std::mutex>();
};
