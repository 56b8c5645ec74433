// SPDX-License-Identifier: MIT
// Windows clocks: GetLocalTime for the wall clock, GetTickCount64 for ticks, Sleep for sleeps.
#include "platform/LocalTime.h"

#include <windows.h>

namespace platform {

LocalTime GetLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    LocalTime result;
    result.year = now.wYear;
    result.month = now.wMonth;
    result.dayOfWeek = now.wDayOfWeek;
    result.day = now.wDay;
    result.hour = now.wHour;
    result.minute = now.wMinute;
    result.second = now.wSecond;
    result.milliseconds = now.wMilliseconds;
    return result;
}

uint64_t TickCountMs() {
    return ::GetTickCount64();
}

void SleepMs(uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

} // namespace platform
