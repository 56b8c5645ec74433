// SPDX-License-Identifier: MIT
// POSIX clocks: localtime_r for the wall clock, CLOCK_MONOTONIC for ticks, nanosleep for sleeps.
#include "platform/LocalTime.h"

#include <cerrno>
#include <ctime>

namespace platform {

LocalTime GetLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    tm broken{};
    localtime_r(&seconds, &broken);
    LocalTime result;
    result.year = broken.tm_year + 1900;
    result.month = broken.tm_mon + 1;
    result.dayOfWeek = broken.tm_wday;
    result.day = broken.tm_mday;
    result.hour = broken.tm_hour;
    result.minute = broken.tm_min;
    result.second = broken.tm_sec > 59 ? 59 : broken.tm_sec; // a leap second shows as :59 as on Windows
    result.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return result;
}

uint64_t TickCountMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMs(uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000u),
                       static_cast<long>(milliseconds % 1000u) * 1000000L};
    // Sleeps the whole time even when a signal interrupts the sleep.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace platform
