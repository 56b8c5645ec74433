// SPDX-License-Identifier: MIT
// The exported function that opens a camera's configuration dialog.
#include "camdrv/driver_api.h"

#include "camera/CameraList.h"
#include "driver/ExportGuard.h"
#include "globals/Globals.h"
#include "logger/Logger.h"

extern "C" {

CAMDRV_EXPORT int CAMDRV_CALL configureCamera(CamdrvWindowHandle parent, const char* cameraName) {
    static constexpr const char* kFunction = "configureCamera";
    return driver::Guarded(kFunction, 0, [&] {
        constexpr int kSource = Logger_1_3::kDriverSource;
        Globals::Instance();
        const char* name = cameraName != nullptr ? cameraName : "";
        LOG_INFO2(kSource, kFunction, "configureCamera entering, cameraName=", name);
        Camera* camera = CameraList::Instance().GetByName(name);
        if (camera == nullptr) {
            LOG_ERR(kSource, kFunction, "configureCamera: cannot find camera by name: ", name);
            return 0;
        }
        // The camera logs why when the dialog cannot be shown.
        if (!camera->Configure(parent)) {
            return 0;
        }
        LOG_INFO2(kSource, kFunction, "configureCamera leaving: ", name);
        return 1;
    });
}

} // extern "C"
