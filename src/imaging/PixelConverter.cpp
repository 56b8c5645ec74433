// SPDX-License-Identifier: MIT
#include "imaging/PixelConverter.h"

#include "imaging/PixelConverterKernels.h"
#include "logger/Logger.h"
#include "sdk/SdkError.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace pixelconv {

// Bilinear interpolation at column x of row b, with a the row above, c the row below, and xm/xp
// the left and right columns. At a non-green site (isX), the pixel's own colour X is taken as is,
// green is the rounded mean of the four edge neighbours, and the other colour Y is the mean of the
// four diagonals. At a green site, X comes from left and right, and Y from above and below.
// Example: 10, 20, 30 and 41 give (101 + 2) >> 2 = 25.
void DemosaicPixel(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t xm, size_t x, size_t xp,
                   bool isX, int xChan, uint8_t* out) {
    unsigned vx, vg, vy;
    if (isX) {
        vx = b[x];
        vg = (a[x] + c[x] + b[xm] + b[xp] + 2u) >> 2;
        vy = (a[xm] + a[xp] + c[xm] + c[xp] + 2u) >> 2;
    } else {
        vg = b[x];
        vx = (b[xm] + b[xp] + 1u) >> 1;
        vy = (a[x] + c[x] + 1u) >> 1;
    }
    // xChan places X in byte 0 or 2 and Y in the other, so one formula serves red or blue at
    // either output order.
    out[xChan] = static_cast<uint8_t>(vx);
    out[1] = static_cast<uint8_t>(vg);
    out[2 - xChan] = static_cast<uint8_t>(vy);
}

namespace {

// Keeps the YUV sums, which may leave 0..255, inside a byte.
inline uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

// Reads x - 1 and x + 1 directly, so x0 must be at least 1 and x1 at most the width minus 1;
// ConvertBayer passes 1 and w - 1. A column is a non-green site when its parity matches xEven.
void DemosaicRowPortable(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst, size_t x0,
                         size_t x1, bool xEven, int xChan) {
    for (size_t x = x0; x < x1; ++x) {
        DemosaicPixel(a, b, c, x - 1, x, x + 1, ((x & 1) == 0) == xEven, xChan, dst + 3 * x);
    }
}

void DemosaicLumaRowPortable(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst, size_t x0,
                             size_t x1, bool xEven, int xChan) {
    for (size_t x = x0; x < x1; ++x) {
        uint8_t rgb[3];
        DemosaicPixel(a, b, c, x - 1, x, x + 1, ((x & 1) == 0) == xEven, xChan, rgb);
        dst[x] = Luma(rgb);
    }
}

// Each sample is a little-endian word, and the shift drops the bits below the top 8 data bits.
// With 12-bit data the shift is 4, so 0x0ABC gives 0xAB.
void ShiftRow16Portable(const uint8_t* src, uint8_t* dst, size_t width, int shift) {
    for (size_t x = 0; x < width; ++x) {
        const unsigned v = src[2 * x] | (unsigned{src[2 * x + 1]} << 8);
        dst[x] = static_cast<uint8_t>(v >> shift);
    }
}

// Two pixels take three bytes. For the first, the high nibble of byte 0 and the low nibble of byte
// 1 form its top 8 bits (the cast drops the rest); the second's top 8 bits are byte 2. For an odd
// width, the last pixel reads only the first two bytes of its group.
void Unpack12pRowPortable(const uint8_t* src, uint8_t* dst, size_t width) {
    size_t x = 0;
    for (; x + 1 < width; x += 2, src += 3) {
        dst[x] = static_cast<uint8_t>((src[0] >> 4) | (src[1] << 4));
        dst[x + 1] = src[2];
    }
    if (x < width) {
        dst[x] = static_cast<uint8_t>((src[0] >> 4) | (src[1] << 4));
    }
}

// Each 4-byte group holds two Y samples sharing one U and one V: U Y0 V Y1 for UYVY, and Y0 U Y1 V
// for YUYV. The colour offsets are fixed-point products over 256, rounded by adding 128 before the
// shift. With U = V = 128, all offsets are 0 and each channel equals Y; with V 10 above 128, the
// first offset is (3590 + 128) >> 8 = 14.
void YuvRowPortable(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy, bool bgr) {
    const int yo = uyvy ? 1 : 0, uo = uyvy ? 0 : 1, vo = uyvy ? 2 : 3;
    const int r = bgr ? 2 : 0, bl = bgr ? 0 : 2;
    for (size_t x = 0; x < width; x += 2, src += 4) {
        const int d = src[uo] - 128;
        // For an odd width, the last group is used for one pixel only, and V is not read there but
        // taken as neutral.
        const int e = x + 1 < width ? src[vo] - 128 : 0;
        const int ro = (359 * e + 128) >> 8;
        const int go = (-88 * d - 183 * e + 128) >> 8;
        const int bo = (454 * d + 128) >> 8;
        for (size_t k = 0; k < 2 && x + k < width; ++k) {
            const int y = src[yo + 2 * k];
            uint8_t* out = dst + 3 * (x + k);
            out[r] = Clamp255(y + ro);
            out[1] = Clamp255(y + go);
            out[bl] = Clamp255(y + bo);
        }
    }
}

// Y is every second byte, starting at byte 1 for UYVY and byte 0 for YUYV.
void YRowPortable(const uint8_t* src, uint8_t* dst, size_t width, bool uyvy) {
    src += uyvy ? 1 : 0;
    for (size_t x = 0; x < width; ++x) {
        dst[x] = src[2 * x];
    }
}

// Pixel x sits in group x / 2 at byte 0 or byte 2. Example: pixel 5 reads byte 3 * 2 + 2 = 8.
void UnpackPackedRowPortable(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        dst[x] = src[3 * (x / 2) + 2 * (x & 1)];
    }
}

// Pixel x starts at stream bit 10x, counted from the low bit of byte 0. Reading 8 bits from 10x +
// 2 keeps its top 8. Example: pixel 1 starts at bit 12, so it takes byte 1 shifted right by 4 plus
// byte 2 shifted left by 4; pixel 3 starts at bit 32, which is byte 4 exactly, so no second byte
// is needed.
void Unpack10pRowPortable(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const size_t bit = 10 * x + 2;
        const unsigned sh = bit & 7;
        unsigned v = src[bit >> 3] >> sh;
        if (sh != 0) {
            v |= unsigned{src[(bit >> 3) + 1]} << (8 - sh);
        }
        dst[x] = static_cast<uint8_t>(v);
    }
}

void ReplicateRowPortable(const uint8_t* grey, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x, dst += 3) {
        dst[0] = dst[1] = dst[2] = grey[x];
    }
}

void LumaRowPortable(const uint8_t* rgb, uint8_t* dst, size_t width, bool bgr) {
    // The weights sum to 256, so white (255, 255, 255) stays 255. For BGR input, the weights of
    // bytes 0 and 2 trade places, so 77 lands on red in either order.
    const unsigned kr = bgr ? 29 : 77, kb = bgr ? 77 : 29;
    for (size_t x = 0; x < width; ++x, rgb += 3) {
        dst[x] = static_cast<uint8_t>((kr * rgb[0] + 150u * rgb[1] + kb * rgb[2] + 128u) >> 8);
    }
}

void SwapRowPortable(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

// A single static table, built on first use, serves every converter, and the returned pointer
// stays valid for the life of the program.
const Kernels* PortableKernels() {
    static const Kernels kKernels{DemosaicRowPortable,     DemosaicLumaRowPortable, ShiftRow16Portable,
                                  Unpack12pRowPortable,    YuvRowPortable,          YRowPortable,
                                  UnpackPackedRowPortable, Unpack10pRowPortable,    ReplicateRowPortable,
                                  LumaRowPortable,         SwapRowPortable};
    return &kKernels;
}

} // namespace pixelconv

namespace {

using sdk::PixelType;

// How a source stores its samples.
enum class Layout {
    Unsupported,
    Bits8,      // one byte per sample
    Word16,     // little-endian 16-bit words
    Packed2in3, // 10Packed / 12Packed: the top 8 bits of p0 in byte 0, of p1 in byte 2
    Stream10p,
    Stream12p,
    Rgb,
    Bgr,
    Uyvy,
    Yuyv,
};

struct Source {
    Layout layout = Layout::Unsupported;
    // For example, 12 data bits in 16-bit words give a shift of 4.
    int shift = 0; // Word16: right shift to the top 8 data bits
    bool bayer = false;
    bool row0Red = false;  // Bayer: the non-green colour of row 0 is red (else blue)
    bool row0Even = false; // Bayer: it sits at even x in row 0
};

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The four RGB and YUV types are matched directly. Any other type must be Bayer or mono; its
// layout is taken from the name's suffix first and then from its bits per pixel, and any other
// width stays Unsupported.
Source Classify(PixelType type) {
    Source s;
    switch (type) {
    case PixelType::RGB8:
        s.layout = Layout::Rgb;
        return s;
    case PixelType::BGR8:
        s.layout = Layout::Bgr;
        return s;
    case PixelType::YUV422_UYVY:
        s.layout = Layout::Uyvy;
        return s;
    case PixelType::YUV422_YUYV:
        s.layout = Layout::Yuyv;
        return s;
    default:
        break;
    }
    const bool bayer = sdk::IsBayer(type);
    if (!bayer && !sdk::IsMono(type)) {
        return s;
    }
    const std::string_view name = sdk::PixelTypeToName(type);
    const int bits = sdk::BitsPerPixel(type);
    if (EndsWith(name, "Packed")) {
        s.layout = Layout::Packed2in3;
    } else if (EndsWith(name, "10p")) {
        s.layout = Layout::Stream10p;
    } else if (EndsWith(name, "12p")) {
        s.layout = Layout::Stream12p;
    } else if (bits == 8) {
        s.layout = Layout::Bits8;
    } else if (bits == 16) {
        s.layout = Layout::Word16;
        s.shift = sdk::DataBits(type) - 8;
    } else {
        return s;
    }
    if (bayer) {
        s.bayer = true;
        // row0Even is true when the pair starts with the non-green colour. "GR" gives red in row 0
        // at odd x; "BG" gives blue in row 0 at even x.
        const std::string_view phase = name.substr(5, 2); // "RG", "GR", "GB" or "BG"
        s.row0Red = phase == "RG" || phase == "GR";
        s.row0Even = phase[0] != 'G';
    }
    return s;
}

std::string Hex(PixelType type) {
    char text[16];
    // Ten characters plus the terminator fit in the 16-byte array.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<int32_t>(type)));
    return text;
}

[[noreturn]] void ThrowUnsupported(const char* operation, PixelType type) {
    std::string name(sdk::PixelTypeToName(type));
    // The type's name is added in parentheses only when the SDK knows one.
    throw sdk::InvalidArgumentException(std::string("PixelConverter::") + operation + ": source pixel type " +
                                        Hex(type) + (name.empty() ? "" : " (" + name + ")") +
                                        " is not supported");
}

// a * b, or an exception when it does not fit in size_t.
size_t CheckedMul(size_t a, size_t b) {
    // Tests by division so that the product itself never wraps; a zero factor gives 0.
    if (b != 0 && a > SIZE_MAX / b) {
        throw sdk::OutOfRangeException("PixelConverter: image size does not fit in memory");
    }
    return a * b;
}

size_t CheckedAdd(size_t a, size_t b) {
    if (a > SIZE_MAX - b) {
        throw sdk::OutOfRangeException("PixelConverter: image size does not fit in memory");
    }
    return a + b;
}

// Mirrors index i about the edges of [0, n): -1 -> 1, n -> n - 2; with n == 1 both give 0.
inline size_t Mirror(int64_t i, size_t n) {
    if (i < 0) {
        return n > 1 ? 1 : 0;
    }
    if (static_cast<size_t>(i) >= n) {
        return n > 1 ? n - 2 : 0;
    }
    return static_cast<size_t>(i);
}

// The top 8 bits of every sample of a mono or Bayer row.
void UnpackRow(const pixelconv::Kernels& k, const Source& s, const uint8_t* src, uint8_t* dst, size_t width) {
    switch (s.layout) {
    case Layout::Bits8:
        std::memcpy(dst, src, width);
        break;
    case Layout::Word16:
        k.shiftRow16(src, dst, width, s.shift);
        break;
    case Layout::Packed2in3:
        k.unpackPackedRow(src, dst, width);
        break;
    case Layout::Stream12p:
        k.unpack12pRow(src, dst, width);
        break;
    case Layout::Stream10p:
        k.unpack10pRow(src, dst, width);
        break;
    default:
        break;
    }
}

} // namespace

// Starts with the process-wide default kernel set; SetDefaultSimd affects only converters built
// after it.
PixelConverter::PixelConverter() {
    SetSimd(DefaultSimd());
}

bool PixelConverter::IsSupportedInputFormat(sdk::PixelType type) {
    return Classify(type).layout != Layout::Unsupported;
}

bool PixelConverter::IsSupportedOutputFormat(sdk::PixelType type) {
    return type == PixelType::Mono8 || type == PixelType::RGB8 || type == PixelType::BGR8;
}

// Only validates; the source type is passed again to every later call.
void PixelConverter::Initialize(sdk::PixelType source) {
    if (!IsSupportedInputFormat(source)) {
        ThrowUnsupported("Initialize", source);
    }
}

void PixelConverter::SetOutputPixelFormat(sdk::PixelType output) {
    if (!IsSupportedOutputFormat(output)) {
        throw sdk::InvalidArgumentException("PixelConverter::SetOutputPixelFormat: output pixel type " +
                                            Hex(output) + " is not supported (Mono8, RGB8 or BGR8)");
    }
    mOutput = output;
}

void PixelConverter::SetOutputOrientation(OutputOrientation orientation) {
    mOrientation = orientation;
}

// Uses the current output format: 1000 x 800 gives 800,000 bytes for Mono8 and 2,400,000 for RGB8
// or BGR8. Each product is checked for overflow.
size_t PixelConverter::GetBufferSizeForConversion(sdk::PixelType source, uint32_t width,
                                                  uint32_t height) const {
    if (!IsSupportedInputFormat(source)) {
        ThrowUnsupported("GetBufferSizeForConversion", source);
    }
    return CheckedMul(CheckedMul(width, height), mOutput == PixelType::Mono8 ? 1 : 3);
}

// Computed once and cached. A set is chosen only when the CPU reports it and a kernel table for it
// exists, trying the widest first; other platforms and compilers get Portable.
PixelConverter::Simd PixelConverter::BestSimd() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const Simd best = [] {
        if (__builtin_cpu_supports("avx2") && pixelconv::Avx2Kernels() != nullptr) {
            return Simd::Avx2;
        }
        if (__builtin_cpu_supports("ssse3") && pixelconv::Ssse3Kernels() != nullptr) {
            return Simd::Ssse3;
        }
        if (__builtin_cpu_supports("sse2") && pixelconv::Sse2Kernels() != nullptr) {
            return Simd::Sse2;
        }
        return Simd::Portable;
    }();
    return best;
#else
    return Simd::Portable;
#endif
}

// Any set ranked at or below the best one counts as available; negative values are refused.
bool PixelConverter::HasSimd(Simd simd) {
    // The sets form a chain: a CPU with AVX2 has SSSE3, one with SSSE3 has SSE2.
    return static_cast<int>(simd) >= 0 && static_cast<int>(simd) <= static_cast<int>(BestSimd());
}

namespace {

// Caps a requested set at what this CPU offers, so "avx2" on an SSE2-only CPU gives sse2.
PixelConverter::Simd Lowered(PixelConverter::Simd simd) {
    const PixelConverter::Simd best = PixelConverter::BestSimd();
    return static_cast<int>(simd) > static_cast<int>(best) ? best : simd;
}

// CAMDRV_PIXEL_KERNELS is read once, on first use. Unset or empty gives the best set; an unknown
// name is logged and also gives the best set; a known name is lowered to what the CPU offers and
// logged. The slot is atomic, so SetDefaultSimd may run on any thread.
std::atomic<int>& DefaultSimdSlot() {
    static std::atomic<int> slot{[] {
        using Simd = PixelConverter::Simd;
        const Simd best = PixelConverter::BestSimd();
        const char* text = std::getenv("CAMDRV_PIXEL_KERNELS");
        if (text == nullptr || *text == '\0') {
            return static_cast<int>(best);
        }
        Simd wanted = best;
        if (!PixelConverter::SimdFromName(text, wanted)) {
            LOG_ERR(Logger_1_3::kDriverSource, "PixelConverter::DefaultSimd",
                    "PixelConverter: CAMDRV_PIXEL_KERNELS=", text,
                    " is not one of portable, sse2, ssse3, avx2; using ", PixelConverter::SimdName(best));
            return static_cast<int>(best);
        }
        const Simd used = Lowered(wanted);
        LOG_INFO1(Logger_1_3::kDriverSource, "PixelConverter::DefaultSimd",
                  "PixelConverter: CAMDRV_PIXEL_KERNELS=", text, ": using ", PixelConverter::SimdName(used),
                  " kernels (this CPU offers up to ", PixelConverter::SimdName(best), ")");
        return static_cast<int>(used);
    }()};
    return slot;
}

} // namespace

PixelConverter::Simd PixelConverter::DefaultSimd() {
    return static_cast<Simd>(DefaultSimdSlot().load());
}

// Returns the previous default. The stored value is already lowered to this CPU.
PixelConverter::Simd PixelConverter::SetDefaultSimd(Simd simd) {
    return static_cast<Simd>(DefaultSimdSlot().exchange(static_cast<int>(Lowered(simd))));
}

// Any value outside the four names reads as "portable".
const char* PixelConverter::SimdName(Simd simd) {
    switch (simd) {
    case Simd::Avx2:
        return "avx2";
    case Simd::Ssse3:
        return "ssse3";
    case Simd::Sse2:
        return "sse2";
    default:
        return "portable";
    }
}

// Matches case-insensitively, so "SSE2" and "Avx2" are accepted. The length test comes first
// because std::equal with three iterators would otherwise read past a shorter known name.
bool PixelConverter::SimdFromName(std::string_view name, Simd& simd) {
    for (const Simd s : {Simd::Portable, Simd::Sse2, Simd::Ssse3, Simd::Avx2}) {
        const std::string_view known = SimdName(s);
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            simd = s;
            return true;
        }
    }
    return false;
}

// Falls back to Portable when the set is not available here or has no kernel table, and returns
// the set actually used.
PixelConverter::Simd PixelConverter::SetSimd(Simd simd) {
    const pixelconv::Kernels* kernels = nullptr;
    if (HasSimd(simd)) {
        switch (simd) {
        case Simd::Avx2:
            kernels = pixelconv::Avx2Kernels();
            break;
        case Simd::Ssse3:
            kernels = pixelconv::Ssse3Kernels();
            break;
        case Simd::Sse2:
            kernels = pixelconv::Sse2Kernels();
            break;
        default:
            break;
        }
    }
    if (kernels == nullptr) {
        simd = Simd::Portable;
        kernels = pixelconv::PortableKernels();
    }
    mSimd = simd;
    mKernels = kernels;
    return mSimd;
}

void PixelConverter::Convert(void* dst, size_t dstSize, const void* src, size_t srcSize,
                             sdk::PixelType source, uint32_t width, uint32_t height, uint32_t paddingX) {
    if (!IsSupportedInputFormat(source)) {
        ThrowUnsupported("Convert", source);
    }
    if (width == 0 || height == 0) {
        throw sdk::InvalidArgumentException("PixelConverter::Convert: empty image (" + std::to_string(width) +
                                            " x " + std::to_string(height) + ")");
    }
    if (dst == nullptr || src == nullptr) {
        throw sdk::InvalidArgumentException("PixelConverter::Convert: null buffer");
    }
    // Sized for the current output format, so the destination must match the format set last.
    const size_t outBytes = GetBufferSizeForConversion(source, width, height);
    if (dstSize < outBytes) {
        throw sdk::OutOfRangeException("PixelConverter::Convert: destination holds " +
                                       std::to_string(dstSize) + " bytes, the image needs " +
                                       std::to_string(outBytes));
    }
    const int64_t rowBytes64 = sdk::RowBytes(source, width);
    if (static_cast<uint64_t>(rowBytes64) > SIZE_MAX) {
        throw sdk::OutOfRangeException("PixelConverter: image size does not fit in memory");
    }
    const size_t rowBytes = static_cast<size_t>(rowBytes64);
    // Padding follows every row but the last: Mono8, width 100, padding 4 and height 3 give stride
    // 104 and need 104 * 2 + 100 = 308 source bytes.
    const size_t stride = CheckedAdd(rowBytes, paddingX);
    const size_t inBytes = CheckedAdd(CheckedMul(stride, height - 1), rowBytes);
    if (srcSize < inBytes) {
        throw sdk::OutOfRangeException("PixelConverter::Convert: source holds " + std::to_string(srcSize) +
                                       " bytes, a " + std::to_string(width) + " x " + std::to_string(height) +
                                       " image of type " + Hex(source) + " with " + std::to_string(paddingX) +
                                       " bytes row padding needs " + std::to_string(inBytes));
    }
    const Source s = Classify(source);
    // Bayer output needs the neighbouring rows, so it takes its own path and never joins rows.
    if (s.bayer) {
        ConvertBayer(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), stride, source, width,
                     height);
        return;
    }
    // Rows without padding whose pixels do not straddle rows convert as one long row.
    const bool pairs = s.layout == Layout::Packed2in3 || s.layout == Layout::Uyvy || s.layout == Layout::Yuyv;
    const bool scratch = mOutput != PixelType::Mono8 && sdk::IsMono(source) && s.layout != Layout::Bits8;
    // A bottom-up image cannot be flipped as one row. A scratch conversion would grow mLine to the
    // whole image. Bits left over at a row's end, or an odd-width pair split across rows, would
    // break the long row. Mono8 640 x 480 without padding converts as one row of 307,200 pixels.
    const bool join = paddingX == 0 && mOrientation != OutputOrientation::BottomUp && !scratch &&
                      uint64_t{rowBytes} * 8 == uint64_t{width} * sdk::BitsPerPixel(source) &&
                      !(pairs && (width & 1));
    ConvertRows(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), stride, source,
                join ? size_t{width} * height : width, join ? 1 : height);
}

uint8_t* PixelConverter::DstRow(uint8_t* dst, size_t y, size_t height, size_t lineBytes) const {
    // Bottom-up writes source row 0 to the last output row.
    const size_t row = mOrientation == OutputOrientation::BottomUp ? height - 1 - y : y;
    return dst + row * lineBytes;
}

void PixelConverter::ConvertRows(uint8_t* dst, const uint8_t* src, size_t srcStride, sdk::PixelType source,
                                 size_t width, size_t height) {
    const Source s = Classify(source);
    const bool mono = mOutput == PixelType::Mono8;
    const bool bgr = mOutput == PixelType::BGR8;
    const size_t lineBytes = width * (mono ? 1 : 3);
    // The scratch row is grown for colour output from any layout other than Bits8, and it is kept
    // between calls.
    if (!mono && (s.layout != Layout::Bits8) && mLine.size() < width) {
        mLine.resize(width);
    }
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = DstRow(dst, y, height, lineBytes);
        switch (s.layout) {
        case Layout::Rgb:
        case Layout::Bgr:
            if (mono) {
                mKernels->lumaRow(in, out, width, s.layout == Layout::Bgr);
            } else if ((s.layout == Layout::Bgr) == bgr) {
                std::memcpy(out, in, lineBytes);
            } else {
                mKernels->swapRow(in, out, width);
            }
            break;
        case Layout::Uyvy:
        case Layout::Yuyv:
            if (mono) {
                mKernels->yRow(in, out, width, s.layout == Layout::Uyvy);
            } else {
                mKernels->yuvRow(in, out, width, s.layout == Layout::Uyvy, bgr);
            }
            break;
        default:
            if (mono) {
                UnpackRow(*mKernels, s, in, out, width);
            } else if (s.layout == Layout::Bits8) {
                mKernels->replicateRow(in, out, width);
            } else {
                // Mono sources wider than 8 bits are first reduced to 8 bits in mLine, then copied
                // into all three channels.
                UnpackRow(*mKernels, s, in, mLine.data(), width);
                mKernels->replicateRow(mLine.data(), out, width);
            }
            break;
        }
    }
}

// 8-bit sources are read in place; other layouts are unpacked into mRows, each source row once
// while it stays in its slot.
void PixelConverter::ConvertBayer(uint8_t* dst, const uint8_t* src, size_t srcStride, sdk::PixelType source,
                                  uint32_t width, uint32_t height) {
    const Source s = Classify(source);
    const bool mono = mOutput == PixelType::Mono8;
    const bool bgr = mOutput == PixelType::BGR8;
    const size_t w = width;
    const size_t lineBytes = w * (mono ? 1 : 3);
    const bool direct = s.layout == Layout::Bits8;
    if (!direct && mRows.size() < 3 * w) {
        mRows.resize(3 * w);
    }
    // Unpacked rows live in three slots, row i in slot i % 3; rows y - 1, y and y + 1 (or their
    // mirrors) always take different slots.
    int64_t slotRow[3] = {-1, -1, -1};
    auto row = [&](size_t i) -> const uint8_t* {
        const uint8_t* in = src + i * srcStride;
        if (direct) {
            return in;
        }
        uint8_t* slot = mRows.data() + (i % 3) * w;
        if (slotRow[i % 3] != static_cast<int64_t>(i)) {
            UnpackRow(*mKernels, s, in, slot, w);
            slotRow[i % 3] = static_cast<int64_t>(i);
        }
        return slot;
    };

    for (uint32_t y = 0; y < height; ++y) {
        // For row 0, both neighbours are row 1, which is unpacked only once; with height 1, all
        // three are row 0.
        const uint8_t* a = row(Mirror(int64_t{y} - 1, height));
        const uint8_t* b = row(y);
        const uint8_t* c = row(Mirror(int64_t{y} + 1, height));
        const bool odd = (y & 1) != 0;
        // The non-green colour and its column parity both alternate from row to row: for "RG", row
        // 0 has red at even x and row 1 has blue at odd x.
        const bool red = s.row0Red != odd;
        const bool xEven = s.row0Even != odd;
        // X goes to byte 0 for red into RGB or for blue into BGR, and to byte 2 otherwise.
        const int xChan = red != bgr ? 0 : 2;
        uint8_t* out = DstRow(dst, y, height, lineBytes);
        // The kernels cover columns 1..w-2 only; narrower rows are left entirely to the border
        // code below.
        if (w >= 3) {
            (mono ? mKernels->demosaicLumaRow : mKernels->demosaicRow)(a, b, c, out, 1, w - 1, xEven, xChan);
        }
        // Border columns: the same formulas on mirrored neighbours.
        const auto border = [&](size_t x) {
            uint8_t rgb[3];
            pixelconv::DemosaicPixel(a, b, c, Mirror(static_cast<int64_t>(x) - 1, w), x,
                                     Mirror(static_cast<int64_t>(x) + 1, w), ((x & 1) == 0) == xEven, xChan,
                                     mono ? rgb : out + 3 * x);
            if (mono) {
                out[x] = pixelconv::Luma(rgb);
            }
        };
        border(0);
        // With width 1, column 0 is the only column, and Mirror gives it 0 as both neighbours.
        if (w >= 2) {
            border(w - 1);
        }
    }
}
