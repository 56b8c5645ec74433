// SPDX-License-Identifier: MIT
// SSE2 row kernels of PixelConverter. SSE2 is part of every x86-64 CPU, but the 32-bit build targets
// CPUs without it: the file is built without -msse2, only the functions marked CAMDRV_SSE2 use it,
// and in 32-bit code they run only after the CPU has been checked. Only SSE2 instructions are used
// (no pshufb): byte moves are made of unpacks, shifts and packs.
#include "imaging/PixelConverterKernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <emmintrin.h>

#define CAMDRV_SSE2 __attribute__((target("sse2")))

#define CAMDRV_ROW_TARGET CAMDRV_SSE2
#include "imaging/PixelConverterRows.h"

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

// The vector traits of the row loops (PixelConverterRows.h): 16 pixels a step, byte moves made of
// unpacks, shifts and packs.
struct Sse2 {
    using Vec = __m128i;
    static constexpr size_t kPixels = 16;

    CAMDRV_SSE2 static Vec Load(const uint8_t* p) { return pixelconv::Load(p); }
    CAMDRV_SSE2 static void Store(uint8_t* p, Vec v) { pixelconv::Store(p, v); }
    CAMDRV_SSE2 static Vec Set16(int16_t x) { return _mm_set1_epi16(x); }
    CAMDRV_SSE2 static Vec Set32(int32_t x) { return _mm_set1_epi32(x); }
    CAMDRV_SSE2 static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
    CAMDRV_SSE2 static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
    CAMDRV_SSE2 static Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
    CAMDRV_SSE2 static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    CAMDRV_SSE2 static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
    CAMDRV_SSE2 static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    CAMDRV_SSE2 static Vec AvgU8(Vec a, Vec b) { return _mm_avg_epu8(a, b); }
    CAMDRV_SSE2 static Vec Mullo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
    static constexpr bool kMaddUbs = false; // no MaddUbs
    CAMDRV_SSE2 static Vec Madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
    CAMDRV_SSE2 static Vec SrlI16(Vec v, int n) { return _mm_srli_epi16(v, n); }
    CAMDRV_SSE2 static Vec SllI16(Vec v, int n) { return _mm_slli_epi16(v, n); }
    CAMDRV_SSE2 static Vec SraI32(Vec v, int n) { return _mm_srai_epi32(v, n); }
    CAMDRV_SSE2 static __m128i ShiftCount(int n) { return _mm_cvtsi32_si128(n); }
    CAMDRV_SSE2 static Vec Srl16(Vec v, __m128i count) { return _mm_srl_epi16(v, count); }
    CAMDRV_SSE2 static Vec PackU8(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
    CAMDRV_SSE2 static Vec DuplicateLowWords(Vec v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xA0), 0xA0);
    }

    // 16 pixels (channel planes p0, p1, p2 in pixel order) as 48 bytes.
    CAMDRV_SSE2 static void Store3(uint8_t* dst, Vec p0, Vec p1, Vec p2) {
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

    // Back to channel planes: s and t swap bytes at the green sites.
    template <bool XLow, int XChan> CAMDRV_SSE2 static void StoreDemosaic(uint8_t* dst, Vec s, Vec t, Vec u) {
        const __m128i site = _mm_set1_epi16(XLow ? 0x00FF : static_cast<int16_t>(0xFF00));
        const __m128i vx = _mm_or_si128(_mm_and_si128(site, s), _mm_andnot_si128(site, t));
        const __m128i vg = _mm_or_si128(_mm_and_si128(site, t), _mm_andnot_si128(site, s));
        XChan == 0 ? Store3(dst, vx, vg, u) : Store3(dst, u, vg, vx);
    }

    CAMDRV_SSE2 static void Unpack12p(const uint8_t* src, uint8_t* dst) { Store(dst, Unpack12p16(src)); }
};

// Pixels k and 4 + k (k = 0..3) of 3-byte pixels whose first bytes are at p + 3 k and p + 12 + 3 k,
// each in a 32-bit slot of `first` (pixels 0..3) and `second` (4..7): dwords 0 and 3 of four loads
// 3 bytes apart. The slot's fourth byte is the neighbouring pixel's. Reads p .. p + 24.
CAMDRV_SSE2 inline void Slots8(const uint8_t* p, __m128i& first, __m128i& second) {
    const __m128i l0 = Load(p), l1 = Load(p + 3), l2 = Load(p + 6), l3 = Load(p + 9);
    first = _mm_unpacklo_epi64(_mm_unpacklo_epi32(l0, l1), _mm_unpacklo_epi32(l2, l3));
    second = _mm_unpackhi_epi64(_mm_unpackhi_epi32(l0, l1), _mm_unpackhi_epi32(l2, l3));
}

// The luma of the pixels in 32-bit slots, one per slot: the slot's even bytes weighed by the 16-bit
// pairs of `even`, its odd bytes by those of `odd` (0 for the byte that is not the pixel's).
CAMDRV_SSE2 inline __m128i Luma4(__m128i slots, __m128i even, __m128i odd) {
    const __m128i e = _mm_and_si128(slots, _mm_set1_epi16(0x00FF)), o = _mm_srli_epi16(slots, 8);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(e, even), _mm_madd_epi16(o, odd)),
                                      _mm_set1_epi32(128));
    return _mm_srli_epi32(sum, 8);
}

// A pair of 16-bit factors (lo, hi) in every 32-bit element.
CAMDRV_SSE2 inline __m128i Factors(int lo, int hi) {
    return _mm_set1_epi32(hi << 16 | lo);
}

// 16 luma bytes of the 48 bytes of 3-byte pixels at rgb, reading only those. Pixels 0..7 sit in
// bytes 0..2 of their slots, pixels 8..15 (slots from rgb + 23) in bytes 1..3. `k0`, `k2`: the
// factors of the first and last channel.
CAMDRV_SSE2 inline __m128i Luma16(const uint8_t* rgb, int k0, int k2) {
    __m128i s0, s1, s2, s3;
    Slots8(rgb, s0, s1);
    Slots8(rgb + 23, s2, s3);
    const __m128i low = Factors(k0, k2), green = Factors(150, 0);
    const __m128i lowBack = Factors(0, 150);
    return _mm_packus_epi16(_mm_packs_epi32(Luma4(s0, low, green), Luma4(s1, low, green)),
                            _mm_packs_epi32(Luma4(s2, lowBack, low), Luma4(s3, lowBack, low)));
}

// LumaRowFn.
CAMDRV_SSE2 CAMDRV_KERNEL_ENTRY void LumaRow(const uint8_t* rgb, uint8_t* dst, size_t width, bool bgr) {
    const int k0 = bgr ? 29 : 77, k2 = bgr ? 77 : 29;
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Store(dst + x, Luma16(rgb + 3 * x, k0, k2));
    }
    if (x < width && width >= 16) { // the row's end: one step overlapping the last
        x = width - 16;
        Store(dst + x, Luma16(rgb + 3 * x, k0, k2));
        x = width;
    }
    if (x < width) {
        LumaRowPortable(rgb + 3 * x, dst + x, width - x, bgr);
    }
}

} // namespace

const Kernels* Sse2Kernels() {
    // Unpacking the packed layouts and channel swaps need byte shuffles: portable here.
    static const Kernels kKernels{DemosaicRow<Sse2>,       DemosaicLumaRow<Sse2>, ShiftRow16<Sse2>,
                                  Unpack12pRow<Sse2>,      YuvRow<Sse2>,          YRow<Sse2>,
                                  UnpackPackedRowPortable, Unpack10pRowPortable,  ReplicateRow<Sse2>,
                                  LumaRow,                 SwapRowPortable};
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
