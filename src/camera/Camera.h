// SPDX-License-Identifier: MIT
#pragma once
// One camera found at enumeration: its device description and its SDK instant camera, which is
// not attached to the device until the camera is opened. The camera list owns every Camera.
//
// Thread use: created and destroyed by the camera list (initialize and finalize); the host's
// threads use it through the exported functions.

#include "camdrv/driver_api.h"
#include "sdk/Sdk.h"

#include <cstdint>
#include <memory>
#include <string>

class Globals;

// The four texts that identify one device, copied from the SDK's device information.
struct DeviceDescription {
    std::string friendlyName; // the camera's name everywhere in the driver
    std::string fullName;
    std::string serialNumber;
    std::string deviceClass; // sdk::kDeviceClassGigE or sdk::kDeviceClassUsb

    static DeviceDescription FromDeviceInfo(const sdk::DeviceInfo& info);
};

class Camera {
public:
    // Makes the camera for a GigE or USB device with an unattached instant camera. Answers null
    // (after an error line) for any other device class.
    static std::unique_ptr<Camera> CreateCamera(const DeviceDescription& description);

    // Takes ownership of the instant camera; throws std::invalid_argument when it is null.
    Camera(const DeviceDescription& description, std::unique_ptr<sdk::IInstantCamera> pylonCamera);
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::string& GetName() const { return mDeviceDescription.friendlyName; }
    const DeviceDescription& GetDeviceDescription() const { return mDeviceDescription; }
    sdk::Transport GetTransport() const { return mPylonCamera->GetTransport(); }
    // "gigE", "Usb" or "?", as the enumeration lines name the transport.
    const char* GetTransportName() const;
    int GetPort() const { return mPort; }
    sdk::IInstantCamera& GetPylonCamera() { return *mPylonCamera; }

    // Asks the camera's image queue thread to end without waiting for it, so that the camera list
    // can stop all of them at once before it deletes the cameras. No thread runs yet.
    void RequestQueueThreadStop() {}

    // Detaches and destroys the SDK device when one is attached.
    void DoDestroyDevice();

private:
    std::unique_ptr<sdk::IInstantCamera> mPylonCamera; // never null
    int32_t mPort = -1;                                 // host port 0..19; -1 until bound
    DeviceDescription mDeviceDescription;
    CompleteCallback mCompleteCallback = nullptr;
    Globals* mGlobals = nullptr;
};
