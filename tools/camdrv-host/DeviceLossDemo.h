// SPDX-License-Identifier: MIT
#pragma once
// The device-loss part of camdrv-host: the host listens for the driver's messages on a local TCP
// port, which it hands to the driver as "ReconnectMsgPort" in the parameter file, keeps one camera
// grabbing, unplugs and replugs it (a simulated camera through the simulated platform's C control
// API, a fake GigE camera on Aravis by killing and restarting its process), and shows the loss,
// every message and the recovery with the image counts before, during and after.

#include "FakeCameras.h"
#include "support/DriverExports.h"

#include <string>

namespace camdrvhost {

// api: the exports of the loaded driver, started with systemPath as its system path, the camera
// not bound to a port; fakes: the fake GigE cameras the host started (none on the simulated
// platform). True when the camera was lost, reported, reopened and delivered again.
bool RunDeviceLossDemo(const testsupport::DriverExports& api, const std::string& systemPath,
                       FakeCameras& fakes);

} // namespace camdrvhost
