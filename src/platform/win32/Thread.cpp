// SPDX-License-Identifier: MIT
// Threads on the Win32 API: CreateThread (started suspended, so that the handle and id are stored
// before the body runs), WaitForMultipleObjects for timed joins, TerminateThread for a thread that
// must not outlive the library. The state is shared with the running body so that an abandoned
// thread can finish after the Thread object is gone.
//
// The body's end is signalled by an event of its own as well as by the thread handle: while a
// library is being unloaded, a thread that has returned from its body cannot finish exiting (that
// needs the loader lock the unloading thread holds), so a join then takes the event as the end.
#include "platform/Thread.h"

#include "platform/DebugOutput.h"
#include "platform/Event.h" // kWaitForever

#include <windows.h>

#include <atomic>
#include <exception>
#include <string>

namespace platform {
namespace {

// How long a join waits for the handle once the body has returned.
constexpr DWORD kExitGraceMs = 50;

} // namespace

struct Thread::Impl {
    HANDLE handle = nullptr; // owned by the Thread object; null once joined, abandoned or ended
    HANDLE done = nullptr;   // manual-reset, set when the body has returned
    DWORD id = 0;
    std::atomic<bool> finished{false};
    std::atomic<int> exitCode{0};
    std::function<int()> body;

    static DWORD WINAPI Run(void* parameter);

    ~Impl() {
        if (done != nullptr) {
            ::CloseHandle(done);
        }
    }
};

DWORD WINAPI Thread::Impl::Run(void* parameter) {
    auto* owned = static_cast<std::shared_ptr<Thread::Impl>*>(parameter);
    std::shared_ptr<Thread::Impl> impl = std::move(*owned);
    delete owned;
    int code = -1;
    try {
        code = impl->body ? impl->body() : 0;
    } catch (const std::exception& error) {
        DebugOutput((std::string("camdrv: thread ended by exception: ") + error.what()).c_str());
    } catch (...) {
        DebugOutput("camdrv: thread ended by an unknown exception");
    }
    impl->body = nullptr;
    impl->exitCode.store(code);
    impl->finished.store(true);
    ::SetEvent(impl->done);
    return static_cast<DWORD>(code);
}

Thread::Thread() = default;

Thread::~Thread() {
    if (mImpl == nullptr || mImpl->handle == nullptr) {
        return;
    }
    if (IsCurrent()) {
        Abandon(); // a body that destroys its own Thread cannot join itself
    } else {
        Join(kWaitForever);
    }
}

bool Thread::Start(std::function<int()> body) {
    if (mImpl != nullptr && mImpl->handle != nullptr) {
        return false;
    }
    auto impl = std::make_shared<Impl>();
    impl->body = std::move(body);
    impl->done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (impl->done == nullptr) {
        return false;
    }
    auto* parameter = new std::shared_ptr<Impl>(impl);
    DWORD id = 0;
    const HANDLE handle = ::CreateThread(nullptr, 0, Impl::Run, parameter, CREATE_SUSPENDED, &id);
    if (handle == nullptr) {
        delete parameter;
        return false;
    }
    impl->handle = handle;
    impl->id = id;
    mImpl = impl; // set before the body runs, so that it may call IsCurrent
    ::ResumeThread(handle);
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (mImpl == nullptr) {
        return true;
    }
    if (mImpl->handle == nullptr) {
        return mImpl->finished.load(); // already joined (true) or abandoned while running (false)
    }
    if (IsCurrent()) {
        return false;
    }
    const HANDLE handles[2] = {mImpl->handle, mImpl->done};
    const DWORD result = ::WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0 + 1) {
        ::WaitForSingleObject(mImpl->handle, kExitGraceMs);
    } else if (result != WAIT_OBJECT_0) {
        return false;
    }
    ::CloseHandle(mImpl->handle);
    mImpl->handle = nullptr;
    return true;
}

void Thread::Abandon() {
    if (mImpl != nullptr && mImpl->handle != nullptr) {
        ::CloseHandle(mImpl->handle);
        mImpl->handle = nullptr;
    }
}

void Thread::Terminate(int exitCode) {
    if (mImpl == nullptr || mImpl->handle == nullptr || IsCurrent()) {
        return;
    }
    if (!mImpl->finished.load()) {
        ::TerminateThread(mImpl->handle, static_cast<DWORD>(exitCode));
        mImpl->exitCode.store(exitCode);
        // The body never returns: its share of the state stays (a small, one-time leak).
    }
    ::CloseHandle(mImpl->handle);
    mImpl->handle = nullptr;
}

bool Thread::IsStarted() const {
    return mImpl != nullptr;
}

bool Thread::IsRunning() const {
    return mImpl != nullptr && !mImpl->finished.load();
}

bool Thread::IsCurrent() const {
    return mImpl != nullptr && mImpl->id == ::GetCurrentThreadId();
}

int Thread::ExitCode() const {
    return mImpl == nullptr ? 0 : mImpl->exitCode.load();
}

} // namespace platform
