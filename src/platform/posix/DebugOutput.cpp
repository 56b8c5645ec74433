// SPDX-License-Identifier: MIT
// The debugger-output sink on POSIX: syslog(3) with the ident "camdrv" (journalctl -t camdrv).
#include "platform/DebugOutput.h"

#include <atomic>
#include <mutex>
#include <syslog.h>

namespace platform {
namespace {

std::atomic<DebugOutputHook> gHook{nullptr};
std::once_flag gOpenLogOnce;

} // namespace

void DebugOutput(const char* text) {
    if (text == nullptr) {
        return;
    }
    if (const DebugOutputHook hook = gHook.load(std::memory_order_acquire); hook != nullptr) {
        hook(text);
        return;
    }
    // openlog keeps a pointer to the ident: a string literal lives for the whole process.
    std::call_once(gOpenLogOnce, [] { openlog("camdrv", LOG_PID | LOG_NDELAY, LOG_USER); });
    syslog(LOG_DEBUG, "%s", text);
}

void SetDebugOutputHook(DebugOutputHook hook) {
    gHook.store(hook, std::memory_order_release);
}

} // namespace platform
