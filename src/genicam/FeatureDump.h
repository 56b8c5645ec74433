// SPDX-License-Identifier: MIT
#pragma once
// The feature dump and the write script of genicam-dump and the tests (their text forms are in
// README.md of this folder).
//
// Thread use: any thread; each call takes the map's mutex for the whole dump or script.

#include <string>
#include <string_view>

namespace genicam {

class MemoryPort;
class NodeMap;

// The separator line between the dump and the dump after a script (genicam-dump --script).
inline constexpr const char* kScriptSeparator = "--- after script";

// Every node with a value interface, and every category, one line each, sorted by name. A node
// whose evaluation fails shows "!" in the field that failed. Never throws for the map's errors.
std::string DumpFeatures(NodeMap& map);

// Applies a write script: set, execute, poke (into port, then every cache dropped) and invalidate,
// one per line, in order. A write the map refuses is skipped. Throws genicam::Error naming the line
// ("line N: ...") for a line that does not parse, an unknown action or an unknown node; the actions
// before it stay applied.
void ApplyScript(NodeMap& map, MemoryPort& port, std::string_view script);

} // namespace genicam
