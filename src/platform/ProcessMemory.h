// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>

namespace platform {

// The process's resident set size in bytes (0 when it cannot be read).
uint64_t ProcessResidentBytes();

} // namespace platform
