// SPDX-License-Identifier: MIT
// Fuzz target: reading a description file as a device hands it over, zipped or not. Any bytes give
// either the text and a tree or a ZipError/XmlError with a position; never a crash or a hang. A tree
// written out as XML again reads back to the same tree.
#include "genicam/Errors.h"
#include "genicam/Xml.h"
#include "genicam/Zip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using genicam::xml::Element;

void Escape(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default: out += c;
        }
    }
}

void Write(std::string& out, const Element& element, int depth) {
    if (depth > 256) {
        std::abort(); // the reader refuses deeper nesting
    }
    out += '<' + element.name;
    for (const auto& attribute : element.attributes) {
        out += ' ' + attribute.name + "=\"";
        Escape(out, attribute.value, true);
        out += '"';
    }
    out += '>';
    Escape(out, element.text, false);
    for (const Element& child : element.children) {
        Write(out, child, depth + 1);
    }
    out += "</" + element.name + '>';
}

bool Same(const Element& a, const Element& b) {
    if (a.name != b.name || a.text != b.text || a.attributes.size() != b.attributes.size() ||
        a.children.size() != b.children.size()) {
        return false;
    }
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        if (a.attributes[i].name != b.attributes[i].name || a.attributes[i].value != b.attributes[i].value) {
            return false;
        }
    }
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!Same(a.children[i], b.children[i])) {
            return false;
        }
    }
    return true;
}

void ParseAndCheck(std::string_view text) {
    genicam::xml::Document document;
    try {
        document = genicam::xml::Parse(text);
    } catch (const genicam::XmlError& e) {
        if (e.Line() == 0 || e.Column() == 0) {
            std::abort();
        }
        return;
    }
    std::string written;
    Write(written, document.root, 1);
    const genicam::xml::Document again = genicam::xml::Parse(written); // must not throw
    if (!Same(document.root, again.root)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParseAndCheck(bytes);
    try {
        const std::string text = genicam::LoadDescription(bytes);
        if (text.size() > genicam::Zip::kMaxEntrySize) {
            std::abort();
        }
        if (genicam::Zip::LooksLikeZip(bytes)) {
            ParseAndCheck(text);
        }
    } catch (const genicam::ZipError&) {
    }
    return 0;
}
