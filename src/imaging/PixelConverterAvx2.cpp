// SPDX-License-Identifier: MIT
// AVX2 row kernels of PixelConverter. The file is built without -mavx2: only the functions marked
// CAMDRV_AVX2 use AVX2, and they run only after the CPU has been checked, so the library still
// runs on every x86-64 CPU.
#include "imaging/PixelConverterKernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define CAMDRV_AVX2 __attribute__((target("avx2")))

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

// Output chunk j (16 bytes a lane) of three channel planes.
CAMDRV_AVX2 inline __m256i Chunk(int j, __m256i p0, __m256i p1, __m256i p2) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(p0, Mask(j, 0)), _mm256_shuffle_epi8(p1, Mask(j, 1))),
        _mm256_shuffle_epi8(p2, Mask(j, 2)));
}

// Stores 32 pixels (channel planes p0, p1, p2 in pixel order) as 96 bytes.
CAMDRV_AVX2 inline void Store3(uint8_t* dst, __m256i p0, __m256i p1, __m256i p2) {
    // Chunk j holds output bytes 16 j .. 16 j + 15 of pixels 0..15 in its low lane and of pixels
    // 16..31 in its high lane.
    const __m256i o0 = Chunk(0, p0, p1, p2), o1 = Chunk(1, p0, p1, p2), o2 = Chunk(2, p0, p1, p2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(o0, o1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(o2, o0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_permute2x128_si256(o1, o2, 0x31));
}

CAMDRV_AVX2 inline __m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One row of demosaic, 32 pixels a step. Words hold pixel pairs; `XLow`: the red or blue sites are
// the low bytes of the words (else the high bytes). The four-sample means are needed at those
// sites only, so they are summed in 16 bits from that byte of each word.
template <bool XLow>
CAMDRV_AVX2 inline size_t DemosaicSteps(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst,
                                        size_t x, size_t x1, int xChan) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF), two = _mm256_set1_epi16(2);
    // The sample of each word at the red or blue site, as a 16-bit value.
    const auto site = [&](__m256i v) CAMDRV_AVX2 {
        return XLow ? _mm256_and_si256(v, lowBytes) : _mm256_srli_epi16(v, 8);
    };
    // Byte `at` of each word from `at`, the other byte from `other`.
    const auto merge = [&](__m256i at, __m256i other) CAMDRV_AVX2 {
        return XLow ? _mm256_or_si256(at, _mm256_andnot_si256(lowBytes, other))
                    : _mm256_or_si256(_mm256_slli_epi16(at, 8), _mm256_and_si256(other, lowBytes));
    };
    for (; x + 32 <= x1; x += 32) {
        const __m256i am = Load(a + x - 1), a0 = Load(a + x), ap = Load(a + x + 1);
        const __m256i bm = Load(b + x - 1), b0 = Load(b + x), bp = Load(b + x + 1);
        const __m256i cm = Load(c + x - 1), c0 = Load(c + x), cp = Load(c + x + 1);
        const __m256i cross =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(site(a0), site(c0)),
                                                                _mm256_add_epi16(site(bm), site(bp))),
                                               two),
                              2);
        const __m256i diagonal =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(site(am), site(ap)),
                                                                _mm256_add_epi16(site(cm), site(cp))),
                                               two),
                              2);
        // At the red/blue site: the sample, the cross mean, the diagonal mean; at the green site:
        // the row mean, the sample, the column mean.
        const __m256i vx = merge(site(b0), _mm256_avg_epu8(bm, bp));
        const __m256i vg = merge(cross, b0);
        const __m256i vy = merge(diagonal, _mm256_avg_epu8(a0, c0));
        if (xChan == 0) {
            Store3(dst + 3 * x, vx, vg, vy);
        } else {
            Store3(dst + 3 * x, vy, vg, vx);
        }
    }
    return x;
}

CAMDRV_AVX2 CAMDRV_KERNEL_ENTRY void DemosaicRowAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                     uint8_t* dst, size_t x0, size_t x1, bool xEven,
                                                     int xChan) {
    // Steps of 32 keep the parity, so the sites stay in the same byte of the words. The row's
    // end is one more step that overlaps the last (same parity), rewriting equal bytes.
    const bool xLow = ((x0 & 1) == 0) == xEven;
    const auto steps = [&](size_t from, size_t to) CAMDRV_AVX2 {
        return xLow ? DemosaicSteps<true>(a, b, c, dst, from, to, xChan)
                    : DemosaicSteps<false>(a, b, c, dst, from, to, xChan);
    };
    size_t x = steps(x0, x1);
    if (x < x1 && x1 - x0 >= 33) {
        const size_t last = x1 - 32 - ((x1 - 32 - x0) & 1);
        x = steps(last, last + 32);
    }
    if (x < x1) {
        DemosaicRowPortable(a, b, c, dst, x, x1, xEven, xChan);
    }
}

CAMDRV_AVX2 CAMDRV_KERNEL_ENTRY void ShiftRow16Avx2(const uint8_t* src, uint8_t* dst, size_t width,
                                                    int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const auto step = [&](size_t x) CAMDRV_AVX2 {
        const __m256i v0 = _mm256_and_si256(_mm256_srl_epi16(Load(src + 2 * x), count), low);
        const __m256i v1 = _mm256_and_si256(_mm256_srl_epi16(Load(src + 2 * x + 32), count), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8));
    };
    size_t x = 0;
    for (; x + 64 <= width; x += 64) {
        step(x);
        step(x + 32);
    }
    for (; x + 32 <= width; x += 32) {
        step(x);
    }
    if (x < width && width >= 32) { // the row's end: one step overlapping the last
        step(width - 32);
        x = width;
    }
    if (x < width) {
        ShiftRow16Portable(src + 2 * x, dst + x, width - x, shift);
    }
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

CAMDRV_AVX2 CAMDRV_KERNEL_ENTRY void Unpack12pRowAvx2(const uint8_t* src, uint8_t* dst, size_t width) {
    // Each step reads exactly its 48 bytes.
    const auto step = [&](size_t x) CAMDRV_AVX2 {
        const uint8_t* in = src + 3 * x / 2;
        const __m256i p = _mm256_packus_epi16(Unpack12p16<true>(in), Unpack12p16<false>(in + 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permute4x64_epi64(p, 0xD8));
    };
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        step(x);
    }
    if (x < width && width >= 33) { // the row's end: one step overlapping the last, on a pixel pair
        const size_t last = (width - 32) & ~size_t{1};
        step(last);
        x = last + 32;
    }
    if (x < width) {
        Unpack12pRowPortable(src + 3 * x / 2, dst + x, width - x);
    }
}

CAMDRV_AVX2 inline __m256i Pair(int16_t lo, int16_t hi) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16 |
                                                  static_cast<uint16_t>(lo)));
}

// Per (U, V) word pair: (k.lo * d + k.hi * e + 128) >> 8, copied into both words of the pair.
CAMDRV_AVX2 inline __m256i ChromaOffset(__m256i de, __m256i k) {
    const __m256i v =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(de, k), _mm256_set1_epi32(128)), 8);
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1,
                                                   0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
}

// 16 pixels of YUV 4:2:2 at src as 16-bit R, G, B values (before clamping).
template <bool Uyvy> CAMDRV_AVX2 inline void Yuv16(const uint8_t* src, __m256i& r, __m256i& g, __m256i& b) {
    const __m256i low = _mm256_set1_epi16(0x00FF), c128 = _mm256_set1_epi16(128);
    const __m256i v = Load(src);
    // Words: (U, Y0), (V, Y1) for UYVY, (Y0, U), (Y1, V) for YUYV.
    const __m256i y = Uyvy ? _mm256_srli_epi16(v, 8) : _mm256_and_si256(v, low);
    const __m256i uv = Uyvy ? _mm256_and_si256(v, low) : _mm256_srli_epi16(v, 8);
    const __m256i de = _mm256_sub_epi16(uv, c128);
    r = _mm256_add_epi16(y, ChromaOffset(de, Pair(0, 359)));
    g = _mm256_add_epi16(y, ChromaOffset(de, Pair(-88, -183)));
    b = _mm256_add_epi16(y, ChromaOffset(de, Pair(454, 0)));
}

// 32 pixels.
template <bool Uyvy, bool Bgr> CAMDRV_AVX2 inline void Yuv32(const uint8_t* src, uint8_t* dst) {
    __m256i r0, g0, b0, r1, g1, b1;
    Yuv16<Uyvy>(src, r0, g0, b0);
    Yuv16<Uyvy>(src + 32, r1, g1, b1);
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
    const __m256i g = _mm256_permute4x64_epi64(_mm256_packus_epi16(g0, g1), 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(b0, b1), 0xD8);
    if (Bgr) {
        Store3(dst, b, g, r);
    } else {
        Store3(dst, r, g, b);
    }
}

template <bool Uyvy, bool Bgr> CAMDRV_AVX2 void YuvRow(const uint8_t* src, uint8_t* dst, size_t width) {
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        Yuv32<Uyvy, Bgr>(src + 2 * x, dst + 3 * x);
    }
    if (x < width && width >= 33) { // the row's end: one step overlapping the last, on a pixel pair
        const size_t last = (width - 32) & ~size_t{1};
        Yuv32<Uyvy, Bgr>(src + 2 * last, dst + 3 * last);
        x = last + 32;
    }
    if (x < width) {
        YuvRowPortable(src + 2 * x, dst + 3 * x, width - x, Uyvy, Bgr);
    }
}

CAMDRV_AVX2 CAMDRV_KERNEL_ENTRY void YuvRowAvx2(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy,
                                                bool bgr) {
    if (uyvy) {
        bgr ? YuvRow<true, true>(src, dst, width) : YuvRow<true, false>(src, dst, width);
    } else {
        bgr ? YuvRow<false, true>(src, dst, width) : YuvRow<false, false>(src, dst, width);
    }
}

} // namespace

const Kernels* Avx2Kernels() {
    static const Kernels kKernels{DemosaicRowAvx2, ShiftRow16Avx2, Unpack12pRowAvx2, YuvRowAvx2};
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
