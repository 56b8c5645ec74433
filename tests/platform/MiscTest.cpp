// SPDX-License-Identifier: MIT
// Paths, time, debug output and process memory.
#include "platform/DebugOutput.h"
#include "platform/LocalTime.h"
#include "platform/Path.h"
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PathTest, JoinsWithOneSeparator) {
    using platform::JoinPath;
    // A separator appears exactly once whether the base ends with one, the name starts with one,
    // or both.
    EXPECT_EQ(JoinPath("/etc/camdrv/", "camdrv.ini"), "/etc/camdrv/camdrv.ini");
    EXPECT_EQ(JoinPath("/etc/camdrv/", "/camdrv.ini"), "/etc/camdrv/camdrv.ini");
    EXPECT_EQ(JoinPath("/", "x"), "/x");
    // An empty base gives the name alone, while an empty name leaves the base with a trailing
    // separator.
    EXPECT_EQ(JoinPath("", "x.ini"), "x.ini");
#if defined(_WIN32)
    // The system's separator is added; either one is taken as given.
    EXPECT_EQ(platform::kPathSeparator, '\\');
    EXPECT_EQ(JoinPath("C:\\camdrv", "camdrv.ini"), "C:\\camdrv\\camdrv.ini");
    EXPECT_EQ(JoinPath("C:\\camdrv\\", "\\camdrv.ini"), "C:\\camdrv\\camdrv.ini");
    EXPECT_EQ(JoinPath("a", ""), "a\\");
#else
    EXPECT_EQ(platform::kPathSeparator, '/');
    EXPECT_EQ(JoinPath("/etc/camdrv", "camdrv.ini"), "/etc/camdrv/camdrv.ini");
    EXPECT_EQ(JoinPath("a", ""), "a/");
#endif
}

TEST(LocalTimeTest, FieldsInRange) {
    // Every field must lie inside its calendar or clock range; dayOfWeek counts from 0.
    const platform::LocalTime now = platform::GetLocalTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.dayOfWeek >= 0 && now.dayOfWeek <= 6);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    EXPECT_TRUE(now.second >= 0 && now.second <= 59);
    EXPECT_TRUE(now.milliseconds >= 0 && now.milliseconds <= 999);
}

TEST(LocalTimeTest, TicksAdvanceWithSleep) {
    const uint64_t start = platform::TickCountMs();
    platform::SleepMs(30);
    const uint64_t waited = platform::TickCountMs() - start;
#if defined(_WIN32)
    constexpr uint64_t kTick = 16; // GetTickCount64 advances in steps of the system tick
#else
    constexpr uint64_t kTick = 0;
#endif
    // kTick widens the lower bound by the Windows tick step, where the count moves in jumps.
    EXPECT_GE(waited + kTick, 30u);
    // Late on a loaded machine (bench_platform_wait measures by how much), never by a wrong unit.
    EXPECT_LT(waited, 30000u);
}

// Texts the hook received; the hook captures nothing, so they are stored here.
std::vector<std::string> gCaptured;

TEST(DebugOutputTest, HookCapturesText) {
    gCaptured.clear();
    platform::SetDebugOutputHook([](const char* text) { gCaptured.emplace_back(text); });
    platform::DebugOutput("camdrv: hello");
    // A null text never reaches the hook, so the capture holds only the first message.
    platform::DebugOutput(nullptr);
    platform::SetDebugOutputHook(nullptr);
    // After unhooking, output no longer reaches the capture.
    platform::DebugOutput("camdrv: platform test (to syslog)");
    EXPECT_EQ(gCaptured, std::vector<std::string>{"camdrv: hello"});
}

TEST(ProcessMemoryTest, ResidentSizeIsPlausible) {
    const uint64_t resident = platform::ProcessResidentBytes();
    // The size must fall between 64 KiB and 64 GiB, which catches a result given in the wrong
    // unit.
    EXPECT_GT(resident, 64u * 1024u);
    EXPECT_LT(resident, 64ull * 1024u * 1024u * 1024u);
}

} // namespace
