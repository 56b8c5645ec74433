// SPDX-License-Identifier: MIT
#pragma once
// The simulated cameras "on the wire": one SimDevice per camera of the chosen set, whether or not
// the SDK has created a device object for it. Internal to libcamsim.
//
// Thread use: World's members are guarded by World::mMutex; a SimDevice's mutable state by its
// own mMutex (the node map, the owner, the plug state).

#include "sdk/Sdk.h"
#include "camsim/CamSim.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camsim::detail {

class SimNodeMap;
class SimInstantCamera;

struct FailNextWrite {
    std::string feature; // empty: none pending
    std::string message;
};

class SimDevice {
public:
    SimDevice(const CameraSpec& definition, size_t position);
    ~SimDevice();

    const CameraSpec& Definition() const { return mDefinition; }
    const sdk::DeviceInfo& Info() const { return mInfo; }
    bool IsGigE() const { return mInfo.deviceClass == sdk::kDeviceClassGigE; }

    // The device's features. Lives as long as the device; reset to the model's defaults on replug
    // (a power cycle).
    SimNodeMap& NodeMap() { return *mNodeMap; }

    std::mutex& Mutex() const { return mMutex; }
    // Guarded by Mutex():
    bool mPlugged = true;
    uint64_t mGeneration = 0;           // counts unplugs: device objects of an older generation are stale
    SimInstantCamera* mOwner = nullptr; // the camera that has the device open
    uint32_t mActionStatus = 0;
    bool mManualClock = false;
    FailNextWrite mFailNextWrite;

    std::atomic<uint64_t> mFramesGenerated{0};
    std::atomic<uint64_t> mFramesSkipped{0};

    // The camera that has the device open listens to feature changes (trigger commands, trigger
    // configuration) while it is open. Called with the node map's mutex held.
    void SetFeatureListener(std::function<void(const std::string&)> listener);
    // Unplug: the device leaves the bus; its owner is told at once. Replug: it comes back with
    // its power-on settings. Both answer false when there was nothing to do.
    bool Unplug();
    bool Replug();
    // Opens wait while held (an open that is slow to be answered). Takes Mutex().
    void SetOpenHeld(bool held);
    bool WaitForHeldOpen(uint32_t timeoutMs);
    void WaitWhileOpenHeld();

private:
    void OnFeatureChanged(const std::string& name);
    std::string TakeWriteFault(const std::string& name);

    std::mutex mListenerMutex;
    std::function<void(const std::string&)> mListener;
    CameraSpec mDefinition;
    sdk::DeviceInfo mInfo;
    std::unique_ptr<SimNodeMap> mNodeMap;
    mutable std::mutex mMutex;
    bool mHoldOpen = false;  // guarded by mMutex
    int mOpensWaiting = 0;   // guarded by mMutex
    std::condition_variable mOpenChanged;
};

class World {
public:
    static World& Get();

    std::vector<std::shared_ptr<SimDevice>> Devices() const;
    std::shared_ptr<SimDevice> Find(const std::string& serialNumber) const;
    void SetCameras(const std::vector<CameraSpec>& cameras);

    // Live instant cameras, so that Terminate can stop them all.
    void AddCamera(SimInstantCamera* camera);
    void RemoveCamera(SimInstantCamera* camera);
    std::vector<SimInstantCamera*> Cameras() const;

private:
    World();
    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<SimDevice>> mDevices;
    std::vector<SimInstantCamera*> mCameras;
};

} // namespace camsim::detail
