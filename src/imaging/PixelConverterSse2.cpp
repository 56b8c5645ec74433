// SPDX-License-Identifier: MIT
// SSE2 row kernels of PixelConverter. SSE2 is part of every x86-64 CPU, but the 32-bit build targets
// CPUs without it: the file is built without -msse2, only the functions marked CAMDRV_SSE2 use it,
// and in 32-bit code they run only after the CPU has been checked. Only SSE2 instructions are used
// (no pshufb): byte moves are made of unpacks, shifts and packs.
#include "imaging/PixelConverterKernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <emmintrin.h>

#define CAMDRV_SSE2 __attribute__((target("sse2")))

namespace pixelconv {

namespace {

CAMDRV_SSE2 inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

CAMDRV_SSE2 inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four 4-byte pixels (c0, c1, c2, unused) to their 12 bytes of 3-byte pixels in bytes 0..11 (bytes
// 12..15 zero).
CAMDRV_SSE2 inline __m128i Pack4(__m128i px) {
    const __m128i even = _mm_and_si128(px, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
    const __m128i odd = _mm_and_si128(px, _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0));
    // Each 64-bit half: its two pixels in bytes 0..5, bytes 6..7 zero.
    const __m128i halves = _mm_or_si128(even, _mm_srli_epi64(odd, 8));
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

// Stores 16 pixels (channel planes p0, p1, p2 in pixel order) as 48 bytes.
CAMDRV_SSE2 inline void Store3(uint8_t* dst, __m128i p0, __m128i p1, __m128i p2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p01lo = _mm_unpacklo_epi8(p0, p1), p01hi = _mm_unpackhi_epi8(p0, p1);
    const __m128i p2lo = _mm_unpacklo_epi8(p2, zero), p2hi = _mm_unpackhi_epi8(p2, zero);
    const __m128i q0 = Pack4(_mm_unpacklo_epi16(p01lo, p2lo)); // pixels 0..3
    const __m128i q1 = Pack4(_mm_unpackhi_epi16(p01lo, p2lo)); // 4..7
    const __m128i q2 = Pack4(_mm_unpacklo_epi16(p01hi, p2hi)); // 8..11
    const __m128i q3 = Pack4(_mm_unpackhi_epi16(p01hi, p2hi)); // 12..15
    Store(dst, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    Store(dst + 16, _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    Store(dst + 32, _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

// One row of demosaic, 16 pixels a step; the same scheme as the AVX2 kernel. Words hold pixel
// pairs; `XLow`: the red or blue sites are the low bytes of the words (else the high bytes).
template <bool XLow>
CAMDRV_SSE2 inline size_t DemosaicSteps(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst,
                                        size_t x, size_t x1, int xChan) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
    const auto site = [&](__m128i v)
                          CAMDRV_SSE2 { return XLow ? _mm_and_si128(v, lowBytes) : _mm_srli_epi16(v, 8); };
    const auto merge = [&](__m128i at, __m128i other) CAMDRV_SSE2 {
        return XLow ? _mm_or_si128(at, _mm_andnot_si128(lowBytes, other))
                    : _mm_or_si128(_mm_slli_epi16(at, 8), _mm_and_si128(other, lowBytes));
    };
    for (; x + 16 <= x1; x += 16) {
        const __m128i am = Load(a + x - 1), a0 = Load(a + x), ap = Load(a + x + 1);
        const __m128i bm = Load(b + x - 1), b0 = Load(b + x), bp = Load(b + x + 1);
        const __m128i cm = Load(c + x - 1), c0 = Load(c + x), cp = Load(c + x + 1);
        const __m128i cross = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(site(a0), site(c0)), _mm_add_epi16(site(bm), site(bp))),
                          two),
            2);
        const __m128i diagonal = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(site(am), site(ap)), _mm_add_epi16(site(cm), site(cp))),
                          two),
            2);
        const __m128i vx = merge(site(b0), _mm_avg_epu8(bm, bp));
        const __m128i vg = merge(cross, b0);
        const __m128i vy = merge(diagonal, _mm_avg_epu8(a0, c0));
        if (xChan == 0) {
            Store3(dst + 3 * x, vx, vg, vy);
        } else {
            Store3(dst + 3 * x, vy, vg, vx);
        }
    }
    return x;
}

CAMDRV_SSE2 CAMDRV_KERNEL_ENTRY void DemosaicRowSse2(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                     uint8_t* dst, size_t x0, size_t x1, bool xEven,
                                                     int xChan) {
    // Steps of 16 keep the parity; the row's end is one more step that overlaps the last (same
    // parity), rewriting equal bytes.
    const bool xLow = ((x0 & 1) == 0) == xEven;
    const auto steps = [&](size_t from, size_t to) CAMDRV_SSE2 {
        return xLow ? DemosaicSteps<true>(a, b, c, dst, from, to, xChan)
                    : DemosaicSteps<false>(a, b, c, dst, from, to, xChan);
    };
    size_t x = steps(x0, x1);
    if (x < x1 && x1 - x0 >= 17) {
        const size_t last = x1 - 16 - ((x1 - 16 - x0) & 1);
        x = steps(last, last + 16);
    }
    if (x < x1) {
        DemosaicRowPortable(a, b, c, dst, x, x1, xEven, xChan);
    }
}

CAMDRV_SSE2 CAMDRV_KERNEL_ENTRY void ShiftRow16Sse2(const uint8_t* src, uint8_t* dst, size_t width,
                                                    int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i low = _mm_set1_epi16(0x00FF);
    const auto step = [&](size_t x) CAMDRV_SSE2 {
        const __m128i v0 = _mm_and_si128(_mm_srl_epi16(Load(src + 2 * x), count), low);
        const __m128i v1 = _mm_and_si128(_mm_srl_epi16(Load(src + 2 * x + 16), count), low);
        Store(dst + x, _mm_packus_epi16(v0, v1));
    };
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        step(x);
    }
    if (x < width && width >= 16) { // the row's end: one step overlapping the last
        step(width - 16);
        x = width;
    }
    if (x < width) {
        ShiftRow16Portable(src + 2 * x, dst + x, width - x, shift);
    }
}

// 8 pixels from two 6-byte groups of 12p stream, one in the low bytes of each 64-bit half, as bytes
// 0..7. A group holds 4 pixels, whose top 8 bits are its bits 4..11, 16..23, 28..35 and 40..47.
CAMDRV_SSE2 inline __m128i Unpack12p8(__m128i groups) {
    const auto bits = [&](int shift, int mask) CAMDRV_SSE2 {
        return _mm_and_si128(_mm_srli_epi64(groups, shift), _mm_set_epi32(0, mask, 0, mask));
    };
    const __m128i halves =
        _mm_or_si128(_mm_or_si128(bits(4, 0xFF), bits(8, 0xFF00)),
                     _mm_or_si128(bits(12, 0xFF0000), bits(16, static_cast<int>(0xFF000000u))));
    return _mm_shuffle_epi32(halves, _MM_SHUFFLE(0, 0, 2, 0));
}

// 16 pixels from the 24 bytes of 12p stream at src, reading exactly those bytes.
CAMDRV_SSE2 inline __m128i Unpack12p16(const uint8_t* src) {
    const __m128i v0 = Load(src);                        // bytes 0..15
    const __m128i v1 = _mm_srli_si128(Load(src + 8), 4); // bytes 12..23
    const __m128i g0 = _mm_unpacklo_epi64(v0, _mm_srli_si128(v0, 6));
    const __m128i g1 = _mm_unpacklo_epi64(v1, _mm_srli_si128(v1, 6));
    return _mm_unpacklo_epi64(Unpack12p8(g0), Unpack12p8(g1));
}

CAMDRV_SSE2 CAMDRV_KERNEL_ENTRY void Unpack12pRowSse2(const uint8_t* src, uint8_t* dst, size_t width) {
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Store(dst + x, Unpack12p16(src + 3 * x / 2));
    }
    if (x < width && width >= 17) { // the row's end: one step overlapping the last, on a pixel pair
        const size_t last = (width - 16) & ~size_t{1};
        Store(dst + last, Unpack12p16(src + 3 * last / 2));
        x = last + 16;
    }
    if (x < width) {
        Unpack12pRowPortable(src + 3 * x / 2, dst + x, width - x);
    }
}

CAMDRV_SSE2 inline __m128i Pair(int16_t lo, int16_t hi) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16 |
                                               static_cast<uint16_t>(lo)));
}

// Per (U, V) word pair: (k.lo * d + k.hi * e + 128) >> 8, copied into both words of the pair.
CAMDRV_SSE2 inline __m128i ChromaOffset(__m128i de, __m128i k) {
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(de, k), _mm_set1_epi32(128)), 8);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xA0), 0xA0);
}

// 8 pixels of YUV 4:2:2 at src as 16-bit R, G, B values (before clamping).
template <bool Uyvy> CAMDRV_SSE2 inline void Yuv8(const uint8_t* src, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i low = _mm_set1_epi16(0x00FF), c128 = _mm_set1_epi16(128);
    const __m128i v = Load(src);
    // Words: (U, Y0), (V, Y1) for UYVY, (Y0, U), (Y1, V) for YUYV.
    const __m128i y = Uyvy ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, low);
    const __m128i uv = Uyvy ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8);
    const __m128i de = _mm_sub_epi16(uv, c128);
    r = _mm_add_epi16(y, ChromaOffset(de, Pair(0, 359)));
    g = _mm_add_epi16(y, ChromaOffset(de, Pair(-88, -183)));
    b = _mm_add_epi16(y, ChromaOffset(de, Pair(454, 0)));
}

// 16 pixels.
template <bool Uyvy, bool Bgr> CAMDRV_SSE2 inline void Yuv16(const uint8_t* src, uint8_t* dst) {
    __m128i r0, g0, b0, r1, g1, b1;
    Yuv8<Uyvy>(src, r0, g0, b0);
    Yuv8<Uyvy>(src + 16, r1, g1, b1);
    const __m128i r = _mm_packus_epi16(r0, r1);
    const __m128i g = _mm_packus_epi16(g0, g1);
    const __m128i b = _mm_packus_epi16(b0, b1);
    if (Bgr) {
        Store3(dst, b, g, r);
    } else {
        Store3(dst, r, g, b);
    }
}

template <bool Uyvy, bool Bgr> CAMDRV_SSE2 void YuvRow(const uint8_t* src, uint8_t* dst, size_t width) {
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Yuv16<Uyvy, Bgr>(src + 2 * x, dst + 3 * x);
    }
    if (x < width && width >= 17) { // the row's end: one step overlapping the last, on a pixel pair
        const size_t last = (width - 16) & ~size_t{1};
        Yuv16<Uyvy, Bgr>(src + 2 * last, dst + 3 * last);
        x = last + 16;
    }
    if (x < width) {
        YuvRowPortable(src + 2 * x, dst + 3 * x, width - x, Uyvy, Bgr);
    }
}

CAMDRV_SSE2 CAMDRV_KERNEL_ENTRY void YuvRowSse2(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy,
                                                bool bgr) {
    if (uyvy) {
        bgr ? YuvRow<true, true>(src, dst, width) : YuvRow<true, false>(src, dst, width);
    } else {
        bgr ? YuvRow<false, true>(src, dst, width) : YuvRow<false, false>(src, dst, width);
    }
}

} // namespace

const Kernels* Sse2Kernels() {
    static const Kernels kKernels{DemosaicRowSse2, ShiftRow16Sse2, Unpack12pRowSse2, YuvRowSse2};
    return &kKernels;
}

} // namespace pixelconv

#else

namespace pixelconv {
const Kernels* Sse2Kernels() {
    return nullptr;
}
} // namespace pixelconv

#endif
