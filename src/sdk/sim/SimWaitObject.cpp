// SPDX-License-Identifier: MIT
#include "sdk/sim/SimWaitObject.h"

#include <array>
#include <chrono>
#include <span>

namespace camsim::detail {

namespace {

// One mutex for every SimWaitObject in the process, built on first use; all signalled flags are
// read and written under it, so WaitForAny can scan several objects in one step.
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
    if (timeoutMs == sdk::kInfinite) {
        HubCv().wait(lock, ready);
        return true;
    }
    return HubCv().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

// Consumes the signal: a manual-reset object stays signalled for every waiter, while an auto-reset
// one is cleared so only one wait succeeds per Signal.
bool SimWaitObject::TakeLocked() const {
    if (!mSignalled) {
        return false;
    }
    if (!mManualReset) {
        mSignalled = false;
    }
    return true;
}

bool SimWaitObject::Wait(uint32_t timeoutMs) const {
    std::unique_lock lock(HubMutex());
    // The predicate and TakeLocked run under the same lock, so no other waiter can take an
    // auto-reset signal between them; on time-out && skips TakeLocked and false is returned.
    return WaitHub(lock, timeoutMs, [&] { return mSignalled; }) && TakeLocked();
}

void SimWaitObject::Signal() {
    SetState(true);
}
void SimWaitObject::Reset() {
    SetState(false);
}

void SimWaitObject::SetState(bool signalled) {
    {
        std::lock_guard lock(HubMutex());
        if (mSignalled == signalled) {
            return;
        }
        mSignalled = signalled;
    }
    // Only a rise to signalled notifies, since no waiter waits for the cleared state; the lock is
    // already released here.
    if (signalled) {
        HubCv().notify_all();
    }
}

bool SimWaitObject::IsSignalled() const {
    std::lock_guard lock(HubMutex());
    return mSignalled;
}

int SimWaitObject::WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) {
    // Our own objects, looked up once; a few fit in place, so that a wait allocates nothing.
    std::array<const SimWaitObject*, 8> inPlace{};
    std::vector<const SimWaitObject*> overflow;
    if (objects.size() > inPlace.size()) {
        overflow.resize(objects.size());
    }
    // Gives own exactly objects.size() entries: 3 objects view the first 3 slots of inPlace, 12
    // objects view the 12-entry overflow vector.
    const std::span<const SimWaitObject*> own =
        objects.size() > inPlace.size() ? std::span<const SimWaitObject*>(overflow)
                                        : std::span<const SimWaitObject*>(inPlace.data(), objects.size());
    bool foreign = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        own[i] = dynamic_cast<const SimWaitObject*>(objects[i]);
        foreign = foreign || (objects[i] && !own[i]);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(HubMutex());
    for (;;) {
        for (size_t i = 0; i < own.size(); ++i) {
            if (own[i] && own[i]->TakeLocked()) {
                return static_cast<int>(i);
            }
        }
        if (foreign) {
            // The hub lock is dropped while foreign objects are polled, since their Wait(0) runs
            // code outside this file.
            lock.unlock();
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i] && !own[i] && objects[i]->Wait(0)) {
                    return static_cast<int>(i);
                }
            }
            lock.lock();
        }
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked only after a full scan, so a time-out of 0 still polls each
        // object once before returning -1.
        if (timeoutMs != sdk::kInfinite && now >= deadline) {
            return -1;
        }
        // Nothing outside this file can notify HubCv, so foreign objects force 1 ms polling;
        // otherwise the wait runs to the deadline plus 1 ms, so the next check finds it passed, or
        // in 1 s chunks when infinite.
        const auto step = foreign
                              ? std::chrono::milliseconds(1)
                              : (timeoutMs == sdk::kInfinite
                                     ? std::chrono::milliseconds(1000)
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                           std::chrono::milliseconds(1));
        HubCv().wait_for(lock, step);
    }
}

} // namespace camsim::detail
