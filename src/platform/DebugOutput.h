// SPDX-License-Identifier: MIT
#pragma once
// The debugger-output sink: syslog(3) on Linux (read with journalctl), OutputDebugStringA on
// Windows. Any thread may call it.

namespace platform {

void DebugOutput(const char* text);

// Tests can capture what reaches the sink; null restores the system sink.
using DebugOutputHook = void (*)(const char* text);
void SetDebugOutputHook(DebugOutputHook hook);

} // namespace platform
