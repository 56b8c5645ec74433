// SPDX-License-Identifier: MIT
#include "backends/aravis/AravisGrabSession.h"

#include "sdk/SdkError.h"
#include "backends/aravis/AravisError.h"
#include "backends/aravis/AravisGrabResult.h"
#include "backends/aravis/AravisNodeMap.h"

#include <arv.h>

#include <chrono>
#include <cstdlib>

namespace camdrv_aravis {

namespace {

// Error codes of failed results: a fixed prefix and Aravis's buffer status.
constexpr uint32_t kErrorBase = 0xE1000000u;

const char* StatusText(ArvBufferStatus status) {
    switch (status) {
    case ARV_BUFFER_STATUS_SUCCESS:
        return "success";
    case ARV_BUFFER_STATUS_CLEARED:
        return "buffer cleared";
    case ARV_BUFFER_STATUS_TIMEOUT:
        return "frame time-out (incomplete image)";
    case ARV_BUFFER_STATUS_MISSING_PACKETS:
        return "missing stream packets (incomplete image)";
    case ARV_BUFFER_STATUS_WRONG_PACKET_ID:
        return "stream packet out of order or unknown";
    case ARV_BUFFER_STATUS_SIZE_MISMATCH:
        return "image larger than the buffer (truncated)";
    case ARV_BUFFER_STATUS_FILLING:
        return "image still filling";
    case ARV_BUFFER_STATUS_ABORTED:
        return "acquisition aborted";
    default:
        return "unknown buffer status";
    }
}

sdk::PixelType KnownPixelType(uint32_t format) {
    for (const auto& entry : sdk::kPixelTypeNames) {
        if (static_cast<uint32_t>(entry.type) == format) {
            return entry.type;
        }
    }
    return sdk::PixelType::Undefined;
}

// On Aravis's stream thread.
void StreamCallback(void* userData, ArvStreamCallbackType type, ArvBuffer* /*buffer*/) {
    if (type == ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE) {
        static_cast<AravisGrabSession*>(userData)->OnBufferDone();
    }
}

} // namespace

AravisGrabSession::AravisGrabSession(Config config) : mConfig(std::move(config)) {}

AravisGrabSession::~AravisGrabSession() {
    try {
        Stop();
    } catch (...) {
    }
    mChunkMap.reset();
    if (mChunkGenicam != nullptr) {
        g_object_unref(mChunkGenicam);
    }
}

void AravisGrabSession::Start() {
    std::unique_lock features(*mConfig.featureMutex);
    GError* error = nullptr;
    const gint64 payload = arv_device_get_integer_feature_value(mConfig.device, "PayloadSize", &error);
    Check(error, mConfig.deviceName + ": PayloadSize");
    if (payload <= 0) {
        throw sdk::RuntimeException(mConfig.deviceName + ": the camera reports no payload size");
    }
    // The stream thread calls back with this session; Stop joins it before the session can go.
    mStream = arv_device_create_stream(mConfig.device, &StreamCallback, this, &error);
    if (error != nullptr || mStream == nullptr) {
        mStream = nullptr;
        if (error != nullptr) {
            ThrowError(error, mConfig.deviceName + ": stream");
        }
        throw sdk::RuntimeException(mConfig.deviceName + ": the stream could not be created");
    }
    const size_t count = std::max<size_t>(mConfig.bufferCount, 1);
    mSlots.resize(count);
    mReady.assign(count, 0);
    try {
        for (size_t i = 0; i < count; ++i) {
            Slot& slot = mSlots[i];
            slot.size = static_cast<size_t>(payload);
            if (mConfig.factory != nullptr) {
                mConfig.factory->AllocateBuffer(slot.size, &slot.memory, slot.context);
            } else {
                slot.memory = std::malloc(slot.size);
                if (slot.memory == nullptr) {
                    throw sdk::RuntimeException(mConfig.deviceName + ": out of memory for grab buffers");
                }
            }
            slot.buffer = arv_buffer_new_full(slot.size, slot.memory, reinterpret_cast<void*>(i), nullptr);
            slot.state = SlotState::InStream;
            g_object_ref(slot.buffer); // ours; the stream holds the other while the buffer is queued
            arv_stream_push_buffer(mStream, slot.buffer);
        }
        {
            std::lock_guard lock(mMutex);
            mRunning = true;
        }
        arv_device_execute_command(mConfig.device, "AcquisitionStart", &error);
        Check(error, mConfig.deviceName + ": AcquisitionStart");
    } catch (...) {
        Stop();
        throw;
    }
}

void AravisGrabSession::OnBufferDone() {
    // On the stream thread: the finished buffer is already in the stream's output queue.
    ArvBuffer* buffer = arv_stream_try_pop_buffer(mStream);
    if (buffer == nullptr) {
        return;
    }
    const auto index = reinterpret_cast<size_t>(arv_buffer_get_user_data(buffer));
    std::unique_lock lock(mMutex);
    if (index >= mSlots.size() || mSlots[index].buffer != buffer) {
        lock.unlock();
        LogLine(mConfig.deviceName + ": a stream buffer that is not ours came back; dropped");
        g_object_unref(buffer);
        return;
    }
    g_object_unref(buffer); // the stream's reference; ours stays in the slot
    Slot& slot = mSlots[index];
    const bool wanted = mRunning && (mConfig.maxImages == 0 || mDelivered < mConfig.maxImages);
    if (!wanted) {
        // A limited grab has all its images: the buffer goes straight back.
        if (mRunning) {
            g_object_ref(buffer);
            arv_stream_push_buffer(mStream, buffer);
        } else {
            slot.state = SlotState::Free;
        }
        return;
    }
    slot.state = SlotState::Ready;
    slot.imageNumber = ++mDelivered;
    mReady[(mReadyHead + mReadyCount) % mReady.size()] = index;
    ++mReadyCount;
    UpdateWaitLocked();
    lock.unlock();
    mResultCv.notify_all();
}

void AravisGrabSession::UpdateWaitLocked() {
    if (mConfig.resultWait) {
        mConfig.resultWait->SetState(mReadyCount > 0);
    }
}

bool AravisGrabSession::Retrieve(uint32_t timeoutMs, sdk::GrabResultPtr& result, bool& last) {
    last = false;
    std::unique_lock lock(mMutex);
    auto ready = [&] { return mReadyCount > 0 || !mRunning || mLost; };
    if (timeoutMs == sdk::kInfinite) {
        mResultCv.wait(lock, ready);
    } else {
        mResultCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    if (mReadyCount == 0) {
        return false;
    }
    const size_t index = mReady[mReadyHead];
    mReadyHead = (mReadyHead + 1) % mReady.size();
    --mReadyCount;
    UpdateWaitLocked();
    Slot& slot = mSlots[index];
    slot.state = SlotState::Out;
    ++mRetrieved;
    last = mConfig.maxImages != 0 && mRetrieved >= mConfig.maxImages;

    AravisGrabResult::Info info;
    ArvBuffer* buffer = slot.buffer;
    const ArvBufferStatus status = arv_buffer_get_status(buffer);
    info.succeeded = status == ARV_BUFFER_STATUS_SUCCESS;
    info.errorCode = info.succeeded ? 0 : kErrorBase | static_cast<uint32_t>(status);
    info.errorDescription = info.succeeded ? "" : StatusText(status);
    info.blockId = arv_buffer_get_frame_id(buffer);
    info.timeStamp = arv_buffer_get_timestamp(buffer);
    info.imageNumber = slot.imageNumber;
    info.context = slot.context;
    size_t size = 0;
    const void* data = arv_buffer_get_data(buffer, &size);
    info.buffer = data != nullptr ? data : slot.memory;
    if (!info.succeeded) {
        // An incomplete transfer may lack its leader: what it says about the image is not to be asked.
        info.payloadSize = std::min(size, slot.size);
    } else if (arv_buffer_get_payload_type(buffer) == ARV_BUFFER_PAYLOAD_TYPE_IMAGE ||
               arv_buffer_get_payload_type(buffer) == ARV_BUFFER_PAYLOAD_TYPE_CHUNK_DATA ||
               arv_buffer_get_payload_type(buffer) == ARV_BUFFER_PAYLOAD_TYPE_EXTENDED_CHUNK_DATA) {
        const uint32_t format = arv_buffer_get_image_pixel_format(buffer);
        info.pixelType = KnownPixelType(format);
        info.width = static_cast<uint32_t>(std::max(arv_buffer_get_image_width(buffer), 0));
        info.height = static_cast<uint32_t>(std::max(arv_buffer_get_image_height(buffer), 0));
        gint paddingX = 0;
        gint paddingY = 0;
        arv_buffer_get_image_padding(buffer, &paddingX, &paddingY);
        info.paddingX = static_cast<uint32_t>(std::max(paddingX, 0));
        // What the transfer brought, never more than the buffer holds.
        info.payloadSize = std::min(size, slot.size);
        if (info.succeeded && info.pixelType == sdk::PixelType::Undefined) {
            info.succeeded = false;
            info.errorCode = kErrorBase | 0x100u;
            info.errorDescription = "unknown pixel format";
        }
    } else {
        info.payloadSize = std::min(size, slot.size);
        info.succeeded = false;
        info.errorCode = kErrorBase | 0x101u;
        info.errorDescription = "the payload is no image";
    }
    lock.unlock();
    if (!info.succeeded) {
        LogLine(mConfig.deviceName + ": image " + std::to_string(info.blockId) +
                " failed: " + info.errorDescription);
    }
    result = std::make_shared<AravisGrabResult>(shared_from_this(), index, std::move(info));
    return true;
}

void AravisGrabSession::Release(size_t index) {
    std::unique_lock lock(mMutex);
    if (index >= mSlots.size()) {
        return;
    }
    Slot& slot = mSlots[index];
    if (mRunning && mStream != nullptr) {
        slot.state = SlotState::InStream;
        g_object_ref(slot.buffer);
        arv_stream_push_buffer(mStream, slot.buffer);
        return;
    }
    lock.unlock();
    FreeSlot(slot);
}

void AravisGrabSession::FreeSlot(Slot& slot) {
    if (slot.buffer != nullptr) {
        g_object_unref(slot.buffer);
        slot.buffer = nullptr;
    }
    if (slot.memory != nullptr) {
        void* memory = slot.memory;
        slot.memory = nullptr;
        slot.state = SlotState::Free;
        if (mConfig.factory != nullptr) {
            try {
                mConfig.factory->FreeBuffer(memory, slot.context);
            } catch (const std::exception& e) {
                LogLine(mConfig.deviceName + ": giving back a grab buffer failed: " + e.what());
            }
        } else {
            std::free(memory);
        }
    }
}

void AravisGrabSession::Stop() {
    ArvStream* stream = nullptr;
    {
        std::lock_guard lock(mMutex);
        const bool wasRunning = mRunning;
        mRunning = false;
        stream = mStream;
        mResultCv.notify_all();
        if (stream == nullptr) {
            return;
        }
        (void)wasRunning;
    }
    if (!mLost) {
        std::lock_guard features(*mConfig.featureMutex);
        GError* error = nullptr;
        arv_device_execute_command(mConfig.device, "AcquisitionStop", &error);
        if (error != nullptr) {
            LogLine(mConfig.deviceName + ": AcquisitionStop failed: " + error->message);
            g_error_free(error);
        }
    }
    {
        guint64 completed = 0, failures = 0, underruns = 0;
        arv_stream_get_statistics(stream, &completed, &failures, &underruns);
        StreamStatistics statistics{completed, failures, underruns, 0, 0};
        if (ARV_IS_GV_STREAM(stream)) {
            guint64 resent = 0, missing = 0;
            arv_gv_stream_get_statistics(ARV_GV_STREAM(stream), &resent, &missing);
            statistics.resent = resent;
            statistics.missing = missing;
        }
        std::lock_guard lock(mMutex);
        mFinalStatistics = statistics;
    }
    // Joins the stream thread; buffers still queued in the stream lose the stream's reference.
    g_object_unref(stream);
    std::vector<Slot*> toFree;
    {
        std::lock_guard lock(mMutex);
        mStream = nullptr;
        mReadyCount = 0;
        UpdateWaitLocked();
        for (Slot& slot : mSlots) {
            if (slot.state != SlotState::Out) {
                toFree.push_back(&slot);
            }
        }
    }
    for (Slot* slot : toFree) {
        FreeSlot(*slot);
    }
}

void AravisGrabSession::DeviceLost() {
    std::lock_guard lock(mMutex);
    mLost = true;
    mResultCv.notify_all();
}

size_t AravisGrabSession::NumReady() const {
    std::lock_guard lock(mMutex);
    return mReadyCount;
}

size_t AravisGrabSession::NumQueued() const {
    std::lock_guard lock(mMutex);
    size_t count = 0;
    for (const Slot& slot : mSlots) {
        count += slot.state == SlotState::InStream ? 1 : 0;
    }
    return count;
}

StreamStatistics AravisGrabSession::Statistics() const {
    std::lock_guard lock(mMutex);
    if (mStream == nullptr) {
        return mFinalStatistics;
    }
    guint64 completed = 0, failures = 0, underruns = 0;
    arv_stream_get_statistics(mStream, &completed, &failures, &underruns);
    StreamStatistics statistics{completed, failures, underruns, 0, 0};
    if (ARV_IS_GV_STREAM(mStream)) {
        guint64 resent = 0, missing = 0;
        arv_gv_stream_get_statistics(ARV_GV_STREAM(mStream), &resent, &missing);
        statistics.resent = resent;
        statistics.missing = missing;
    }
    return statistics;
}

sdk::INodeMap* AravisGrabSession::ChunkMap(size_t index) {
    std::lock_guard lock(mMutex);
    if (index >= mSlots.size() || mSlots[index].buffer == nullptr ||
        !arv_buffer_has_chunks(mSlots[index].buffer)) {
        return nullptr;
    }
    if (mChunkGenicam == nullptr) {
        size_t size = 0;
        const char* xml = arv_device_get_genicam_xml(mConfig.device, &size);
        if (xml == nullptr) {
            return nullptr;
        }
        mChunkGenicam = arv_gc_new(mConfig.device, xml, size);
        mChunkMap = std::make_unique<AravisNodeMap>(mChunkGenicam, mConfig.deviceName + " chunks");
    }
    arv_gc_set_buffer(mChunkGenicam, mSlots[index].buffer);
    return mChunkMap.get();
}

AravisGrabResult::~AravisGrabResult() {
    mSession->Release(mSlot);
}

sdk::INodeMap* AravisGrabResult::GetChunkDataNodeMap() {
    return mSession->ChunkMap(mSlot);
}

} // namespace camdrv_aravis
