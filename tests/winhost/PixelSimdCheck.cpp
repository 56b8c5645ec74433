// SPDX-License-Identifier: MIT
// pixel-simd-check: the converter's SSE2 and AVX2 paths give exactly the portable results, for every
// source type and output, in this build (the 32-bit and 64-bit Windows builds run it under Wine). Prints
// the instruction set chosen at run time; exits 1 on a difference.
#include "imaging/PixelConverter.h"
#include "sdk/PixelType.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

int main() {
    using Simd = PixelConverter::Simd;
    const Simd best = PixelConverter::BestSimd();
    std::printf("pixel-simd-check: %d-bit build, run-time choice %s\n", static_cast<int>(sizeof(void*) * 8),
                best == Simd::Avx2 ? "AVX2" : (best == Simd::Sse2 ? "SSE2" : "portable"));
    if (best == Simd::Portable) {
        std::printf("SKIP: this CPU has neither SSE2 nor AVX2: only the portable paths exist here\n");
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
    // Odd sizes: vector bodies and scalar tails, rows with padding.
    const uint32_t width = 203;
    const uint32_t height = 7;
    const uint32_t padding = 5;
    for (const sdk::PixelType type : types) {
        const size_t rowBytes = static_cast<size_t>(sdk::RowBytes(type, width));
        std::vector<uint8_t> source((rowBytes + padding) * height);
        for (uint8_t& byte : source) {
            byte = static_cast<uint8_t>(random());
        }
        for (const sdk::PixelType output :
             {sdk::PixelType::Mono8, sdk::PixelType::RGB8, sdk::PixelType::BGR8}) {
            std::vector<uint8_t> results[3];
            for (const Simd simd : {Simd::Portable, Simd::Sse2, Simd::Avx2}) {
                PixelConverter converter;
                if (converter.SetSimd(simd) != simd) {
                    continue;
                }
                converter.SetOutputPixelFormat(output);
                std::vector<uint8_t>& out = results[static_cast<int>(simd)];
                out.assign(converter.GetBufferSizeForConversion(type, width, height), 0);
                converter.Convert(out.data(), out.size(), source.data(), source.size(), type, width, height,
                                  padding);
            }
            for (const Simd simd : {Simd::Sse2, Simd::Avx2}) {
                if (!PixelConverter::HasSimd(simd)) {
                    continue;
                }
                ++compared;
                if (results[0] != results[static_cast<int>(simd)]) {
                    const std::string from(sdk::PixelTypeToName(type));
                    const std::string to(sdk::PixelTypeToName(output));
                    std::printf("FAILED: %s to %s differs between the portable and the %s path\n",
                                from.c_str(), to.c_str(), simd == Simd::Avx2 ? "AVX2" : "SSE2");
                    ++differences;
                }
            }
        }
    }
    std::printf("pixel-simd-check: %d conversions compared, %d differ\n", compared, differences);
    return differences == 0 ? 0 : 1;
}
