// SPDX-License-Identifier: MIT
// The debugger-output sink on Windows: OutputDebugStringA (read with a debugger or DebugView).
#include "platform/DebugOutput.h"

#include <atomic>
#include <windows.h>

namespace platform {
namespace {

std::atomic<DebugOutputHook> gHook{nullptr};

} // namespace

void DebugOutput(const char* text) {
    if (text == nullptr) {
        return;
    }
    if (const DebugOutputHook hook = gHook.load(std::memory_order_acquire); hook != nullptr) {
        hook(text);
        return;
    }
    ::OutputDebugStringA(text);
}

void SetDebugOutputHook(DebugOutputHook hook) {
    gHook.store(hook, std::memory_order_release);
}

} // namespace platform
