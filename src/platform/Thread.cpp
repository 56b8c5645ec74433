// SPDX-License-Identifier: MIT
// Threads on the standard library (portable; no OS code). The state is shared with the running
// body so that an abandoned (detached) thread can finish after the Thread object is gone.
#include "platform/Thread.h"

#include "platform/DebugOutput.h"
#include "platform/Event.h" // kWaitForever

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace platform {

struct Thread::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    int exitCode = 0;
    std::thread thread;
    std::thread::id id;
};

Thread::Thread() = default;

Thread::~Thread() {
    if (mImpl == nullptr || !mImpl->thread.joinable()) {
        return;
    }
    if (IsCurrent()) {
        mImpl->thread.detach(); // a body that destroys its own Thread cannot join itself
    } else {
        mImpl->thread.join();
    }
}

bool Thread::Start(std::function<int()> body) {
    if (mImpl != nullptr && mImpl->thread.joinable()) {
        return false;
    }
    auto impl = std::make_shared<Impl>();
    // The owner's pointer is set before the thread starts, so the body may call IsCurrent.
    mImpl = impl;
    try {
        std::lock_guard<std::mutex> lock(impl->mutex); // the body cannot finish before id is stored
        impl->thread = std::thread([impl, body = std::move(body)]() mutable {
            int code = -1;
            try {
                code = body ? body() : 0;
            } catch (const std::exception& error) {
                DebugOutput((std::string("camdrv: thread ended by exception: ") + error.what()).c_str());
            } catch (...) {
                DebugOutput("camdrv: thread ended by an unknown exception");
            }
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->exitCode = code;
            impl->finished = true;
            impl->cv.notify_all();
        });
        impl->id = impl->thread.get_id();
    } catch (const std::system_error&) {
        mImpl.reset();
        return false;
    }
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (mImpl == nullptr) {
        return true;
    }
    if (!mImpl->thread.joinable()) {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        return mImpl->finished; // already joined (true) or abandoned while running (false)
    }
    if (IsCurrent()) {
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(mImpl->mutex);
        const auto done = [this] { return mImpl->finished; };
        if (timeoutMs == kWaitForever) {
            mImpl->cv.wait(lock, done);
        } else if (!mImpl->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
            return false;
        }
    }
    mImpl->thread.join(); // the body has returned: the join is immediate
    return true;
}

void Thread::Abandon() {
    if (mImpl != nullptr && mImpl->thread.joinable()) {
        mImpl->thread.detach();
    }
}

void Thread::Terminate(int /*exitCode*/) {
    Abandon(); // the standard library cannot end a thread from outside
}

bool Thread::IsStarted() const {
    return mImpl != nullptr;
}

bool Thread::IsRunning() const {
    if (mImpl == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return !mImpl->finished;
}

bool Thread::IsCurrent() const {
    if (mImpl == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->id == std::this_thread::get_id();
}

int Thread::ExitCode() const {
    if (mImpl == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->exitCode;
}

} // namespace platform
