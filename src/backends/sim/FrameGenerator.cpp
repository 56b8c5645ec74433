// SPDX-License-Identifier: MIT
// The hot path of the frame engine: optimised in every build type.
#pragma GCC optimize("O3")
#include "backends/sim/FrameGenerator.h"

#include "sdk/SdkError.h"
#include "camsim/CamSim.h"

#include <cstring>
#include <string>

namespace camsim::detail {

// Asking again for the same type, size and image keeps the frame-0 image already built, so a
// repeated call costs nothing and Generate() keeps producing the same frames.
void FrameGenerator::Prepare(sdk::PixelType type, uint32_t width, uint32_t height, TestImage image) {
    if (type == mType && width == mWidth && height == mHeight && image == mImage) {
        return;
    }
    // A zero width or height or an undefined type leaves the earlier state untouched, because the
    // throw comes before any member changes.
    if (type == sdk::PixelType::Undefined || width == 0 || height == 0) {
        throw sdk::InvalidArgumentException("FrameGenerator: cannot produce " + std::to_string(width) +
                                            " x " + std::to_string(height) + " images of type " +
                                            std::string(sdk::PixelTypeToName(type)));
    }
    mType = type;
    mWidth = width;
    mHeight = height;
    mImage = image;
    // The stamp grows by mStep each frame. The pattern (Off) moves by 1 and the moving gradient by
    // kGradientStep. Any other test image gets 0, so all of its frames are identical.
    mStep = image == TestImage::Off ? 1 : (image == TestImage::MovingGradient ? kGradientStep : 0);
    mBits = sdk::DataBits(type);
    mImageBytes = static_cast<size_t>(sdk::RowBytes(type, width)) * height;
    const auto name = sdk::PixelTypeToName(type);
    // A type is packed in the three-bytes-for-two-pixels sense when its name contains "Packed" and
    // it is not a colour source, or when it is a Bayer type whose name contains "Packed".
    const bool packed = name.find("Packed") != std::string_view::npos && !sdk::IsColorSource(type)
                            ? true
                            : (sdk::IsBayer(type) && name.find("Packed") != std::string_view::npos);
    // Names ending in 'p' take the LSB-first bit-stream path in PackRow; this check takes
    // precedence over `packed` further down.
    const bool bitStream = !name.empty() && name.back() == 'p';
    auto sample8 = [&](uint32_t x, uint32_t y, int channel) {
        return TestImage8(image, type, 0, x, y, width, channel);
    };
    mBase8.clear();
    mBase16.clear();
    mMoves.clear();
    // Every sample that fits one byte is built as the final frame-0 bytes, so Generate() only adds
    // the stamp to each byte.
    if (sdk::IsRgbOrBgr(type) || sdk::IsYuv422(type) || mBits == 8) {
        mLayout = Layout::Bytes;
        mBase8.resize(mImageBytes);
        uint8_t* p = mBase8.data();
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                if (type == sdk::PixelType::RGB8 || type == sdk::PixelType::BGR8) {
                    const bool rgb = type == sdk::PixelType::RGB8;
                    *p++ = sample8(x, y, rgb ? 0 : 2);
                    *p++ = sample8(x, y, 1);
                    *p++ = sample8(x, y, rgb ? 2 : 0);
                } else if (sdk::IsYuv422(type)) {
                    // U and V are both sampled at the even x of each pixel pair. For x = 5, the V
                    // byte comes from channel 2 at (4, y), so both pixels of a pair share one
                    // chroma sample point.
                    const uint32_t even = x & ~1u;
                    const uint8_t yv = sample8(x, y, 0);
                    const uint8_t chroma = sample8(even, y, (x % 2 == 0) ? 1 : 2);
                    if (type == sdk::PixelType::YUV422_UYVY) {
                        *p++ = chroma;
                        *p++ = yv;
                    } else {
                        *p++ = yv;
                        *p++ = chroma;
                    }
                } else {
                    *p++ = sample8(x, y, PatternChannel(type, x, y));
                }
            }
        }
        if (image == TestImage::MovingGradient && sdk::IsYuv422(type)) {
            // Only luma moves; chroma stays neutral.
            const bool uyvy = type == sdk::PixelType::YUV422_UYVY;
            // mMoves covers one row and is reused for every row, because the luma/chroma byte
            // pattern is the same in each row.
            mMoves.resize(static_cast<size_t>(sdk::RowBytes(type, width)));
            for (size_t i = 0; i < mMoves.size(); ++i) {
                // UYVY puts luma in the odd bytes and YUYV puts it in the even bytes, so the
                // equality picks the luma bytes in both orders.
                mMoves[i] = ((i % 2 == 1) == uyvy) ? 0xFF : 0x00;
            }
        }
        return;
    }
    // Wider samples are kept as one 16-bit value per pixel; the byte layout is applied later, per
    // frame, after stamping.
    mBase16.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            mBase16[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(
                TestImageValue(image, type, 0, x, y, width, PatternChannel(type, x, y), mBits));
        }
    }
    if (bitStream) {
        mLayout = Layout::BitStream;
        mRow.resize(width);
    } else if (packed) {
        mLayout = Layout::GigEPacked;
        mRow.resize(width + 1);
    } else {
        mLayout = Layout::Words;
    }
}

void FrameGenerator::PackRow(const uint16_t* v, uint8_t* out) const {
    const uint32_t w = mWidth;
    if (mLayout == Layout::GigEPacked) {
        // Two pixels in three bytes: the high bits of each in bytes 0 and 2, the low bits in byte 1.
        const int low = mBits - 8;
        // With 12 bits, low is 4 and lowMask is 0xF. For p0 = 0xABC and p1 = 0x123 the output is
        // 0xAB, 0x3C, 0x12.
        const uint32_t lowMask = (1u << low) - 1u;
        for (uint32_t x = 0; x < w; x += 2) {
            const uint32_t p0 = v[x];
            // With an odd width, the last pixel is paired with 0 and its third byte is not
            // written.
            const uint32_t p1 = (x + 1 < w) ? v[x + 1] : 0;
            *out++ = static_cast<uint8_t>(p0 >> low);
            *out++ = static_cast<uint8_t>((p0 & lowMask) | ((p1 & lowMask) << 4));
            if (x + 1 < w) {
                *out++ = static_cast<uint8_t>(p1 >> low);
            }
        }
        return;
    }
    // LSB-first bit stream.
    if (mBits == 12 && w % 2 == 0) {
        for (uint32_t x = 0; x < w; x += 2) {
            const uint32_t p0 = v[x], p1 = v[x + 1];
            out[0] = static_cast<uint8_t>(p0);
            out[1] = static_cast<uint8_t>((p0 >> 8) | (p1 << 4));
            out[2] = static_cast<uint8_t>(p1 >> 4);
            out += 3;
        }
        return;
    }
    // Four 10-bit samples fill exactly 40 bits, which are written as 5 bytes, least significant
    // byte first.
    if (mBits == 10 && w % 4 == 0) {
        for (uint32_t x = 0; x < w; x += 4) {
            const uint64_t packed = uint64_t(v[x]) | (uint64_t(v[x + 1]) << 10) | (uint64_t(v[x + 2]) << 20) |
                                    (uint64_t(v[x + 3]) << 30);
            for (int k = 0; k < 5; ++k) {
                out[k] = static_cast<uint8_t>(packed >> (8 * k));
            }
            out += 5;
        }
        return;
    }
    // After each inner loop, fewer than 8 bits remain in acc, and each sample adds at most 16
    // more, so the 64-bit accumulator cannot overflow.
    uint64_t acc = 0;
    int filled = 0;
    for (uint32_t x = 0; x < w; ++x) {
        acc |= static_cast<uint64_t>(v[x]) << filled;
        filled += mBits;
        while (filled >= 8) {
            *out++ = static_cast<uint8_t>(acc);
            acc >>= 8;
            filled -= 8;
        }
    }
    // A final partial byte holds the leftover low bits; its upper bits are zero.
    if (filled > 0) {
        *out = static_cast<uint8_t>(acc);
    }
}

void FrameGenerator::Generate(uint64_t frame, uint8_t* out) {
    switch (mLayout) {
    case Layout::Bytes: {
        // The stamp wraps modulo 256, and each byte's sum wraps the same way, so the values cycle
        // instead of saturating.
        const uint8_t stamp = static_cast<uint8_t>(frame * mStep);
        const uint8_t* base = mBase8.data();
        if (!mMoves.empty()) {
            const size_t rowBytes = mMoves.size();
            const uint8_t* moves = mMoves.data();
            for (uint32_t y = 0; y < mHeight; ++y, base += rowBytes, out += rowBytes) {
                for (size_t i = 0; i < rowBytes; ++i) {
                    // ANDing with the mask adds the stamp to luma bytes only; chroma bytes get 0.
                    out[i] = static_cast<uint8_t>(base[i] + (moves[i] & stamp));
                }
            }
            return;
        }
        const size_t n = mImageBytes;
        for (size_t i = 0; i < n; ++i) {
            out[i] = static_cast<uint8_t>(base[i] + stamp);
        }
        return;
    }
    case Layout::Words: {
        const int low = mBits - 8;
        // The stamp lands on the top 8 bits of each sample. For 12 bits at frame 3 with step 1, it
        // is 3 << 4 = 0x30, and `mask` wraps the sum back into 12 bits.
        const uint16_t stamp = static_cast<uint16_t>(((frame * mStep) & 0xFF) << low);
        const uint16_t mask = static_cast<uint16_t>((1u << mBits) - 1u);
        const uint16_t* base = mBase16.data();
        const size_t n = mBase16.size();
        for (size_t i = 0; i < n; ++i) {
            const uint16_t v = static_cast<uint16_t>((base[i] + stamp) & mask);
            // Each sample is written as two bytes, low byte first.
            out[2 * i] = static_cast<uint8_t>(v);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return;
    }
    case Layout::GigEPacked:
    case Layout::BitStream: {
        const int low = mBits - 8;
        const uint16_t stamp = static_cast<uint16_t>(((frame * mStep) & 0xFF) << low);
        const uint16_t mask = static_cast<uint16_t>((1u << mBits) - 1u);
        const size_t rowBytes = static_cast<size_t>(sdk::RowBytes(mType, mWidth));
        for (uint32_t y = 0; y < mHeight; ++y) {
            const uint16_t* base = mBase16.data() + static_cast<size_t>(y) * mWidth;
            for (uint32_t x = 0; x < mWidth; ++x) {
                mRow[x] = static_cast<uint16_t>((base[x] + stamp) & mask);
            }
            // Each row is packed on its own at a stride of RowBytes, so every row starts on a byte
            // boundary.
            PackRow(mRow.data(), out + y * rowBytes);
        }
        return;
    }
    }
}

} // namespace camsim::detail

namespace camsim {

// The generator sits behind a pointer so the public FrameWriter does not expose the internal
// class.
struct FrameWriter::Impl {
    detail::FrameGenerator generator;
};

FrameWriter::FrameWriter() : mImpl(std::make_unique<Impl>()) {}
FrameWriter::~FrameWriter() = default;
void FrameWriter::Prepare(sdk::PixelType type, uint32_t width, uint32_t height, TestImage image) {
    mImpl->generator.Prepare(type, width, height, image);
}
size_t FrameWriter::ImageBytes() const {
    return mImpl->generator.ImageBytes();
}
void FrameWriter::Write(uint64_t frame, void* out) {
    mImpl->generator.Generate(frame, static_cast<uint8_t*>(out));
}

} // namespace camsim
