// SPDX-License-Identifier: MIT
#pragma once
// Wall-clock and monotonic time.

#include <cstdint>

namespace platform {

// Local time broken down, as the logger stamps lines.
struct LocalTime {
    int year = 0;      // e.g. 2026
    int month = 0;     // 1..12
    int dayOfWeek = 0; // 0 = Sunday
    int day = 0;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

LocalTime GetLocalTime();
// Milliseconds from an arbitrary start; never goes backwards.
uint64_t TickCountMs();
void SleepMs(uint32_t milliseconds);

} // namespace platform
