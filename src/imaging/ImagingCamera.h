// SPDX-License-Identifier: MIT
#pragma once
// What a camera's image buffers and delivery thread need of the camera: its port (the source of
// their log lines), its output kind and image settings, its SDK camera, and the steps of one
// delivery (retrieve and convert, count, call the host back). The camera implements it; tests may
// implement it without a camera.
//
// Lifetime: the camera outlives its buffers and its delivery thread. Thread use: as the camera's
// (see camera/Camera.h); the delivery steps run on the delivery thread.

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
    // Stores the block ID of the image just converted.
    virtual void SetCurrentFrame(int64_t blockId) = 0;
    virtual sdk::IInstantCamera& GetSdkCamera() = 0;
    // Retrieves (time-out 0) and converts the next grab result; false when there was none to show.
    virtual bool RetrieveImage() = 0;
    virtual void IncrementFrameCount() = 0;
    // Calls the host's completion callback.
    virtual void InvokeCB() = 0;

protected:
    ~ImagingCamera() = default;
};
