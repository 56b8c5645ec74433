// SPDX-License-Identifier: MIT
#pragma once
// A minimal PNG encoder: 8-bit grey or RGB, no filtering, the image data in stored (uncompressed)
// deflate blocks, with the CRC-32 and Adler-32 checks the format requires.

#include <cstdint>
#include <string>
#include <vector>

namespace camdrvhost {

// Writes width x height pixels of `channels` bytes each (1: grey, 3: RGB), rows top first without
// padding. False when the file cannot be written or the arguments do not fit.
bool WritePng(const std::string& path, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
              int channels);

// The CRC-32 of the PNG chunks (ISO 3309), and the Adler-32 of the zlib stream.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

} // namespace camdrvhost
