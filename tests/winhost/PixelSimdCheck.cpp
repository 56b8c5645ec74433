// SPDX-License-Identifier: MIT
// pixel-simd-check: the converter's SSE2, SSSE3 and AVX2 paths give exactly the portable results, for
// every source type and output, in this build (the 32-bit and 64-bit Windows builds run it under
// Wine, and the Linux build runs it too). Every level the CPU has is compared, at odd widths with and
// without row padding and at a 5 MP width; with CAMDRV_PIXEL_KERNELS=LEVEL set, only the level the
// converter then starts with (a SKIP line when the CPU lacks LEVEL). Prints the levels compared;
// exits 1 on a difference.
#include "imaging/PixelConverter.h"
#include "sdk/PixelType.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main() {
    using Simd = PixelConverter::Simd;
    const Simd best = PixelConverter::BestSimd();
    std::printf("pixel-simd-check: %d-bit build, this CPU offers up to %s\n",
                static_cast<int>(sizeof(void*) * 8), PixelConverter::SimdName(best));
    std::vector<Simd> levels;
    const char* forced = std::getenv("CAMDRV_PIXEL_KERNELS");
    if (forced != nullptr && *forced != '\0') {
        Simd wanted = Simd::Portable;
        if (!PixelConverter::SimdFromName(forced, wanted)) {
            std::printf("FAILED: CAMDRV_PIXEL_KERNELS=%s names no level\n", forced);
            return 1;
        }
        if (PixelConverter::DefaultSimd() != wanted) {
            std::printf("SKIP: CAMDRV_PIXEL_KERNELS=%s: this CPU lacks it, converters start with %s\n",
                        forced, PixelConverter::SimdName(PixelConverter::DefaultSimd()));
            return 0;
        }
        // The level new converters (the driver's) start with, the one the check runs.
        if (PixelConverter().GetSimd() != wanted) {
            std::printf("FAILED: CAMDRV_PIXEL_KERNELS=%s does not reach new converters\n", forced);
            return 1;
        }
        if (wanted != Simd::Portable) {
            levels.push_back(wanted);
        }
    } else {
        for (const Simd simd : {Simd::Sse2, Simd::Ssse3, Simd::Avx2}) {
            if (PixelConverter::HasSimd(simd)) {
                levels.push_back(simd);
            }
        }
    }
    if (levels.empty()) {
        std::printf("SKIP: no vector level to compare here: only the portable paths run\n");
        return 0;
    }
    std::vector<sdk::PixelType> types;
    for (const auto& entry : sdk::kPixelTypeNames) {
        if (PixelConverter::IsSupportedInputFormat(entry.type) &&
            std::find(types.begin(), types.end(), entry.type) == types.end()) {
            types.push_back(entry.type);
        }
    }
    std::mt19937 random(15);
    int differences = 0;
    int compared = 0;
    struct Size {
        uint32_t width, height, padding;
    };
    // Odd sizes: vector bodies and scalar tails, rows with and without padding (rows without
    // padding convert as one long row).
    const Size sizes[] = {{203, 7, 5}, {61, 5, 0}, {2448, 3, 1}};
    for (const Size size : sizes) {
        for (const sdk::PixelType type : types) {
            const size_t rowBytes = static_cast<size_t>(sdk::RowBytes(type, size.width));
            // The last row without its padding: the exact size the converter may read.
            std::vector<uint8_t> source((rowBytes + size.padding) * (size.height - 1) + rowBytes);
            for (uint8_t& byte : source) {
                byte = static_cast<uint8_t>(random());
            }
            for (const sdk::PixelType output :
                 {sdk::PixelType::Mono8, sdk::PixelType::RGB8, sdk::PixelType::BGR8}) {
                const auto convert = [&](Simd simd) {
                    PixelConverter converter;
                    converter.SetSimd(simd);
                    converter.SetOutputPixelFormat(output);
                    std::vector<uint8_t> out(
                        converter.GetBufferSizeForConversion(type, size.width, size.height), 0);
                    converter.Convert(out.data(), out.size(), source.data(), source.size(), type, size.width,
                                      size.height, size.padding);
                    return out;
                };
                const std::vector<uint8_t> portable = convert(Simd::Portable);
                for (const Simd simd : levels) {
                    ++compared;
                    if (convert(simd) != portable) {
                        const std::string from(sdk::PixelTypeToName(type));
                        const std::string to(sdk::PixelTypeToName(output));
                        std::printf(
                            "FAILED: %s to %s (%u x %u, padding %u) differs between the portable and the "
                            "%s path\n",
                            from.c_str(), to.c_str(), size.width, size.height, size.padding,
                            PixelConverter::SimdName(simd));
                        ++differences;
                    }
                }
            }
        }
    }
    std::string names;
    for (const Simd simd : levels) {
        names += names.empty() ? "" : ", ";
        names += PixelConverter::SimdName(simd);
    }
    std::printf("pixel-simd-check: levels %s: %d conversions compared, %d differ\n", names.c_str(), compared,
                differences);
    return differences == 0 ? 0 : 1;
}
