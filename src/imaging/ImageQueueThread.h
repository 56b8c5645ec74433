// SPDX-License-Identifier: MIT
#pragma once
// A camera's delivery thread: waits (100 ms at most) on its wake event and the SDK's grab-result
// wait object, has the camera retrieve and convert each result, counts it and calls the host back.
// It also drains the SDK's result queue on a flush request.
//
// Thread use: Init and Destroy from the host's threads (open) and the camera's destructor; the
// stop and flush requests from any thread (atomic flags, each followed by a wake signal). Owned by
// its Camera, by value; the thread has ended when Destroy returns (or after its 10 s limit).
// Log lines carry the camera's port (99 without a camera; then the thread waits on its wake event
// alone).

#include "imaging/ImagingCamera.h"
#include "platform/Thread.h"
#include "sdk/Sdk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class ImageQueueThread {
public:
    explicit ImageQueueThread(ImagingCamera* camera);
    ~ImageQueueThread();
    ImageQueueThread(const ImageQueueThread&) = delete;
    ImageQueueThread& operator=(const ImageQueueThread&) = delete;

    // Starts the thread unless it runs already: of calls made at once from several threads only one
    // starts it. Takes mThreadMutex.
    void Init();
    // Stops the thread and waits for it (sStopWaitMs, 10000 ms unless changed). True when no thread
    // runs any more; false when it did not end in time and was abandoned: it may still be running
    // (for example in a host callback that does not return), so the camera and what its delivery
    // touches must then be kept alive. Takes mThreadMutex.
    bool Destroy() noexcept;
    // Asks the thread to drop every result waiting in the SDK.
    void RequestFlush();
    // Asks the thread to end, without waiting (the camera list stops all threads at once).
    void RequestStop();
    // Takes mThreadMutex.
    bool IsRunning() const;

    // How long Destroy waits for the thread to end, in milliseconds (tests shorten it).
    static std::atomic<uint32_t> sStopWaitMs;

private:
    int ThreadMain();
    // Retrieves and drops every result waiting in the SDK; answers how many there were.
    size_t DrainResults();
    int LogSource() const;

    mutable std::mutex mThreadMutex; // guards mThread: starting and stopping the thread
    std::unique_ptr<platform::Thread> mThread;
    std::unique_ptr<sdk::IWaitObjectEx> mWakeEvent;
    ImagingCamera* mCamera = nullptr; // the owner
    std::atomic<bool> mTerminate{false};
    std::atomic<bool> mFlush{false};
};
