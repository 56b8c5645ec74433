// SPDX-License-Identifier: MIT
#pragma once
// One acquisition of a GigE Vision camera, from StartGrabbing to StopGrabbing: the grab buffers the
// driver's buffer factory provides, the stream receiver that fills them in place, and the queue of
// finished buffers in grab order. Internal to the GigE Vision back end.
//
// Thread use: the camera's control thread starts and stops it; the receive thread hands back
// finished buffers (OnDelivered); the delivery thread retrieves; any thread releases results.
// mMutex guards the slots and the queue; it is never held while the receiver stops (the receiver
// hands back its buffers on the stopping thread).

#include "backends/gev/GvspReceiver.h"
#include "sdk/Sdk.h"
#include "sdk/base/WaitObject.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camdrv_gev {

// Counters of one acquisition: frames completed, frames given back incomplete, frames the device
// sent while no buffer was free, packets asked again and packets missing.
struct StreamStatistics {
    uint64_t completed = 0;
    uint64_t failed = 0;
    uint64_t underruns = 0;
    uint64_t resent = 0;
    uint64_t missing = 0;
};

class GevGrabSession : public std::enable_shared_from_this<GevGrabSession> {
public:
    struct Config {
        GvcpClient* control = nullptr;          // borrowed; outlives the session's Stop
        sdk::INodeMap* nodeMap = nullptr;       // borrowed; PayloadSize, packet size, acquisition
        sdk::IBufferFactory* factory = nullptr; // null: the session allocates its own buffers
        size_t bufferCount = 10;
        size_t maxImages = 0; // 0: unlimited
        std::shared_ptr<sdk::WaitObject> resultWait;
        std::string deviceName; // for messages
        GvspReceiverOptions receiver;
    };

    explicit GevGrabSession(Config config);
    ~GevGrabSession();

    // Allocates the buffers, opens the stream channel and starts the acquisition. Throws the SDK's
    // exceptions; nothing is left running on failure.
    void Start();
    // Stops the acquisition and the stream, drops unretrieved results and gives back every buffer
    // that no result holds. Idempotent.
    void Stop();
    // The device is gone: no more frames; waiting retrievals return.
    void DeviceLost();

    // Next result in grab order within timeoutMs. last: this was the last image of a limited grab.
    bool Retrieve(uint32_t timeoutMs, sdk::GrabResultPtr& result, bool& last);
    size_t NumReady() const;
    size_t NumQueued() const;
    StreamStatistics Statistics() const;

    // A result's last holder lets go of its buffer.
    void Release(size_t slot);

private:
    enum class SlotState { Free, InStream, Ready, Out };
    struct Slot {
        void* memory = nullptr;
        intptr_t context = 0;
        size_t size = 0;
        GvspBuffer buffer;
        SlotState state = SlotState::Free;
        uint64_t imageNumber = 0;
    };

    // The receive thread (or Stop's): a buffer is back, filled or not.
    void OnDelivered(GvspBuffer& buffer);
    void FreeSlot(Slot& slot);
    void UpdateWaitLocked();
    void Execute(const char* command);
    int64_t IntegerOr(const char* name, int64_t fallback);

    Config mConfig;
    std::unique_ptr<GvspReceiver> mReceiver;
    std::vector<Slot> mSlots;
    std::vector<size_t> mReady; // ring of ready slots
    size_t mReadyHead = 0;
    size_t mReadyCount = 0;
    mutable std::mutex mMutex;
    std::condition_variable mResultCv;
    bool mRunning = false;
    bool mLost = false;
    bool mStopped = false;
    uint64_t mDelivered = 0; // buffers queued for retrieval
    uint64_t mRetrieved = 0;
    uint64_t mFailed = 0;
};

// One grab result: a finished buffer (the driver's own memory) and what its leader said. The last
// holder's release gives the buffer back to the stream, or to the buffer factory once grabbing has
// stopped. Any thread.
class GevGrabResult : public sdk::IGrabResult {
public:
    struct Info {
        bool succeeded = false;
        uint32_t errorCode = 0;
        std::string errorDescription;
        uint64_t blockId = 0;
        uint64_t timeStamp = 0;
        uint64_t imageNumber = 0;
        sdk::PixelType pixelType = sdk::PixelType::Undefined;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t paddingX = 0;
        const void* buffer = nullptr;
        size_t payloadSize = 0;
        intptr_t context = 0;
    };

    GevGrabResult(std::shared_ptr<GevGrabSession> session, size_t slot, Info info)
        : mSession(std::move(session)), mSlot(slot), mInfo(std::move(info)) {}
    ~GevGrabResult() override { mSession->Release(mSlot); }

    bool GrabSucceeded() const override { return mInfo.succeeded; }
    uint32_t GetErrorCode() const override { return mInfo.errorCode; }
    std::string GetErrorDescription() const override { return mInfo.errorDescription; }
    uint64_t GetBlockID() const override { return mInfo.blockId; }
    uint64_t GetTimeStamp() const override { return mInfo.timeStamp; }
    uint64_t GetImageNumber() const override { return mInfo.imageNumber; }
    sdk::PixelType GetPixelType() const override { return mInfo.pixelType; }
    uint32_t GetWidth() const override { return mInfo.width; }
    uint32_t GetHeight() const override { return mInfo.height; }
    uint32_t GetPaddingX() const override { return mInfo.paddingX; }
    const void* GetBuffer() const override { return mInfo.buffer; }
    size_t GetPayloadSize() const override { return mInfo.payloadSize; }
    intptr_t GetBufferContext() const override { return mInfo.context; }
    // The stream carries no chunk features yet.
    sdk::INodeMap* GetChunkDataNodeMap() override { return nullptr; }

private:
    std::shared_ptr<GevGrabSession> mSession;
    size_t mSlot;
    Info mInfo;
};

} // namespace camdrv_gev
