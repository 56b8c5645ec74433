// SPDX-License-Identifier: MIT
#include "genicam/Xml.h"

#include "genicam/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace genicam::xml {
namespace {

// A compact form of a tree: name[attr=value,...]"text"(children...).
std::string Dump(const Element& element) {
    // Children follow their parent with no separator, so nesting shows only through the
    // parentheses, and attributes print in document order; the Nested case, for example, becomes
    // a(b[k=v]"1"Group(c"2")).
    std::string out = element.name;
    if (!element.attributes.empty()) {
        out += '[';
        for (size_t i = 0; i < element.attributes.size(); ++i) {
            out += (i ? "," : "") + element.attributes[i].name + "=" + element.attributes[i].value;
        }
        out += ']';
    }
    if (!element.text.empty()) {
        out += '"' + element.text + '"';
    }
    if (!element.children.empty()) {
        out += '(';
        for (const Element& child : element.children) {
            out += Dump(child);
        }
        out += ')';
    }
    return out;
}

// One well-formed document: name becomes the test's suffix, text is the whole input to Parse, and
// tree is the Dump expected of its root.
struct GoodCase {
    const char* name;
    std::string text;
    std::string tree;
};

class XmlGood : public testing::TestWithParam<GoodCase> {};

// Only the root is compared, so whatever the prolog held (declaration, comments, processing
// instructions) must leave no trace in the tree.
TEST_P(XmlGood, ParsesToTree) { EXPECT_EQ(Dump(Parse(GetParam().text).root), GetParam().tree); }

// The expected trees fix the parser's rules: comments and processing instructions vanish and the
// text around them joins (CommentsAndPis yields "tu"); CDATA is kept literally, two sections
// carrying a literal ']]>'; references become UTF-8 bytes; in text, CR LF and lone CR become LF,
// while in attribute values literal tabs and line ends become one space each but &#10; stays a
// newline ("1 2 3 4 5\n6"); prefixes stay in names; a document declared Latin-1 comes out in
// UTF-8, each high byte growing to two.
INSTANTIATE_TEST_SUITE_P(
    Snippets, XmlGood,
    testing::Values(
        GoodCase{"Bare", "<a/>", "a"}, GoodCase{"EmptyPair", "<a></a>", "a"},
        GoodCase{"Declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>x</a>\n", "a\"x\""},
        GoodCase{"ByteOrderMark", "\xEF\xBB\xBF<?xml version='1.0'?><a/>", "a"},
        GoodCase{"BomWithoutDeclaration", "\xEF\xBB\xBF<a/>", "a"},
        GoodCase{"CommentsAndPis", "<!-- c --><?pi x?><a><!-- in -->t<?p?>u</a><!--after--><?q?> \n", "a\"tu\""},
        GoodCase{"CommentWithMarkup", "<a><!-- <b>&nope; - --></a>", "a"},
        GoodCase{"Cdata", "<a><![CDATA[<b>&amp;]]]]><![CDATA[>]]></a>", "a\"<b>&amp;]]>\""},
        GoodCase{"Entities", "<a>&lt;&gt;&amp;&apos;&quot;</a>", "a\"<>&'\"\""},
        GoodCase{"CharacterReferences", "<a>&#65;&#x42;&#xe9;&#8364;&#x1F600;</a>",
                 "a\"AB\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        GoodCase{"Quotes", "<a x='1' y=\"2\" z = 'say \"hi\"' w=\"it's\"/>", "a[x=1,y=2,z=say \"hi\",w=it's]"},
        GoodCase{"AttributeNewlines", "<a v=\"1\n2\t3\r\n4\r5&#10;6\"/>", "a[v=1 2 3 4 5\n6]"},
        GoodCase{"AttributeEntities", "<a v='&lt;&amp;&#x41;'/>", "a[v=<&A]"},
        GoodCase{"TextLineEnds", "<a>1\r\n2\r3\n</a>", "a\"1\n2\n3\n\""},
        GoodCase{"Nested", "<a><b k='v'>1</b><Group><c>2</c></Group></a>", "a(b[k=v]\"1\"Group(c\"2\"))"},
        GoodCase{"Prefixes", "<xs:a xmlns:xs='u'><xs:b/></xs:a>", "xs:a[xmlns:xs=u](xs:b)"},
        GoodCase{"NameCharacters", "<_a.b-c:d1 \xC3\xA9='x'/>", "_a.b-c:d1[\xC3\xA9=x]"},
        GoodCase{"Latin1Declared", "<?xml version='1.0' encoding = 'ISO-8859-1'?><a u='\xB5s'>\xE9</a>",
                 "a[u=\xC2\xB5s]\"\xC3\xA9\""},
        GoodCase{"Utf8Declared", "<?xml version='1.0' encoding='UTF-8'?><a u='\xC2\xB5s'/>", "a[u=\xC2\xB5s]"},
        GoodCase{"SpaceInEndTag", "<a></a \n>", "a"}, GoodCase{"GreaterThanInText", "<a>]>]]&gt;></a>", "a\"]>]]>>\""}),
    [](const testing::TestParamInfo<GoodCase>& info) { return info.param.name; });

// One malformed document and where its XmlError must point.
struct BadCase {
    const char* name;
    std::string text;
    uint32_t line;
    uint32_t column;
    const char* message; // a part of the message
};

class XmlMalformed : public testing::TestWithParam<BadCase> {};

TEST_P(XmlMalformed, ThrowsWithPosition) {
    const BadCase& c = GetParam();
    // Any exception other than XmlError escapes this try, and gtest then reports the test as
    // failed.
    try {
        Parse(c.text);
        FAIL() << "parsed";
    } catch (const XmlError& e) {
        // what() is streamed with each check so a wrong position shows the whole message.
        EXPECT_EQ(e.Line(), c.line) << e.what();
        EXPECT_EQ(e.Column(), c.column) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, XmlMalformed,
    testing::Values(BadCase{"Empty", "", 1, 1, "no root element"},
                    BadCase{"OnlyComment", "<!-- x -->\n", 2, 1, "no root element"},
                    BadCase{"Doctype", "<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY x 'y'>]><a/>", 2, 1, "DOCTYPE"},
                    BadCase{"Mismatched", "<a>\n  <b></c>\n</a>", 2, 6, "does not match <b>"},
                    BadCase{"DuplicateAttribute", "<a x='1'\n   x='2'/>", 2, 4, "duplicate attribute x"},
                    BadCase{"LessThanInValue", "<a x='1<2'/>", 1, 8, "'<' in an attribute value"},
                    BadCase{"BadElementName", "<a><1b/></a>", 1, 5, "expected an element name"},
                    BadCase{"BadAttributeName", "<a -x='1'/>", 1, 4, "expected an attribute name"},
                    BadCase{"NoSpaceBetweenAttributes", "<a x='1'y='2'/>", 1, 9, "white space"},
                    BadCase{"UnquotedValue", "<a x=1/>", 1, 6, "quoted value"},
                    BadCase{"TextAfterRoot", "<a/>\n x", 2, 2, "text after the root"},
                    BadCase{"SecondRoot", "<a/><b/>", 1, 5, "second root"},
                    BadCase{"TextBeforeRoot", "x<a/>", 1, 1, "text before the root"},
                    BadCase{"UnterminatedElement", "<r>\n <a>text", 2, 2, "unterminated element <a>"},
                    BadCase{"UnterminatedStartTag", "<r>\n <a x='1'", 2, 2, "unterminated start tag"},
                    BadCase{"UnterminatedValue", "<a x='1/>", 1, 6, "unterminated attribute value"},
                    BadCase{"UnterminatedComment", "<a>\n<!-- x </a>", 2, 1, "unterminated comment"},
                    BadCase{"UnterminatedCdata", "<a><![CDATA[x</a>", 1, 4, "unterminated CDATA"},
                    BadCase{"UnterminatedPi", "<a><?p x</a>", 1, 4, "unterminated processing instruction"},
                    BadCase{"UnterminatedReference", "<a>&amp</a>", 1, 4, "unterminated"},
                    BadCase{"UnknownEntity", "<a>&nbsp;</a>", 1, 4, "unknown entity &nbsp;"},
                    BadCase{"InvalidCodePointZero", "<a>&#0;</a>", 1, 4, "names no XML character"},
                    BadCase{"InvalidCodePointSurrogate", "<a>&#xD800;</a>", 1, 4, "names no XML character"},
                    BadCase{"InvalidCodePointTooBig", "<a>&#x110000;</a>", 1, 4, "names no XML character"},
                    BadCase{"InvalidCodePointFFFE", "<a v='&#xFFFE;'/>", 1, 7, "names no XML character"},
                    BadCase{"BadDigit", "<a>&#12a;</a>", 1, 4, "bad digit"},
                    BadCase{"EmptyCharacterReference", "<a>&#x;</a>", 1, 4, "empty character reference"},
                    BadCase{"CdataEndInText", "<a>x]]>y</a>", 1, 5, "']]>'"},
                    BadCase{"ControlCharacter", std::string("<a>x\x01</a>"), 1, 5, "control character"},
                    BadCase{"NulInText", std::string("<a>x\0</a>", 9), 1, 5, "control character"},
                    BadCase{"ControlInCdata", "<a><![CDATA[x\x02]]></a>", 1, 14, "control character"},
                    BadCase{"LateDeclaration", "<a/><?xml version='1.0'?>", 1, 5, "XML declaration"},
                    BadCase{"DeclarationAfterSpace", " <?xml version='1.0'?><a/>", 1, 2, "XML declaration"},
                    BadCase{"DoctypeInside", "<a><!DOCTYPE a></a>", 1, 4, "markup declaration"},
                    BadCase{"SlashWithoutClose", "<a/ >", 1, 4, "expected '>'"},
                    BadCase{"Utf16", "\xFF\xFE<\0a\0/\0>\0", 1, 1, "UTF-16"},
                    BadCase{"ColumnAfterBom", "\xEF\xBB\xBF<a>\n<b></a>", 2, 4, "does not match"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Each position is that of the element's '<', counted in bytes from 1 on its line.
TEST(Xml, ElementPositionsAndLookups) {
    const Document document = Parse("<?xml version='1.0'?>\n<r:Root a='1'>\n  <r:Node Name='N'>\n"
                                    "    <Value>7</Value></r:Node>\n  <Other/><Node/>\n</r:Root>");
    const Element& root = document.root;
    EXPECT_EQ(root.line, 2u);
    EXPECT_EQ(root.column, 1u);
    EXPECT_EQ(root.LocalName(), "Root");
    ASSERT_NE(root.Attribute("a"), nullptr);
    EXPECT_EQ(*root.Attribute("a"), "1");
    EXPECT_EQ(root.Attribute("b"), nullptr);
    // Child matches on the local name, so "Node" finds r:Node, which comes before the unprefixed
    // Node in the document.
    const Element* node = root.Child("Node");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name, "r:Node"); // the first of the two, prefix kept
    EXPECT_EQ(node->line, 3u);
    EXPECT_EQ(node->column, 3u);
    ASSERT_NE(node->Child("Value"), nullptr);
    EXPECT_EQ(node->Child("Value")->text, "7");
    EXPECT_EQ(node->Child("Value")->line, 4u);
    EXPECT_EQ(node->Child("Value")->column, 5u);
    // children[1] is <Other/>; children[2] is <Node/> at column 11, after two spaces and the eight
    // characters of <Other/>.
    EXPECT_EQ(root.children[1].line, 5u);
    EXPECT_EQ(root.children[2].column, 11u);
    EXPECT_EQ(root.Child("Missing"), nullptr);
}

// Depth 256 is accepted and 257 refused, and the refusal must come before the recursion or stack
// grows with the input.
TEST(Xml, NestingIsBounded) {
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "<e>";
        }
        for (int i = 0; i < depth; ++i) {
            text += "</e>";
        }
        return text;
    };
    EXPECT_NO_THROW(Parse(nested(256)));
    try {
        Parse(nested(257));
        FAIL() << "parsed";
    } catch (const XmlError& e) {
        // Each '<e>' takes three columns, so the 257th opens at 256 * 3 + 1 = 769: the error
        // points at the first element past the bound.
        EXPECT_EQ(e.Column(), 256u * 3 + 1);
    }
    // Far deeper than the bound: refused without running out of stack.
    EXPECT_THROW(Parse(nested(100000)), XmlError);
}

// 20000 elements on a single line of about 469 thousand bytes, so columns must count far past
// 65535.
TEST(Xml, LongLinesAndLargeText) {
    std::string text = "<a>";
    for (int i = 0; i < 20000; ++i) {
        text += "<b v='" + std::to_string(i) + "'>x&amp;y</b>";
    }
    text += "</a>";
    const Document document = Parse(text);
    ASSERT_EQ(document.root.children.size(), 20000u);
    // Each element's '&amp;' is replaced, so its text is three bytes.
    EXPECT_EQ(document.root.children.back().text, "x&y");
    EXPECT_EQ(*document.root.children.back().Attribute("v"), "19999");
    EXPECT_EQ(document.root.children.back().line, 1u);
    // The last element, <b v='19999'>x&amp;y</b>, is 24 bytes and '</a>' adds 4, so it starts 28
    // bytes before the end: text.size() - 28 + 1 as a 1-based column.
    EXPECT_EQ(document.root.children.back().column, text.size() - 4 - 24 + 1);
}

} // namespace
} // namespace genicam::xml
