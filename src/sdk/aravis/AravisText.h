// SPDX-License-Identifier: MIT
#pragma once
// Value texts of the Aravis back end's nodes, in the forms the driver reads and writes: integers in
// decimal or in their representation (hex, IPv4, MAC), floats in the shortest exact form, register
// bytes as hex. Internal to the Aravis back end. Pure functions; any thread.

#include "sdk/NodeMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace camdrv_aravis {

std::string IntegerToText(int64_t value, sdk::Representation representation);
// Decimal, 0x hex, dotted IPv4 or colon MAC; false when the text is none of them.
bool TextToInteger(const std::string& text, int64_t& value);
std::string FloatToText(double value);
bool TextToFloat(const std::string& text, double& value);
std::string BytesToHex(const std::vector<uint8_t>& bytes);
bool HexToBytes(const std::string& text, std::vector<uint8_t>& bytes);

} // namespace camdrv_aravis
