// SPDX-License-Identifier: MIT
#pragma once
// PNG files of 8-bit grey or RGB images, written with libpng (compressed).

#include <cstdint>
#include <string>
#include <vector>

namespace camdrvhost {

// Writes width x height pixels of `channels` bytes each (1: grey, 3: RGB), rows top first without
// padding. False when the file cannot be written or the arguments do not fit.
bool WritePng(const std::string& path, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
              int channels);

} // namespace camdrvhost
