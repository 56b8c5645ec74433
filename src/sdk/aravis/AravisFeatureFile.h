// SPDX-License-Identifier: MIT
#pragma once
// Feature files of the Aravis back end: the writable features of a node map as text, one
// "name<TAB>value" line each after a header, selector blocks once per available entry; read back in
// the same format (the simulated platform's, so files move between the two). Internal to the Aravis
// back end. Thread use: any thread; the node map serialises access.

#include "sdk/NodeMap.h"

#include <string>

namespace camdrv_aravis {

// Throws RuntimeException when the file cannot be written.
void SaveFeatureFile(const std::string& fileName, sdk::INodeMap& nodeMap);
// Throws InvalidArgumentException for a file that is no feature file (or, validating, one written for
// another model) and RuntimeException, when validating, for lines that could not be applied or values
// that do not read back.
void LoadFeatureFile(const std::string& fileName, sdk::INodeMap& nodeMap, bool validate);

} // namespace camdrv_aravis
