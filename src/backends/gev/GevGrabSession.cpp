// SPDX-License-Identifier: MIT
#include "backends/gev/GevGrabSession.h"

#include "backends/gev/GevLog.h"
#include "sdk/SdkError.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace camdrv_gev {

namespace {

// Error codes of failed results: a fixed prefix and the kind of failure.
constexpr uint32_t kErrorBase = 0xE1000000u;
constexpr uint32_t kErrorIncomplete = kErrorBase | 0x01u;
constexpr uint32_t kErrorAborted = kErrorBase | 0x02u;
constexpr uint32_t kErrorUnknownPixelType = kErrorBase | 0x100u;
constexpr uint32_t kErrorNoImage = kErrorBase | 0x101u;

// Packet size when the device names none (it fits every Ethernet MTU).
constexpr int64_t kDefaultPacketSize = 1400;

// GVSP payload types that carry an image (with or without chunks).
bool IsImagePayload(uint16_t payloadType) {
    const uint16_t type = payloadType & 0x3FFF;
    return type == 0x0001 || type == 0x4001 || type == 0x0004;
}

sdk::PixelType KnownPixelType(uint32_t format) {
    for (const auto& entry : sdk::kPixelTypeNames) {
        if (static_cast<uint32_t>(entry.type) == format) {
            return entry.type;
        }
    }
    return sdk::PixelType::Undefined;
}

} // namespace

GevGrabSession::GevGrabSession(Config config) : mConfig(std::move(config)) {}

GevGrabSession::~GevGrabSession() {
    try {
        Stop();
    } catch (...) {
    }
}

int64_t GevGrabSession::IntegerOr(const char* name, int64_t fallback) {
    sdk::INode* node = mConfig.nodeMap->GetNode(name);
    sdk::IInteger* integer = node != nullptr ? node->AsInteger() : nullptr;
    if (integer == nullptr || !sdk::IsReadable(node)) {
        return fallback;
    }
    return integer->GetValue();
}

void GevGrabSession::Execute(const char* command) {
    sdk::INode* node = mConfig.nodeMap->GetNode(command);
    sdk::ICommand* action = node != nullptr ? node->AsCommand() : nullptr;
    if (action == nullptr) {
        throw sdk::AccessException(mConfig.deviceName + ": the camera has no " + command + " command");
    }
    action->Execute();
}

void GevGrabSession::Start() {
    const int64_t payload = IntegerOr("PayloadSize", 0);
    if (payload <= 0) {
        throw sdk::RuntimeException(mConfig.deviceName + ": the camera reports no payload size");
    }
    const int64_t packetSize = IntegerOr("GevSCPSPacketSize", kDefaultPacketSize);
    const size_t count = std::max<size_t>(mConfig.bufferCount, 1);
    mSlots.resize(count);
    mReady.assign(count, 0);
    GvspReceiverOptions options = mConfig.receiver;
    options.maxQueued = static_cast<uint32_t>(std::max<size_t>(count, options.maxQueued));
    mReceiver = std::make_unique<GvspReceiver>(*mConfig.control, options);
    try {
        for (size_t i = 0; i < count; ++i) {
            Slot& slot = mSlots[i];
            slot.size = static_cast<size_t>(payload);
            if (mConfig.factory != nullptr) {
                mConfig.factory->AllocateBuffer(slot.size, &slot.memory, slot.context);
            } else {
                slot.memory = std::malloc(slot.size);
            }
            if (slot.memory == nullptr) {
                throw sdk::RuntimeException(mConfig.deviceName + ": out of memory for grab buffers");
            }
            slot.buffer.data = static_cast<uint8_t*>(slot.memory);
            slot.buffer.capacity = slot.size;
            slot.buffer.context = reinterpret_cast<void*>(i);
        }
        if (!mReceiver->Open(0, static_cast<uint32_t>(packetSize), static_cast<size_t>(payload))) {
            throw sdk::RuntimeException(mConfig.deviceName + ": the stream channel could not be opened: " +
                                        mReceiver->LastError());
        }
        {
            std::lock_guard lock(mMutex);
            mRunning = true;
        }
        if (!mReceiver->Start([this](GvspBuffer& buffer) { OnDelivered(buffer); })) {
            throw sdk::RuntimeException(mConfig.deviceName + ": the stream could not be started: " +
                                        mReceiver->LastError());
        }
        for (Slot& slot : mSlots) {
            slot.state = SlotState::InStream;
            if (!mReceiver->Queue(&slot.buffer)) {
                slot.state = SlotState::Free;
                throw sdk::RuntimeException(mConfig.deviceName + ": a grab buffer was refused by the stream");
            }
        }
        Execute("AcquisitionStart");
    } catch (...) {
        Stop();
        throw;
    }
}

void GevGrabSession::OnDelivered(GvspBuffer& buffer) {
    const auto index = reinterpret_cast<size_t>(buffer.context);
    std::unique_lock lock(mMutex);
    if (index >= mSlots.size() || &mSlots[index].buffer != &buffer) {
        return;
    }
    Slot& slot = mSlots[index];
    const bool wanted = mRunning && buffer.status != GvspBufferStatus::Aborted &&
                        (mConfig.maxImages == 0 || mDelivered < mConfig.maxImages);
    if (!wanted) {
        if (mRunning && buffer.status != GvspBufferStatus::Aborted) {
            // A limited grab has all its images: the buffer goes straight back.
            lock.unlock();
            mReceiver->Queue(&buffer);
        } else {
            slot.state = SlotState::Free;
        }
        return;
    }
    if (buffer.status != GvspBufferStatus::Complete) {
        ++mFailed;
    }
    slot.state = SlotState::Ready;
    slot.imageNumber = ++mDelivered;
    mReady[(mReadyHead + mReadyCount) % mReady.size()] = index;
    ++mReadyCount;
    UpdateWaitLocked();
    lock.unlock();
    mResultCv.notify_all();
}

void GevGrabSession::UpdateWaitLocked() {
    if (mConfig.resultWait) {
        mConfig.resultWait->SetState(mReadyCount > 0);
    }
}

bool GevGrabSession::Retrieve(uint32_t timeoutMs, sdk::GrabResultPtr& result, bool& last) {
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

    const GvspBuffer& buffer = slot.buffer;
    GevGrabResult::Info info;
    info.succeeded = buffer.status == GvspBufferStatus::Complete;
    info.blockId = buffer.blockId;
    info.timeStamp = buffer.leader.timestamp;
    info.imageNumber = slot.imageNumber;
    info.context = slot.context;
    info.buffer = slot.memory;
    info.payloadSize = std::min(buffer.payloadSize, slot.size);
    if (!info.succeeded) {
        info.errorCode = buffer.status == GvspBufferStatus::Incomplete ? kErrorIncomplete : kErrorAborted;
        info.errorDescription = buffer.reason != nullptr && *buffer.reason != '\0'
                                    ? buffer.reason
                                    : "incomplete image";
        if (buffer.missingPackets > 0) {
            info.errorDescription += " (" + std::to_string(buffer.missingPackets) + " packets missing)";
        }
    } else if (IsImagePayload(buffer.leader.payloadType)) {
        info.pixelType = KnownPixelType(buffer.leader.pixelFormat);
        info.width = buffer.leader.width;
        info.height = buffer.leader.height;
        info.paddingX = buffer.leader.paddingX;
        if (info.pixelType == sdk::PixelType::Undefined) {
            info.succeeded = false;
            info.errorCode = kErrorUnknownPixelType;
            info.errorDescription = "unknown pixel format";
        }
    } else {
        info.succeeded = false;
        info.errorCode = kErrorNoImage;
        info.errorDescription = "the payload is no image";
    }
    lock.unlock();
    if (!info.succeeded) {
        LogLine(mConfig.deviceName + ": image " + std::to_string(info.blockId) + " failed: " +
                info.errorDescription);
    }
    result = std::make_shared<GevGrabResult>(shared_from_this(), index, std::move(info));
    return true;
}

void GevGrabSession::Release(size_t index) {
    std::unique_lock lock(mMutex);
    if (index >= mSlots.size()) {
        return;
    }
    Slot& slot = mSlots[index];
    if (mRunning && !mStopped) {
        slot.state = SlotState::InStream;
        lock.unlock();
        if (mReceiver->Queue(&slot.buffer)) {
            return;
        }
        lock.lock();
        slot.state = SlotState::Free;
        if (mRunning) {
            // Refused while running cannot happen with the queue sized for every buffer; the buffer
            // stays with the session until Stop.
            return;
        }
    }
    lock.unlock();
    FreeSlot(slot);
}

void GevGrabSession::FreeSlot(Slot& slot) {
    void* memory = nullptr;
    {
        std::lock_guard lock(mMutex);
        memory = slot.memory;
        slot.memory = nullptr;
        slot.state = SlotState::Free;
    }
    if (memory == nullptr) {
        return;
    }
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

void GevGrabSession::Stop() {
    bool lost = false;
    {
        std::lock_guard lock(mMutex);
        if (mStopped) {
            return;
        }
        mStopped = true;
        mRunning = false;
        lost = mLost;
        mResultCv.notify_all();
    }
    if (!lost && mReceiver != nullptr) {
        try {
            Execute("AcquisitionStop");
        } catch (const std::exception& e) {
            LogLine(mConfig.deviceName + ": AcquisitionStop failed: " + e.what());
        }
    }
    if (mReceiver != nullptr) {
        // Hands back every buffer still lent, on this thread.
        mReceiver->Close();
    }
    std::vector<Slot*> toFree;
    {
        std::lock_guard lock(mMutex);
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

void GevGrabSession::DeviceLost() {
    std::lock_guard lock(mMutex);
    mLost = true;
    mResultCv.notify_all();
}

size_t GevGrabSession::NumReady() const {
    std::lock_guard lock(mMutex);
    return mReadyCount;
}

size_t GevGrabSession::NumQueued() const {
    std::lock_guard lock(mMutex);
    size_t count = 0;
    for (const Slot& slot : mSlots) {
        count += slot.state == SlotState::InStream ? 1 : 0;
    }
    return count;
}

StreamStatistics GevGrabSession::Statistics() const {
    StreamStatistics statistics;
    if (mReceiver != nullptr) {
        const GvspStatistics stream = mReceiver->Statistics();
        statistics.completed = stream.completeFrames;
        statistics.failed = stream.failedFrames;
        statistics.underruns = stream.lostFrames;
        statistics.resent = stream.resentPackets;
        statistics.missing = stream.missingPackets;
    }
    return statistics;
}

} // namespace camdrv_gev
