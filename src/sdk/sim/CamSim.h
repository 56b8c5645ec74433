// SPDX-License-Identifier: MIT
#pragma once
// libcamsim: the simulated camera platform, and its control API for hosts and tests in the same
// process (choose the cameras, unplug and replug, inject write failures, set action answers).

#include "sdk/Sdk.h"

#define CAMSIM_API __attribute__((visibility("default")))

namespace camsim {

// The simulated SDK back end (one per process).
CAMSIM_API sdk::ISystem& System();

} // namespace camsim
