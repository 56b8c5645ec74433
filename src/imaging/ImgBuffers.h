// SPDX-License-Identifier: MIT
#pragma once
// A camera's image memory: the buffer factory the SDK grabs into (a stack of ImgBuffer blocks,
// reused through their in-use flag, grown only when needed) and the two conversion blocks: every
// grabbed image is converted (8-bit mono, or 24-bit RGB / BGR) into the one the host does not see,
// and Publish makes it the one the host reads row by row, by swapping the two.
//
// Converted layout: rows top first, no padding, mLineBytes = width (mono) or width * 3 (colour).
//
// Thread use: AllocateBuffer/FreeBuffer on the SDK's threads (start/stop grabbing, result release);
// mStackMutex guards the stack and its in-use flags, since a result released on the delivery thread
// may give its buffer back while the host's thread starts the next grab. Convert and Publish on the
// camera's delivery thread, CopyRow on the host's threads, Init on the thread that opens the camera.
// A conversion never writes the image the host reads: mShownMutex guards which block is shown and
// the image's dimensions, and is held only for a swap, a row copy or an Init, never for a
// conversion; mConvertMutex keeps Init from changing the converter or the blocks under a
// conversion. Order: mConvertMutex before mShownMutex. The current frame is an atomic.
// Owned by its Camera, by value. Log lines carry the camera's port (99 without a camera).

#include "imaging/ImagingCamera.h"
#include "imaging/ImgBuffer.h"
#include "imaging/PixelConverter.h"
#include "sdk/Sdk.h"

#include <atomic>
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
    // Converts one grab result into the block the host does not see and stores its block ID as the
    // current frame. The host goes on reading the image before it until Publish.
    bool Convert(const sdk::GrabResultPtr& result);
    // Makes the image converted last the one the host reads (a swap of the two blocks). Does
    // nothing when no image was converted since the last Publish or Init.
    void Publish();

    // What CopyRow did.
    enum class RowCopy {
        Copied,
        NoRow,      // the row is out of range or there is no image memory (logged here)
        BadPixels,  // the pixel range or the destination does not fit the row (the caller logs)
    };
    // Copies pixels firstPixel..lastPixel of row `line` of the image shown to the host into
    // destination, whole: a Publish waits for the copy and the copy for the Publish.
    RowCopy CopyRow(int32_t line, int32_t firstPixel, int32_t lastPixel, uint8_t* destination);

    int32_t GetLineBytes() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    // Number of SDK buffers made so far (the stack never shrinks).
    size_t GetBufferCount() const;
    // Number of SDK buffers the SDK holds now.
    size_t GetBuffersInUse() const;
    // The capacity in bytes of the block the host reads (both blocks grow together).
    int32_t GetConvBufferSize() const;
    // Any thread. The block ID of the image converted last (the camera's "CurrentFrame"); the
    // camera sets it to 0 at every open and when continuous grabbing is switched on.
    int64_t GetCurrentFrame() const { return mCurrentFrame.load(); }
    void SetCurrentFrame(int64_t blockId) { mCurrentFrame.store(blockId); }

private:
    int LogSource() const;
    // Start of row `line` of the shown image, or null (logged); mShownMutex held.
    const uint8_t* ShownLine(int32_t line) const;

    std::vector<std::unique_ptr<ImgBuffer>> mBuffers;
    ImgBuffer mConvBlocks[2];
    ImgBuffer* mShown = &mConvBlocks[0]; // the image the host reads (mShownMutex)
    ImgBuffer* mNext = &mConvBlocks[1];  // the block the next image is converted into
    bool mNextReady = false;             // mNext holds an image not yet published (delivery thread)
    int32_t mLineBytes = 0;              // mShownMutex, like the two dimensions
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mPixelBytes = 1;
    PixelConverter mConverter;
    ImagingCamera* mCamera = nullptr; // the owner
    mutable std::mutex mStackMutex;   // mBuffers and the flags of its buffers
    mutable std::mutex mShownMutex;   // mShown, mNext, the image's dimensions and the shown pixels
    std::mutex mConvertMutex;         // the converter, mNext's block and mNextReady
    std::atomic<int64_t> mCurrentFrame{0};
};
