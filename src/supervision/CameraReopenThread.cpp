// SPDX-License-Identifier: MIT
#include "supervision/CameraReopenThread.h"

#include "logger/Logger.h"
#include "parameters/AllParametersList.h"
#include "platform/LocalTime.h"
#include "supervision/SupervisedCamera.h"
#include "supervision/VeltarisCmd.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

namespace {

constexpr int kSource = Logger_1_3::kDriverSource;
constexpr const char* kThreadPlace = "CameraReopenThread";

uint64_t DefaultTickCount() {
    return platform::TickCountMs();
}

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", seconds);
    return text;
}

} // namespace

std::atomic<CameraReopenThread::TickSource> CameraReopenThread::sTickCount{&DefaultTickCount};
std::atomic<uint32_t> CameraReopenThread::sPassPeriodMs{1000};
std::atomic<uint32_t> CameraReopenThread::sStopWaitMs{10000};

CameraReopenThread::CameraReopenThread() = default;

CameraReopenThread::~CameraReopenThread() {
    try {
        LOG_INFO2(kSource, "CameraReopenThread::~CameraReopenThread", "CameraReopenThread dtor");
    } catch (...) {
    }
    Destroy();
}

void CameraReopenThread::InitThread() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopped = false;
    }
    mTerminateEvent.Reset();
    mThread.Start([this] { return ThreadMain(); });
    char handle[32];
    std::snprintf(handle, sizeof(handle), "%p", static_cast<void*>(&mThread));
    LOG_INFO2(kSource, "CameraReopenThread::InitThread",
              "CameraReopenThread::CameraReopenThread: thread created:", handle);
}

bool CameraReopenThread::Destroy() noexcept {
    static constexpr const char* kFunction = "CameraReopenThread::Destroy";
    bool ended = true;
    try {
        LOG_INFO2(kSource, kFunction, "CameraReopenThread::Destroy");
    } catch (...) {
    }
    if (mThread.IsStarted()) {
        mTerminateEvent.Set();
        const uint32_t waitMs = sStopWaitMs.load();
        ended = mThread.Join(waitMs);
        if (!ended) {
            try {
                LOG_ERR(kSource, kFunction, "CameraReopenThread::Destroy: thread did not end within ",
                        static_cast<long>(waitMs), " ms");
            } catch (...) {
            }
            mThread.Abandon();
        }
    }
    // The cameras go after this: none of them may stay behind on the list.
    std::lock_guard<std::mutex> lock(mLock);
    mStopped = true;
    mLostCameras.clear();
    mTriesLeft.clear();
    mWaitStart.clear();
    mRegistrations.clear();
    return ended;
}

bool CameraReopenThread::IsCameraLost(const SupervisedCamera* camera) {
    std::lock_guard<std::mutex> lock(mLock);
    return std::find(mLostCameras.begin(), mLostCameras.end(), camera) != mLostCameras.end();
}

void CameraReopenThread::ReadReconnectSettings(Parameter_1_12::AllParametersList& parameters) {
    const Parameter_1_12::Param* onLoss = parameters.Find("ReconnectOnLoss");
    mReconnectOnLoss = onLoss != nullptr && onLoss->GetBool();

    double waitSeconds = mWaitSeconds.load();
    if (const Parameter_1_12::Param* wait = parameters.Find("ReconnectWaitSeconds")) {
        waitSeconds = wait->GetDouble();
    }
    mWaitSeconds = std::max(waitSeconds, 1.0);

    if (const Parameter_1_12::Param* tries = parameters.Find("ReconnectTryCount")) {
        mTryCount = tries->GetInt();
    }
    mTryIndefinitely = mTryCount.load() <= 0;

    const Parameter_1_12::Param* sendMsg = parameters.Find("ReconnectSendMsg");
    mSendMsg = sendMsg != nullptr && sendMsg->GetBool();

    if (const Parameter_1_12::Param* msgPort = parameters.Find("ReconnectMsgPort")) {
        mMsgPort = msgPort->GetInt();
    }
}

void CameraReopenThread::RegisterLostCamera_(SupervisedCamera* camera) {
    static constexpr const char* kFunction = "CameraReopenThread::RegisterLostCamera_";
    const std::string& name = camera->GetName();
    if (!mReconnectOnLoss) {
        LOG_INFO1(kSource, kFunction, "Reconnect will NOT be attempted", " camera ", name);
        return;
    }
    const int32_t tryCount = mTryCount.load();
    if (mTryIndefinitely) {
        LOG_INFO1(kSource, kFunction, "Will try to reconnect indefinitely for each ",
                  SecondsText(mWaitSeconds), "s", " camera ", name);
    } else {
        LOG_INFO1(kSource, kFunction, "Will try to reconnect ", static_cast<int>(tryCount),
                  " times for each ", SecondsText(mWaitSeconds), "s", " camera ", name);
    }
    // The camera is on the list before the host hears of the loss: a host that binds it again at
    // once is told that it was lost, and the next pass reports it restored.
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mStopped) {
            ++mRegistrations[camera];
            mLostCameras.push_back(camera);
            mTriesLeft[camera] = tryCount;
            mWaitStart[camera] = sTickCount.load()();
        }
    }
    mLostEvent.Set();
    SendLogMsg("Connection lost", camera, -1);
}

void CameraReopenThread::SendLogMsg(const char* text, SupervisedCamera* camera, int level) {
    if (!mSendMsg) {
        return;
    }
    try {
        const std::string message =
            "LogMsg;level=" + std::to_string(level) + "; msg=" + text + ", camera " + camera->GetName();
        SendHostMessage(mMsgPort, message.c_str());
    } catch (const std::exception& e) {
        Logger_1_3::LogException(kSource, "CameraReopenThread::SendLogMsg", &e);
    } catch (...) {
        Logger_1_3::LogException(kSource, "CameraReopenThread::SendLogMsg", nullptr);
    }
}

bool CameraReopenThread::RunPassNow(uint32_t timeoutMs) {
    if (!mThread.IsRunning() || mThread.IsCurrent()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mPassMutex);
    const uint64_t ticket = ++mPassesRequested;
    mPassRequest.Set();
    return mPassDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return mPassesServed >= ticket; });
}

uint64_t CameraReopenThread::PassCount() {
    std::lock_guard<std::mutex> lock(mPassMutex);
    return mPassCount;
}

bool CameraReopenThread::WaitForPasses(uint64_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mPassMutex);
    return mPassDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return mPassCount >= count; });
}

int CameraReopenThread::ThreadMain() {
    static constexpr const char* kFunction = "CameraReopenThread::ThreadMain";
    LOG_INFO2(kSource, kFunction,
              "CameraReopenThread::ThreadMain: entering, clock=", static_cast<long>(std::clock()));
    // Passes come a period apart while cameras are lost; once a pass found none, the thread sleeps
    // until a camera is lost (or a pass is asked for). nextPass is on the monotonic tick count:
    // the wait is real time even where tests move sTickCount.
    bool passing = false;
    uint64_t nextPass = 0;
    for (;;) {
        const uint32_t period = sPassPeriodMs.load();
        uint32_t waitMs = platform::kWaitForever;
        if (passing && period != platform::kWaitForever) {
            const uint64_t now = platform::TickCountMs();
            waitMs = nextPass > now ? static_cast<uint32_t>(std::min<uint64_t>(nextPass - now, period)) : 0;
        }
        const int fired = platform::Event::WaitAny({&mTerminateEvent, &mPassRequest, &mLostEvent}, waitMs);
        if (fired == 0) {
            LOG_INFO2(kSource, kFunction, "CameraReopenThread::ThreadMain: Event received: terminate");
            LOG_INFO2(kSource, kFunction, "CameraReopenThread::ThreadMain: leaving");
            return 0;
        }
        if (fired == 2) {
            // A camera was lost: passes start a period from now unless they run already.
            if (!passing) {
                passing = true;
                nextPass = platform::TickCountMs() + (period == platform::kWaitForever ? 0 : period);
            }
            continue;
        }
        uint64_t request = 0;
        {
            std::lock_guard<std::mutex> lock(mPassMutex);
            request = mPassesRequested;
        }
        // A failure in one pass must not end the supervision of every lost camera: it is logged
        // and the next pass comes as usual.
        size_t lost = 1;
        try {
            lost = Pass();
        } catch (const std::exception& e) {
            Logger_1_3::LogException(kSource, kThreadPlace, &e);
        } catch (...) {
            Logger_1_3::LogException(kSource, kThreadPlace, nullptr);
        }
        passing = lost != 0;
        if (fired == -1 && period != platform::kWaitForever) {
            nextPass = platform::TickCountMs() + period; // a period after this pass, as ever
        }
        std::lock_guard<std::mutex> lock(mPassMutex);
        mPassesServed = std::max(mPassesServed, request);
        ++mPassCount;
        mPassDone.notify_all();
    }
}

size_t CameraReopenThread::Pass() {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        count = mLostCameras.size();
    }
    // Entries removed during the pass shift the later ones down; the pass still stops at the
    // count it took, and an entry that moved to a visited index waits for the next pass.
    for (size_t i = 0; i < count; ++i) {
        TryReopenAt(i);
    }
    return count;
}

void CameraReopenThread::TryReopenAt(size_t index) {
    SupervisedCamera* camera = nullptr;
    uint64_t registration = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (index >= mLostCameras.size() || mLostCameras[index] == nullptr) {
            return;
        }
        camera = mLostCameras[index];
        registration = mRegistrations[camera];
    }
    bool remove = false;
    if (DoTryReopenCamera(camera, remove)) {
        SendLogMsg("Connection restored", camera, 0);
    }
    if (remove) {
        std::lock_guard<std::mutex> lock(mLock);
        if (mStopped) {
            return; // Destroy forgot every camera
        }
        if (mRegistrations[camera] == registration) {
            mLostCameras.erase(std::remove(mLostCameras.begin(), mLostCameras.end(), camera),
                               mLostCameras.end());
        } else {
            // Lost again while this attempt ran: only the entry just served goes (the oldest);
            // the new loss keeps its entry and is tried on its own schedule. After Destroy the
            // list is empty and there is nothing to remove.
            const auto served = std::find(mLostCameras.begin(), mLostCameras.end(), camera);
            if (served != mLostCameras.end()) {
                mLostCameras.erase(served);
            }
        }
    }
}

bool CameraReopenThread::DoTryReopenCamera(SupervisedCamera* camera, bool& remove) {
    static constexpr const char* kFunction = "CameraReopenThread::DoTryReopenCamera";
    const bool indefinitely = mTryIndefinitely.load();
    {
        std::lock_guard<std::mutex> lock(mLock);
        remove = false;
        uint64_t& waitStart = mWaitStart[camera];
        int32_t& triesLeft = mTriesLeft[camera];
        if (camera->IsOpen()) {
            // The host opened it again before this thread came to it.
            remove = true;
            return true;
        }
        if (!indefinitely && triesLeft <= 0) {
            remove = true;
            return false;
        }
        const double waitSeconds = mWaitSeconds.load();
        const double elapsed = static_cast<double>(sTickCount.load()() - waitStart) * 0.001;
        if (!(elapsed > waitSeconds)) {
            return false;
        }
        if (!indefinitely) {
            --triesLeft;
        }
        waitStart += static_cast<uint64_t>(waitSeconds * 1000.0);
    }
    LOG_INFO1(kSource, kFunction, "Attempting reopen for ", " camera ", camera->GetName());
    if (ReOpenGuarded(camera)) {
        LOG_INFO1(kSource, kFunction, "Reopen success for ", " camera ", camera->GetName());
        remove = true;
        return true;
    }
    bool triesRemain = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        triesRemain = mTriesLeft[camera] > 0;
    }
    if (mTryIndefinitely || triesRemain) {
        return false;
    }
    LOG_INFO1(kSource, kFunction, "No longer attempting reopen for ", " camera ", camera->GetName());
    remove = true;
    return false;
}

bool CameraReopenThread::ReOpenGuarded(SupervisedCamera* camera) {
    // An attempt that throws (an SDK error in the enumeration) is a failed attempt: the camera
    // keeps its place and its remaining tries.
    try {
        return camera->ReOpen();
    } catch (const std::exception& e) {
        Logger_1_3::LogException(kSource, kThreadPlace, &e);
    } catch (...) {
        Logger_1_3::LogException(kSource, kThreadPlace, nullptr);
    }
    return false;
}
