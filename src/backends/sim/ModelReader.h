// SPDX-License-Identifier: MIT
#pragma once
// The reader of model description files (the format: models/README.md), and the files of models/
// built into the library (EmbedModels.cmake writes them into a generated source). Internal to
// libcamsim.
//
// Thread use: any thread; the reader keeps no state between calls.

#include "camsim/CamSim.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace camsim::detail {

struct ModelFile {
    std::string_view name; // "qx-1300gm.model"
    std::string_view text;
};

// Every file of models/, in name order (generated).
std::span<const ModelFile> BuiltInModelFiles();

// The text of a description file by name, or nothing when there is no such file.
using ModelFileLookup = std::function<std::optional<std::string_view>(const std::string& name)>;

// Reads the model of file `fileName`, its `include` lines through `lookup`. Throws
// sdk::InvalidArgumentException "file:line: fault" at the first fault.
CameraModel ReadModelFile(const std::string& fileName, const ModelFileLookup& lookup);

} // namespace camsim::detail
