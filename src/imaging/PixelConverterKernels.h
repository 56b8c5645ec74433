// SPDX-License-Identifier: MIT
#pragma once
// Row kernels of PixelConverter, one table per instruction set. Every vector kernel handles the
// bulk of a row and leaves the rest to the portable kernel, and gives the same bytes as it.

#include <cstddef>
#include <cstdint>

// Entry points of the vector kernels (those in a Kernels table). 32-bit Windows keeps the stack
// aligned to 4 bytes only, and a host built by another compiler may call us that way, while GCC
// assumes 16 and spills vectors to aligned stack slots. Realigning the stack on entry to the
// kernels costs a few instructions per row and covers every vector instruction, which only these
// kernels and what they call hold (the rest of the 32-bit build has no SSE at all); a build-wide
// -mincoming-stack-boundary=2 would instead realign in every function of the library.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define CAMDRV_KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define CAMDRV_KERNEL_ENTRY
#endif

namespace pixelconv {

// One row of a bilinear Bayer demosaic (8-bit samples) to 3-byte pixels at dst + 3 * x for x in
// [x0, x1), x0 >= 1. `a`, `b`, `c` are the rows above, at and below; a, b, c[x0 - 1 .. x1] are read.
// `xEven`: the row's red or blue samples sit at even x. `xChan`: the output channel (0 or 2) of
// that colour; the other of red and blue goes to 2 - xChan, green to 1.
using DemosaicRowFn = void (*)(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst, size_t x0,
                               size_t x1, bool xEven, int xChan);
// Little-endian 16-bit words to bytes: dst[x] = (word >> shift) & 0xFF.
using ShiftRow16Fn = void (*)(const uint8_t* src, uint8_t* dst, size_t width, int shift);
// A 12p bit-stream row to the top 8 bits of each pixel.
using Unpack12pRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width);
// A YUV 4:2:2 row (UYVY when `uyvy`, else YUYV) to RGB (BGR when `bgr`).
using YuvRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy, bool bgr);
// The Y samples of a YUV 4:2:2 row (UYVY when `uyvy`).
using YRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy);
// A 10Packed/12Packed row (2 pixels in 3 bytes) to the top 8 bits of each pixel.
using UnpackPackedRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width);
// A 10p bit-stream row to the top 8 bits of each pixel; reads exactly the row's
// (10 * width + 7) / 8 bytes.
using Unpack10pRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width);
// Grey bytes to 3-byte pixels (the grey value in all three channels).
using ReplicateRowFn = void (*)(const uint8_t* grey, uint8_t* dst, size_t width);
// BT.601 luma of 3-byte RGB pixels (BGR when `bgr`).
using LumaRowFn = void (*)(const uint8_t* rgb, uint8_t* dst, size_t width, bool bgr);
// 3-byte pixels with the first and last channel swapped.
using SwapRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width);

struct Kernels {
    DemosaicRowFn demosaicRow;
    DemosaicRowFn demosaicLumaRow; // one byte per pixel: the luma of the RGB pixel (xChan 0: red)
    ShiftRow16Fn shiftRow16;
    Unpack12pRowFn unpack12pRow;
    YuvRowFn yuvRow;
    YRowFn yRow;
    UnpackPackedRowFn unpackPackedRow;
    Unpack10pRowFn unpack10pRow;
    ReplicateRowFn replicateRow;
    LumaRowFn lumaRow;
    SwapRowFn swapRow;
};

// Defined in PixelConverter.cpp.
// One demosaiced pixel at x with its left and right neighbours at xm and xp; `isX`: x is a red or
// blue site. Writes out[0..2].
void DemosaicPixel(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t xm, size_t x, size_t xp,
                   bool isX, int xChan, uint8_t* out);
void DemosaicRowPortable(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst, size_t x0,
                         size_t x1, bool xEven, int xChan);
void DemosaicLumaRowPortable(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst, size_t x0,
                             size_t x1, bool xEven, int xChan);
// BT.601 luma of one RGB pixel.
inline uint8_t Luma(const uint8_t* rgb) {
    return static_cast<uint8_t>((77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2] + 128u) >> 8);
}
void ShiftRow16Portable(const uint8_t* src, uint8_t* dst, size_t width, int shift);
void Unpack12pRowPortable(const uint8_t* src, uint8_t* dst, size_t width);
void YuvRowPortable(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy, bool bgr);
void YRowPortable(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy);
void UnpackPackedRowPortable(const uint8_t* src, uint8_t* dst, size_t width);
void Unpack10pRowPortable(const uint8_t* src, uint8_t* dst, size_t width);
void ReplicateRowPortable(const uint8_t* grey, uint8_t* dst, size_t width);
void LumaRowPortable(const uint8_t* rgb, uint8_t* dst, size_t width, bool bgr);
void SwapRowPortable(const uint8_t* src, uint8_t* dst, size_t width);
const Kernels* PortableKernels();

// Defined in PixelConverterSse2.cpp: the SSE2 table, null where the build has none. Call only when
// the CPU supports SSE2.
const Kernels* Sse2Kernels();

// Defined in PixelConverterSsse3.cpp: the SSSE3 table (byte moves by pshufb), null where the build
// has none. Call only when the CPU supports SSSE3.
const Kernels* Ssse3Kernels();

// Defined in PixelConverterAvx2.cpp: the AVX2 table, null where the build has none. Call only when
// the CPU supports AVX2 (the table borrows SSSE3 kernels where 128 bits are as fast).
const Kernels* Avx2Kernels();

} // namespace pixelconv
