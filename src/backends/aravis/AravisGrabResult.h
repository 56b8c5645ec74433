// SPDX-License-Identifier: MIT
#pragma once
// One grab result of the Aravis back end: a finished stream buffer (the driver's own memory) and what
// Aravis reported about it. Holding the result holds the buffer; the last holder's release gives the
// buffer back to the stream, or to the buffer factory once grabbing has stopped.
// Internal to the Aravis back end. Thread use: any thread.

#include "sdk/Sdk.h"

#include <memory>

namespace camdrv_aravis {

class AravisGrabSession;

class AravisGrabResult : public sdk::IGrabResult {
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

    AravisGrabResult(std::shared_ptr<AravisGrabSession> session, size_t slot, Info info)
        : mSession(std::move(session)), mSlot(slot), mInfo(std::move(info)) {}
    ~AravisGrabResult() override;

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
    sdk::INodeMap* GetChunkDataNodeMap() override;

private:
    std::shared_ptr<AravisGrabSession> mSession;
    size_t mSlot;
    Info mInfo;
};

} // namespace camdrv_aravis
