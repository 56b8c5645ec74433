// SPDX-License-Identifier: MIT
// The exported functions that bind cameras to ports, take images, hand out their rows and set the
// completion callback.
#include "camdrv/driver_api.h"

#include "camera/CameraList.h"
#include "driver/ExportGuard.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "platform/Text.h"

#include <cstdint>

using driver::Guarded;
using driver::GuardedVoid;

namespace {

constexpr int kSource = Logger_1_3::kDriverSource;

// Names the host uses for a port without a camera.
bool IsUndefinedName(const char* name) {
    return name == nullptr || *name == '\0' || platform::EqualsNoCase(name, "Undefined") ||
           platform::EqualsNoCase(name, "Udefinert");
}

// The open camera bound to port, or null.
Camera* OpenCameraOnPort(int port) {
    Camera* camera = CameraList::Instance().GetByPort(port);
    return camera != nullptr && camera->IsOpen() ? camera : nullptr;
}

} // namespace

extern "C" {

CAMDRV_EXPORT int CAMDRV_CALL openCVLPort(int grabberNo, int portNo, const char* cameraName, int* imageSize) {
    static constexpr const char* kFunction = "openCVLPort";
    return Guarded(kFunction, 0, [&] {
        Globals::Instance();
        if (imageSize != nullptr) {
            imageSize[0] = 0;
            imageSize[1] = 0;
        }
        const char* name = cameraName != nullptr ? cameraName : "";
        LOG_INFO2(kSource, kFunction, "openCVLPort entering grabberNo=", static_cast<unsigned>(grabberNo),
                  ", portNo=", static_cast<unsigned>(portNo), ", cameraName=", name);
        if (IsUndefinedName(cameraName)) {
            LOG_ERR(kSource, kFunction,
                    "openCVLPort: undefined camera, grabberNo=", static_cast<unsigned>(grabberNo),
                    ", portNo=", static_cast<unsigned>(portNo), ", cameraName=", name);
            return 0;
        }
        // A negative port would become the camera's port and its images would call the host back with
        // it; a port of 20 or more opens the camera without binding it (below), as hosts use it.
        if (portNo < 0) {
            LOG_ERR(kSource, kFunction,
                    "openCVLPort: port out of range, grabberNo=", static_cast<unsigned>(grabberNo),
                    ", portNo=", static_cast<unsigned>(portNo), ", cameraName=", name);
            return 0;
        }
        CameraList& list = CameraList::Instance();
        Camera* camera = list.GetByName(cameraName);
        if (camera == nullptr) {
            LOG_ERR(kSource, kFunction, "openCVLPort: cannot find camera by name:", name,
                    ", port=", static_cast<unsigned>(portNo));
            return 0;
        }
        // The camera writes width and height; a host without room for them gets nothing written.
        int32_t size[2] = {0, 0};
        bool lost = false;
        const bool opened = camera->VeltarisOpen(portNo, size, lost);
        if (imageSize != nullptr) {
            imageSize[0] = size[0];
            imageSize[1] = size[1];
        }
        if (!opened) {
            if (!lost) {
                LOG_ERR(kSource, kFunction,
                        "openCVLPort: camera not opened, grabberNo=", static_cast<unsigned>(grabberNo),
                        ", portNo=", static_cast<unsigned>(portNo), ", cameraName=", name);
            }
            return 0;
        }
        if (portNo < CameraList::kPortCount) {
            list.SetPort(portNo, camera);
        }
        LOG_INFO2(kSource, kFunction, "openCVLPort leaving: Camera ", camera->GetName(), " OPENED on port ",
                  static_cast<unsigned>(portNo));
        return 1;
    });
}

CAMDRV_EXPORT void CAMDRV_CALL closeCVLPort(int grabberNo, int portNo) {
    static constexpr const char* kFunction = "closeCVLPort";
    GuardedVoid(kFunction, [&] {
        Globals::Instance();
        LOG_INFO2(kSource, kFunction, "closeCVLPort entering grabberNo=", static_cast<unsigned>(grabberNo),
                  ", portNo=", static_cast<unsigned>(portNo));
        CameraList& list = CameraList::Instance();
        if (Camera* camera = list.GetByPort(portNo)) {
            camera->Close(false);
        }
        if (static_cast<unsigned>(portNo) < static_cast<unsigned>(CameraList::kPortCount)) {
            list.SetPort(portNo, nullptr);
        }
        LOG_INFO2(kSource, kFunction, "closeCVLPort: leaving grabberNo=", static_cast<unsigned>(grabberNo),
                  ", portNo=", static_cast<unsigned>(portNo));
    });
}

CAMDRV_EXPORT int CAMDRV_CALL doCVLGrab(int /*grabberNo*/, int portNo) {
    return Guarded("doCVLGrab", 0, [&] {
        Globals::Instance();
        Camera* camera = OpenCameraOnPort(portNo);
        return camera != nullptr && camera->Grab() ? 1 : 0;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL getCVLGrabRow(int grabberNo, int portNo, unsigned char* destination, int row,
                                            int firstPixel, int lastPixel) {
    static constexpr const char* kFunction = "getCVLGrabRow";
    return Guarded(kFunction, 0, [&] {
        Globals::Instance();
        Camera* camera = OpenCameraOnPort(portNo);
        if (camera == nullptr) {
            return 0;
        }
        // Copied under the buffers' lock: the row is whole, never half of the next image.
        ImgBuffers& buffers = camera->GetImgBuffers();
        const ImgBuffers::RowCopy copy = buffers.CopyRow(row, firstPixel, lastPixel, destination);
        if (copy == ImgBuffers::RowCopy::NoRow) {
            return 0;
        }
        // The host's range is checked against the row: a wrong one would read past it.
        if (copy == ImgBuffers::RowCopy::BadPixels) {
            LOG_ERR(kSource, kFunction, "getCVLGrabRow: invalid pixel range or destination, grabberNo=",
                    static_cast<unsigned>(grabberNo), ", portNo=", static_cast<unsigned>(portNo),
                    ", row=", row, ", firstPixel=", firstPixel, ", lastPixel=", lastPixel,
                    ", width=", buffers.GetWidth(), destination == nullptr ? ", destination=null" : "");
            return 0;
        }
        return 1;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL setCompleteCallback(int grabberNo, int portNo, CompleteCallback callback) {
    static constexpr const char* kFunction = "setCompleteCallback";
    return Guarded(kFunction, 0, [&] {
        Globals::Instance();
        LOG_TRACE(kSource, kFunction,
                  "setCompleteCallback entering, grabberNo=", static_cast<unsigned>(grabberNo),
                  "   portNo=", static_cast<unsigned>(portNo));
        if (Camera* camera = CameraList::Instance().GetByPort(portNo)) {
            camera->SetCompleteCallback(callback);
        }
        LOG_TRACE(kSource, kFunction,
                  "setCompleteCallback leaving, grabberNo=", static_cast<unsigned>(grabberNo),
                  "   portNo=", static_cast<unsigned>(portNo));
        return 1;
    });
}

} // extern "C"
