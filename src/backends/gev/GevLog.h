// SPDX-License-Identifier: MIT
#pragma once
// The GigE Vision back end's own log lines: the debugger-output sink, prefixed "camdrv-gev: ".
// Any thread.

#include <string>

namespace camdrv_gev {

void LogLine(const std::string& text);

} // namespace camdrv_gev
