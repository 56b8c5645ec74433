// SPDX-License-Identifier: MIT
// Events and threads.
#include "platform/DebugOutput.h"
#include "platform/Event.h"
#include "platform/LocalTime.h"
#include "platform/Thread.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

using platform::Event;
using platform::Thread;
using platform::TickCountMs;

TEST(EventTest, AutoResetIsTakenByOneWait) {
    // As used in these tests, the first argument chooses manual reset and the second the initial
    // state; Wait(0) polls without blocking.
    Event event(false, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    // IsSet looks without taking: the Wait right after still succeeds and then clears the
    // auto-reset event.
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    Event initiallySet(false, true);
    EXPECT_TRUE(initiallySet.Wait(0));
    EXPECT_FALSE(initiallySet.Wait(0));
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
    // A manual-reset event stays set through any number of successful waits until Reset.
    Event event(true, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, TimedWaitWaitsAboutTheTime) {
    Event event(false, false);
    const uint64_t start = TickCountMs();
    EXPECT_FALSE(event.Wait(60));
    const uint64_t waited = TickCountMs() - start;
    // 59 rather than 60 leaves one millisecond of slack for tick rounding.
    EXPECT_GE(waited, 59u);
    // It returns: on a loaded machine well after its time (bench_platform_wait measures by how much);
    // only a wait taken in the wrong unit or for ever comes near the bound.
    EXPECT_LT(waited, 30000u);
}

TEST(EventTest, WaitWakesOnSetFromAnotherThread) {
    Event event(false, false);
    Thread setter;
    ASSERT_TRUE(setter.Start([&] {
        // The sleep makes it likely that the main thread is already blocked, so the wake-up from
        // another thread is what gets tested.
        platform::SleepMs(20);
        event.Set();
        return 0;
    }));
    // With an endless wait, a lost Set hangs the test here instead of failing an expectation.
    EXPECT_TRUE(event.Wait(platform::kWaitForever));
    EXPECT_TRUE(setter.Join(5000));
}

TEST(EventTest, WaitAnyPicksLowestSignalledIndexAndTakesAutoReset) {
    Event manual(true, false);
    Event automatic(false, false);
    Event other(false, false);
    const std::vector<Event*> events{&manual, &automatic, &other};
    // WaitAny returns the index of the lowest set event, or -1 once the timeout passes.
    EXPECT_EQ(Event::WaitAny(events, 0), -1);

    automatic.Set();
    other.Set();
    // Events 1 and 2 are both set: 1 is reported, and only that auto-reset event is taken.
    EXPECT_EQ(Event::WaitAny(events, 0), 1);
    EXPECT_FALSE(automatic.IsSet()); // taken
    EXPECT_TRUE(other.IsSet());      // left alone
    EXPECT_EQ(Event::WaitAny(events, 0), 2);
    EXPECT_EQ(Event::WaitAny(events, 0), -1);

    manual.Set();
    automatic.Set();
    // The manual event at index 0 wins over automatic; since it stays set, index 1 is never
    // reached and stays set.
    EXPECT_EQ(Event::WaitAny(events, 0), 0);
    EXPECT_EQ(Event::WaitAny(events, 0), 0); // manual stays set
    EXPECT_TRUE(automatic.IsSet());
}

TEST(EventTest, WaitAnyTimesOutAndWakesOnSet) {
    Event a(false, false);
    Event b(false, false);
    const uint64_t start = TickCountMs();
    // Both events stay clear, so the call returns -1 after its 50 ms.
    EXPECT_EQ(Event::WaitAny({&a, &b}, 50), -1);
    EXPECT_GE(TickCountMs() - start, 49u);

    Thread setter;
    ASSERT_TRUE(setter.Start([&] {
        platform::SleepMs(20);
        b.Set();
        return 0;
    }));
    EXPECT_EQ(Event::WaitAny({&a, &b}, platform::kWaitForever), 1);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(setter.Join(5000));
}

// Two threads hand a turn back and forth; a lost wake-up stalls a wait and fails the test.
TEST(EventTest, NoLostWakeUpsUnderStress) {
    constexpr int kRounds = 20000;
    Event ping(false, false);
    Event pong(false, false);
    Event idle(false, false); // never set: WaitAny must still find pong
    std::atomic<int> stalls{0};
    Thread partner;
    // The partner answers each ping with pong; a ping not seen within 5 s counts as a stall and
    // ends it with exit code 1.
    ASSERT_TRUE(partner.Start([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(5000)) {
                ++stalls;
                return 1;
            }
            pong.Set();
        }
        return 0;
    }));
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        // Even rounds go through WaitAny, where pong sits at index 1 behind idle; odd rounds map a
        // plain Wait to 1 or -1, so one check covers both paths.
        const int index = (i % 2 == 0) ? Event::WaitAny({&idle, &pong}, 5000) : (pong.Wait(5000) ? 1 : -1);
        if (index != 1) {
            ++stalls;
            break;
        }
    }
    // 10000 ms is above the partner's 5000 ms wait, so even after a stall on this side the partner
    // still finishes and can be joined.
    ASSERT_TRUE(partner.Join(10000));
    EXPECT_EQ(stalls.load(), 0);
    EXPECT_EQ(partner.ExitCode(), 0);
}

// Several waiters on one auto-reset event: every Set wakes exactly one of them.
TEST(EventTest, AutoResetSetReleasesOneWaiterEach) {
    // 4 waiters times 500 takes each gives 2000 Sets in all.
    constexpr int kWaiters = 4;
    constexpr int kPerWaiter = 500;
    Event work(false, false);
    Event done(false, false);
    std::atomic<int> taken{0};
    std::vector<std::unique_ptr<Thread>> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(waiters.back()->Start([&, w] {
            for (int i = 0; i < kPerWaiter; ++i) {
                // Even waiters use Wait and odd ones WaitAny over the single event, so both wait
                // paths compete for the same Sets.
                const bool got = (w % 2 == 0) ? work.Wait(5000) : Event::WaitAny({&work}, 5000) == 0;
                if (!got) {
                    return 1;
                }
                ++taken;
                done.Set();
            }
            return 0;
        }));
    }
    // The next Set comes only after done, so at most one Set is pending at a time; a waiter that
    // gets fewer than its 500 times out and returns 1.
    for (int i = 0; i < kWaiters * kPerWaiter; ++i) {
        work.Set();
        ASSERT_TRUE(done.Wait(5000)) << i;
    }
    for (auto& waiter : waiters) {
        ASSERT_TRUE(waiter->Join(5000));
        EXPECT_EQ(waiter->ExitCode(), 0);
    }
    EXPECT_EQ(taken.load(), kWaiters * kPerWaiter);
}

TEST(ThreadTest, RunsBodyAndGivesExitCode) {
    Thread thread;
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_TRUE(thread.Start([] { return 42; }));
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_TRUE(thread.Join(5000));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.ExitCode(), 42);
    // Joined: it may start again.
    EXPECT_TRUE(thread.Start([] { return 7; }));
    EXPECT_TRUE(thread.Join(5000));
    EXPECT_EQ(thread.ExitCode(), 7);
}

TEST(ThreadTest, JoinTimesOutWhileBodyRuns) {
    Event stop(true, false);
    Thread thread;
    ASSERT_TRUE(thread.Start([&] { return stop.Wait(10000) ? 3 : -1; }));
    // Start refuses while the first body still runs.
    EXPECT_FALSE(thread.Start([] { return 0; })); // runs already
    const uint64_t start = TickCountMs();
    EXPECT_FALSE(thread.Join(50));
    EXPECT_GE(TickCountMs() - start, 49u);
    EXPECT_TRUE(thread.IsRunning());
    stop.Set();
    EXPECT_TRUE(thread.Join(5000));
    EXPECT_EQ(thread.ExitCode(), 3);
}

TEST(ThreadTest, IsCurrentOnlyOnItsThread) {
    Thread thread;
    std::atomic<bool> inside{false};
    ASSERT_TRUE(thread.Start([&] {
        // IsCurrent is read inside the body, where it must be true.
        inside = thread.IsCurrent();
        return 0;
    }));
    EXPECT_TRUE(thread.Join(5000));
    EXPECT_TRUE(inside.load());
    EXPECT_FALSE(thread.IsCurrent());
}

TEST(ThreadTest, AbandonedThreadFinishesAlone) {
    // The events are shared by pointer, so the abandoned body keeps them alive after the Thread
    // and this scope are gone.
    auto release = std::make_shared<Event>(true, false);
    auto finished = std::make_shared<Event>(true, false);
    {
        Thread thread;
        ASSERT_TRUE(thread.Start([release, finished] {
            release->Wait(10000);
            finished->Set();
            return 0;
        }));
        // Join(10) fails because the body is still blocked, which leaves a running thread to
        // abandon.
        EXPECT_FALSE(thread.Join(10));
        thread.Abandon();
    } // the destructor does not wait for an abandoned thread
    release->Set();
    EXPECT_TRUE(finished->Wait(5000));
}

// The hook captures nothing, so the count lives in this global.
std::atomic<int> gReports{0};

TEST(ThreadTest, ExceptionEndsBodyWithMinusOneAndIsReported) {
    gReports = 0;
    platform::SetDebugOutputHook([](const char*) { ++gReports; });
    // OnScopeExit unhooks even when an ASSERT ends the test early.
    const testsupport::OnScopeExit unhook([] { platform::SetDebugOutputHook(nullptr); });
    Thread thread;
    ASSERT_TRUE(thread.Start([]() -> int { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(thread.Join(5000));
    // The hook is removed before the checks so that no later output is counted.
    platform::SetDebugOutputHook(nullptr);
    EXPECT_EQ(thread.ExitCode(), -1);
    EXPECT_EQ(gReports.load(), 1);
}

} // namespace
