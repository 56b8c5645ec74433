// SPDX-License-Identifier: MIT
#include "imaging/ImgBuffers.h"

#include "logger/Logger.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

ImgBuffers::ImgBuffers(ImagingCamera* camera) : mCamera(camera) {}

// Runs under the stack mutex, so no AllocateBuffer or FreeBuffer can touch mBuffers while it is
// emptied. A throwing log line is swallowed so that destruction goes on.
ImgBuffers::~ImgBuffers() {
    try {
        LOG_INFO2(LogSource(), "ImgBuffers::~ImgBuffers", "ImgBuffers dtor");
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(mStackMutex);
    // In index order; each buffer warns when the SDK still holds it.
    for (auto& buffer : mBuffers) {
        buffer.reset();
    }
    mBuffers.clear();
}

// Falls back to the driver-level source when no camera was given.
int ImgBuffers::LogSource() const {
    return mCamera != nullptr ? mCamera->GetPort() : Logger_1_3::kDriverSource;
}

// Hands the SDK the first buffer, in index order, whose flag is clear, or appends a new one. With
// buffers 0 and 2 held out of three, buffer 1 is reused, and Init grows it only if bufferSize
// exceeds its capacity. The context returned is the ImgBuffer itself, which FreeBuffer checks
// against the stack.
void ImgBuffers::AllocateBuffer(size_t bufferSize, void** createdBuffer, intptr_t& bufferContext) {
    static constexpr const char* kFunction = "ImgBuffers::AllocateBuffer";
    if (createdBuffer == nullptr) {
        throw std::invalid_argument("ImgBuffers::AllocateBuffer without a place for the buffer");
    }
    // A block's capacity is a signed 32-bit count; a larger request must not wrap around.
    if (bufferSize > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("ImgBuffers::AllocateBuffer size too large: " + std::to_string(bufferSize));
    }
    std::lock_guard<std::mutex> lock(mStackMutex);
    ImgBuffer* buffer = nullptr;
    for (auto& candidate : mBuffers) {
        if (!candidate->mInUseBySdk) {
            buffer = candidate.get();
            break;
        }
    }
    if (buffer == nullptr) {
        mBuffers.push_back(std::make_unique<ImgBuffer>());
        buffer = mBuffers.back().get();
        LOG_TRACE(
            LogSource(), kFunction,
            "^^^ ImgBuffers: new buffer is allocated and added to the stack, stack size=", mBuffers.size());
    }
    // Init throws while the flag is set, so the flag is raised only afterwards. If Init throws
    // (bufferSize 0), nothing is handed out, and a buffer added just above stays in the stack,
    // free for reuse.
    buffer->Init(static_cast<int32_t>(bufferSize));
    buffer->mInUseBySdk = true;
    *createdBuffer = buffer->mMemory;
    bufferContext = reinterpret_cast<intptr_t>(buffer);
    LOG_TRACE(LogSource(), kFunction, "^^^ SDK Allocate buffer success, stack size=", mBuffers.size(),
              ", capacity=", mBuffers.capacity(), ", buf ptr=", AddressText(buffer->mMemory).c_str());
}

// Gives a buffer back without freeing its memory. The context must name a buffer of this stack
// whose block is createdBuffer; otherwise it throws and no flag changes.
void ImgBuffers::FreeBuffer(void* createdBuffer, intptr_t bufferContext) {
    LOG_TRACE(LogSource(), "ImgBuffers::FreeBuffer",
              "^^^ Free buffer (will be reused), ptr=", AddressText(createdBuffer).c_str());
    std::lock_guard<std::mutex> lock(mStackMutex);
    // The context is only trusted when it is one of ours.
    auto* buffer = reinterpret_cast<ImgBuffer*>(bufferContext);
    const bool known =
        buffer != nullptr && std::any_of(mBuffers.begin(), mBuffers.end(),
                                         [buffer](const auto& own) { return own.get() == buffer; });
    if (!known || buffer->mMemory != createdBuffer) {
        throw std::runtime_error("ImgBuffers::FreeBuffer pointer mismatch");
    }
    buffer->mInUseBySdk = false;
}

// Only logs: the buffers stay until this object is destroyed.
void ImgBuffers::DestroyBufferFactory() {
    LOG_TRACE(LogSource(), "ImgBuffers::DestroyBufferFactory", "ImgBuffers::DestroyBufferFactory");
}

size_t ImgBuffers::GetBufferCount() const {
    std::lock_guard<std::mutex> lock(mStackMutex);
    return mBuffers.size();
}

size_t ImgBuffers::GetBuffersInUse() const {
    std::lock_guard<std::mutex> lock(mStackMutex);
    return static_cast<size_t>(std::count_if(mBuffers.begin(), mBuffers.end(),
                                             [](const auto& buffer) { return buffer->mInUseBySdk; }));
}

// Uses the camera's own colour setting; mCamera must be set.
void ImgBuffers::Init() {
    Init(mCamera->IsColor());
}

void ImgBuffers::Init(bool isColor) {
    static constexpr const char* kFunction = "ImgBuffers::Init";
    ImagingCamera& camera = *mCamera;
    const int source = LogSource();
    const ImageSettings settings = camera.GetImageSettings();
    // No conversion runs meanwhile, and no row is read while the dimensions or the blocks change.
    std::lock_guard<std::mutex> convertLock(mConvertMutex);
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    // Keeps a later Publish from showing an image converted under the old settings.
    mNextReady = false;

    // Kept in 64 bits until checked: a parameter value may exceed what a row or an image can hold.
    const int64_t width = settings.width;
    const int64_t height = settings.height;
    const int64_t lineBytes = isColor ? width * 3 : width;
    // The dimensions are stored before they are checked, clamped to -1..INT32_MAX: a width of -5
    // is stored as -1 and then throws, and 3000000000 is stored as INT32_MAX. After a throw they
    // stay as stored, which ShownLine allows for.
    mWidth = static_cast<int32_t>(std::clamp<int64_t>(width, -1, std::numeric_limits<int32_t>::max()));
    mHeight = static_cast<int32_t>(std::clamp<int64_t>(height, -1, std::numeric_limits<int32_t>::max()));
    mLineBytes =
        static_cast<int32_t>(std::clamp<int64_t>(lineBytes, -1, std::numeric_limits<int32_t>::max()));
    mPixelBytes = isColor ? 3 : 1;
    LOG_INFO2(source, kFunction, "ImgBuffers::Init: width=", width, ", height=", height,
              ", iscolor=", isColor);
    if (width < 1 || height < 1) {
        LOG_ERR(source, kFunction, " ImgBuffers::Init: incorrect image width/height, imgWidthPix=", width,
                ", imgHeight=", height);
        throw std::runtime_error("Image buffer initialization error: width/height error");
    }

    const sdk::PixelType sourceType = settings.pixelType;
    // The output format must be set before GetBufferSizeForConversion below, because that size
    // depends on it.
    mConverter.Initialize(sourceType);
    mConverter.SetOutputOrientation(PixelConverter::OutputOrientation::TopDown);
    if (!isColor) {
        mConverter.SetOutputPixelFormat(sdk::PixelType::Mono8);
    } else if (settings.useBgr) {
        mConverter.SetOutputPixelFormat(sdk::PixelType::BGR8);
    } else {
        mConverter.SetOutputPixelFormat(sdk::PixelType::RGB8);
    }

    const int64_t expected = lineBytes * height;
    const size_t required = mConverter.GetBufferSizeForConversion(sourceType, static_cast<uint32_t>(width),
                                                                  static_cast<uint32_t>(height));
    // The converter's size must match the layout computed here. A colour 1000 x 800 image gives
    // lineBytes 3000 and expected 2,400,000, which equals 1000 * 800 * 3 from the converter.
    // Blocks keep any larger capacity they already have.
    if (expected <= std::numeric_limits<int32_t>::max() && static_cast<size_t>(expected) == required) {
        // Both blocks, so that a swap never shows the host a smaller one.
        mShown->Init(static_cast<int32_t>(expected));
        mNext->Init(static_cast<int32_t>(expected));
        return;
    }
    LOG_ERR(source, kFunction, "ImgBuffers::Init expected bufferSize != requested buffer size: ", expected,
            " vs ", static_cast<unsigned long long>(required), ", port=", camera.GetPort());
    throw std::runtime_error("Image buffer initialization error: size mismatch");
}

// Returns false, leaving both blocks untouched, for a null result, a failed grab or a result
// without a buffer context; otherwise it returns true.
bool ImgBuffers::Convert(const sdk::GrabResultPtr& result) {
    if (result == nullptr) {
        return false;
    }
    if (!result->GrabSucceeded()) {
        // The buffer holds no complete image: nothing to show the host.
        LOG_ERR(LogSource(), "ImgBuffers::Convert", "Convert: grab failed, error=", result->GetErrorCode(),
                ", ", result->GetErrorDescription());
        return false;
    }
    if (result->GetBufferContext() == 0) {
        LOG_ERR(LogSource(), "ImgBuffers::Convert", "Result has no buffer as context at ImgBuffers::Convert");
        return false;
    }
    {
        // Into the block the host does not read: the host's row copies go on meanwhile.
        std::lock_guard<std::mutex> convertLock(mConvertMutex);
        // Cleared first and set only after the conversion returns, so a conversion that throws
        // leaves nothing for Publish to show.
        mNextReady = false;
        mConverter.Convert(mNext->mMemory, static_cast<size_t>(mNext->mSize), result->GetBuffer(),
                           result->GetPayloadSize(), result->GetPixelType(), result->GetWidth(),
                           result->GetHeight(), result->GetPaddingX());
        mNextReady = true;
    }
    // Set outside the locks, since the counter is an atomic.
    mCurrentFrame.store(static_cast<int64_t>(result->GetBlockID()));
    return true;
}

// Swaps the two pointers and copies no pixels. A row copy that holds mShownMutex finishes before
// the swap, and the next CopyRow sees the new image.
void ImgBuffers::Publish() {
    std::lock_guard<std::mutex> convertLock(mConvertMutex);
    if (!mNextReady) {
        return;
    }
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    std::swap(mShown, mNext);
    mNextReady = false;
}

const uint8_t* ImgBuffers::ShownLine(int32_t line) const {
    static constexpr const char* kFunction = "ImgBuffers::GetLine";
    // A row beyond the block (dimensions of an Init that failed) is out of range too.
    const int64_t rowEnd = (static_cast<int64_t>(line) + 1) * mLineBytes;
    if (line < 0 || line >= mHeight || (mShown->mMemory != nullptr && rowEnd > mShown->mSize)) {
        LOG_ERR(LogSource(), kFunction, "GetLine: line index ", line, " out of range");
        return nullptr;
    }
    if (line == 0) {
        LOG_TRACE(LogSource(), kFunction, "Veltaris read: line 0");
    }
    if (mShown->mMemory == nullptr) {
        LOG_ERR(LogSource(), kFunction, "GetLine: unallocated buffer");
        return nullptr;
    }
    return mShown->mMemory + static_cast<size_t>(mLineBytes) * static_cast<size_t>(line);
}

// The pixel range is checked against both mWidth and mLineBytes, so the copy stays inside the row.
// In colour, pixels 10..19 copy 30 bytes starting at byte 30 of the row.
ImgBuffers::RowCopy ImgBuffers::CopyRow(int32_t line, int32_t firstPixel, int32_t lastPixel,
                                        uint8_t* destination) {
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    const uint8_t* row = ShownLine(line);
    if (row == nullptr) {
        return RowCopy::NoRow;
    }
    if (destination == nullptr || firstPixel < 0 || firstPixel > lastPixel || lastPixel >= mWidth ||
        (static_cast<int64_t>(lastPixel) + 1) * mPixelBytes > mLineBytes) {
        return RowCopy::BadPixels;
    }
    std::memcpy(destination, row + static_cast<size_t>(mPixelBytes) * static_cast<size_t>(firstPixel),
                static_cast<size_t>(mPixelBytes) * (static_cast<size_t>(lastPixel) - firstPixel + 1));
    return RowCopy::Copied;
}

// These getters take mShownMutex because Init changes the values under it.
int32_t ImgBuffers::GetLineBytes() const {
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    return mLineBytes;
}

int32_t ImgBuffers::GetWidth() const {
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    return mWidth;
}

int32_t ImgBuffers::GetHeight() const {
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    return mHeight;
}

// Returns capacity, not the image size: a block keeps a larger size from an earlier Init.
int32_t ImgBuffers::GetConvBufferSize() const {
    std::lock_guard<std::mutex> shownLock(mShownMutex);
    return mShown->mSize;
}
