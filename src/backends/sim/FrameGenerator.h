// SPDX-License-Identifier: MIT
#pragma once
// Writes the simulated image of one frame into a buffer: the pattern (camsim::PatternValue) or a
// test image (camsim::TestImageValue). Every image is its frame-0 image plus a per-frame stamp
// added to the top 8 bits of the samples that move (all of them for the pattern, none for the
// colour bars, all but YUV chroma for the gradient). Prepare() computes the frame-0 image once per
// format, size and image; Generate() then stamps any frame number into a buffer without
// allocating. Internal to libcamsim.
//
// Thread use: one thread at a time (the frame engine of one camera).

#include "sdk/PixelType.h"
#include "camsim/CamSim.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsim::detail {

class FrameGenerator {
public:
    // Throws sdk::InvalidArgumentException for a type it cannot produce.
    void Prepare(sdk::PixelType type, uint32_t width, uint32_t height, TestImage image = TestImage::Off);
    size_t ImageBytes() const { return mImageBytes; }
    sdk::PixelType Type() const { return mType; }
    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }
    TestImage Image() const { return mImage; }
    // Writes frame `frame` into out (ImageBytes() bytes).
    void Generate(uint64_t frame, uint8_t* out);

private:
    enum class Layout { Bytes, Words, GigEPacked, BitStream };
    void PackRow(const uint16_t* values, uint8_t* out) const;

    sdk::PixelType mType = sdk::PixelType::Undefined;
    TestImage mImage = TestImage::Off;
    uint8_t mStep = 1; // stamp per frame
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    size_t mImageBytes = 0;
    Layout mLayout = Layout::Bytes;
    int mBits = 8;
    std::vector<uint8_t> mBase8;   // Bytes: the image of frame 0
    std::vector<uint16_t> mBase16; // Words and packed: the sample values of frame 0
    std::vector<uint16_t> mRow;    // packed: one row of stamped values
    std::vector<uint8_t> mMoves;   // Bytes, when not every sample moves: 0xFF per moving byte of a row
};

} // namespace camsim::detail
