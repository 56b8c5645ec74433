// SPDX-License-Identifier: MIT
#pragma once
// The thread that reopens lost cameras. One per driver, owned by the camera list by value: started
// when the enumeration found a camera, stopped before the list deletes its cameras.
//
// A camera whose device is removed is registered here (RegisterLostCamera_, from the SDK's removal
// thread): the host is told "Connection lost" and the camera joins the lost list. About once a
// second the thread makes a pass over the list and tries each camera whose wait has elapsed; the
// schedule runs by whole periods from the moment of loss. The passes run only while cameras are
// lost: after a pass that found the list empty the thread sleeps until the next loss. A camera leaves the list when it is open
// again (the host is told "Connection restored") or when its tries are used up.
//
// A thread that does not end when asked (stuck in a reopen, a host message or a log line) is left
// running: Destroy says so, and the owner then keeps this object and every camera alive, since the
// thread goes on using them once it returns.
//
// Thread use: any thread. mLock guards the lost list and the per-camera tries and wait starts; it
// is never held across a reopen, a log line or a host message. The settings are atomics, each
// written and read on its own (camera opens and property calls write them).
// Log lines carry the source 99.

#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class SupervisedCamera;
namespace Parameter_1_12 {
class AllParametersList;
}

class CameraReopenThread {
public:
    CameraReopenThread();
    // Stops the thread (Destroy). Must not run while an abandoned thread may still run.
    ~CameraReopenThread();
    CameraReopenThread(const CameraReopenThread&) = delete;
    CameraReopenThread& operator=(const CameraReopenThread&) = delete;

    // Starts the thread (the camera list does so once, when it found at least one camera).
    void InitThread();
    // Asks the thread to end and waits for it (sStopWaitMs, 10000 ms unless changed); then forgets
    // every lost camera. Later registrations are not kept. True when no thread runs any more; false
    // when it did not end in time and was abandoned: it may still run, in a camera's reopen, and
    // this object and the cameras must then outlive it. Host thread (the camera list's
    // destruction); never throws.
    bool Destroy() noexcept;

    // Whether camera is among the lost cameras being reopened. Takes mLock.
    bool IsCameraLost(const SupervisedCamera* camera);
    // Takes "ReconnectOnLoss" (false when missing), "ReconnectWaitSeconds" (kept when missing,
    // never below 1 s), "ReconnectTryCount" (kept when missing; 0 or less: no limit),
    // "ReconnectSendMsg" (false when missing) and "ReconnectMsgPort" (kept when missing) from a
    // camera's parameter list. The settings are driver-wide: the last call wins.
    void ReadReconnectSettings(Parameter_1_12::AllParametersList& parameters);
    // The camera's device was removed and the camera closed (SDK removal thread). Unless
    // reconnection is off ("Reconnect will NOT be attempted"), logs the plan, sends "Connection
    // lost" to the host and appends the camera to the lost list with fresh tries and wait start.
    void RegisterLostCamera_(SupervisedCamera* camera);
    // Sends "LogMsg;level=" level "; msg=" text ", camera " name to the host when messages are on;
    // the result is ignored. Any thread; never throws.
    void SendLogMsg(const char* text, SupervisedCamera* camera, int level);

    // ---- Time, for tests and benchmarks --------------------------------------------------------
    // The millisecond clock of the wait schedule (a monotonic tick count by default) and the
    // period between passes (1000 ms; platform::kWaitForever: passes only on request). Set them
    // before a camera is lost.
    using TickSource = uint64_t (*)();
    static std::atomic<TickSource> sTickCount;
    static std::atomic<uint32_t> sPassPeriodMs;
    // How long Destroy waits for the thread to end, in milliseconds.
    static std::atomic<uint32_t> sStopWaitMs;
    // Has the thread make a pass now and waits for its end (timeoutMs at most). False when the
    // thread does not run or the pass did not end in time. Any thread but the reopen thread.
    bool RunPassNow(uint32_t timeoutMs);
    // Passes made since the thread started, and a wait (timeoutMs at most) until count were made.
    uint64_t PassCount();
    bool WaitForPasses(uint64_t count, uint32_t timeoutMs);

    std::atomic<bool> mReconnectOnLoss{true};
    std::atomic<int32_t> mTryCount{0};
    std::atomic<bool> mTryIndefinitely{true};
    std::atomic<double> mWaitSeconds{5.0};
    std::atomic<bool> mSendMsg{true};
    std::atomic<int32_t> mMsgPort{8700};

private:
    int ThreadMain();
    // One pass: every entry present at its start, by index. Answers how many there were.
    size_t Pass();
    void TryReopenAt(size_t index);
    // Whether the camera counts as restored; remove tells whether it leaves the list.
    bool DoTryReopenCamera(SupervisedCamera* camera, bool& remove);
    // Camera::ReOpen; an exception counts as a failed attempt.
    static bool ReOpenGuarded(SupervisedCamera* camera);

    platform::Thread mThread;
    platform::Event mTerminateEvent{true, false};
    platform::Event mPassRequest{false, false};
    platform::Event mLostEvent{false, false}; // a camera joined the lost list

    std::mutex mLock;
    std::vector<SupervisedCamera*> mLostCameras;                // in order of loss; duplicates possible
    std::map<const SupervisedCamera*, int32_t> mTriesLeft;      // tries still allowed per camera
    std::map<const SupervisedCamera*, uint64_t> mWaitStart;     // ms of sTickCount: start of the wait
    std::map<const SupervisedCamera*, uint64_t> mRegistrations; // losses registered per camera
    bool mStopped = false;                                      // Destroy ran: registrations are not kept

    // Passes asked for (RunPassNow) and made; guarded by mPassMutex.
    std::mutex mPassMutex;
    std::condition_variable mPassDone;
    uint64_t mPassesRequested = 0;
    uint64_t mPassesServed = 0; // the highest request a finished pass began after
    uint64_t mPassCount = 0;
};
