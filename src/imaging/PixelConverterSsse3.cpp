// SPDX-License-Identifier: MIT
// SSSE3 row kernels of PixelConverter: the SSE2 loops with byte moves made by pshufb (interleaving
// channel planes, unpacking the packed and bit-stream layouts, luma and channel swaps). Many CPUs
// without AVX2 (embedded and low-power x86 parts) have SSSE3. The file is built without -mssse3:
// only the functions marked CAMDRV_SSSE3 use it, and they run only after the CPU has been checked.
#include "imaging/PixelConverterKernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <tmmintrin.h>

#define CAMDRV_SSSE3 __attribute__((target("ssse3")))

#define CAMDRV_ROW_TARGET CAMDRV_SSSE3
#include "imaging/PixelConverterRows.h"

namespace pixelconv {

namespace {

// pshufb masks from three 16-byte channel planes to 48 bytes of 3-byte pixels.
// interleave[j][c]: channel c's bytes placed in output bytes 16 j .. 16 j + 15.
// swap: five 3-byte pixels (bytes 0..14) with their first and last channels swapped, byte 15 kept.
struct ShuffleMasks {
    alignas(16) uint8_t interleave[3][3][16];
    alignas(16) uint8_t swap[16];
};

constexpr ShuffleMasks MakeShuffleMasks() {
    ShuffleMasks t{};
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 16; ++k) {
                const int pos = 16 * j + k;
                t.interleave[j][c][k] = pos % 3 == c ? static_cast<uint8_t>(pos / 3) : 0x80;
            }
        }
    }
    for (int k = 0; k < 15; ++k) {
        t.swap[k] = static_cast<uint8_t>(k - k % 3 + 2 - k % 3);
    }
    t.swap[15] = 15;
    return t;
}

constexpr ShuffleMasks kMasks = MakeShuffleMasks();

CAMDRV_SSSE3 inline __m128i Mask(const uint8_t* m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

CAMDRV_SSSE3 inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

CAMDRV_SSSE3 inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Output chunk j of three channel planes.
CAMDRV_SSSE3 inline __m128i Chunk(int j, __m128i p0, __m128i p1, __m128i p2) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p0, Mask(kMasks.interleave[j][0])),
                                     _mm_shuffle_epi8(p1, Mask(kMasks.interleave[j][1]))),
                        _mm_shuffle_epi8(p2, Mask(kMasks.interleave[j][2])));
}

// 8 pixels of 12p stream from the 12 bytes at v[from .. from + 11], as 16-bit values. Each 3-byte
// group gives the words (b0, b1) and (b1, b2), whose bits 4..11 and 8..15 are its two pixels' top
// 8 bits.
template <int From> CAMDRV_SSSE3 inline __m128i Unpack12p8(__m128i v) {
    constexpr char f = From;
    const __m128i words =
        _mm_shuffle_epi8(v, _mm_setr_epi8(f + 0, f + 1, f + 1, f + 2, f + 3, f + 4, f + 4, f + 5, f + 6,
                                          f + 7, f + 7, f + 8, f + 9, f + 10, f + 10, f + 11));
    return _mm_srli_epi16(_mm_mullo_epi16(words, _mm_set1_epi32(0x00010010)), 8);
}

// The vector traits of the row loops (PixelConverterRows.h): 16 pixels a step.
struct Ssse3 {
    using Vec = __m128i;
    static constexpr size_t kPixels = 16;

    CAMDRV_SSSE3 static Vec Load(const uint8_t* p) { return pixelconv::Load(p); }
    CAMDRV_SSSE3 static void Store(uint8_t* p, Vec v) { pixelconv::Store(p, v); }
    CAMDRV_SSSE3 static Vec Set16(int16_t x) { return _mm_set1_epi16(x); }
    CAMDRV_SSSE3 static Vec Set32(int32_t x) { return _mm_set1_epi32(x); }
    CAMDRV_SSSE3 static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
    CAMDRV_SSSE3 static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
    CAMDRV_SSSE3 static Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
    CAMDRV_SSSE3 static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    CAMDRV_SSSE3 static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
    CAMDRV_SSSE3 static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    CAMDRV_SSSE3 static Vec AvgU8(Vec a, Vec b) { return _mm_avg_epu8(a, b); }
    CAMDRV_SSSE3 static Vec Mullo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
    static constexpr bool kMaddUbs = true;
    CAMDRV_SSSE3 static Vec MaddUbs(Vec a, Vec b) { return _mm_maddubs_epi16(a, b); }
    CAMDRV_SSSE3 static Vec Madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
    CAMDRV_SSSE3 static Vec SrlI16(Vec v, int n) { return _mm_srli_epi16(v, n); }
    CAMDRV_SSSE3 static Vec SllI16(Vec v, int n) { return _mm_slli_epi16(v, n); }
    CAMDRV_SSSE3 static Vec SraI32(Vec v, int n) { return _mm_srai_epi32(v, n); }
    CAMDRV_SSSE3 static __m128i ShiftCount(int n) { return _mm_cvtsi32_si128(n); }
    CAMDRV_SSSE3 static Vec Srl16(Vec v, __m128i count) { return _mm_srl_epi16(v, count); }
    CAMDRV_SSSE3 static Vec PackU8(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
    CAMDRV_SSSE3 static Vec DuplicateLowWords(Vec v) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    }

    // 16 pixels (channel planes p0, p1, p2 in pixel order) as 48 bytes.
    CAMDRV_SSSE3 static void Store3(uint8_t* dst, Vec p0, Vec p1, Vec p2) {
        Store(dst, Chunk(0, p0, p1, p2));
        Store(dst + 16, Chunk(1, p0, p1, p2));
        Store(dst + 32, Chunk(2, p0, p1, p2));
    }

    template <bool XLow, int XChan>
    CAMDRV_SSSE3 static void StoreDemosaic(uint8_t* dst, Vec s, Vec t, Vec u) {
        const auto& m = kDemosaicMasks.m[XLow][XChan / 2];
        const __m128i lo = _mm_unpacklo_epi8(s, t), hi = _mm_unpackhi_epi8(s, t);
        Store(dst, _mm_or_si128(_mm_shuffle_epi8(lo, Mask(m[0][0])), _mm_shuffle_epi8(u, Mask(m[0][2]))));
        Store(dst + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(lo, Mask(m[1][0])),
                                                  _mm_shuffle_epi8(hi, Mask(m[1][1]))),
                                     _mm_shuffle_epi8(u, Mask(m[1][2]))));
        Store(dst + 32,
              _mm_or_si128(_mm_shuffle_epi8(hi, Mask(m[2][1])), _mm_shuffle_epi8(u, Mask(m[2][2]))));
    }

    // Reads exactly its 24 bytes.
    CAMDRV_SSSE3 static void Unpack12p(const uint8_t* src, uint8_t* dst) {
        Store(dst, _mm_packus_epi16(Unpack12p8<0>(Load(src)), Unpack12p8<4>(Load(src + 8))));
    }
};

// UnpackPackedRowFn: 16 pixels from 24 bytes a step (bytes 0 and 2 of each 3-byte group).
CAMDRV_SSSE3 CAMDRV_KERNEL_ENTRY void UnpackPackedRow(const uint8_t* src, uint8_t* dst, size_t width) {
    // Pixel j sits at byte 3 (j / 2) + 2 (j % 2): pixels 0..10 in bytes 0..15, 11..15 in bytes 8..23.
    const __m128i first = _mm_setr_epi8(0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, 12, 13, 15);
    const size_t x = StepsOnPairs<16>(width, [&](size_t at) CAMDRV_SSSE3 {
        const uint8_t* s = src + 3 * at / 2;
        Store(dst + at,
              _mm_or_si128(_mm_shuffle_epi8(Load(s), first), _mm_shuffle_epi8(Load(s + 8), second)));
    });
    if (x < width) {
        UnpackPackedRowPortable(src + 3 * x / 2, dst + x, width - x);
    }
}

// 8 pixels of 10p stream from the 10 bytes at p (16 bytes read), as 16-bit values. Pixel i's top 8
// bits are stream bits 10 i + 2 .. 10 i + 9: bits s .. s + 7 of the word at byte k, with (k, s) =
// (0, 2), (1, 4), (2, 6), (4, 0), (5, 2), (6, 4), (7, 6), (9, 0); multiplying by 2^(8 - s) brings
// them to the high byte.
CAMDRV_SSSE3 inline __m128i Unpack10p8(const uint8_t* p) {
    const __m128i words =
        _mm_shuffle_epi8(Load(p), _mm_setr_epi8(0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10));
    return _mm_srli_epi16(_mm_mullo_epi16(words, _mm_setr_epi16(64, 16, 4, 256, 64, 16, 4, 256)), 8);
}

// Unpack10pRowFn: 16 pixels from 20 bytes a step while 26 bytes can be read; the row's last bytes
// go to the portable kernel.
CAMDRV_SSSE3 CAMDRV_KERNEL_ENTRY void Unpack10pRow(const uint8_t* src, uint8_t* dst, size_t width) {
    const size_t rowBytes = (10 * width + 7) / 8;
    size_t x = 0;
    for (; 5 * x / 4 + 26 <= rowBytes; x += 16) {
        const uint8_t* s = src + 5 * x / 4;
        Store(dst + x, _mm_packus_epi16(Unpack10p8(s), Unpack10p8(s + 10)));
    }
    if (x < width) {
        Unpack10pRowPortable(src + 5 * x / 4, dst + x, width - x);
    }
}

// 16 luma bytes of the 48 bytes of 3-byte pixels at rgb, reading only those. pshufb puts each pixel
// (c0, c1, c2) in a 32-bit slot as (c0, c1, c2, c1), pmaddubsw weighs the slot's byte pairs by
// `factors`, (k0, 128 - k0, k2, 128 - k2): the green factor 150 split so that each word stays
// below 128 * 255, and phaddw adds the pair (below 2^16, unsigned).
CAMDRV_SSSE3 inline __m128i Luma16(const uint8_t* rgb, __m128i factors) {
    const __m128i slots = _mm_setr_epi8(0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10);
    const __m128i slotsBack = _mm_setr_epi8(4, 5, 6, 5, 7, 8, 9, 8, 10, 11, 12, 11, 13, 14, 15, 14);
    const auto sums = [&](const uint8_t* p, __m128i mask) CAMDRV_SSSE3 {
        return _mm_maddubs_epi16(_mm_shuffle_epi8(Load(p), mask), factors);
    };
    const __m128i half = _mm_set1_epi16(128);
    const __m128i lo = _mm_hadd_epi16(sums(rgb, slots), sums(rgb + 12, slots));
    const __m128i hi = _mm_hadd_epi16(sums(rgb + 24, slots), sums(rgb + 32, slotsBack));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, half), 8),
                            _mm_srli_epi16(_mm_add_epi16(hi, half), 8));
}

// The pmaddubsw factors of Luma16.
CAMDRV_SSSE3 inline __m128i LumaFactors(bool bgr) {
    const uint32_t k0 = bgr ? 29 : 77, k2 = bgr ? 77 : 29;
    return _mm_set1_epi32(static_cast<int32_t>(k0 | (128 - k0) << 8 | k2 << 16 | (128 - k2) << 24));
}

// LumaRowFn.
CAMDRV_SSSE3 CAMDRV_KERNEL_ENTRY void LumaRow(const uint8_t* rgb, uint8_t* dst, size_t width, bool bgr) {
    const __m128i factors = LumaFactors(bgr);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Store(dst + x, Luma16(rgb + 3 * x, factors));
    }
    if (x < width && width >= 16) { // the row's end: one step overlapping the last
        x = width - 16;
        Store(dst + x, Luma16(rgb + 3 * x, factors));
        x = width;
    }
    if (x < width) {
        LumaRowPortable(rgb + 3 * x, dst + x, width - x, bgr);
    }
}

// SwapRowFn: 5 pixels a step; each step also stores the next pixel's first byte unswapped, which
// the next step (or the portable tail) rewrites.
CAMDRV_SSSE3 CAMDRV_KERNEL_ENTRY void SwapRow(const uint8_t* src, uint8_t* dst, size_t width) {
    const __m128i swap = Mask(kMasks.swap);
    size_t x = 0;
    for (; 3 * x + 16 <= 3 * width; x += 5) {
        Store(dst + 3 * x, _mm_shuffle_epi8(Load(src + 3 * x), swap));
    }
    if (x < width) {
        SwapRowPortable(src + 3 * x, dst + 3 * x, width - x);
    }
}

} // namespace

const Kernels* Ssse3Kernels() {
    static const Kernels kKernels{DemosaicRow<Ssse3>,
                                  DemosaicLumaRow<Ssse3>,
                                  ShiftRow16<Ssse3>,
                                  Unpack12pRow<Ssse3>,
                                  YuvRow<Ssse3>,
                                  YRow<Ssse3>,
                                  UnpackPackedRow,
                                  Unpack10pRow,
                                  ReplicateRow<Ssse3>,
                                  LumaRow,
                                  SwapRow};
    return &kKernels;
}

} // namespace pixelconv

#else

namespace pixelconv {
const Kernels* Ssse3Kernels() {
    return nullptr;
}
} // namespace pixelconv

#endif
