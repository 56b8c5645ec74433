// SPDX-License-Identifier: MIT
#pragma once
// The configuration dialog in the demo host: configureCamera on a camera, either driven by a
// script (drawn off screen: one value edited, a picture of the dialog saved, OK pressed) or left
// to a person on the real display.

#include "support/DriverExports.h"

#include <string>

namespace camdrvhost {

struct DialogDemoOptions {
    std::string driverPath;  // the loaded driver; the dialog library lies beside it
    std::string cameraName;  // bound to a port already
    std::string picturePath; // scripted: where the dialog's picture goes
    bool interactive = false;
};

// configureCamera's result (1 OK, 0 otherwise), or -1 when the dialog library is missing. api: the
// exports of the loaded driver.
int RunDialogDemo(const testsupport::DriverExports& api, const DialogDemoOptions& options);

} // namespace camdrvhost
