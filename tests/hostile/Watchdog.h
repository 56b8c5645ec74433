// SPDX-License-Identifier: MIT
#pragma once
// Bounds every test of the program: a test that makes no progress for the bound ends the whole
// program with one clear line on stderr and exit code 1, without a stack dump (a hung driver is
// reported as a hang, not as a crash of the test runner). A test of many cycles reports each one
// (Progress), so that a slow machine that takes long for all of them is not taken for a hang.
//
// Installed as a GoogleTest event listener: armed when a test starts, disarmed when it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace hostile {

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(std::chrono::seconds bound) : mBound(bound), mThread([this] { Run(); }) {}
    ~Watchdog() override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
            mChanged.notify_all();
        }
        mThread.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mTest = std::string(test.test_suite_name()) + "." + test.name();
        mDeadline = std::chrono::steady_clock::now() + mBound;
        mArmed = true;
        mChanged.notify_all();
    }
    // The test goes on: the bound starts again from now.
    void Progress() {
        std::lock_guard<std::mutex> lock(mMutex);
        mDeadline = std::chrono::steady_clock::now() + mBound;
        mChanged.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mArmed = false;
        mChanged.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mQuit) {
            if (!mArmed) {
                mChanged.wait(lock);
                continue;
            }
            if (mChanged.wait_until(lock, mDeadline) == std::cv_status::timeout && mArmed &&
                std::chrono::steady_clock::now() >= mDeadline) {
                std::fprintf(stderr,
                             "\nhostile host: watchdog: %s made no progress within %lld s; "
                             "the driver hangs\n",
                             mTest.c_str(), static_cast<long long>(mBound.count()));
                std::fflush(stderr);
                ::_exit(1);
            }
        }
    }

    const std::chrono::seconds mBound;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mTest;
    std::chrono::steady_clock::time_point mDeadline;
    bool mArmed = false;
    bool mQuit = false;
    std::thread mThread; // last: starts once the rest is built
};

} // namespace hostile
