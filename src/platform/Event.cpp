// SPDX-License-Identifier: MIT
// Events on the standard library (portable; no OS code).
//
// Each event has a mutex, a condition variable for Wait, and a list of registered WaitAny waiters.
// WaitAny registers one waiter (its own mutex, condition variable and "poked" flag) with every
// event while holding that event's mutex right after finding it not signalled; Set pokes every
// registered waiter while holding the event's mutex. A Set that comes after the check therefore
// always finds the waiter registered, and the waiter clears "poked" before it checks the events
// again, so no wake-up is lost. Lock order: event mutex, then waiter mutex (never the reverse).
#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool poked = false;

    void Poke() {
        std::lock_guard<std::mutex> lock(mutex);
        poked = true;
        cv.notify_one();
    }
};

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(uint32_t timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

struct Event::Impl {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool manualReset = false;
    bool signalled = false;
    std::vector<Waiter*> waiters;

    // Takes the signal when there is one (the caller holds mutex).
    bool TakeLocked() {
        if (!signalled) {
            return false;
        }
        if (!manualReset) {
            signalled = false;
        }
        return true;
    }
    void Unregister(Waiter* waiter) {
        std::lock_guard<std::mutex> lock(mutex);
        waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
    }
};

Event::Event(bool manualReset, bool initialState) : mImpl(std::make_unique<Impl>()) {
    mImpl->manualReset = manualReset;
    mImpl->signalled = initialState;
}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->signalled = true;
    if (mImpl->manualReset) {
        mImpl->cv.notify_all();
    } else {
        mImpl->cv.notify_one();
    }
    // Every WaitAny waiter looks again; one that finds the signal taken by another waits on.
    for (Waiter* waiter : mImpl->waiters) {
        waiter->Poke();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    mImpl->signalled = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    const auto ready = [this] { return mImpl->signalled; };
    if (timeoutMs == kWaitForever) {
        mImpl->cv.wait(lock, ready);
    } else if (!mImpl->cv.wait_until(lock, Deadline(timeoutMs), ready)) {
        return false;
    }
    return mImpl->TakeLocked();
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->signalled;
}

int Event::WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
    if (events.empty()) {
        return -1;
    }
    const auto deadline = Deadline(timeoutMs == kWaitForever ? 0 : timeoutMs);
    Waiter waiter;
    size_t registered = 0; // events [0, registered) have the waiter in their list
    int taken = -1;

    const auto unregisterAll = [&] {
        for (size_t i = 0; i < registered; ++i) {
            events[i]->mImpl->Unregister(&waiter);
        }
    };

    for (;;) {
        for (size_t i = 0; i < events.size() && taken < 0; ++i) {
            Impl& impl = *events[i]->mImpl;
            std::lock_guard<std::mutex> lock(impl.mutex);
            if (impl.TakeLocked()) {
                taken = static_cast<int>(i);
            } else if (i >= registered) {
                impl.waiters.push_back(&waiter);
                registered = i + 1;
            }
        }
        if (taken >= 0) {
            break;
        }
        std::unique_lock<std::mutex> lock(waiter.mutex);
        const auto poked = [&waiter] { return waiter.poked; };
        if (timeoutMs == kWaitForever) {
            waiter.cv.wait(lock, poked);
        } else if (!waiter.cv.wait_until(lock, deadline, poked)) {
            break; // timed out, no Set since the last look
        }
        waiter.poked = false;
    }
    // A Set may poke the waiter until it is unregistered; unregistering under each event's mutex
    // ends that before the waiter leaves the stack.
    unregisterAll();
    return taken;
}

} // namespace platform
