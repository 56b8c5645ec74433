// SPDX-License-Identifier: MIT
#include "sdk/base/FeatureFile.h"

#include "sdk/SdkError.h"

#include <cstdio>
#include <exception>
#include <map>
#include <utility>

namespace sdk {

namespace {

// Parse recognises lines that start with these texts anywhere in the file, not only at the top.
constexpr const char* kFeatureFileHeader = "# camsim feature file";
constexpr const char* kModelPrefix = "# Model: ";

// Only read-write nodes of the six value kinds are written; a null node or any other kind, such as
// a command, is not.
bool Persistable(INode* node) {
    if (node == nullptr || node->GetAccessMode() != AccessMode::RW) {
        return false;
    }
    switch (node->GetKind()) {
    case NodeKind::Integer:
    case NodeKind::Float:
    case NodeKind::Boolean:
    case NodeKind::String:
    case NodeKind::Register:
    case NodeKind::Enumeration:
        return true;
    default:
        return false;
    }
}

// A feature that a selector governs: it is saved in its selector's blocks.
bool Governed(INode* node) {
    // Such a feature is written only inside its selector's per-entry blocks. The read-back check
    // in Load also skips it, because its value depends on the entry selected.
    ISelector* selector = node->AsSelector();
    return selector != nullptr && !selector->GetSelectingFeatures().empty();
}

} // namespace

std::string FeatureFile::Write(INodeMap& nodeMap, const std::string& model) {
    std::string text = std::string(kFeatureFileHeader) + "\n" + kModelPrefix + model + "\n";
    std::vector<std::pair<INode*, std::string>> restore;
    for (INode* node : nodeMap.GetNodes()) {
        if (Governed(node)) {
            continue;
        }
        ISelector* selector = node->AsSelector();
        const bool isSelector = selector != nullptr && selector->IsSelector();
        // Writing the selector changes the node map while the text is built: each available entry
        // is selected in turn and the features it selects are read.
        if (isSelector && node->AsEnumeration() != nullptr && IsWritable(node)) {
            const std::string current = node->ToString();
            for (IEnumEntry* entry : node->AsEnumeration()->GetEntries()) {
                if (!IsAvailable(&entry->Node())) {
                    continue;
                }
                node->FromString(entry->GetSymbolic());
                std::string block;
                for (INode* feature : selector->GetSelectedFeatures()) {
                    if (Persistable(feature)) {
                        block += feature->GetName() + "\t" + feature->ToString() + "\n";
                    }
                }
                // An entry whose selected features give no persistable value gets no selector line
                // at all.
                if (!block.empty()) {
                    text += node->GetName() + "\t" + entry->GetSymbolic() + "\n" + block;
                }
            }
            // The original entry is restored at once. Its line is queued to follow every block, so
            // a load ends with the selector on the entry it had.
            node->FromString(current);
            restore.emplace_back(node, current);
            continue;
        }
        // A selector that is not a writable enumeration is never written, even when it is
        // persistable.
        if (Persistable(node) && !isSelector) {
            text += node->GetName() + "\t" + node->ToString() + "\n";
        }
    }
    for (auto& [node, value] : restore) {
        text += node->GetName() + "\t" + value + "\n";
    }
    return text;
}

FeatureFile::Contents FeatureFile::Parse(const std::string& text, const std::string& fileName) {
    Contents contents;
    bool header = false;
    size_t pos = 0;
    // number counts every line, blank and comment lines included, so messages name the file's real
    // line numbers.
    for (int number = 1; pos < text.size(); ++number) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        // A last line without a newline still ends at text.size(), and pos then passes the end,
        // which stops the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(kFeatureFileHeader, 0) == 0) {
            header = true;
            continue;
        }
        // This is tested before the general '#' skip. A later model line replaces an earlier one.
        if (line.rfind(kModelPrefix, 0) == 0) {
            contents.model = line.substr(std::char_traits<char>::length(kModelPrefix));
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first tab splits the line, so a value may contain tabs. For example,
        // "Gain\t1.5" gives name "Gain" and value "1.5", and a line starting with a tab gives an
        // empty name.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            throw InvalidArgumentException("LoadFeatures: " + fileName + " line " + std::to_string(number) +
                                           " is not a feature line");
        }
        contents.lines.push_back({number, line.substr(0, tab), line.substr(tab + 1)});
    }
    // The header is checked only after every line, so a file without a header but with a tabless
    // line reports the bad line first.
    if (!header) {
        throw InvalidArgumentException("LoadFeatures: " + fileName + " is not a feature file");
    }
    return contents;
}

void FeatureFile::Save(const std::string& fileName, INodeMap& nodeMap, const std::string& model) {
    // The text is built before the file is opened, so a node map that throws leaves any existing
    // file untouched.
    const std::string text = Write(nodeMap, model);
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) {
        throw RuntimeException("SaveFeatures: cannot write the file " + fileName);
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked too, because buffered bytes may fail to reach the file only when it is
    // closed.
    if (std::fclose(file) != 0 || !ok) {
        throw RuntimeException("SaveFeatures: writing the file " + fileName + " failed");
    }
}

void FeatureFile::Load(const std::string& fileName, INodeMap& nodeMap, const std::string& model,
                       bool validate) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        throw RuntimeException("LoadFeatures: cannot read the file " + fileName);
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(file);

    const Contents contents = Parse(text, fileName);
    // The model check runs only when validating and when both the file and the caller name a
    // model.
    if (validate && !contents.model.empty() && !model.empty() && contents.model != model) {
        throw InvalidArgumentException("LoadFeatures: " + fileName + " was written for camera model " +
                                       contents.model + ", not " + model);
    }

    // In file order; a write that fails because of a feature written later is tried again in a
    // further pass (bounds that depend on each other, such as Width and OffsetX).
    std::vector<std::string> errors;
    std::vector<const Line*> pending;
    for (const auto& line : contents.lines) {
        pending.push_back(&line);
    }
    // At most three passes run, each retrying only the lines that threw. errors is cleared at each
    // pass, so it holds the messages of the last pass run. For example, Width may fail in pass 0
    // until a later OffsetX line lowers the offset, then succeed in pass 1.
    for (int pass = 0; pass < 3 && !pending.empty(); ++pass) {
        std::vector<const Line*> failed;
        errors.clear();
        for (const Line* line : pending) {
            INode* node = nodeMap.GetNode(line->name);
            if (node == nullptr) {
                errors.push_back("line " + std::to_string(line->number) + ": unknown feature " + line->name);
                continue;
            }
            try {
                // A read-write node that already reads the file's value is not written again. A
                // node that is not read-write is always written, and its FromString decides.
                if (node->GetAccessMode() == AccessMode::RW && node->ToString() == line->value) {
                    continue;
                }
                node->FromString(line->value);
            } catch (const std::exception& e) {
                errors.push_back("line " + std::to_string(line->number) + ": " + line->name + " = " +
                                 line->value + ": " + e.what());
                failed.push_back(line);
            }
        }
        pending.swap(failed);
    }
    // Without validation, lines that still fail are dropped without notice.
    if (!validate) {
        return;
    }
    if (!errors.empty()) {
        std::string message = "LoadFeatures: " + fileName + " could not be applied:";
        for (const auto& e : errors) {
            message += "\n  " + e;
        }
        throw RuntimeException(message);
    }
    // Read back: every feature not governed by a selector must hold the file's last value for it.
    std::map<std::string, const Line*> last;
    for (const auto& line : contents.lines) {
        // A name can appear many times, for instance a selector once per block and once at the
        // end, so only its last value is kept. The map is ordered by name, and the first mismatch
        // in that order throws.
        last[line.name] = &line;
    }
    for (const auto& [name, line] : last) {
        INode* node = nodeMap.GetNode(name);
        if (node == nullptr || Governed(node)) {
            continue;
        }
        if (node->ToString() != line->value) {
            throw RuntimeException("LoadFeatures: " + fileName + ": " + name + " reads " + node->ToString() +
                                   " after writing " + line->value);
        }
    }
}

} // namespace sdk
