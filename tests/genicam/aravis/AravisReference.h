// SPDX-License-Identifier: MIT
#pragma once
// The reference the node map is compared with: Aravis's GenICam interpreter (ArvGc) evaluated over
// the same register memory, printed as the feature dump of src/genicam/README.md.
//
// Linux only, with Aravis. One call at a time in a process: Aravis's XML parser keeps static state.
// Each call builds its own device and map.

#include <string>
#include <string_view>

namespace genicam::test {

// The feature dump of a description file (plain XML, or a zip archive holding it) over a MemoryPort
// loaded from registerImage (the text form of Port.h; empty: all zero). With a non-empty write
// script (the README's form) the result is the dump, the line kScriptSeparator and the dump after
// the script. Throws genicam::Error when Aravis cannot read the file, when the register image or
// the script does not parse, or when the script names a node the file does not have. A write that
// the map refuses (not writable, out of range, off its increment, no such entry) is skipped: the
// dump after the script shows it.
std::string AravisDump(std::string_view xml, std::string_view registerImage, std::string_view script);

// The line between the dump before and the dump after a write script.
inline constexpr std::string_view kScriptSeparator = "--- after script";

} // namespace genicam::test
