// SPDX-License-Identifier: MIT
#pragma once
// What a camera's image buffers and delivery thread need of the camera: its port (the source of
// their log lines), its output kind and image settings, its SDK camera, and the camera's part of a
// delivery. The delivery thread retrieves, converts and counts each image itself; the camera is
// called once per image, to hand it to the host. The camera implements it; tests may implement it
// without a camera.
//
// Lifetime: the camera outlives its buffers and its delivery thread. Thread use: as the camera's
// (see camera/Camera.h); DeliverImage runs on the delivery thread.

#include "sdk/Sdk.h"

#include <cstdint>

// The camera's image settings as its parameter list holds them.
struct ImageSettings {
    int64_t width = 0;                                    // "Width"; 0 when the list has none
    int64_t height = 0;                                   // "Height"; 0 when the list has none
    sdk::PixelType pixelType = sdk::PixelType::Undefined; // named by "PixelFormat"
    bool useBgr = false;                                  // "UseBGR"; false when the list has none
};

class ImagingCamera {
public:
    // The host port 0..19 the camera is bound to; -1 while unbound.
    virtual int GetPort() const = 0;
    // Whether the converted image is 24-bit colour; throws std::runtime_error before the pixel size
    // is known.
    virtual bool IsColor() const = 0;
    virtual ImageSettings GetImageSettings() = 0;
    virtual sdk::IInstantCamera& GetSdkCamera() = 0;
    // Delivery thread, once per image. result is the grab result whose image has just been
    // converted into the image buffers (its block ID stored there) and counted. The camera reads
    // what it needs of the result, releases it (its buffer goes back to the SDK before the host is
    // called), publishes the converted image and calls the host back. What it throws reaches the
    // delivery thread's loop.
    virtual void DeliverImage(sdk::GrabResultPtr& result) = 0;

protected:
    ~ImagingCamera() = default;
};
