// SPDX-License-Identifier: MIT
#include "sdk/aravis/AravisWaitObject.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace camdrv_aravis {

namespace {

// One mutex and one condition variable serve every AravisWaitObject. Each mSignalled is read and
// written only under HubMutex, so a single wait can watch several objects.
std::mutex& HubMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& HubCv() {
    static std::condition_variable cv;
    return cv;
}

} // namespace

// The caller must hold HubMutex. Only an auto-reset object loses its signal when taken; a
// manual-reset object stays signalled for every waiter. mSignalled is mutable so that const waits
// can consume it.
bool AravisWaitObject::TakeLocked() const {
    if (!mSignalled) {
        return false;
    }
    if (!mManualReset) {
        mSignalled = false;
    }
    return true;
}

bool AravisWaitObject::Wait(uint32_t timeoutMs) const {
    std::unique_lock lock(HubMutex());
    // Any object's signal wakes every waiter on the shared variable, so each rechecks its own
    // flag. The predicate also absorbs spurious wake-ups.
    auto ready = [&] { return mSignalled; };
    if (timeoutMs == sdk::kInfinite) {
        HubCv().wait(lock, ready);
    } else if (!HubCv().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    // The lock is still held from the successful predicate, so only one waiter can take an
    // auto-reset signal.
    return TakeLocked();
}

void AravisWaitObject::SetState(bool signalled) {
    {
        std::lock_guard lock(HubMutex());
        // An unchanged level returns early, and Reset never notifies, because waiters wait only
        // for a signalled state.
        if (mSignalled == signalled) {
            return;
        }
        mSignalled = signalled;
    }
    if (signalled) {
        // notify_all rather than notify_one: one notify could wake only a waiter of some other
        // object.
        HubCv().notify_all();
    }
}

int AravisWaitObject::WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) {
    // Looked up once; a few fit in place, so that a wait allocates nothing.
    std::array<const AravisWaitObject*, 8> inPlace{};
    std::vector<const AravisWaitObject*> overflow;
    const AravisWaitObject** own = inPlace.data();
    if (objects.size() > inPlace.size()) {
        overflow.resize(objects.size());
        own = overflow.data();
    }
    bool foreign = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        // A null entry stays null and is never reported. Any non-null object of another type is
        // foreign and is polled instead.
        own[i] = dynamic_cast<const AravisWaitObject*>(objects[i]);
        foreign = foreign || (objects[i] != nullptr && own[i] == nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(HubMutex());
    for (;;) {
        // Objects are checked in vector order, so when several are signalled the lowest index
        // wins, and only that one is taken.
        for (size_t i = 0; i < objects.size(); ++i) {
            if (own[i] != nullptr && own[i]->TakeLocked()) {
                return static_cast<int>(i);
            }
        }
        if (foreign) {
            // HubMutex is released while foreign objects are polled with a zero time-out, and
            // taken again before waiting.
            lock.unlock();
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i] != nullptr && own[i] == nullptr && objects[i]->Wait(0)) {
                    return static_cast<int>(i);
                }
            }
            lock.lock();
        }
        const auto now = std::chrono::steady_clock::now();
        if (timeoutMs != sdk::kInfinite && now >= deadline) {
            return -1;
        }
        // Foreign objects force 1 ms polling. An infinite wait rechecks every second. Otherwise it
        // sleeps the remaining time plus 1 ms, so the wake lands at or past the deadline; with 250
        // ms left it waits 251 ms. Any notify ends the sleep early.
        const auto step = foreign
                              ? std::chrono::milliseconds(1)
                              : (timeoutMs == sdk::kInfinite
                                     ? std::chrono::milliseconds(1000)
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                           std::chrono::milliseconds(1));
        HubCv().wait_for(lock, step);
    }
}

} // namespace camdrv_aravis
