// SPDX-License-Identifier: MIT
// Pixel conversion speed on a 2448 x 2048 frame, single-threaded, beside a memcpy of the output
// size timed in each iteration right before the conversion. Counters: convert_ms and memcpy_ms
// (medians per frame) and ratio_to_memcpy, the median of the per-iteration quotients: pairing the
// two figures of one iteration keeps out most of the noise of other work on the machine. Each run is
// labelled with the instruction set it used; the context names the one the converter picks by itself.
#include "imaging/PixelConverter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using sdk::PixelType;
using Simd = PixelConverter::Simd;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

const char* SimdName(Simd simd) {
    return simd == Simd::Avx2 ? "AVX2" : (simd == Simd::Sse2 ? "SSE2" : "portable");
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_Convert(benchmark::State& state, PixelType source, PixelType output, int dataBits) {
    PixelConverter conv;
    const auto simd = static_cast<Simd>(state.range(0));
    if (conv.SetSimd(simd) != simd) {
        state.SkipWithError("the CPU lacks this instruction set");
        return;
    }
    state.SetLabel(SimdName(simd));
    conv.SetOutputPixelFormat(output);

    std::mt19937 rng(1);
    std::vector<uint8_t> src(static_cast<size_t>(sdk::RowBytes(source, kWidth)) * kHeight);
    if (sdk::BitsPerPixel(source) == 16) { // words carrying `dataBits` bits of data
        for (size_t i = 0; i + 1 < src.size(); i += 2) {
            const unsigned v = rng() & ((1u << dataBits) - 1);
            src[i] = static_cast<uint8_t>(v);
            src[i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        for (auto& b : src) {
            b = static_cast<uint8_t>(rng());
        }
    }
    const size_t outBytes = conv.GetBufferSizeForConversion(source, kWidth, kHeight);
    std::vector<uint8_t> dst(outBytes, 1), copySrc(outBytes, 2), copyDst(outBytes, 3);

    // Warm up: fault every page in and grow the converter's scratch rows.
    conv.Convert(dst.data(), dst.size(), src.data(), src.size(), source, kWidth, kHeight, 0);
    std::memcpy(copyDst.data(), copySrc.data(), outBytes);

    std::vector<double> convertSec, copySec;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(copyDst.data(), copySrc.data(), outBytes);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        conv.Convert(dst.data(), dst.size(), src.data(), src.size(), source, kWidth, kHeight, 0);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        copySec.push_back(std::chrono::duration<double>(t1 - t0).count());
        convertSec.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(convertSec.back());
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::DoNotOptimize(copyDst.data());
    std::vector<double> ratios(convertSec.size());
    for (size_t i = 0; i < ratios.size(); ++i) {
        ratios[i] = copySec[i] > 0 ? convertSec[i] / copySec[i] : 0.0;
    }
    state.counters["convert_ms"] = Median(convertSec) * 1e3;
    state.counters["memcpy_ms"] = Median(copySec) * 1e3;
    state.counters["ratio_to_memcpy"] = Median(ratios);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outBytes));
}

void Register(const char* name, PixelType source, PixelType output, int dataBits = 8) {
    benchmark::RegisterBenchmark(name, BM_Convert, source, output, dataBits)
        ->ArgName("simd")
        ->Arg(static_cast<int>(Simd::Portable))
        ->Arg(static_cast<int>(Simd::Sse2))
        ->Arg(static_cast<int>(Simd::Avx2))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
}

} // namespace

int main(int argc, char** argv) {
    Register("BayerRG8_to_RGB8", PixelType::BayerRG8, PixelType::RGB8);
    Register("Mono16_12bit_to_Mono8", PixelType::Mono16, PixelType::Mono8, 12);
    Register("Mono12p_to_Mono8", PixelType::Mono12p, PixelType::Mono8);
    Register("UYVY_to_RGB8", PixelType::YUV422_UYVY, PixelType::RGB8);
    Register("BayerRG12p_to_BGR8", PixelType::BayerRG12p, PixelType::BGR8);
    Register("Mono8_to_Mono8", PixelType::Mono8, PixelType::Mono8);
    // The instruction set the converter picks on this CPU in this build (the default of the driver).
    benchmark::AddCustomContext("converter_simd", SimdName(PixelConverter::BestSimd()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
