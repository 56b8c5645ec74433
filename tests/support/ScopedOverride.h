// SPDX-License-Identifier: MIT
#pragma once
// Overrides of the driver's process-wide settings (timeouts, intervals, hooks, global fields) that
// a test makes for itself: the old value comes back when the guard goes, also when an assertion
// ends the test early, so that no override reaches a later test.
//
//     testsupport::ScopedOverride wait(ImageQueueThread::sStopWaitMs, 50u);
//     testsupport::OnScopeExit unhook([] { platform::SetDebugOutputHook(nullptr); });

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace testsupport {

// Sets target to value; puts the old value back on destruction.
template <typename T>
class ScopedOverride {
public:
    template <typename V>
    ScopedOverride(T& target, V&& value) : mTarget(target), mOld(target) {
        mTarget = std::forward<V>(value);
    }
    ~ScopedOverride() { mTarget = std::move(mOld); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

    const T& Old() const { return mOld; }

private:
    T& mTarget;
    T mOld;
};

// The same for an atomic: loads the old value and stores it back.
template <typename T>
class ScopedOverride<std::atomic<T>> {
public:
    ScopedOverride(std::atomic<T>& target, T value) : mTarget(target), mOld(target.load()) {
        mTarget.store(value);
    }
    ~ScopedOverride() { mTarget.store(mOld); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

    T Old() const { return mOld; }

private:
    std::atomic<T>& mTarget;
    T mOld;
};

template <typename T, typename V>
ScopedOverride(T&, V&&) -> ScopedOverride<T>;

// Runs undo on destruction: for settings that only a setter reaches.
class OnScopeExit {
public:
    explicit OnScopeExit(std::function<void()> undo) : mUndo(std::move(undo)) {}
    ~OnScopeExit() {
        if (mUndo) {
            mUndo();
        }
    }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    std::function<void()> mUndo;
};

} // namespace testsupport
