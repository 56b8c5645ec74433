// SPDX-License-Identifier: MIT
#pragma once
// The row loops of the vector kernels of PixelConverter, written once for the SSE2 and the AVX2
// file: each file defines CAMDRV_ROW_TARGET as its target attribute, includes this header and
// instantiates the loops with its vector traits V. GCC inlines vector code only into functions of
// the same target, so the loops are compiled anew in each file, for its instruction set (hence the
// unnamed namespace); what differs between the instruction sets stays in the traits:
//
//   Vec, kPixels           the vector type and the 8-bit pixels it holds
//   Load(p), Store(p, v)   unaligned
//   Set16(x), Set32(x)     x in every 16-bit or 32-bit element
//   And, Or, Add16, Sub16, Add32, AvgU8 (rounded mean of bytes), Madd16 (_mm_madd_epi16),
//   Mullo16 (the low 16 bits of the products)
//   kMaddUbs, MaddUbs(a, b)  whether there is _mm_maddubs_epi16, and it (unsigned bytes of a times
//                          the signed bytes of b, adjacent products added)
//   AndNot(a, b)           ~a & b
//   SrlI16(v, n), SllI16(v, n), SraI32(v, n)   shifts by a constant
//   ShiftCount(n), Srl16(v, count)             16-bit shift by a count known at run time
//   PackU8(a, b)           the words of a, then of b, saturated to bytes, in that order
//   DuplicateLowWords(v)   the low word of each 32-bit element copied into its high word
//   Store3(dst, p0, p1, p2)  kPixels pixels of three channel planes as 3 * kPixels bytes
//   StoreDemosaic<XLow, XChan>(dst, s, t, u)  kPixels demosaiced pixels as 3 * kPixels bytes, from
//                          the pairs of bytes (one per pixel of a word) in DemosaicSteps's layout
//   Unpack12p(src, dst)    kPixels pixels of a 12p stream (top 8 bits), reading exactly the
//                          3 * kPixels / 2 bytes at src
//
// DemosaicRow<V>, DemosaicLumaRow<V>, ShiftRow16<V>, Unpack12pRow<V>, YuvRow<V>, YRow<V> and ReplicateRow<V>
// are the file's kernels (its Kernels table): each handles the bulk of a row, leaves the rest to the portable
// kernel and gives the same bytes as it.

#ifndef CAMDRV_ROW_TARGET
#error "define CAMDRV_ROW_TARGET (the including file's target attribute) first"
#endif

#include "imaging/PixelConverterKernels.h"

#include <cstddef>
#include <cstdint>

namespace pixelconv {
namespace {

// Runs step(x) for x = 0, N, 2N, ... while N pixels fit, then, in a row of more than N pixels, once
// more on its last N pixels from an even x (overlapping the step before on whole pixel pairs).
// Answers the first pixel that is left.
template <size_t N, typename Step> CAMDRV_ROW_TARGET inline size_t StepsOnPairs(size_t width, Step step) {
    size_t x = 0;
    for (; x + N <= width; x += N) {
        step(x);
    }
    if (x < width && width >= N + 1) {
        const size_t last = (width - N) & ~size_t{1};
        step(last);
        x = last + N;
    }
    return x;
}

// ---- Bayer demosaic ----------------------------------------------------------------------------

// How far ahead the demosaic asks for the cache lines of the row below (bytes of input) and of its
// output (bytes of output). Each row's demosaic meets one input row that is new (the others were
// read for the rows before) and an output that has usually left the caches since the last image;
// fetched ahead, their misses overlap the computation instead of stalling it (a prefetch never
// faults; one past the row's end fetches a line in vain).
constexpr size_t kInputAhead = 1024;
constexpr size_t kOutputAhead = 2048;

// Asks for the cache line `ahead` bytes after p, for reading or (Write) for writing. The address is
// made as a number: it may lie past the end of the buffer.
template <bool Write> CAMDRV_ROW_TARGET inline void FetchAhead(const uint8_t* p, size_t ahead) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + ahead), Write ? 1 : 0, 3);
}

// The demosaic's words hold a pixel pair: the red or blue site (X) and a green site (G), X in the
// low byte when `xLow`. Three vectors carry a step's pixels: s the samples themselves (X's x colour,
// G's green), t X's green and G's x colour, u the y colour of both. StoreDemosaic interleaves s and t
// bytewise (16 bytes: words 0..3 in the low half, 4..7 in the high half, 4 bytes a word: s.lo, t.lo,
// s.hi, t.hi) and picks each output byte from these or from u by pshufb: 16 output bytes a chunk,
// 3 chunks per 16 pixels. m[xLow][xChan / 2][chunk][source]: source 0 the low interleave, 1 the
// high one, 2 u; 0x80 where a byte comes from another source.
struct DemosaicMasks {
    alignas(16) uint8_t m[2][2][3][3][16];
};

constexpr DemosaicMasks MakeDemosaicMasks() {
    DemosaicMasks t{};
    for (int xLow = 0; xLow < 2; ++xLow) {
        for (int swap = 0; swap < 2; ++swap) {
            for (int o = 0; o < 48; ++o) {
                const int word = o / 6, pixel = o % 6 / 3, channel = o % 3;
                // The pixel's site, then the vector (0: s, 1: t, 2: u) of its channel.
                const bool x = (pixel == 0) == (xLow != 0);
                const int colour = swap ? 2 - channel : channel; // 0: x colour, 1: green, 2: y colour
                const int vec = colour == 2 ? 2 : (colour == 0) == x ? 0 : 1;
                int source = 2, index = 2 * word + pixel;
                if (vec != 2) {
                    source = word < 4 ? 0 : 1;
                    index = 4 * (word % 4) + 2 * pixel + vec;
                }
                for (int k = 0; k < 3; ++k) {
                    t.m[xLow][swap][o / 16][k][o % 16] = k == source ? static_cast<uint8_t>(index) : 0x80;
                }
            }
        }
    }
    return t;
}

inline constexpr DemosaicMasks kDemosaicMasks = MakeDemosaicMasks();

// One row of demosaic from x up to x1, kPixels pixels a step; answers where it stopped. Words hold
// pixel pairs; `XLow`: the red or blue sites are the low bytes of the words (else the high bytes).
// The four-sample means are needed at those sites only, so they are summed in 16 bits from that
// byte of each word. `Luma`: one byte per pixel, the BT.601 luma of the RGB pixel (channel 0
// weighs 77, channel 2 29), else the three channels.
template <typename V, bool XLow, bool Luma, int XChan>
CAMDRV_ROW_TARGET inline size_t DemosaicSteps(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                              uint8_t* dst, size_t x, size_t x1) {
    using Vec = typename V::Vec;
    const Vec lowBytes = V::Set16(0x00FF), two = V::Set16(2);
    const Vec ky = V::Set16(static_cast<int16_t>(XChan == 0 ? 29 : 77));
    const Vec kg = V::Set16(150), half = V::Set16(128);
    // The sample of each word at the red or blue site, as a 16-bit value.
    const auto site = [&](Vec v) CAMDRV_ROW_TARGET { return XLow ? V::And(v, lowBytes) : V::SrlI16(v, 8); };
    // Byte `at` of each word from `at`, the other byte from `other`.
    const auto merge = [&](Vec at, Vec other) CAMDRV_ROW_TARGET {
        return XLow ? V::Or(at, V::AndNot(lowBytes, other))
                    : V::Or(V::SllI16(at, 8), V::And(other, lowBytes));
    };
    if constexpr (Luma) {
        // The sample of each word at the green site, as a 16-bit value.
        const auto green = [&](Vec v) CAMDRV_ROW_TARGET {
            return XLow ? V::SrlI16(v, 8) : V::And(v, lowBytes);
        };
        const int kxs = XChan == 0 ? 77 : 29, kys = XChan == 0 ? 29 : 77;
        // pmaddubsw factors of a word (x or y value, green value) of one pixel, the x or y value in
        // the low byte when XLow: the green factor 150 split between the two words of a pixel so
        // that each sum stays below 128 * 255.
        const auto factors = [](int k) {
            return static_cast<int16_t>(XLow ? k | (128 - k) << 8 : (128 - k) | k << 8);
        };
        const Vec wx = V::Set16(factors(kxs)), wy = V::Set16(factors(kys));
        for (; x + V::kPixels <= x1; x += V::kPixels) {
            // Of the site's left and right neighbours in a row, one shares the site's word (the
            // right one when XLow): its green byte; the other is the site byte of the load one
            // byte over (aFar, cFar, bm or bp).
            const Vec a0 = V::Load(a + x), b0 = V::Load(b + x), c0 = V::Load(c + x);
            const Vec bm = V::Load(b + x - 1), bp = V::Load(b + x + 1);
            const Vec aFar = V::Load(XLow ? a + x - 1 : a + x + 1);
            const Vec cFar = V::Load(XLow ? c + x - 1 : c + x + 1);
            const Vec bGreen = green(b0);
            const Vec bFar = site(XLow ? bm : bp);
            const Vec cross =
                V::SrlI16(V::Add16(V::Add16(V::Add16(site(a0), site(c0)), V::Add16(bGreen, bFar)), two), 2);
            const Vec diagonal = V::SrlI16(
                V::Add16(V::Add16(V::Add16(green(a0), green(c0)), V::Add16(site(aFar), site(cFar))), two), 2);
            const Vec rowMean = V::AvgU8(bm, bp), colMean = V::AvgU8(a0, c0);
            // The luma of the site's pixel (sample, cross mean, diagonal mean) and of the green
            // pixel (row mean, sample, column mean), times 256, below 2^16.
            Vec atSite, atGreen;
            if constexpr (V::kMaddUbs) {
                // Words of one pixel's values: the site's (sample, cross mean), (diagonal mean,
                // cross mean); the green pixel's (row mean, sample), (column mean, sample); the x
                // or y value in the low byte when XLow.
                const Vec crossUp = V::SllI16(cross, 8);
                const Vec bHigh = V::AndNot(lowBytes, b0), bLow = V::And(b0, lowBytes);
                const Vec sx = XLow ? V::Or(bLow, crossUp) : V::Or(cross, bHigh);
                const Vec sy = XLow ? V::Or(diagonal, crossUp) : V::Or(cross, V::SllI16(diagonal, 8));
                const Vec gx = XLow ? V::Or(V::SrlI16(rowMean, 8), bHigh) : V::Or(bLow, V::SllI16(rowMean, 8));
                const Vec gy = XLow ? V::Or(V::SrlI16(colMean, 8), bHigh) : V::Or(bLow, V::SllI16(colMean, 8));
                atSite = V::Add16(V::Add16(V::MaddUbs(sx, wx), V::MaddUbs(sy, wy)), half);
                atGreen = V::Add16(V::Add16(V::MaddUbs(gx, wx), V::MaddUbs(gy, wy)), half);
            } else {
                const Vec kx = V::Set16(static_cast<int16_t>(kxs));
                atSite = V::Add16(V::Add16(V::Mullo16(site(b0), kx), V::Mullo16(cross, kg)),
                                  V::Add16(V::Mullo16(diagonal, ky), half));
                atGreen = V::Add16(V::Add16(V::Mullo16(green(rowMean), kx), V::Mullo16(bGreen, kg)),
                                   V::Add16(V::Mullo16(green(colMean), ky), half));
            }
            FetchAhead<false>(c + x, kInputAhead);
            V::Store(dst + x, XLow ? V::Or(V::SrlI16(atSite, 8), V::AndNot(lowBytes, atGreen))
                                   : V::Or(V::AndNot(lowBytes, atSite), V::SrlI16(atGreen, 8)));
        }
        return x;
    }
    for (; x + V::kPixels <= x1; x += V::kPixels) {
        const Vec am = V::Load(a + x - 1), a0 = V::Load(a + x), ap = V::Load(a + x + 1);
        const Vec bm = V::Load(b + x - 1), b0 = V::Load(b + x), bp = V::Load(b + x + 1);
        const Vec cm = V::Load(c + x - 1), c0 = V::Load(c + x), cp = V::Load(c + x + 1);
        const Vec cross =
            V::SrlI16(V::Add16(V::Add16(V::Add16(site(a0), site(c0)), V::Add16(site(bm), site(bp))), two), 2);
        const Vec diagonal =
            V::SrlI16(V::Add16(V::Add16(V::Add16(site(am), site(ap)), V::Add16(site(cm), site(cp))), two), 2);
        // At the red/blue site: the sample, the cross mean, the diagonal mean; at the green site:
        // the row mean, the sample, the column mean.
        const Vec rowMean = V::AvgU8(bm, bp);
        const Vec vy = merge(diagonal, V::AvgU8(a0, c0));
        FetchAhead<false>(c + x, kInputAhead);
        FetchAhead<true>(dst + 3 * x, kOutputAhead);
        V::template StoreDemosaic<XLow, XChan>(dst + 3 * x, b0, merge(cross, rowMean), vy);
    }
    return x;
}

template <typename V, bool Luma>
CAMDRV_ROW_TARGET inline void DemosaicRowOf(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                            uint8_t* dst, size_t x0, size_t x1, bool xEven, int xChan) {
    constexpr size_t kStep = V::kPixels;
    // The sites sit in the low bytes of the words when a step starts on one.
    const auto steps = [&](size_t from, size_t to) CAMDRV_ROW_TARGET {
        const bool xLow = ((from & 1) == 0) == xEven;
        if (xChan == 0) {
            return xLow ? DemosaicSteps<V, true, Luma, 0>(a, b, c, dst, from, to)
                        : DemosaicSteps<V, false, Luma, 0>(a, b, c, dst, from, to);
        }
        return xLow ? DemosaicSteps<V, true, Luma, 2>(a, b, c, dst, from, to)
                    : DemosaicSteps<V, false, Luma, 2>(a, b, c, dst, from, to);
    };
    size_t x = steps(x0, x1);
    // The row's end is one more step that overlaps the last, rewriting equal bytes.
    if (x < x1 && x1 - x0 >= kStep + 1) {
        x = steps(x1 - kStep, x1);
    }
    if (x < x1) {
        (Luma ? DemosaicLumaRowPortable : DemosaicRowPortable)(a, b, c, dst, x, x1, xEven, xChan);
    }
}

// DemosaicRowFn.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void DemosaicRow(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                       uint8_t* dst, size_t x0, size_t x1, bool xEven,
                                                       int xChan) {
    DemosaicRowOf<V, false>(a, b, c, dst, x0, x1, xEven, xChan);
}

// DemosaicRowFn, one luma byte per pixel.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void DemosaicLumaRow(const uint8_t* a, const uint8_t* b,
                                                           const uint8_t* c, uint8_t* dst, size_t x0,
                                                           size_t x1, bool xEven, int xChan) {
    DemosaicRowOf<V, true>(a, b, c, dst, x0, x1, xEven, xChan);
}

// ---- 16-bit words to bytes ---------------------------------------------------------------------

// ShiftRow16Fn.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void ShiftRow16(const uint8_t* src, uint8_t* dst, size_t width,
                                                      int shift) {
    using Vec = typename V::Vec;
    constexpr size_t kStep = V::kPixels;
    const auto count = V::ShiftCount(shift);
    const Vec low = V::Set16(0x00FF);
    const auto step = [&](size_t x) CAMDRV_ROW_TARGET {
        const Vec v0 = V::And(V::Srl16(V::Load(src + 2 * x), count), low);
        const Vec v1 = V::And(V::Srl16(V::Load(src + 2 * x + kStep), count), low);
        V::Store(dst + x, V::PackU8(v0, v1));
    };
    size_t x = 0;
    for (; x + 2 * kStep <= width; x += 2 * kStep) {
        step(x);
        step(x + kStep);
    }
    for (; x + kStep <= width; x += kStep) {
        step(x);
    }
    if (x < width && width >= kStep) { // the row's end: one step overlapping the last
        step(width - kStep);
        x = width;
    }
    if (x < width) {
        ShiftRow16Portable(src + 2 * x, dst + x, width - x, shift);
    }
}

// ---- 12p stream --------------------------------------------------------------------------------

// Unpack12pRowFn.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void Unpack12pRow(const uint8_t* src, uint8_t* dst, size_t width) {
    const size_t x = StepsOnPairs<V::kPixels>(
        width, [&](size_t at) CAMDRV_ROW_TARGET { V::Unpack12p(src + 3 * at / 2, dst + at); });
    if (x < width) {
        Unpack12pRowPortable(src + 3 * x / 2, dst + x, width - x);
    }
}

// ---- YUV 4:2:2 ---------------------------------------------------------------------------------

// A pair of 16-bit factors (lo, hi) in every 32-bit element.
template <typename V> CAMDRV_ROW_TARGET inline typename V::Vec Pair(int16_t lo, int16_t hi) {
    return V::Set32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16 |
                                         static_cast<uint16_t>(lo)));
}

// Per (U, V) word pair: (k.lo * d + k.hi * e + 128) >> 8, copied into both words of the pair.
template <typename V>
CAMDRV_ROW_TARGET inline typename V::Vec ChromaOffset(typename V::Vec de, typename V::Vec k) {
    return V::DuplicateLowWords(V::SraI32(V::Add32(V::Madd16(de, k), V::Set32(128)), 8));
}

// kPixels / 2 pixels of YUV 4:2:2 at src as 16-bit R, G, B values (before clamping).
template <typename V, bool Uyvy>
CAMDRV_ROW_TARGET inline void YuvHalf(const uint8_t* src, typename V::Vec& r, typename V::Vec& g,
                                      typename V::Vec& b) {
    using Vec = typename V::Vec;
    const Vec low = V::Set16(0x00FF), c128 = V::Set16(128);
    const Vec v = V::Load(src);
    // Words: (U, Y0), (V, Y1) for UYVY, (Y0, U), (Y1, V) for YUYV.
    const Vec y = Uyvy ? V::SrlI16(v, 8) : V::And(v, low);
    const Vec uv = Uyvy ? V::And(v, low) : V::SrlI16(v, 8);
    const Vec de = V::Sub16(uv, c128);
    r = V::Add16(y, ChromaOffset<V>(de, Pair<V>(0, 359)));
    g = V::Add16(y, ChromaOffset<V>(de, Pair<V>(-88, -183)));
    b = V::Add16(y, ChromaOffset<V>(de, Pair<V>(454, 0)));
}

// kPixels pixels.
template <typename V, bool Uyvy, bool Bgr>
CAMDRV_ROW_TARGET inline void YuvStep(const uint8_t* src, uint8_t* dst) {
    typename V::Vec r0, g0, b0, r1, g1, b1;
    YuvHalf<V, Uyvy>(src, r0, g0, b0);
    YuvHalf<V, Uyvy>(src + V::kPixels, r1, g1, b1);
    if (Bgr) {
        V::Store3(dst, V::PackU8(b0, b1), V::PackU8(g0, g1), V::PackU8(r0, r1));
    } else {
        V::Store3(dst, V::PackU8(r0, r1), V::PackU8(g0, g1), V::PackU8(b0, b1));
    }
}

template <typename V, bool Uyvy, bool Bgr>
CAMDRV_ROW_TARGET inline void YuvRowOf(const uint8_t* src, uint8_t* dst, size_t width) {
    const size_t x = StepsOnPairs<V::kPixels>(
        width, [&](size_t at) CAMDRV_ROW_TARGET { YuvStep<V, Uyvy, Bgr>(src + 2 * at, dst + 3 * at); });
    if (x < width) {
        YuvRowPortable(src + 2 * x, dst + 3 * x, width - x, Uyvy, Bgr);
    }
}

// YuvRowFn.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void YuvRow(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy,
                                                  bool bgr) {
    if (uyvy) {
        bgr ? YuvRowOf<V, true, true>(src, dst, width) : YuvRowOf<V, true, false>(src, dst, width);
    } else {
        bgr ? YuvRowOf<V, false, true>(src, dst, width) : YuvRowOf<V, false, false>(src, dst, width);
    }
}

// YRowFn.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void YRow(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy) {
    using Vec = typename V::Vec;
    const Vec low = V::Set16(0x00FF);
    const auto luma = [&](Vec v) CAMDRV_ROW_TARGET { return uyvy ? V::SrlI16(v, 8) : V::And(v, low); };
    size_t x = 0;
    for (; x + V::kPixels <= width; x += V::kPixels) {
        V::Store(dst + x, V::PackU8(luma(V::Load(src + 2 * x)), luma(V::Load(src + 2 * x + V::kPixels))));
    }
    if (x < width && width >= V::kPixels) { // the row's end: one step overlapping the last
        x = width - V::kPixels;
        V::Store(dst + x, V::PackU8(luma(V::Load(src + 2 * x)), luma(V::Load(src + 2 * x + V::kPixels))));
        x = width;
    }
    if (x < width) {
        YRowPortable(src + 2 * x, dst + x, width - x, uyvy);
    }
}

// ---- Grey to 3-byte pixels ---------------------------------------------------------------------

// ReplicateRowFn.
template <typename V>
CAMDRV_ROW_TARGET CAMDRV_KERNEL_ENTRY void ReplicateRow(const uint8_t* grey, uint8_t* dst, size_t width) {
    size_t x = 0;
    for (; x + V::kPixels <= width; x += V::kPixels) {
        const typename V::Vec v = V::Load(grey + x);
        V::Store3(dst + 3 * x, v, v, v);
    }
    if (x < width && width >= V::kPixels) {
        x = width - V::kPixels;
        const typename V::Vec v = V::Load(grey + x);
        V::Store3(dst + 3 * x, v, v, v);
        x = width;
    }
    if (x < width) {
        ReplicateRowPortable(grey + x, dst + 3 * x, width - x);
    }
}

} // namespace
} // namespace pixelconv
