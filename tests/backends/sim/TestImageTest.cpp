// SPDX-License-Identifier: MIT
// The test images of the TestImageSelector feature, checked against small hand-made references:
// the colours of the eight bars at their centres, the grey levels of the mono bars, and the ramp
// of the moving gradient.
#include "SimFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using camsim_test::Sample;
using camsim_test::SimTest;

constexpr uint32_t kSize = 64; // bars of 8 pixels

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                             {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
// Their luma (BT.601).
constexpr int kGreyBars[8] = {255, 226, 179, 150, 105, 76, 29, 0};

class TestImages : public SimTest {
protected:
    // Opens the camera at 64 x 64 in `format` with the test image `entry` and a manual clock.
    sdk::IInstantCamera& Prepare(const std::string& serial, const std::string& format,
                                 const std::string& entry) {
        auto& camera = Open(serial);
        auto& map = camera.GetNodeMap();
        Set(map, "Width", std::to_string(kSize));
        Set(map, "Height", std::to_string(kSize));
        Set(map, "PixelFormat", format);
        Set(map, "TestImageSelector", entry);
        camsim::SetManualFrameClock(serial, true);
        return camera;
    }
    static sdk::GrabResultPtr Next(sdk::IInstantCamera& camera, const std::string& serial) {
        EXPECT_TRUE(camsim::AdvanceFrameClock(serial, 1));
        sdk::GrabResultPtr result;
        EXPECT_TRUE(camera.RetrieveResult(5000, result));
        return result;
    }
};

TEST_F(TestImages, EveryModelOffersTheSelectorWithThePatternAsDefault) {
    for (const char* serial : {"21000001", "21000002", "22000003"}) {
        SCOPED_TRACE(serial);
        auto& map = Open(serial).GetNodeMap();
        auto* selector = map.GetNode("TestImageSelector");
        ASSERT_NE(selector, nullptr);
        auto* enumeration = selector->AsEnumeration();
        ASSERT_NE(enumeration, nullptr);
        std::vector<std::pair<std::string, int64_t>> entries;
        for (auto* entry : enumeration->GetEntries()) {
            entries.emplace_back(entry->GetSymbolic(), entry->GetValue());
        }
        EXPECT_EQ(entries, (std::vector<std::pair<std::string, int64_t>>{
                               {"Off", 0}, {"Testimage1", 1}, {"Testimage2", 2}}));
        EXPECT_EQ(selector->ToString(), "Off");
        EXPECT_EQ(selector->GetAccessMode(), sdk::AccessMode::RW);
    }
}

struct FormatCase {
    const char* serial;
    const char* format;
};

class ColourBars : public TestImages, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ColourBars, BarCentresCarryTheBarColours) {
    const FormatCase& c = GetParam();
    auto& camera = Prepare(c.serial, c.format, "Testimage1");
    camera.StartGrabbing(1);
    auto result = Next(camera, c.serial);
    ASSERT_NE(result, nullptr);
    const auto type = result->GetPixelType();
    const auto* image = static_cast<const uint8_t*>(result->GetBuffer());
    const int low = sdk::DataBits(type) - 8;
    const uint32_t y = 32;
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE("bar " + std::to_string(bar));
        const uint32_t x = 8 * bar + 4;
        if (sdk::IsMono(type)) {
            EXPECT_EQ(static_cast<int>(Sample(type, image, kSize, x, y, 0) >> low), kGreyBars[bar]);
        } else if (sdk::IsBayer(type)) {
            // Every site of the 2 x 2 cell holds its filter colour's share of the bar: any
            // demosaicing inside the bar gives the bar's colour.
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const int channel = camsim::PatternChannel(type, x + dx, y + dy);
                    EXPECT_EQ(static_cast<int>(Sample(type, image, kSize, x + dx, y + dy, 0) >> low),
                              kBars[bar][channel]);
                }
            }
        } else if (sdk::IsYuv422(type)) {
            // Back to RGB with the full-range conversion a host applies.
            const double luma = Sample(type, image, kSize, x, y, 0);
            const double u = Sample(type, image, kSize, x, y, 1) - 128.0;
            const double v = Sample(type, image, kSize, x, y, 2) - 128.0;
            const double rgb[3] = {luma + 1.402 * v, luma - 0.344136 * u - 0.714136 * v, luma + 1.772 * u};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(std::clamp(rgb[k], 0.0, 255.0), kBars[bar][k], 3.0) << "channel " << k;
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(static_cast<int>(Sample(type, image, kSize, x, y, k)), kBars[bar][k]);
            }
        }
    }
    // Still: the next frame is the same image.
    camera.StartGrabbing(1);
    auto next = Next(camera, c.serial);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->GetBlockID(), result->GetBlockID());
    EXPECT_EQ(std::memcmp(next->GetBuffer(), result->GetBuffer(), result->GetPayloadSize()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ColourBars,
    ::testing::Values(FormatCase{"21000001", "Mono8"}, FormatCase{"21000001", "Mono12p"},
                      FormatCase{"21000002", "BayerBG8"}, FormatCase{"21000002", "BayerBG12Packed"},
                      FormatCase{"21000002", "RGB8Packed"}, FormatCase{"21000002", "YUV422Packed"},
                      FormatCase{"22000003", "BayerRG10p"}, FormatCase{"22000003", "BGR8"},
                      FormatCase{"22000003", "YCbCr422_8"}),
    [](const auto& info) { return std::string(info.param.serial) + "_" + info.param.format; });

class MovingGradient : public TestImages, public ::testing::WithParamInterface<FormatCase> {};

// A grey ramp of 4 levels per pixel at 64 pixels, moved by 2 levels per block ID.
TEST_P(MovingGradient, RampMovesWithTheBlockId) {
    const FormatCase& c = GetParam();
    auto& camera = Prepare(c.serial, c.format, "Testimage2");
    camera.StartGrabbing();
    std::vector<uint8_t> first;
    for (int frame = 0; frame < 2; ++frame) {
        auto result = Next(camera, c.serial);
        ASSERT_NE(result, nullptr);
        const auto type = result->GetPixelType();
        const auto* image = static_cast<const uint8_t*>(result->GetBuffer());
        const int low = sdk::DataBits(type) - 8;
        const uint64_t block = result->GetBlockID();
        int wrong = 0;
        for (uint32_t y : {0u, 31u}) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const uint32_t expected = (4 * x + 2 * block) % 256;
                const int channels = sdk::IsYuv422(type) ? 3 : 1;
                for (int k = 0; k < channels; ++k) {
                    const uint32_t want = k == 0 ? expected : 128;
                    if ((Sample(type, image, kSize, x, y, k) >> low) != want && ++wrong < 4) {
                        ADD_FAILURE() << "block " << block << " x=" << x << " y=" << y << " channel " << k;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        const auto* bytes = static_cast<const uint8_t*>(result->GetBuffer());
        if (frame == 0) {
            first.assign(bytes, bytes + result->GetPayloadSize());
        } else {
            EXPECT_NE(std::memcmp(first.data(), bytes, first.size()), 0) << "the image moves";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MovingGradient,
    ::testing::Values(FormatCase{"21000001", "Mono8"}, FormatCase{"21000001", "Mono12Packed"},
                      FormatCase{"22000003", "BayerRG12"}, FormatCase{"22000003", "RGB8"},
                      FormatCase{"22000003", "YCbCr422_8"}),
    [](const auto& info) { return std::string(info.param.serial) + "_" + info.param.format; });

// The selection is a device setting: a change while grabbing shows in the next frame, and it holds
// across grabs and a close until the camera is powered off.
TEST_F(TestImages, SelectionHoldsWhileGrabbingAndAcrossGrabs) {
    auto& camera = Prepare("21000002", "RGB8Packed", "Off");
    // A node map lives as long as the open that made it: looked up again after the reopen.
    sdk::INodeMap* map = &camera.GetNodeMap();
    auto whiteAtLeft = [](const sdk::GrabResultPtr& r) {
        const auto* p = static_cast<const uint8_t*>(r->GetBuffer());
        return p[12] == 255 && p[13] == 255 && p[14] == 255 && p[3 * 60] == 0;
    };
    camera.StartGrabbing();
    auto result = Next(camera, "21000002");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(result->GetBuffer())[0],
              camsim::Pattern8(result->GetBlockID(), 0, 0, 0));
    result.reset();

    Set(*map, "TestImageSelector", "Testimage1"); // while grabbing
    for (int k = 0; k < 3; ++k) {
        result = Next(camera, "21000002");
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(whiteAtLeft(result)) << "block " << result->GetBlockID();
    }
    result.reset();
    camera.StopGrabbing();
    camera.Close();
    camera.Open();
    map = &camera.GetNodeMap();
    EXPECT_EQ(Get(*map, "TestImageSelector"), "Testimage1");
    camera.StartGrabbing(1);
    result = Next(camera, "21000002");
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(whiteAtLeft(result));
    result.reset();

    Set(*map, "TestImageSelector", "Off");
    camera.StartGrabbing(1);
    result = Next(camera, "21000002");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(result->GetBuffer())[0],
              camsim::Pattern8(result->GetBlockID(), 0, 0, 0));
}

TEST(FrameWriterTestImages, WritesWhatTheCamerasProduce) {
    camsim::FrameWriter writer;
    writer.Prepare(sdk::PixelType::BGR8, 16, 2, camsim::TestImage::ColourBars);
    std::vector<uint8_t> image(writer.ImageBytes());
    writer.Write(7, image.data());
    // Pixel 2 is in the yellow bar: blue 0, green 255, red 255.
    EXPECT_EQ(image[3 * 2 + 0], 0);
    EXPECT_EQ(image[3 * 2 + 1], 255);
    EXPECT_EQ(image[3 * 2 + 2], 255);
    writer.Prepare(sdk::PixelType::Mono8, 16, 2, camsim::TestImage::MovingGradient);
    writer.Write(3, image.data());
    EXPECT_EQ(image[1], (16 + 6) % 256);
}

} // namespace
