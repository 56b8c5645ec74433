// SPDX-License-Identifier: MIT
#include "genicam/FeatureDump.h"

#include "genicam/Errors.h"
#include "genicam/NodeMap.h"
#include "genicam/Port.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace genicam {

namespace {

// The dump's kind of a node, or null for nodes that are no line of the dump.
const char* DumpKind(const Node& node) {
    // These kinds are never listed, whatever interface they report.
    switch (node.Kind()) {
    case NodeKind::ConfRom:
    case NodeKind::TextDesc:
    case NodeKind::IntKey:
    case NodeKind::Node:
        return nullptr;
    default:
        break;
    }
    // Any interface not named here leaves the node out. The returned text also becomes the dump's
    // second column.
    switch (node.Type()) {
    case Interface::Category:
        return "Category";
    case Interface::Integer:
        return "Integer";
    case Interface::Float:
        return "Float";
    case Interface::Boolean:
        return "Boolean";
    case Interface::String:
        return "String";
    case Interface::Enumeration:
        return "Enumeration";
    case Interface::Command:
        return "Command";
    case Interface::Register:
        return "Register";
    default:
        return nullptr;
    }
}

std::string Float(double v) {
    char text[40];
    // %.17g prints enough digits to read the same double back: 0.1 prints as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Escaping the backslash keeps every escape readable without ambiguity; '|' separates columns and
// newlines separate lines, so "a|b" becomes "a\|b".
std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '|') {
            out += "\\|";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Each byte gives two lowercase digits, in order: {0x0A, 0xFF} gives "0aff".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string ValueOf(const Node& node) {
    switch (node.Type()) {
    case Interface::Integer:
        return std::to_string(node.GetInteger());
    case Interface::Float:
        return Float(node.GetFloat());
    case Interface::Boolean:
        return node.GetBoolean() ? "1" : "0";
    case Interface::String:
        return Escape(node.GetString());
    // An enumeration without a current entry prints "?". Categories and commands print "-".
    case Interface::Enumeration: {
        const Node* entry = node.CurrentEntry();
        return entry ? entry->Symbolic() : "?";
    }
    case Interface::Register:
        return Hex(node.GetRegister());
    default:
        return "-";
    }
}

// A bound as printed, or "!" when it cannot be evaluated.
template <typename Fn>
std::string Field(Fn&& fn) {
    // Only genicam errors become "!"; any other exception leaves the dump.
    try {
        return fn();
    } catch (const Error&) {
        return "!";
    }
}

std::string DetailsOf(const Node& node) {
    switch (node.Type()) {
    case Interface::Integer:
        // Each bound is evaluated separately, so one failure hides no other: "min=0;max=!;inc=1".
        return "min=" + Field([&] { return std::to_string(node.IntegerMin()); }) +
               ";max=" + Field([&] { return std::to_string(node.IntegerMax()); }) +
               ";inc=" + Field([&] { return std::to_string(node.IntegerInc()); });
    case Interface::Float: {
        std::string text = "min=" + Field([&] { return Float(node.FloatMin()); }) +
                           ";max=" + Field([&] { return Float(node.FloatMax()); });
        bool hasInc = false;
        // hasInc is set inside the lambda. A failing HasFloatInc still prints ";inc=!", while a
        // float without an increment prints no inc field.
        const std::string inc = Field([&] {
            hasInc = node.HasFloatInc();
            return hasInc ? Float(node.FloatInc()) : std::string();
        });
        if (hasInc || inc == "!") {
            text += ";inc=" + inc;
        }
        return text;
    }
    case Interface::String:
        return "maxlen=" + Field([&] { return std::to_string(node.StringMaxLength()); });
    case Interface::Register:
        return "address=" + Field([&] {
                   char address[32];
                   // The address is printed in lowercase hex with a 0x prefix.
                   std::snprintf(address, sizeof address, "0x%llx",
                                 static_cast<unsigned long long>(node.RegisterAddress()));
                   return std::string(address);
               }) +
               ";length=" + Field([&] { return std::to_string(node.RegisterLength()); });
    case Interface::Enumeration: {
        std::string text = "entries=";
        bool first = true;
        for (const Node* entry : node.Entries()) {
            // Only each entry's access is guarded; its symbol and value are printed as read.
            const std::string access = Field([&] { return std::string(ToString(entry->Access())); });
            text += (first ? "" : ",") + entry->Symbolic() + ":" + std::to_string(entry->EntryValue()) + ":" + access;
            first = false;
        }
        return text;
    }
    case Interface::Category: {
        std::string text = "features=";
        bool first = true;
        // Features follow the category's own order, not the sorted one.
        for (const Node* feature : node.Features()) {
            text += (first ? "" : ",") + feature->Name();
            first = false;
        }
        return text;
    }
    default:
        return "";
    }
}

} // namespace

std::string DumpFeatures(NodeMap& map) {
    // The map's mutex is held for the whole dump, so any other holder of it cannot change nodes
    // between lines.
    std::lock_guard lock(map.Mutex());
    std::vector<const Node*> nodes;
    for (const Node* node : map.Nodes()) {
        if (DumpKind(*node)) {
            nodes.push_back(node);
        }
    }
    // Sorting by name makes the dump's order independent of the map's order.
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->Name() < b->Name(); });
    std::string out;
    for (const Node* node : nodes) {
        out += node->Name();
        out += '|';
        out += DumpKind(*node);
        out += '|';
        AccessMode access = AccessMode::NA;
        // Each line is name|kind|access|value|details. When the access cannot be evaluated, the
        // line ends as "!|-|".
        try {
            access = node->Access();
        } catch (const Error&) {
            out += "!|-|\n";
            continue;
        }
        out += ToString(access);
        out += '|';
        // Only RO and RW nodes are read, and a failed read prints "!"; any other access prints
        // "-".
        const bool readable = access == AccessMode::RO || access == AccessMode::RW;
        std::string value = "-";
        if (readable) {
            try {
                value = ValueOf(*node);
            } catch (const Error&) {
                value = "!";
            }
        }
        out += value;
        out += '|';
        // NI and NA nodes get an empty details column.
        if (access != AccessMode::NI && access != AccessMode::NA) {
            out += DetailsOf(*node);
        }
        out += '\n';
    }
    return out;
}

namespace {

// Leading blanks and tabs are skipped, and rest keeps the blank after the word: "  set Gain 5"
// gives "set" and leaves " Gain 5".
std::string_view NextWord(std::string_view& line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
        ++end;
    }
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

} // namespace

void ApplyScript(NodeMap& map, MemoryPort& port, std::string_view script) {
    std::lock_guard lock(map.Mutex());
    size_t lineNumber = 0;
    while (!script.empty()) {
        const size_t newline = script.find('\n');
        std::string_view line = script.substr(0, newline);
        // A last line without a newline is taken whole.
        script.remove_prefix(newline == std::string_view::npos ? script.size() : newline + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view rest = line;
        const std::string_view action = NextWord(rest);
        // Blank lines and lines starting with '#' are skipped, but they still count toward line
        // numbers.
        if (action.empty() || action.front() == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        try {
            if (action == "set") {
                // A failure of map.Get is not caught inside this branch, so it ends the script
                // with the line's number.
                Node& node = map.Get(NextWord(rest));
                // The value is the rest trimmed at both ends, so it may hold inner spaces.
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
                    rest.remove_prefix(1);
                }
                while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
                    rest.remove_suffix(1);
                }
                try {
                    node.FromString(rest);
                } catch (const Error&) {
                    // A write the map refuses is skipped: the dump after the script shows the result.
                }
            } else if (action == "execute") {
                Node& node = map.Get(NextWord(rest));
                try {
                    node.Execute();
                } catch (const Error&) {
                }
            } else if (action == "poke") {
                // The same text as a register image line, without its colon.
                std::string image(NextWord(rest));
                image += ":";
                image += rest;
                // Every cached node value is dropped after the poke, so later reads see the new
                // bytes.
                port.Load(image);
                map.InvalidateAll();
            } else if (action == "invalidate") {
                map.InvalidateAll();
            } else {
                // An unknown action ends the script.
                throw NodeError("unknown action '" + std::string(action) + "'");
            }
        } catch (const Error& e) {
            throw NodeError(where + e.what());
        }
    }
}

} // namespace genicam
