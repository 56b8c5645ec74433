// SPDX-License-Identifier: MIT
#pragma once
// Turns Aravis's GError reports into the SDK's exceptions, and writes the back end's own log lines
// (the debugger-output sink, prefixed "camdrv-aravis: "). Internal to the Aravis back end.
// Any thread.

#include <glib.h>

#include <string>

namespace camdrv_aravis {

// Throws the SdkError.h class that fits the error (range, access, argument, time-out, runtime),
// with context + ": " + the error's message. Frees the error.
[[noreturn]] void ThrowError(GError* error, const std::string& context);
// Throws as ThrowError when error is set; does nothing otherwise.
inline void Check(GError* error, const std::string& context) {
    if (error != nullptr) {
        ThrowError(error, context);
    }
}
// One line to the debugger output.
void LogLine(const std::string& text);

} // namespace camdrv_aravis
