// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the supervision tests: a camera stand-in whose reopen answers are scripted, and a
// fixture with a reopen thread on a manual clock that makes passes only when the test asks, a log
// recorder and a message listener of the test.

#include "camera/CameraTestSupport.h"
#include "parameters/CameraParameters.h"
#include "platform/Event.h"
#include "supervision/CameraReopenThread.h"
#include "supervision/SupervisedCamera.h"
#include "support/MessageListener.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace supervisiontest {

// A camera without SDK or camera list: open state, close and reopen are counted; each reopen takes
// the next scripted answer (false when the script is empty).
class FakeCamera : public SupervisedCamera {
public:
    // OpenThenLost: the reopen succeeds, and the device is lost again before the attempt returns.
    enum class Answer { Open, Fail, ThrowStd, ThrowOther, OpenThenLost };

    FakeCamera(std::string name, int port, CameraReopenThread* thread)
        : mName(std::move(name)), mSerial("serial-of-" + mName), mPort(port), mThread(thread),
          mParameters(nullptr) {}

    const std::string& GetName() const override { return mName; }
    int GetPort() const override { return mPort; }
    const std::string& GetSerialNumber() const override { return mSerial; }
    bool IsOpen() const override { return mOpen.load(); }
    void Close(bool destroyDevice) override {
        ++closes;
        destroyedDevice = destroyedDevice || destroyDevice;
        mOpen = false;
    }
    void DoDestroyDevice() override { destroyedDevice = true; }
    bool ReOpen() override {
        ++reopens;
        Answer answer = Answer::Fail;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mScript.empty()) {
                answer = mScript.front();
                mScript.pop_front();
            }
        }
        switch (answer) {
        case Answer::Open:
            mOpen = true;
            return true;
        case Answer::OpenThenLost:
            mOpen = false;
            mThread->RegisterLostCamera_(this);
            return true;
        case Answer::ThrowStd:
            throw std::runtime_error("enumeration failed");
        case Answer::ThrowOther:
            throw 42;
        case Answer::Fail:
            break;
        }
        return false;
    }
    Parameter_1_12::AllParametersList& GetParameters() override { return mParameters; }
    CameraReopenThread& GetReopenThread() override {
        if (mThread == nullptr) {
            throw std::runtime_error("CameraList instance not ready yet");
        }
        return *mThread;
    }

    void SetOpen(bool open) { mOpen = open; }
    void Script(std::initializer_list<Answer> answers) {
        std::lock_guard<std::mutex> lock(mMutex);
        mScript.insert(mScript.end(), answers);
    }

    std::atomic<int> closes{0};
    std::atomic<int> reopens{0};
    std::atomic<bool> destroyedDevice{false};

private:
    std::string mName;
    std::string mSerial;
    int mPort;
    CameraReopenThread* mThread;
    Parameter_1_12::CameraParameters mParameters;
    std::atomic<bool> mOpen{false};
    std::mutex mMutex;
    std::deque<Answer> mScript;
};

// The reopen thread's clock, moved by the tests.
inline std::atomic<uint64_t> gNow{0};
inline uint64_t ManualTicks() {
    return gNow.load();
}

// Sets the reopen thread's clock and pass period while it lives (passes only on request by
// default).
class ReopenTime {
public:
    explicit ReopenTime(uint32_t passPeriodMs = platform::kWaitForever)
        : mTicks(CameraReopenThread::sTickCount, &ManualTicks),
          mPeriod(CameraReopenThread::sPassPeriodMs, passPeriodMs) {
        gNow = 1000000;
    }

private:
    testsupport::ScopedOverride<std::atomic<CameraReopenThread::TickSource>> mTicks;
    testsupport::ScopedOverride<std::atomic<uint32_t>> mPeriod;
};

// Sets how long CameraReopenThread::Destroy waits for the thread while it lives.
class StopWait {
public:
    explicit StopWait(uint32_t ms) { CameraReopenThread::sStopWaitMs = ms; }
    ~StopWait() { CameraReopenThread::sStopWaitMs = mBefore; }
    StopWait(const StopWait&) = delete;
    StopWait& operator=(const StopWait&) = delete;

private:
    uint32_t mBefore = CameraReopenThread::sStopWaitMs.load();
};

inline constexpr uint32_t kPassBoundMs = 20000;

} // namespace supervisiontest
