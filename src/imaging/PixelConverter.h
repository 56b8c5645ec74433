// SPDX-License-Identifier: MIT
#pragma once
// PixelConverter turns a grabbed image of any pixel type the cameras offer into the 8-bit
// monochrome or 24-bit colour image that the host reads (rows top first, no padding).
//
// Sources and what they become:
// - Mono8/10/12/16 and the packed mono types keep the top 8 of their data bits
//   (Mono10: v >> 2, Mono12: v >> 4, Mono16: v >> 8; bits above the data bits are ignored).
// - Bayer GR/RG/GB/BG at 8, 10, 12 bits and packed: the samples are first reduced to 8 bits as
//   above, then demosaiced bilinearly. At a red (blue) site green is the rounded mean of the four
//   direct neighbours ((a + b + c + d + 2) >> 2) and blue (red) that of the four diagonal ones; at a
//   green site each missing colour is the rounded mean of its two neighbours in the row or the
//   column ((a + b + 1) >> 1). Border rule: the mosaic is mirrored about its edge pixels (column
//   -1 reads column 1, column w reads column w - 2, rows likewise), which keeps the colour phase;
//   an image one pixel wide (high) reads its only column (row) in place of the missing one.
// - RGB8/BGR8: copied, channels swapped where the orders differ.
// - YUV 4:2:2 (UYVY, YUYV), full-range BT.601, with d = U - 128 and e = V - 128:
//     R = Y + ((359 * e + 128) >> 8), G = Y + ((-88 * d - 183 * e + 128) >> 8),
//     B = Y + ((454 * d + 128) >> 8), each clamped to 0..255 (">>" rounds towards minus infinity).
//   In an odd-width row the last pixel has no V sample; it takes V = 128.
// - Mono8 from a colour source: from RGB, BGR and Bayer the BT.601 luma
//   (77 * R + 150 * G + 29 * B + 128) >> 8; from YUV the Y samples themselves.
// - RGB8/BGR8 from a mono source: the grey value in all three channels.
//
// Buffer layouts of the packed types (every row starts on a byte boundary and takes
// sdk::RowBytes(type, width) bytes, followed by paddingX bytes of row padding):
// - Mono12Packed, Bayer..12Packed: 2 pixels in 3 bytes. byte 0 = p0 bits 11..4, byte 1 bits 3..0
//   = p0 bits 3..0, byte 1 bits 7..4 = p1 bits 3..0, byte 2 = p1 bits 11..4.
// - Mono10Packed, Bayer..10Packed: 2 pixels in 3 bytes. byte 0 = p0 bits 9..2, byte 1 bits 1..0 =
//   p0 bits 1..0, byte 1 bits 5..4 = p1 bits 1..0, byte 2 = p1 bits 9..2 (byte 1 bits 7..6 and
//   3..2 unused).
// - Mono10p, Mono12p, Bayer..10p, Bayer..12p: a continuous little-endian bit stream, least
//   significant bit first: pixel i occupies stream bits [i * n, i * n + n) with n = 10 or 12
//   (so for 12p: byte 0 = p0 bits 7..0, byte 1 bits 3..0 = p0 bits 11..8, bits 7..4 = p1 bits
//   3..0, byte 2 = p1 bits 11..4).
// - Mono10/12/16, Bayer..10/12: one little-endian 16-bit word per pixel, data in the low bits.
// In an odd-width row the last pixel of a 2-in-3 packing takes 2 bytes.
//
// Speed: every row loop (Bayer demosaic, the unpacking of 16-bit, packed and bit-stream samples,
// YUV, luma, channel swaps and grey replication) uses AVX2 when the CPU has it, else SSSE3, else
// SSE2, chosen at run time; every path has a portable version that gives the same bytes. In 32-bit
// code the portable version uses no SSE, so the library runs on CPUs without it. The environment
// variable CAMDRV_PIXEL_KERNELS (portable, sse2, ssse3 or avx2), read once, lowers the level that
// new converters start with (never above what the CPU has).
//
// Thread use: one thread at a time per object (Convert reuses scratch rows held by the object).

#include "sdk/PixelType.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pixelconv {
struct Kernels;
}

class PixelConverter {
public:
    // Row order of the output. The sources are all top-down, so Unchanged and TopDown are the
    // same; BottomUp writes the last source row first. The image buffers set TopDown (1): the
    // host reads rows top first.
    enum class OutputOrientation : int { Unchanged = 0, TopDown = 1, BottomUp = 2 };

    // Instruction sets the converter may use, in order of preference.
    enum class Simd : int { Portable = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3 };

    // Output Mono8, orientation Unchanged, the instruction set DefaultSimd names.
    PixelConverter();

    // True when Convert takes images of `type`.
    static bool IsSupportedInputFormat(sdk::PixelType type);
    // True for Mono8, RGB8 and BGR8.
    static bool IsSupportedOutputFormat(sdk::PixelType type);

    // Prepares for images of `source`. Throws sdk::InvalidArgumentException for a type that
    // cannot be converted (Undefined included). Convert takes any supported type regardless.
    void Initialize(sdk::PixelType source);

    // Sets the output to Mono8, RGB8 or BGR8; throws sdk::InvalidArgumentException otherwise.
    void SetOutputPixelFormat(sdk::PixelType output);
    sdk::PixelType GetOutputPixelFormat() const { return mOutput; }

    void SetOutputOrientation(OutputOrientation orientation);
    OutputOrientation GetOutputOrientation() const { return mOrientation; }

    // Bytes the output of a `source` image of width x height pixels takes: width x height x
    // bytes per output pixel. Throws sdk::InvalidArgumentException for an unsupported source and
    // sdk::OutOfRangeException when the size does not fit in size_t.
    size_t GetBufferSizeForConversion(sdk::PixelType source, uint32_t width, uint32_t height) const;

    // Converts one image. `src` holds `height` rows of sdk::RowBytes(source, width) bytes, each
    // followed by `paddingX` bytes (the last row's padding may be missing); `srcSize` is the
    // bytes available there. `dst` receives GetBufferSizeForConversion bytes; `dstSize` is its
    // capacity. Throws (all derived from std::runtime_error, nothing written):
    // sdk::InvalidArgumentException for an unsupported source, a zero width or height or a null
    // buffer; sdk::OutOfRangeException when `dstSize` or `srcSize` is too small.
    void Convert(void* dst, size_t dstSize, const void* src, size_t srcSize, sdk::PixelType source,
                 uint32_t width, uint32_t height, uint32_t paddingX);

    // The best instruction set this CPU supports: AVX2, else SSSE3, else SSE2, else Portable.
    static Simd BestSimd();
    // True when this CPU (and build) supports `simd`.
    static bool HasSimd(Simd simd);
    // The instruction set new converters use: BestSimd, or the one CAMDRV_PIXEL_KERNELS names,
    // lowered to the best one the CPU supports. The variable is read (and the choice logged) on
    // the first call. Any thread.
    static Simd DefaultSimd();
    // Test hook: makes DefaultSimd answer `simd` (lowered as above); returns the previous answer.
    static Simd SetDefaultSimd(Simd simd);
    // "portable", "sse2", "ssse3", "avx2".
    static const char* SimdName(Simd simd);
    // Reads one of those names (any case) into `simd`; false for any other text.
    static bool SimdFromName(std::string_view name, Simd& simd);
    // Restricts the converter to `simd` (tests compare the paths). Asking for an instruction set
    // the CPU lacks falls back to Portable; returns the set now in use.
    Simd SetSimd(Simd simd);
    Simd GetSimd() const { return mSimd; }

private:
    void ConvertRows(uint8_t* dst, const uint8_t* src, size_t srcStride, sdk::PixelType source, size_t width,
                     size_t height);
    void ConvertBayer(uint8_t* dst, const uint8_t* src, size_t srcStride, sdk::PixelType source,
                      uint32_t width, uint32_t height);
    // Output row `y` of the image (orientation applied).
    uint8_t* DstRow(uint8_t* dst, size_t y, size_t height, size_t lineBytes) const;

    sdk::PixelType mOutput = sdk::PixelType::Mono8;
    OutputOrientation mOrientation = OutputOrientation::Unchanged;
    Simd mSimd = Simd::Portable;
    const pixelconv::Kernels* mKernels = nullptr;
    // Scratch rows, kept between images so that converting allocates nothing once warmed up.
    std::vector<uint8_t> mRows;
    std::vector<uint8_t> mLine;
};
