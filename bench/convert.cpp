// SPDX-License-Identifier: MIT
// Pixel conversion speed on a 2448 x 2048 frame, single-threaded, on every instruction set level,
// beside a memcpy of the output size timed in each iteration right before the conversion. Counters:
// convert_ms and memcpy_ms (medians per frame) and ratio_to_memcpy, the median of the per-iteration
// quotients: pairing the two figures of one iteration keeps out most of the noise of other work on
// the machine. Each run is labelled with the level it used; the context names the one the converter
// picks by itself.
//
// Where OpenCV is found at build time (an optional dependency of this program only), the formats
// that cv::cvtColor also converts are timed against it in the same iterations, with OpenCV's default
// threads (opencv_ms, ratio_to_opencv) and with one thread as the converter uses (opencv1_ms,
// ratio_to_opencv1), and OpenCV_* runs give cvtColor alone, with one thread and with its default
// threads. The Bayer colour runs also check that OpenCV's bilinear
// demosaic gives our bytes away from the borders (interior_bytes_differing).
#include "imaging/PixelConverter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(CAMDRV_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using sdk::PixelType;
using Simd = PixelConverter::Simd;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The frame of a source type: random samples; 16-bit words carry `dataBits` bits of data.
std::vector<uint8_t> MakeFrame(PixelType source, int dataBits) {
    std::mt19937 rng(1);
    std::vector<uint8_t> src(static_cast<size_t>(sdk::RowBytes(source, kWidth)) * kHeight);
    if (sdk::BitsPerPixel(source) == 16) {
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
    return src;
}

// A conversion and, where OpenCV has one, its cv::cvtColor code (-1: none).
struct Format {
    PixelType source;
    PixelType output;
    int dataBits;
    int openCvCode;
};

#if defined(CAMDRV_BENCH_OPENCV)
// cv::Mat over a frame of `source` (8-bit samples: 1, 2 or 3 bytes per pixel).
cv::Mat FrameMat(PixelType source, std::vector<uint8_t>& frame) {
    const int channels = sdk::BitsPerPixel(source) / 8;
    return cv::Mat(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC(channels), frame.data());
}

// Bytes that differ between two RGB images away from a 2-pixel border.
int64_t InteriorDifferences(const std::vector<uint8_t>& a, const cv::Mat& b) {
    int64_t count = 0;
    for (uint32_t y = 2; y + 2 < kHeight; ++y) {
        const uint8_t* rowA = a.data() + size_t{y} * kWidth * 3;
        const uint8_t* rowB = b.ptr<uint8_t>(static_cast<int>(y));
        for (size_t i = 6; i + 6 < size_t{kWidth} * 3; ++i) {
            count += rowA[i] != rowB[i];
        }
    }
    return count;
}
#endif

void BM_Convert(benchmark::State& state, Format format) {
    PixelConverter conv;
    const auto simd = static_cast<Simd>(state.range(0));
    if (conv.SetSimd(simd) != simd) {
        state.SkipWithError("the CPU lacks this instruction set");
        return;
    }
    state.SetLabel(PixelConverter::SimdName(simd));
    conv.SetOutputPixelFormat(format.output);

    std::vector<uint8_t> src = MakeFrame(format.source, format.dataBits);
    const size_t outBytes = conv.GetBufferSizeForConversion(format.source, kWidth, kHeight);
    std::vector<uint8_t> dst(outBytes, 1), copySrc(outBytes, 2), copyDst(outBytes, 3);

    // Warm up: fault every page in and grow the converter's scratch rows.
    conv.Convert(dst.data(), dst.size(), src.data(), src.size(), format.source, kWidth, kHeight, 0);
    std::memcpy(copyDst.data(), copySrc.data(), outBytes);
#if defined(CAMDRV_BENCH_OPENCV)
    const bool withOpenCv = format.openCvCode >= 0;
    cv::Mat cvIn = FrameMat(format.source, src), cvOut;
    if (withOpenCv) {
        cv::cvtColor(cvIn, cvOut, format.openCvCode);
        if (sdk::IsBayer(format.source) && format.output != PixelType::Mono8) {
            state.counters["interior_bytes_differing"] = static_cast<double>(InteriorDifferences(dst, cvOut));
        }
    }
#endif

    std::vector<double> convertSec, copySec, openCvSec, openCv1Sec;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(copyDst.data(), copySrc.data(), outBytes);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        conv.Convert(dst.data(), dst.size(), src.data(), src.size(), format.source, kWidth, kHeight, 0);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        copySec.push_back(std::chrono::duration<double>(t1 - t0).count());
        convertSec.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(convertSec.back());
#if defined(CAMDRV_BENCH_OPENCV)
        if (withOpenCv) {
            const int threads = cv::getNumThreads();
            const auto t3 = Clock::now();
            cv::cvtColor(cvIn, cvOut, format.openCvCode);
            const auto t4 = Clock::now();
            cv::setNumThreads(1);
            cv::cvtColor(cvIn, cvOut, format.openCvCode);
            const auto t5 = Clock::now();
            cv::setNumThreads(threads);
            openCvSec.push_back(std::chrono::duration<double>(t4 - t3).count());
            openCv1Sec.push_back(std::chrono::duration<double>(t5 - t4).count());
        }
#endif
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::DoNotOptimize(copyDst.data());
    std::vector<double> ratios(convertSec.size()), openCvRatios, openCv1Ratios;
    for (size_t i = 0; i < ratios.size(); ++i) {
        ratios[i] = copySec[i] > 0 ? convertSec[i] / copySec[i] : 0.0;
    }
    for (size_t i = 0; i < openCvSec.size(); ++i) {
        openCvRatios.push_back(openCvSec[i] > 0 ? convertSec[i] / openCvSec[i] : 0.0);
        openCv1Ratios.push_back(openCv1Sec[i] > 0 ? convertSec[i] / openCv1Sec[i] : 0.0);
    }
    state.counters["convert_ms"] = Median(convertSec) * 1e3;
    state.counters["memcpy_ms"] = Median(copySec) * 1e3;
    state.counters["ratio_to_memcpy"] = Median(ratios);
    if (!openCvSec.empty()) {
        state.counters["opencv_ms"] = Median(openCvSec) * 1e3;
        state.counters["ratio_to_opencv"] = Median(openCvRatios);
        state.counters["opencv1_ms"] = Median(openCv1Sec) * 1e3;
        state.counters["ratio_to_opencv1"] = Median(openCv1Ratios);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outBytes));
}

#if defined(CAMDRV_BENCH_OPENCV)
// cv::cvtColor alone, with `threads` threads (0: OpenCV's default), beside a memcpy of its output.
void BM_OpenCv(benchmark::State& state, Format format) {
    const int threads = static_cast<int>(state.range(0));
    const int savedThreads = cv::getNumThreads();
    if (threads > 0) {
        cv::setNumThreads(threads);
    }
    state.SetLabel(threads > 0 ? "opencv, 1 thread" : "opencv, default threads");
    std::vector<uint8_t> src = MakeFrame(format.source, format.dataBits);
    cv::Mat cvIn = FrameMat(format.source, src), cvOut;
    cv::cvtColor(cvIn, cvOut, format.openCvCode);
    const size_t outBytes = cvOut.total() * cvOut.elemSize();
    std::vector<uint8_t> copySrc(outBytes, 2), copyDst(outBytes, 3);
    std::vector<double> convertSec, copySec;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(copyDst.data(), copySrc.data(), outBytes);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        cv::cvtColor(cvIn, cvOut, format.openCvCode);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        copySec.push_back(std::chrono::duration<double>(t1 - t0).count());
        convertSec.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(convertSec.back());
    }
    cv::setNumThreads(savedThreads);
    std::vector<double> ratios(convertSec.size());
    for (size_t i = 0; i < ratios.size(); ++i) {
        ratios[i] = copySec[i] > 0 ? convertSec[i] / copySec[i] : 0.0;
    }
    state.counters["convert_ms"] = Median(convertSec) * 1e3;
    state.counters["memcpy_ms"] = Median(copySec) * 1e3;
    state.counters["ratio_to_memcpy"] = Median(ratios);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outBytes));
}
#endif

void Register(const char* name, Format format) {
    benchmark::RegisterBenchmark(name, BM_Convert, format)
        ->ArgName("simd")
        ->Arg(static_cast<int>(Simd::Portable))
        ->Arg(static_cast<int>(Simd::Sse2))
        ->Arg(static_cast<int>(Simd::Ssse3))
        ->Arg(static_cast<int>(Simd::Avx2))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
#if defined(CAMDRV_BENCH_OPENCV)
    if (format.openCvCode >= 0) {
        benchmark::RegisterBenchmark((std::string("OpenCV_") + name).c_str(), BM_OpenCv, format)
            ->ArgName("threads")
            ->Arg(1)
            ->Arg(0)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.3);
    }
#endif
}

#if defined(CAMDRV_BENCH_OPENCV)
// OpenCV names a Bayer pattern by the second row's second and third pixels: our RG (R at the top
// left) is its BG.
constexpr int kBayerRgToRgb = cv::COLOR_BayerBG2RGB;
constexpr int kBayerRgToGray = cv::COLOR_BayerBG2GRAY;
constexpr int kUyvyToRgb = cv::COLOR_YUV2RGB_UYVY;
constexpr int kYuyvToGray = cv::COLOR_YUV2GRAY_YUYV;
constexpr int kRgbToBgr = cv::COLOR_RGB2BGR;
constexpr int kRgbToGray = cv::COLOR_RGB2GRAY;
constexpr int kGrayToRgb = cv::COLOR_GRAY2RGB;
#else
constexpr int kBayerRgToRgb = -1, kBayerRgToGray = -1, kUyvyToRgb = -1, kYuyvToGray = -1, kRgbToBgr = -1,
              kRgbToGray = -1, kGrayToRgb = -1;
#endif

} // namespace

int main(int argc, char** argv) {
    Register("BayerRG8_to_RGB8", {PixelType::BayerRG8, PixelType::RGB8, 8, kBayerRgToRgb});
    Register("BayerRG8_to_Mono8", {PixelType::BayerRG8, PixelType::Mono8, 8, kBayerRgToGray});
    Register("BayerRG12_to_RGB8", {PixelType::BayerRG12, PixelType::RGB8, 12, -1});
    Register("BayerRG12p_to_BGR8", {PixelType::BayerRG12p, PixelType::BGR8, 8, -1});
    Register("BayerRG12Packed_to_RGB8", {PixelType::BayerRG12Packed, PixelType::RGB8, 8, -1});
    Register("BayerRG10p_to_RGB8", {PixelType::BayerRG10p, PixelType::RGB8, 8, -1});
    Register("Mono16_12bit_to_Mono8", {PixelType::Mono16, PixelType::Mono8, 12, -1});
    Register("Mono12p_to_Mono8", {PixelType::Mono12p, PixelType::Mono8, 8, -1});
    Register("Mono12Packed_to_Mono8", {PixelType::Mono12Packed, PixelType::Mono8, 8, -1});
    Register("Mono10p_to_Mono8", {PixelType::Mono10p, PixelType::Mono8, 8, -1});
    Register("Mono8_to_RGB8", {PixelType::Mono8, PixelType::RGB8, 8, kGrayToRgb});
    Register("UYVY_to_RGB8", {PixelType::YUV422_UYVY, PixelType::RGB8, 8, kUyvyToRgb});
    Register("YUYV_to_Mono8", {PixelType::YUV422_YUYV, PixelType::Mono8, 8, kYuyvToGray});
    Register("RGB8_to_BGR8", {PixelType::RGB8, PixelType::BGR8, 8, kRgbToBgr});
    Register("RGB8_to_Mono8", {PixelType::RGB8, PixelType::Mono8, 8, kRgbToGray});
    Register("Mono8_to_Mono8", {PixelType::Mono8, PixelType::Mono8, 8, -1});
    // The instruction set the converter picks on this CPU in this build (the default of the driver).
    benchmark::AddCustomContext("converter_simd", PixelConverter::SimdName(PixelConverter::DefaultSimd()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
