// SPDX-License-Identifier: MIT
#pragma once
// A joinable thread with a timed join. Owned by one thread (the one that starts and joins it).

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Thread {
public:
    Thread();
    ~Thread(); // joins; the body must have been asked to end before
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. False when a thread runs already or could not be created.
    bool Start(std::function<int()> body);
    // Waits up to timeoutMs for the body to return. True when it has (the thread is then joined).
    bool Join(uint32_t timeoutMs);
    // Gives up on a thread that did not end in time: it is detached and left to finish alone.
    void Abandon();
    // Ends a thread that did not end in time and must not run on (a library being unloaded): on
    // Windows it is terminated with exitCode (TerminateThread); where threads cannot be
    // terminated it is abandoned as by Abandon.
    void Terminate(int exitCode);
    bool IsStarted() const;
    bool IsRunning() const;
    // True when called on this thread.
    bool IsCurrent() const;
    // The body's return value once it has returned (-1 when it ended by an exception, which is
    // reported through DebugOutput); 0 before.
    int ExitCode() const;

private:
    struct Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace platform
