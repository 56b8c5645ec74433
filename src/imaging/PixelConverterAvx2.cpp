// SPDX-License-Identifier: MIT
// AVX2 row kernels of PixelConverter. The file is built without -mavx2: only the functions marked
// CAMDRV_AVX2 use AVX2, and they run only after the CPU has been checked, so the library still
// runs on every x86-64 CPU.
#include "imaging/PixelConverterKernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define CAMDRV_AVX2 __attribute__((target("avx2")))

#define CAMDRV_ROW_TARGET CAMDRV_AVX2
#include "imaging/PixelConverterRows.h"

namespace pixelconv {

namespace {

// pshufb masks that interleave three 16-byte channel planes into 48 bytes of 3-byte pixels:
// kInterleave[j][c] puts channel c's bytes into output bytes 16 j .. 16 j + 15.
struct InterleaveMasks {
    alignas(16) uint8_t m[3][3][16];
};

constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks t{};
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 16; ++k) {
                const int pos = 16 * j + k;
                t.m[j][c][k] = pos % 3 == c ? static_cast<uint8_t>(pos / 3) : 0x80;
            }
        }
    }
    return t;
}

constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

CAMDRV_AVX2 inline __m256i Mask(int j, int c) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[j][c])));
}

// A 16-byte pshufb mask in both lanes.
CAMDRV_AVX2 inline __m256i Mask(const uint8_t* m) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}

// Output chunk j (16 bytes a lane) of three channel planes.
CAMDRV_AVX2 inline __m256i Chunk(int j, __m256i p0, __m256i p1, __m256i p2) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(p0, Mask(j, 0)), _mm256_shuffle_epi8(p1, Mask(j, 1))),
        _mm256_shuffle_epi8(p2, Mask(j, 2)));
}

CAMDRV_AVX2 inline __m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 16 pixels from the 24 bytes of 12p stream at src. `Ahead`: read src .. src + 31, else
// src - 8 .. src + 23.
template <bool Ahead> CAMDRV_AVX2 inline __m256i Unpack12p16(const uint8_t* src) {
    // Lane 0 takes bytes 0..11, lane 1 bytes 12..23; each 3-byte group gives the words (b0, b1)
    // and (b1, b2), whose bits 4..11 and 8..15 are the two pixels' top 8 bits.
    const __m256i lanes =
        Ahead ? _mm256_permutevar8x32_epi32(Load(src), _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6))
              : _mm256_permutevar8x32_epi32(Load(src - 8), _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7));
    const __m256i words =
        _mm256_shuffle_epi8(lanes, _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 0, 1,
                                                    1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11));
    const __m256i scale = _mm256_set1_epi32(0x00010010); // x16 for even words, x1 for odd words
    return _mm256_srli_epi16(_mm256_mullo_epi16(words, scale), 8);
}

// The vector traits of the row loops (PixelConverterRows.h): 32 pixels a step. Packs work within
// 128-bit lanes, so PackU8 puts the lanes back in pixel order.
struct Avx2 {
    using Vec = __m256i;
    static constexpr size_t kPixels = 32;

    CAMDRV_AVX2 static Vec Load(const uint8_t* p) { return pixelconv::Load(p); }
    CAMDRV_AVX2 static void Store(uint8_t* p, Vec v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    CAMDRV_AVX2 static Vec Set16(int16_t x) { return _mm256_set1_epi16(x); }
    CAMDRV_AVX2 static Vec Set32(int32_t x) { return _mm256_set1_epi32(x); }
    CAMDRV_AVX2 static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    CAMDRV_AVX2 static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    CAMDRV_AVX2 static Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
    CAMDRV_AVX2 static Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    CAMDRV_AVX2 static Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    CAMDRV_AVX2 static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    CAMDRV_AVX2 static Vec AvgU8(Vec a, Vec b) { return _mm256_avg_epu8(a, b); }
    CAMDRV_AVX2 static Vec Mullo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
    static constexpr bool kMaddUbs = true;
    CAMDRV_AVX2 static Vec MaddUbs(Vec a, Vec b) { return _mm256_maddubs_epi16(a, b); }
    CAMDRV_AVX2 static Vec Madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
    CAMDRV_AVX2 static Vec SrlI16(Vec v, int n) { return _mm256_srli_epi16(v, n); }
    CAMDRV_AVX2 static Vec SllI16(Vec v, int n) { return _mm256_slli_epi16(v, n); }
    CAMDRV_AVX2 static Vec SraI32(Vec v, int n) { return _mm256_srai_epi32(v, n); }
    CAMDRV_AVX2 static __m128i ShiftCount(int n) { return _mm_cvtsi32_si128(n); }
    CAMDRV_AVX2 static Vec Srl16(Vec v, __m128i count) { return _mm256_srl_epi16(v, count); }
    CAMDRV_AVX2 static Vec PackU8(Vec a, Vec b) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    }
    CAMDRV_AVX2 static Vec DuplicateLowWords(Vec v) {
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0,
                                                       1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    }

    // 32 pixels (channel planes p0, p1, p2 in pixel order) as 96 bytes.
    CAMDRV_AVX2 static void Store3(uint8_t* dst, Vec p0, Vec p1, Vec p2) {
        // Chunk j holds output bytes 16 j .. 16 j + 15 of pixels 0..15 in its low lane and of
        // pixels 16..31 in its high lane.
        const __m256i o0 = Chunk(0, p0, p1, p2), o1 = Chunk(1, p0, p1, p2), o2 = Chunk(2, p0, p1, p2);
        Store(dst, _mm256_permute2x128_si256(o0, o1, 0x20));
        Store(dst + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
        Store(dst + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
    }

    // Per lane as in the SSSE3 kernels; the chunks as in Store3.
    template <bool XLow, int XChan> CAMDRV_AVX2 static void StoreDemosaic(uint8_t* dst, Vec s, Vec t, Vec u) {
        const auto& m = kDemosaicMasks.m[XLow][XChan / 2];
        const __m256i lo = _mm256_unpacklo_epi8(s, t), hi = _mm256_unpackhi_epi8(s, t);
        const __m256i o0 =
            _mm256_or_si256(_mm256_shuffle_epi8(lo, Mask(m[0][0])), _mm256_shuffle_epi8(u, Mask(m[0][2])));
        const __m256i o1 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(lo, Mask(m[1][0])), _mm256_shuffle_epi8(hi, Mask(m[1][1]))),
            _mm256_shuffle_epi8(u, Mask(m[1][2])));
        const __m256i o2 =
            _mm256_or_si256(_mm256_shuffle_epi8(hi, Mask(m[2][1])), _mm256_shuffle_epi8(u, Mask(m[2][2])));
        Store(dst, _mm256_permute2x128_si256(o0, o1, 0x20));
        Store(dst + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
        Store(dst + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
    }

    // Reads exactly its 48 bytes.
    CAMDRV_AVX2 static void Unpack12p(const uint8_t* src, uint8_t* dst) {
        Store(dst, PackU8(Unpack12p16<true>(src), Unpack12p16<false>(src + 24)));
    }
};

// 32 luma bytes of the 96 bytes of 3-byte pixels at rgb, reading only those: Luma16 of the SSSE3
// kernels with four pixels a lane. Each load brings 8 pixels, 0..3 to the low lane and 4..7 to the
// high one, at byte 0 or 4 of the lane.
CAMDRV_AVX2 inline __m256i Luma32(const uint8_t* rgb, __m256i factors) {
    const __m256i slots = _mm256_setr_epi8(0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10, //
                                           0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10);
    const __m256i slotsMid = _mm256_setr_epi8(4, 5, 6, 5, 7, 8, 9, 8, 10, 11, 12, 11, 13, 14, 15, 14, //
                                              0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10);
    const auto sums = [&](__m256i v, __m256i mask) CAMDRV_AVX2 {
        return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, mask), factors);
    };
    // Pixels 0..7 from bytes 0..31 (lanes: bytes 0..15, 12..27), 8..15 and 16..23 from the bytes 4
    // before them, 24..31 from bytes 64..95 (lanes: 72..87, 84..95).
    const __m256i s0 =
        sums(_mm256_permutevar8x32_epi32(Load(rgb), _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6)), slots);
    const __m256i s1 = sums(Load(rgb + 20), slotsMid);
    const __m256i s2 = sums(Load(rgb + 44), slotsMid);
    const __m256i s3 =
        sums(_mm256_permutevar8x32_epi32(Load(rgb + 64), _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7)), slots);
    const __m256i half = _mm256_set1_epi16(128);
    // Lanes of lo: pixels 0..3 and 8..11 | 4..7 and 12..15; of hi: 16..19, 24..27 | 20..23, 28..31.
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(s0, s1), half), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(s2, s3), half), 8);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// LumaRowFn; rows of fewer than 32 pixels go to the SSSE3 kernel.
CAMDRV_AVX2 CAMDRV_KERNEL_ENTRY void LumaRow(const uint8_t* rgb, uint8_t* dst, size_t width, bool bgr) {
    if (width < 32) {
        Ssse3Kernels()->lumaRow(rgb, dst, width, bgr);
        return;
    }
    const uint32_t k0 = bgr ? 29 : 77, k2 = bgr ? 77 : 29;
    const __m256i factors =
        _mm256_set1_epi32(static_cast<int32_t>(k0 | (128 - k0) << 8 | k2 << 16 | (128 - k2) << 24));
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        Avx2::Store(dst + x, Luma32(rgb + 3 * x, factors));
    }
    if (x < width) { // the row's end: one step overlapping the last
        x = width - 32;
        Avx2::Store(dst + x, Luma32(rgb + 3 * x, factors));
    }
}

} // namespace

const Kernels* Avx2Kernels() {
    // The shuffles that cross 16-byte lanes cost AVX2 more than they gain: those kernels are SSSE3's.
    const Kernels& ssse3 = *Ssse3Kernels();
    static const Kernels kKernels{DemosaicRow<Avx2>,     DemosaicLumaRow<Avx2>, ShiftRow16<Avx2>,
                                  Unpack12pRow<Avx2>,    YuvRow<Avx2>,          YRow<Avx2>,
                                  ssse3.unpackPackedRow, ssse3.unpack10pRow,    ReplicateRow<Avx2>,
                                  LumaRow,               ssse3.swapRow};
    return &kKernels;
}

} // namespace pixelconv

#else

namespace pixelconv {
const Kernels* Avx2Kernels() {
    return nullptr;
}
} // namespace pixelconv

#endif
