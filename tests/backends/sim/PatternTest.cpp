// SPDX-License-Identifier: MIT
// Every pixel format of every built-in model, checked sample by sample against the published
// pattern with an unpacker written from the format descriptions.
#include "SimFixture.h"

namespace {

using camsim_test::Sample;
using camsim_test::SimTest;

class Pattern : public SimTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Pattern, EveryFormatCarriesThePatternOfItsBlockId) {
    auto& camera = Open(GetParam());
    auto& map = camera.GetNodeMap();
    // A 64 × 64 image keeps the per-sample loop small; with the manual clock, a frame is released
    // only when the test advances it.
    Set(map, "Width", "64");
    Set(map, "Height", "64");
    camsim::SetManualFrameClock(GetParam(), true);
    for (auto* entry : map.GetNode("PixelFormat")->AsEnumeration()->GetEntries()) {
        // Entries that exist but are not available are skipped, since selecting them is refused.
        if (!sdk::IsAvailable(&entry->Node())) {
            continue;
        }
        const auto type = sdk::PixelTypeFromName(entry->GetSymbolic());
        SCOPED_TRACE(entry->GetSymbolic());
        Set(map, "PixelFormat", entry->GetSymbolic());
        camera.StartGrabbing(1);
        // One clock step releases the single frame that StartGrabbing(1) asked for.
        camsim::AdvanceFrameClock(GetParam(), 1);
        sdk::GrabResultPtr result;
        ASSERT_TRUE(camera.RetrieveResult(5000, result));
        ASSERT_EQ(result->GetPixelType(), type);
        EXPECT_EQ(result->GetPayloadSize(), static_cast<size_t>(sdk::RowBytes(type, 64) * 64));
        // The delivered size must agree with the PayloadSize node as well as with RowBytes ×
        // height.
        EXPECT_EQ(static_cast<int64_t>(result->GetPayloadSize()),
                  map.GetNode("PayloadSize")->AsInteger()->GetValue());
        const auto* image = static_cast<const uint8_t*>(result->GetBuffer());
        // Colour and YUV formats are checked on three channels. Mono and Bayer carry one sample
        // per pixel, and PatternChannel picks its channel from the Bayer layout.
        const int channels = (sdk::IsRgbOrBgr(type) || sdk::IsYuv422(type)) ? 3 : 1;
        int wrong = 0;
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const int channel = channels == 1 ? camsim::PatternChannel(type, x, y) : c;
                    // YUV 4:2:2 shares chroma between a pixel pair, so chroma is expected from the
                    // even pixel: x = 5 uses the pattern of x = 4.
                    const uint32_t px = (sdk::IsYuv422(type) && c > 0) ? (x & ~1u) : x;
                    const uint32_t expected =
                        camsim::PatternValue(result->GetBlockID(), px, y, channel, sdk::DataBits(type));
                    // Only the first three mismatches are reported in detail; the final count
                    // covers them all.
                    if (Sample(type, image, 64, x, y, c) != expected && ++wrong < 4) {
                        ADD_FAILURE() << "x=" << x << " y=" << y << " c=" << c << " got "
                                      << Sample(type, image, 64, x, y, c) << " expected " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Pattern, ::testing::Values("21000001", "21000002", "22000003"));

TEST(PatternChannel, BayerLayouts) {
    using sdk::PixelType;
    // The first two letters name the colours of row 0 and the next two those of row 1, with
    // channels 0, 1 and 2 for R, G and B. So BayerGR8 at (0, 1) is B, giving 2.
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerRG8, 0, 0), 0);
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerRG8, 1, 1), 2);
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerBG12p, 0, 0), 2);
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerBG12p, 1, 1), 0);
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerGR8, 0, 1), 2);
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerGB10, 0, 1), 0);
    EXPECT_EQ(camsim::PatternChannel(PixelType::BayerGB10, 1, 1), 1);
    // The 12-bit pattern carries the 8-bit pattern in its top bits, so the two depths agree once
    // shifted down by 4.
    EXPECT_EQ(camsim::PatternValue(300, 1, 2, 0, 12) >> 4, camsim::Pattern8(300, 1, 2, 0));
}

} // namespace
