// SPDX-License-Identifier: MIT
// Resident set size from /proc/self/statm (second field, in pages).
#include "platform/ProcessMemory.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

uint64_t ProcessResidentBytes() {
    FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) {
        return 0;
    }
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    const int fields = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    if (fields != 2) {
        return 0;
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? residentPages * static_cast<uint64_t>(pageSize) : 0;
}

} // namespace platform
