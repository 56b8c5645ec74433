// SPDX-License-Identifier: MIT
#pragma once
// Feature files, the one format of both back ends (files move between them): the writable features
// of a node map as text, and back.
//
// A file is a header line "# camsim feature file", a line "# Model: <model name>" and one
// "name<TAB>value" line per feature, values as the nodes' ToString writes them. Features come in the
// node map's order; a selector's governed features are written once per available entry, each block
// after a line that selects the entry, and every selector's current entry is written last. Reading
// passes over empty lines and other lines that start with '#', and drops a CR before a line end.
//
// Thread use: any thread; the node map serialises access. Nothing is kept between calls.

#include "sdk/NodeMap.h"

#include <string>
#include <vector>

namespace sdk {

class FeatureFile {
public:
    // One feature line of a file; number counts from 1 over every line of the file.
    struct Line {
        int number;
        std::string name;
        std::string value;
    };
    // What a file says: the model it was written for (empty when it names none) and its feature lines.
    struct Contents {
        std::string model;
        std::vector<Line> lines;
    };

    // The file text for the node map's features. Selectors are stepped through their entries and end
    // on their current one. Throws what the node map throws.
    static std::string Write(INodeMap& nodeMap, const std::string& model);
    // Reads file text. Throws InvalidArgumentException naming fileName for a line that is no
    // comment and has no tab ("... line N is not a feature line") and for text without the header.
    static Contents Parse(const std::string& text, const std::string& fileName);

    // Writes the node map's features to the file, for the camera model given. Throws RuntimeException
    // when the file cannot be written.
    static void Save(const std::string& fileName, INodeMap& nodeMap, const std::string& model);
    // Applies a file to the node map, whose camera model is given (empty: unknown). Throws
    // RuntimeException when the file cannot be read and InvalidArgumentException for a file that is
    // no feature file or, validating, one written for another model. Without validation the lines
    // that cannot be applied are passed over; validating, they throw RuntimeException listing every
    // one, as does a feature that does not read back the file's last value for it.
    static void Load(const std::string& fileName, INodeMap& nodeMap, const std::string& model, bool validate);
};

} // namespace sdk
