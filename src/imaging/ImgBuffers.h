// SPDX-License-Identifier: MIT
#pragma once
// A camera's image memory: the buffer factory the SDK grabs into (a stack of ImgBuffer blocks,
// reused through their in-use flag, grown only when needed) and the single conversion buffer that
// every grabbed image is converted into (8-bit mono, or 24-bit RGB / BGR) and that the host reads
// row by row.
//
// Converted layout: rows top first, no padding, mLineBytes = width (mono) or width * 3 (colour).
//
// Thread use: AllocateBuffer/FreeBuffer on the SDK's threads (start/stop grabbing, result release);
// mStackMutex guards the stack and its in-use flags, since a result released on the delivery thread
// may give its buffer back while the host's thread starts the next grab. Convert on the camera's
// delivery thread, GetLine on the host's threads, without a lock (the camera orders grabs and
// reads). Owned by its Camera, by value. Log lines carry the camera's port (99 without a camera).

#include "imaging/ImagingCamera.h"
#include "imaging/ImgBuffer.h"
#include "imaging/PixelConverter.h"
#include "sdk/Sdk.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ImgBuffers final : public sdk::IBufferFactory {
public:
    explicit ImgBuffers(ImagingCamera* camera);
    ~ImgBuffers() override;
    ImgBuffers(const ImgBuffers&) = delete;
    ImgBuffers& operator=(const ImgBuffers&) = delete;

    // sdk::IBufferFactory
    void AllocateBuffer(size_t bufferSize, void** createdBuffer, intptr_t& bufferContext) override;
    void FreeBuffer(void* createdBuffer, intptr_t bufferContext) override;
    void DestroyBufferFactory() override;

    // Prepares the conversion for the camera's current size and format (run at every open, after
    // the pixel size is known). Throws std::runtime_error on a bad size or a size mismatch, and
    // what IsColor of the camera throws before the pixel size is known.
    void Init();
    // The same for a colour (24-bit) or monochrome (8-bit) output chosen by the caller; the size,
    // the source format and UseBGR still come from the camera's parameters.
    void Init(bool isColor);
    // Converts one grab result into the conversion buffer and stores its block ID in the camera.
    bool Convert(const sdk::GrabResultPtr& result);
    // Start of row `line` of the converted image, or null (logged) when out of range or unallocated.
    uint8_t* GetLine(int32_t line);

    int32_t GetLineBytes() const { return mLineBytes; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    // Number of SDK buffers made so far (the stack never shrinks).
    size_t GetBufferCount() const;
    // Number of SDK buffers the SDK holds now.
    size_t GetBuffersInUse() const;
    // The conversion buffer's capacity in bytes.
    int32_t GetConvBufferSize() const { return mConvBuffer.mSize; }

private:
    int LogSource() const;

    std::vector<std::unique_ptr<ImgBuffer>> mBuffers;
    ImgBuffer mConvBuffer;
    int32_t mLineBytes = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    PixelConverter mConverter;
    ImagingCamera* mCamera = nullptr; // the owner
    mutable std::mutex mStackMutex;   // mBuffers and the flags of its buffers
};
