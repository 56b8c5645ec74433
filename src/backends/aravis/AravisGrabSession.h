// SPDX-License-Identifier: MIT
#pragma once
// One acquisition of an Aravis instant camera, from StartGrabbing to StopGrabbing: the stream, the
// grab buffers that the driver's buffer factory provides (the stream fills them in place; nothing is
// copied), and the queue of finished buffers in grab order. Internal to the Aravis back end.
//
// Thread use: the camera's control thread starts and stops it; Aravis's stream thread reports
// finished buffers (StreamCallback); the delivery thread retrieves; any thread releases results.
// mMutex guards the slots and the queue; it is never held while the stream is destroyed.

#include "sdk/Sdk.h"
#include "sdk/base/WaitObject.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _ArvDevice ArvDevice;
typedef struct _ArvStream ArvStream;
typedef struct _ArvBuffer ArvBuffer;
typedef struct _ArvGc ArvGc;

namespace camdrv_aravis {

class AravisNodeMap;

// Stream statistics: buffers completed, failed (incomplete, time-out), frames lost for want of a
// buffer (underrun), packets resent and missing (GigE only).
struct StreamStatistics {
    uint64_t completed = 0;
    uint64_t failed = 0;
    uint64_t underruns = 0;
    uint64_t resent = 0;
    uint64_t missing = 0;
};

class AravisGrabSession : public std::enable_shared_from_this<AravisGrabSession> {
public:
    struct Config {
        ArvDevice* device = nullptr;            // borrowed; outlives the session's Stop
        sdk::IBufferFactory* factory = nullptr; // null: the session allocates its own buffers
        size_t bufferCount = 10;
        size_t maxImages = 0; // 0: unlimited
        std::shared_ptr<sdk::WaitObject> resultWait;
        std::string deviceName;                       // for messages
        std::recursive_mutex* featureMutex = nullptr; // the node map's: guards feature access
    };

    explicit AravisGrabSession(Config config);
    ~AravisGrabSession();

    // Creates the stream, hands it the buffers and starts the acquisition. Throws the SDK's
    // exceptions; nothing is left running on failure.
    void Start();
    // Stops the acquisition, destroys the stream, drops unretrieved results and gives back every
    // buffer that no result holds. Idempotent.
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
    // The chunk features of a slot's buffer, or null when it has none.
    sdk::INodeMap* ChunkMap(size_t slot);

    enum class SlotState { Free, InStream, Ready, Out };
    struct Slot {
        void* memory = nullptr;
        intptr_t context = 0;
        size_t size = 0;
        ArvBuffer* buffer = nullptr;
        SlotState state = SlotState::Free;
        uint64_t imageNumber = 0;
    };
    const Slot& SlotAt(size_t slot) const { return mSlots[slot]; }

    // Aravis's stream thread: a buffer is finished (complete or not).
    void OnBufferDone();

private:
    void FreeSlot(Slot& slot);
    void UpdateWaitLocked();

    Config mConfig;
    ArvStream* mStream = nullptr;
    std::vector<Slot> mSlots;
    std::vector<size_t> mReady; // ring of ready slots
    size_t mReadyHead = 0;
    size_t mReadyCount = 0;
    mutable std::mutex mMutex;
    std::condition_variable mResultCv;
    bool mRunning = false;
    bool mLost = false;
    uint64_t mDelivered = 0; // buffers queued for retrieval
    uint64_t mRetrieved = 0;
    StreamStatistics mFinalStatistics;
    ArvGc* mChunkGenicam = nullptr;
    std::unique_ptr<AravisNodeMap> mChunkMap;
};

} // namespace camdrv_aravis
