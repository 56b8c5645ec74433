// SPDX-License-Identifier: MIT
// Binds the driver's SDK interface to Aravis (real GigE Vision and USB3 Vision cameras).
#include "sdk/Sdk.h"
#include "backends/aravis/AravisSystem.h"

namespace sdk {
ISystem& GetSystem() {
    static camdrv_aravis::AravisSystem system;
    return system;
}
} // namespace sdk
