// SPDX-License-Identifier: MIT
#include "sdk/base/WaitObject.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>

namespace sdk {

namespace {

// These are function-local statics, so one mutex and one condition variable are created on first
// use and shared by every WaitObject. That sharing is what lets WaitForAny wait for several
// objects on a single condition variable.
std::mutex& HubMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& HubCv() {
    static std::condition_variable cv;
    return cv;
}

// Waits on the hub until ready() holds or the time-out passes; the hub mutex is held by lock.
template <class Ready> bool WaitHub(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready) {
    // kInfinite takes the untimed wait. Otherwise wait_for returns the predicate's last value, so
    // a signal that arrives as the time-out ends still counts.
    if (timeoutMs == kInfinite) {
        HubCv().wait(lock, ready);
        return true;
    }
    return HubCv().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

// The caller must hold the hub mutex. Clearing an auto-reset object here means that one Signal is
// taken by exactly one waiter; a manual-reset object stays signalled for every waiter.
bool WaitObject::TakeLocked() const {
    if (!mSignalled) {
        return false;
    }
    if (!mManualReset) {
        mSignalled = false;
    }
    return true;
}

bool WaitObject::Wait(uint32_t timeoutMs) const {
    std::unique_lock lock(HubMutex());
    // Because of the short-circuit, TakeLocked runs only when the wait saw mSignalled set, and it
    // runs under the same lock.
    return WaitHub(lock, timeoutMs, [&] { return mSignalled; }) && TakeLocked();
}

void WaitObject::Signal() {
    SetState(true);
}
void WaitObject::Reset() {
    SetState(false);
}

void WaitObject::SetState(bool signalled) {
    {
        std::lock_guard lock(HubMutex());
        // Setting the state the object already has returns early, without notifying anyone.
        if (mSignalled == signalled) {
            return;
        }
        mSignalled = signalled;
    }
    // The notify happens after the lock is released, and only on Signal, because no waiter waits
    // for an object to become unsignalled. It is notify_all because waiters on different objects
    // share one condition variable.
    if (signalled) {
        HubCv().notify_all();
    }
}

int WaitObject::WaitForAny(const std::vector<const IWaitObject*>& objects, uint32_t timeoutMs) {
    // Our own objects, looked up once; a few fit in place, so that a wait allocates nothing.
    std::array<const WaitObject*, 8> inPlace{};
    std::vector<const WaitObject*> overflow;
    // With more than 8 entries a heap vector of the full size is used. For example, 3 entries give
    // a span over the first 3 slots of inPlace.
    if (objects.size() > inPlace.size()) {
        overflow.resize(objects.size());
    }
    const std::span<const WaitObject*> own =
        objects.size() > inPlace.size() ? std::span<const WaitObject*>(overflow)
                                        : std::span<const WaitObject*>(inPlace.data(), objects.size());
    bool foreign = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        // dynamic_cast yields null both for null entries and for objects of another type. The
        // foreign flag is set only in the second case, and those entries are polled separately.
        own[i] = dynamic_cast<const WaitObject*>(objects[i]);
        foreign = foreign || (objects[i] != nullptr && own[i] == nullptr);
    }
    // The deadline is computed even for kInfinite, but it is compared only when timeoutMs is not
    // kInfinite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(HubMutex());
    for (;;) {
        // Objects are tried in order, so when several are signalled the lowest index wins and only
        // that one is taken.
        for (size_t i = 0; i < own.size(); ++i) {
            if (own[i] != nullptr && own[i]->TakeLocked()) {
                return static_cast<int>(i);
            }
        }
        if (foreign) {
            // Foreign objects are polled with Wait(0) while the hub mutex is released, so their
            // own waiting never runs under it. The mutex is locked again before the deadline
            // check.
            lock.unlock();
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i] != nullptr && own[i] == nullptr && objects[i]->Wait(0)) {
                    return static_cast<int>(i);
                }
            }
            lock.lock();
        }
        const auto now = std::chrono::steady_clock::now();
        if (timeoutMs != kInfinite && now >= deadline) {
            return -1;
        }
        // With only our own objects and no time-out, every SetState(true) notifies the hub, so a
        // plain wait misses nothing.
        if (!foreign && timeoutMs == kInfinite) {
            HubCv().wait(lock); // every Signal notifies the hub: nothing to poll
            continue;
        }
        // With foreign objects the loop wakes every millisecond to poll them. Otherwise it sleeps
        // until just past the deadline. For example, 40.6 ms left truncates to 40 ms and becomes
        // 41 ms, so the next pass sees now >= deadline and returns -1.
        const auto step = foreign ? std::chrono::milliseconds(1)
                                  : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                        std::chrono::milliseconds(1);
        HubCv().wait_for(lock, step);
    }
}

} // namespace sdk
