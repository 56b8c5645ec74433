// SPDX-License-Identifier: MIT
// The built-in camera models.
#include "sdk/sim/CamSim.h"

namespace camsim {

CameraModel GigEMonoModel() { return {"Basler", "acA1300-30gm", sdk::kDeviceClassGigE, {}, {}}; }
CameraModel GigEColorModel() { return {"Basler", "acA1300-30gc", sdk::kDeviceClassGigE, {}, {}}; }
CameraModel UsbColorModel() { return {"Basler", "acA1920-40uc", sdk::kDeviceClassUsb, {}, {}}; }

} // namespace camsim
