// SPDX-License-Identifier: MIT
#pragma once
// A camera's delivery thread: waits (100 ms at most) on its wake event and the SDK's grab-result
// wait object; for each result it retrieves it, converts it into the camera's image buffers, counts
// it and hands it to the camera (ImagingCamera::DeliverImage, the one call per image), which calls
// the host back. It also drains the SDK's result queue on a flush request.
//
// Thread use: Init and Destroy from the host's threads (open) and the camera's destructor; the
// stop and flush requests from any thread (atomic flags, each followed by a wake signal); the
// frame count is an atomic. Owned by its Camera, by value, like the image buffers it converts
// into; the thread has ended when Destroy returns (or after its 10 s limit).
// Log lines carry the camera's port (99 without a camera; then the thread waits on its wake event
// alone). The retrieval's lines name the operation "Camera::RetrieveImage", as they always have.

#include "imaging/ImagingCamera.h"
#include "platform/Thread.h"
#include "sdk/Sdk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class ImgBuffers;

class ImageQueueThread {
public:
    // camera may be null (a thread that only waits on its wake event); buffers are the camera's.
    ImageQueueThread(ImagingCamera* camera, ImgBuffers& buffers);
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

    // Retrieves the camera's next grab result (time-out 0) and converts it into the image buffers,
    // which store its block ID. False when there is no camera, the SDK camera is not grabbing, no
    // result waits (logged) or the result holds no image to show (logged); result then holds what
    // was retrieved, if anything. The thread runs it for every signalled result; another thread
    // may run it while the thread does not run. SDK errors propagate.
    bool RetrieveImage(sdk::GrabResultPtr& result);
    // Any thread. The images delivered: each is counted after its conversion and before the camera
    // calls the host back. Never reset.
    uint64_t GetFrameCount() const { return mFrameCount.load(); }
    // Counts one more image, as a delivery does.
    void CountFrame() { mFrameCount.fetch_add(1); }

    // How long Destroy waits for the thread to end, in milliseconds (tests shorten it).
    static std::atomic<uint32_t> sStopWaitMs;

private:
    int ThreadMain();
    // RetrieveImage for the camera's SDK camera, with log lines from source.
    bool Retrieve(sdk::IInstantCamera& sdkCamera, int source, sdk::GrabResultPtr& result);
    // Retrieves and drops every result waiting in the SDK; answers how many there were.
    size_t DrainResults();
    int LogSource() const;

    mutable std::mutex mThreadMutex; // guards mThread: starting and stopping the thread
    std::unique_ptr<platform::Thread> mThread;
    std::unique_ptr<sdk::IWaitObjectEx> mWakeEvent;
    ImagingCamera* mCamera = nullptr; // the owner
    ImgBuffers& mBuffers;             // the owner's
    std::atomic<bool> mTerminate{false};
    std::atomic<bool> mFlush{false};
    std::atomic<uint64_t> mFrameCount{0};
};
