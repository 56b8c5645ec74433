// SPDX-License-Identifier: MIT
#pragma once
// The benchmarks' simulated camera: a GigE mono model cut to 640 x 480 Mono8 at 500 frames per
// second, no offsets.
#include "camsim/CamSim.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace benchsupport {

inline camsim::CameraSpec VgaCamera(const std::string& serial) {
    camsim::ModelBuilder builder(camsim::GigEMonoModel());
    for (const char* name : {"Width", "WidthMax"}) {
        auto& f = builder.Feature(name);
        f.intValue = f.intMax = 640;
        f.intMin = std::min<int64_t>(f.intMin, 640);
    }
    for (const char* name : {"Height", "HeightMax"}) {
        auto& f = builder.Feature(name);
        f.intValue = f.intMax = 480;
        f.intMin = std::min<int64_t>(f.intMin, 480);
    }
    builder.Feature("OffsetX").intMax = 0;
    builder.Feature("OffsetY").intMax = 0;
    builder.Feature("PixelFormat").enumValue = "Mono8";
    auto& rate = builder.Feature("ResultingFrameRateAbs");
    rate.floatValue = rate.floatMax = 500.0;
    builder.Feature("ExposureTimeRaw").intValue = 50; // 1 ms: short enough for 500 frames per second
    return camsim::CameraSpec{builder.Build(), serial, "", ""};
}

} // namespace benchsupport
