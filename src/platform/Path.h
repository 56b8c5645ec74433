// SPDX-License-Identifier: MIT
#pragma once
// Paths with the platform's rules.

#include <string>

namespace platform {

// "/" on POSIX, "\\" on Windows.
inline constexpr char kPathSeparator =
#if defined(_WIN32)
    '\\';
#else
    '/';
#endif

// Joins folder and name with one separator (none added when folder is empty).
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace platform
