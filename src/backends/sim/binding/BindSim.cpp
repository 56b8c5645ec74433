// SPDX-License-Identifier: MIT
// Binds the driver's SDK interface to the simulated camera platform.
#include "sdk/Sdk.h"
#include "camsim/CamSim.h"

namespace sdk {
ISystem& GetSystem() {
    return camsim::System();
}
} // namespace sdk
