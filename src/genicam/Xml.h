// SPDX-License-Identifier: MIT
#pragma once
// A small XML 1.0 reader for GenICam description files: a document becomes a tree of elements.
//
// What camera files use is read: an optional declaration and a UTF-8 byte-order mark, comments,
// processing instructions (skipped), CDATA sections, the five predefined entities and numeric
// character references (written as UTF-8), single or double quotes, any line length. A DOCTYPE is
// refused (camera files have none; refusing it rules out entity expansion). Names keep their prefix
// as written ("xs:element"); LocalName() drops it. Errors are XmlError with line and column.
// Text comes out as UTF-8: a document whose declaration names ISO-8859-1 is converted; any other is
// read as UTF-8 (bytes are not checked further); UTF-16 is refused.
//
// Thread use: Parse is reentrant; a Document is immutable once made.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace genicam::xml {

struct Attribute {
    std::string name;
    std::string value; // entities and character references decoded, newlines normalised
};

struct Element {
    std::string name;
    std::vector<xml::Attribute> attributes; // in document order
    // The character data directly inside this element (text and CDATA of this element, not of its
    // children), concatenated and decoded; not trimmed.
    std::string text;
    std::vector<Element> children; // in document order
    uint32_t line = 0;             // where the start tag begins, from 1
    uint32_t column = 0;

    // The name after any "prefix:".
    std::string_view LocalName() const;
    // The value of the attribute with this exact name, or null.
    const std::string* Attribute(std::string_view attributeName) const;
    // The first child whose LocalName() is childName, or null.
    const Element* Child(std::string_view childName) const;
};

struct Document {
    Element root;
};

// Parses a whole document. Throws XmlError (with line and column) when it is not well-formed.
// Nesting deeper than 256 elements is refused.
Document Parse(std::string_view text);

} // namespace genicam::xml
