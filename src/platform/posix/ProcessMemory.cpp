// SPDX-License-Identifier: MIT
// Resident set size from /proc/self/statm (second field, in pages). Read with plain system calls
// into a stack buffer: hosts poll the figure in their loops, and it allocates nothing.
#include "platform/ProcessMemory.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Skips one decimal field and the blank after it; false when there is none.
bool ReadField(const char*& at, const char* end, unsigned long long& value) {
    value = 0;
    const char* start = at;
    while (at < end && *at >= '0' && *at <= '9') {
        value = value * 10 + static_cast<unsigned long long>(*at - '0');
        ++at;
    }
    if (at == start) {
        return false;
    }
    while (at < end && *at == ' ') {
        ++at;
    }
    return true;
}

} // namespace

uint64_t ProcessResidentBytes() {
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    char text[128];
    const ssize_t length = ::read(file, text, sizeof text);
    ::close(file);
    if (length <= 0) {
        return 0;
    }
    const char* at = text;
    const char* end = text + length;
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    if (!ReadField(at, end, sizePages) || !ReadField(at, end, residentPages)) {
        return 0;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? residentPages * static_cast<uint64_t>(pageSize) : 0;
}

} // namespace platform
