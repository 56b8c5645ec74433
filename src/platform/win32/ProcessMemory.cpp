// SPDX-License-Identifier: MIT
// The working set (the Windows counterpart of the resident set) from GetProcessMemoryInfo.
#include "platform/ProcessMemory.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace platform {

uint64_t ProcessResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return static_cast<uint64_t>(counters.WorkingSetSize);
}

} // namespace platform
