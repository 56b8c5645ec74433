// SPDX-License-Identifier: MIT
// Our XML reader against libxml2 over every test description file: the same elements, names,
// attributes and text. Linux only (libxml2 is not built for the Windows toolchain).
#if !defined(_WIN32) && defined(CAMDRV_HAVE_LIBXML2)

#include "genicam/Xml.h"
#include "genicam/Zip.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace genicam::xml {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string Text(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

// Prefixes the name only when its namespace has a prefix, so an element or attribute in a default
// namespace compares by its bare name, and a null namespace adds nothing.
std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
    return ns != nullptr && ns->prefix != nullptr ? Text(ns->prefix) + ":" + Text(name) : Text(name);
}

// Whitespace-only text counts as none: where it is kept is a matter of the tree's shape.
std::string Significant(std::string text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos ? std::string() : text;
}

class Comparer {
public:
    // Walks both trees together, one element at a time: it checks name, attributes and text, then
    // recurses into children paired by position. The path grows by "/name@line" at each level, so
    // a failure points at our element's source line.
    void Compare(const Element& ours, xmlNode* theirs, const std::string& path) {
        // Once more than ten mismatches are reported, deeper calls return at once, so one broken
        // file cannot flood the output; checks already under way in the current call still finish.
        if (mFailures > 10) {
            return;
        }
        const std::string here = path + "/" + ours.name + "@" + std::to_string(ours.line);
        Expect(ours.name == QualifiedName(theirs->ns, theirs->name), here, "name " + ours.name);

        Attributes ourAttributes;
        for (const Attribute& attribute : ours.attributes) {
            ourAttributes.emplace_back(attribute.name, attribute.value);
        }
        Attributes theirAttributes;
        // libxml2 keeps namespace declarations in nsDef rather than in properties, so they are
        // added back as xmlns or xmlns:prefix attributes to sit among the attributes being
        // compared.
        for (const xmlNs* ns = theirs->nsDef; ns != nullptr; ns = ns->next) {
            theirAttributes.emplace_back(ns->prefix != nullptr ? "xmlns:" + Text(ns->prefix) : "xmlns", Text(ns->href));
        }
        for (xmlAttr* attribute = theirs->properties; attribute != nullptr; attribute = attribute->next) {
            // Joins the attribute's child nodes into one value with entities substituted (inLine
            // is 1); the caller owns the returned buffer, hence the xmlFree.
            xmlChar* value = xmlNodeListGetString(theirs->doc, attribute->children, 1);
            theirAttributes.emplace_back(QualifiedName(attribute->ns, attribute->name), Text(value));
            xmlFree(value);
        }
        // Sorting makes attribute order irrelevant, while duplicates stay in, so their counts must
        // still match.
        std::sort(ourAttributes.begin(), ourAttributes.end());
        std::sort(theirAttributes.begin(), theirAttributes.end());
        Expect(ourAttributes == theirAttributes, here, "attributes");

        std::string theirText;
        std::vector<xmlNode*> theirChildren;
        for (xmlNode* child = theirs->children; child != nullptr; child = child->next) {
            // Text and CDATA children are concatenated into one string, and comments and
            // processing instructions are ignored; element children keep their order for pairing.
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                theirText += Text(child->content);
            } else if (child->type == XML_ELEMENT_NODE) {
                theirChildren.push_back(child);
            }
        }
        Expect(Significant(ours.text) == Significant(theirText), here,
               "text \"" + ours.text + "\" vs \"" + theirText + "\"");
        Expect(ours.children.size() == theirChildren.size(), here, "number of children");
        // Stops at the shorter list, so a count mismatch, already reported above, never indexes
        // past either end.
        for (size_t i = 0; i < std::min(ours.children.size(), theirChildren.size()); ++i) {
            Compare(ours.children[i], theirChildren[i], here);
        }
        // Counts only elements whose comparison ran to the end; calls that returned early are left
        // out.
        ++mElements;
    }

    size_t Elements() const { return mElements; }

private:
    void Expect(bool same, const std::string& where, const std::string& what) {
        if (!same) {
            ADD_FAILURE() << where << ": " << what << " differ";
            ++mFailures;
        }
    }
    size_t mElements = 0;
    int mFailures = 0;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(XmlReference, SameTreeAsLibxml2ForEveryTestFile) {
    size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
        const std::filesystem::path& path = item.path();
        if (path.extension() != ".xml" && path.extension() != ".zip") {
            continue;
        }
        SCOPED_TRACE(path.filename().string());
        // LoadDescription gets the raw bytes of .xml and .zip files alike, and both parsers then
        // read the same resulting text.
        const std::string text = LoadDescription(ReadFile(path));
        const Document ours = Parse(text);
        // XML_PARSE_NONET keeps libxml2 from fetching anything over the network, and
        // XML_PARSE_HUGE lifts its size limits for large descriptions.
        xmlDoc* theirs = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                       XML_PARSE_NONET | XML_PARSE_HUGE);
        ASSERT_NE(theirs, nullptr);
        Comparer comparer;
        comparer.Compare(ours.root, xmlDocGetRootElement(theirs), "");
        xmlFreeDoc(theirs);
        // Requiring more than ten elements per file, and at least six files, makes a missing
        // directory or a tree cut short fail instead of passing empty.
        EXPECT_GT(comparer.Elements(), 10u);
        ++files;
    }
    EXPECT_GE(files, 6u);
}

} // namespace
} // namespace genicam::xml

#endif
