// SPDX-License-Identifier: MIT
// Binds the driver's SDK interface to our own GigE Vision client.
#include "sdk/Sdk.h"
#include "backends/gev/GevSystem.h"

namespace sdk {
ISystem& GetSystem() {
    static camdrv_gev::GevSystem system;
    return system;
}
} // namespace sdk
