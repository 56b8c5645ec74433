// SPDX-License-Identifier: MIT
#pragma once
// What the connection supervision needs of a camera: its identity (name, port, serial number), its
// open state, closing it and destroying its SDK device, reopening it, its parameter list (the
// reconnect settings are read from it) and the driver's reopen thread. The camera implements it;
// tests implement it without a camera.
//
// Lifetime: the camera outlives its event handler and stays registered with the reopen thread only
// while it lives. Thread use: as the camera's (see camera/Camera.h).

#include <string>

namespace Parameter_1_12 {
class AllParametersList;
}
class CameraReopenThread;

class SupervisedCamera {
public:
    // The SDK friendly name, "vendor model (serial)".
    virtual const std::string& GetName() const = 0;
    // The host port 0..19 the camera is bound to; -1 while unbound. The source of its log lines.
    virtual int GetPort() const = 0;
    virtual const std::string& GetSerialNumber() const = 0;
    virtual bool IsOpen() const = 0;
    // Closes the camera; with destroyDevice it also detaches and destroys the SDK device.
    virtual void Close(bool destroyDevice) = 0;
    // Detaches and destroys the SDK device when one is attached.
    virtual void DoDestroyDevice() = 0;
    // Attaches the device again and runs the quiet open sequence; false when it failed.
    virtual bool ReOpen() = 0;
    // The camera's parameter list, which holds the general (reconnect) settings once it was opened.
    virtual Parameter_1_12::AllParametersList& GetParameters() = 0;
    // The driver's reopen thread (the camera list's); throws std::runtime_error when there is no
    // camera list.
    virtual CameraReopenThread& GetReopenThread() = 0;

protected:
    ~SupervisedCamera() = default;
};
