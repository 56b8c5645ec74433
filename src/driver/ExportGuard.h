// SPDX-License-Identifier: MIT
#pragma once
// The guard around the body of every exported function: an exception is logged as
// "Exception at <export>: <message>" (or "Undefined Exception at <export>") and answered with the
// export's failure value. Nothing escapes to the host, not even a failure of the log statement.

#include "logger/Logger.h"

#include <exception>
#include <type_traits>

namespace driver {

namespace detail {
inline void ReportException(const char* exportName, const std::exception* e) noexcept {
    try {
        Logger_1_3::LogException(Logger_1_3::kDriverSource, exportName, e);
    } catch (...) {
        // Logging itself failed (out of memory, a broken mutex): the host still gets the failure value.
    }
}
} // namespace detail

// Runs body() and answers its result, or failureValue when it throws.
template <typename Result, typename Body>
Result Guarded(const char* exportName, Result failureValue, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        detail::ReportException(exportName, &e);
    } catch (...) {
        detail::ReportException(exportName, nullptr);
    }
    return failureValue;
}

// The same for exports without a result.
template <typename Body> void GuardedVoid(const char* exportName, Body&& body) noexcept {
    Guarded(exportName, false, [&body] {
        body();
        return true;
    });
}

} // namespace driver
