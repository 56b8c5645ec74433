// SPDX-License-Identifier: MIT
#include "genicam/Xml.h"

#include "genicam/Errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace genicam::xml {

// Parses description-file XML into a Document tree whose Elements hold the name, attributes,
// character data, children and the line and column of their start tag. Parse converts text
// declared as Latin-1 to UTF-8 when it has high bytes. A Parser then makes one forward pass: byte
// order mark, optional declaration, comments and processing instructions, the root element parsed
// recursively, then trailing misc. Only the five predefined entities and character references are
// expanded, and DOCTYPE and nesting past 256 levels are rejected. Errors throw XmlError with a
// line and byte column. LocalName drops the prefix up to the first colon.
std::string_view Element::LocalName() const {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
}

// Matches the full attribute name, prefix included, unlike Child; the first match wins, and the
// pointer refers into this element's attributes vector.
const std::string* Element::Attribute(std::string_view attributeName) const {
    for (const xml::Attribute& attribute : attributes) {
        if (attribute.name == attributeName) {
            return &attribute.value;
        }
    }
    return nullptr;
}

// Compares local names, so a child named with any prefix is found; returns the first in document
// order.
const Element* Element::Child(std::string_view childName) const {
    for (const Element& child : children) {
        if (child.LocalName() == childName) {
            return &child;
        }
    }
    return nullptr;
}

namespace {

// Bounds the recursion of ParseElement; the root counts as depth 1.
constexpr int kMaxDepth = 256;

// Byte classes, looked up once per byte in the scanning loops.
enum : uint8_t {
    kNameStart = 1, // may start a name (any byte of a multi-byte UTF-8 sequence counts)
    kName = 2,      // may continue a name
    kSpace = 4,     // XML white space
    kTextStop = 8,  // ends a run of character data: '<' '&' '\r' '>' and control characters
    kValueStop = 16 // ends a run of an attribute value: '<' '&' '\'' '"' white space and control characters
};

// Built at compile time. A byte may carry several classes: '\r' is space, a text stop and a value
// stop, while tab and line feed stop only attribute values, where they become blanks.
constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        uint8_t k = 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || c == '_' || c == ':' || c >= 0x80) {
            k |= kNameStart | kName;
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            k |= kName;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            k |= kSpace;
        }
        const bool control = c < 0x20 && c != '\t' && c != '\n';
        if (control || c == '<' || c == '&' || c == '>') {
            k |= kTextStop;
        }
        if (c < 0x20 || c == '<' || c == '&' || c == '\'' || c == '"') {
            k |= kValueStop;
        }
        classes[static_cast<size_t>(c)] = k;
    }
    return classes;
}

constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline bool Is(char c, uint8_t kind) { return (kClasses[static_cast<unsigned char>(c)] & kind) != 0; }

// Excludes most control characters, the surrogate range D800 to DFFF, and FFFE and FFFF.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Encodes one code point; callers pass at most 0x10FFFF. Example: 0xE9 gives 0xC0 | 3 = C3, then
// 0x80 | 0x29 = A9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One pass over the text. Positions are pointers into it; line and column are worked out only where
// an element starts (moving forward from the last such place) and when an error is thrown.
class Parser {
public:
    // All positions point into text, which must outlive the parser. mChildren gets one scratch
    // vector per depth up front and is never resized, so references into its inner vectors stay
    // valid during recursion.
    explicit Parser(std::string_view text)
        : mChildren(kMaxDepth + 2), mBegin(text.data()), mP(text.data()), mEnd(text.data() + text.size()),
          mLocatedAt(text.data()), mLocatedLineStart(text.data()) {}

    Document Run();

private:
    [[noreturn]] void Fail(const char* at, const std::string& what) const;
    void Locate(const char* at, uint32_t& line, uint32_t& column);

    bool Starts(std::string_view s) const {
        return static_cast<size_t>(mEnd - mP) >= s.size() && std::memcmp(mP, s.data(), s.size()) == 0;
    }
    // Returns whether anything was skipped; ParseElement needs that to demand a blank before each
    // attribute.
    bool SkipSpace() {
        const char* start = mP;
        while (mP < mEnd && Is(*mP, kSpace)) {
            ++mP;
        }
        return mP != start;
    }
    std::string_view ParseName(const char* what);
    void ParseElement(Element& element, int depth);
    void ParseAttributeValue(std::string& out);
    void ParseReference(std::string& out);
    void ParseCData(std::string& out);
    void SkipComment();
    void SkipProcessingInstruction(bool declarationAllowed);
    void ParseMisc(bool afterRoot);

    // Children and attributes are gathered here first, then moved into vectors of the exact size:
    // a vector grown one element at a time would be reallocated several times per element.
    std::vector<std::vector<Element>> mChildren; // per depth
    // Shared by all start tags and cleared at each one; an element's attributes are moved out at
    // '>' or '/' before any child tag can clear it.
    std::vector<Attribute> mAttributes;
    const char* mBegin;
    const char* mP;
    const char* mEnd;
    // Where Locate last looked, its line, and where that line begins.
    const char* mLocatedAt;
    uint32_t mLocatedLine = 1;
    const char* mLocatedLineStart;
};

// Counts line feeds from the start on each call, which costs a pass only on the error path; the
// column is 1-based and counts bytes.
void Parser::Fail(const char* at, const std::string& what) const {
    uint32_t line = 1;
    const char* lineStart = mBegin;
    for (const char* p = mBegin; p < at; ++p) {
        if (*p == '\n') {
            ++line;
            lineStart = p + 1;
        }
    }
    throw XmlError(what, line, static_cast<uint32_t>(at - lineStart + 1));
}

void Parser::Locate(const char* at, uint32_t& line, uint32_t& column) {
    // Elements start in document order, so this moves forward only: one pass in total.
    const char* p = mLocatedAt;
    while (p < at) {
        // memchr jumps from one line feed to the next; columns count bytes, not characters.
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(at - p));
        if (nl == nullptr) {
            break;
        }
        p = static_cast<const char*>(nl) + 1;
        ++mLocatedLine;
        mLocatedLineStart = p;
    }
    mLocatedAt = at;
    line = mLocatedLine;
    column = static_cast<uint32_t>(at - mLocatedLineStart + 1);
}

// The first byte must start a name and later bytes may continue it, so "1a" fails; the view points
// into the text.
std::string_view Parser::ParseName(const char* what) {
    const char* start = mP;
    if (mP == mEnd || !Is(*mP, kNameStart)) {
        Fail(mP, std::string("expected ") + what);
    }
    ++mP;
    while (mP < mEnd && Is(*mP, kName)) {
        ++mP;
    }
    return {start, static_cast<size_t>(mP - start)};
}

void Parser::ParseReference(std::string& out) {
    // mP is at '&'.
    const char* start = mP;
    const char* semicolon = mP + 1;
    // The ';' must lie within 13 bytes of '&', so a body longer than 12 characters is reported as
    // unterminated.
    while (semicolon < mEnd && semicolon - start <= 12 && *semicolon != ';') {
        ++semicolon;
    }
    if (semicolon >= mEnd || *semicolon != ';') {
        Fail(start, "unterminated entity or character reference");
    }
    const std::string_view body(start + 1, static_cast<size_t>(semicolon - start - 1));
    if (!body.empty() && body[0] == '#') {
        uint32_t code = 0;
        // Only a lowercase 'x' marks hex, so "&#X41;" fails on the 'X' as a bad decimal digit.
        const bool hex = body.size() > 1 && body[1] == 'x';
        const size_t first = hex ? 2 : 1;
        if (body.size() == first) {
            Fail(start, "empty character reference");
        }
        for (size_t i = first; i < body.size(); ++i) {
            const char c = body[i];
            uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                Fail(start, "bad digit in character reference &" + std::string(body) + ";");
            }
            code = code * (hex ? 16 : 10) + digit;
            // Stopping once past 0x10FFFF keeps the uint32 from overflowing; the oversized value
            // then fails IsXmlChar, as "&#9999999;" does.
            if (code > 0x10FFFF) {
                break;
            }
        }
        if (!IsXmlChar(code)) {
            Fail(start, "character reference &" + std::string(body) + "; names no XML character");
        }
        AppendUtf8(out, code);
    } else if (body == "lt") {
        out += '<';
    } else if (body == "gt") {
        out += '>';
    } else if (body == "amp") {
        out += '&';
    } else if (body == "apos") {
        out += '\'';
    } else if (body == "quot") {
        out += '"';
    } else {
        Fail(start, "unknown entity &" + std::string(body) + ";");
    }
    mP = semicolon + 1;
}

// Copies runs between value stops. The other quote kind is kept literally, tab and line feed
// become a blank, and CR LF or a lone CR becomes one blank, so a="x\r\ny" yields "x y".
void Parser::ParseAttributeValue(std::string& out) {
    // mP is at the opening quote.
    const char* open = mP;
    const char quote = *mP++;
    for (;;) {
        const char* run = mP;
        while (mP < mEnd && !Is(*mP, kValueStop)) {
            ++mP;
        }
        out.append(run, static_cast<size_t>(mP - run));
        if (mP == mEnd) {
            Fail(open, "unterminated attribute value");
        }
        const char c = *mP;
        if (c == quote) {
            ++mP;
            return;
        }
        if (c == '\'' || c == '"') {
            out += c;
            ++mP;
        } else if (c == '&') {
            ParseReference(out);
        } else if (c == '<') {
            Fail(mP, "'<' in an attribute value");
        } else if (c == '\t' || c == '\n') {
            out += ' ';
            ++mP;
        } else if (c == '\r') {
            // A line end (CR LF or a lone CR) is one blank.
            out += ' ';
            ++mP;
            if (mP < mEnd && *mP == '\n') {
                ++mP;
            }
        } else {
            Fail(mP, "control character in an attribute value");
        }
    }
}

void Parser::ParseCData(std::string& out) {
    // mP is at "<![CDATA[".
    const char* start = mP;
    mP += 9;
    const std::string_view rest(mP, static_cast<size_t>(mEnd - mP));
    const size_t end = rest.find("]]>");
    if (end == std::string_view::npos) {
        Fail(start, "unterminated CDATA section");
    }
    const char* stop = mP + end;
    while (mP < stop) {
        const char* run = mP;
        // Content is copied verbatim, with no references; only CR handling and the
        // control-character check apply.
        while (mP < stop && (static_cast<unsigned char>(*mP) >= 0x20 || *mP == '\t' || *mP == '\n')) {
            ++mP;
        }
        out.append(run, static_cast<size_t>(mP - run));
        if (mP == stop) {
            break;
        }
        if (*mP != '\r') {
            Fail(mP, "control character in a CDATA section");
        }
        // CR LF or a lone CR becomes one line feed, matching character data outside CDATA.
        out += '\n';
        ++mP;
        if (mP < stop && *mP == '\n') {
            ++mP;
        }
    }
    mP = stop + 3;
}

void Parser::SkipComment() {
    // mP is at "<!--".
    const char* start = mP;
    // The search begins after "<!--"; the comment's content is discarded unchecked.
    const std::string_view rest(mP + 4, static_cast<size_t>(mEnd - mP - 4));
    const size_t end = rest.find("-->");
    if (end == std::string_view::npos) {
        Fail(start, "unterminated comment");
    }
    mP += 4 + end + 3;
}

void Parser::SkipProcessingInstruction(bool declarationAllowed) {
    // mP is at "<?".
    const char* start = mP;
    mP += 2;
    const std::string_view target = ParseName("a processing instruction target");
    // The target is compared to "xml" case-insensitively by setting bit 0x20, so "XmL" counts;
    // only Run allows it, at the document start.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
        if (!declarationAllowed) {
            Fail(start, "XML declaration not at the start of the document");
        }
    }
    // The target must be followed by a blank or "?>"; at the end of the text, the search below
    // reports it unterminated.
    if (mP < mEnd && !Is(*mP, kSpace) && !Starts("?>")) {
        Fail(mP, "bad processing instruction target");
    }
    const std::string_view rest(mP, static_cast<size_t>(mEnd - mP));
    const size_t end = rest.find("?>");
    if (end == std::string_view::npos) {
        Fail(start, "unterminated processing instruction");
    }
    mP += end + 2;
}

void Parser::ParseElement(Element& element, int depth) {
    // mP is at '<' of a start tag.
    const char* start = mP;
    // The depth check comes before anything else, so mChildren is indexed only up to kMaxDepth.
    if (depth > kMaxDepth) {
        Fail(start, "elements nested deeper than " + std::to_string(kMaxDepth));
    }
    // Called while mP is still at '<', so the recorded position is the start tag's.
    Locate(start, element.line, element.column);
    ++mP;
    element.name = ParseName("an element name");

    mAttributes.clear();
    for (;;) {
        const bool space = SkipSpace();
        if (mP == mEnd) {
            Fail(start, "unterminated start tag <" + element.name + ">");
        }
        if (*mP == '/' || *mP == '>') {
            if (!mAttributes.empty()) {
                element.attributes.assign(std::make_move_iterator(mAttributes.begin()),
                                          std::make_move_iterator(mAttributes.end()));
            }
            if (*mP == '>') {
                ++mP;
                break;
            }
            // An empty-element tag like <a/> ends here with no text and no children.
            ++mP;
            if (mP == mEnd || *mP != '>') {
                Fail(mP, "expected '>' after '/' in a start tag");
            }
            ++mP;
            return;
        }
        // Attributes must be separated by blanks: <a b="1"c="2"> fails at c.
        if (!space) {
            Fail(mP, "expected white space before an attribute");
        }
        const char* attributeStart = mP;
        const std::string_view name = ParseName("an attribute name");
        for (const Attribute& attribute : mAttributes) {
            if (attribute.name == name) {
                Fail(attributeStart, "duplicate attribute " + std::string(name));
            }
        }
        SkipSpace();
        if (mP == mEnd || *mP != '=') {
            Fail(mP, "expected '=' after attribute " + std::string(name));
        }
        ++mP;
        SkipSpace();
        if (mP == mEnd || (*mP != '"' && *mP != '\'')) {
            Fail(mP, "expected a quoted value for attribute " + std::string(name));
        }
        // The value is parsed straight into the new entry; if parsing throws, the half-filled
        // entry is never used.
        Attribute& attribute = mAttributes.emplace_back();
        attribute.name = name;
        ParseAttributeValue(attribute.value);
    }

    // Content, up to the end tag.
    for (;;) {
        const char* run = mP;
        while (mP < mEnd && !Is(*mP, kTextStop)) {
            ++mP;
        }
        element.text.append(run, static_cast<size_t>(mP - run));
        if (mP == mEnd) {
            Fail(start, "unterminated element <" + element.name + ">");
        }
        switch (*mP) {
        case '&':
            ParseReference(element.text);
            continue;
        case '\r':
            element.text += '\n';
            ++mP;
            if (mP < mEnd && *mP == '\n') {
                ++mP;
            }
            continue;
        case '>':
            // A '>' with "]]" just before it in the same run fails, as in "a]]>b"; any other '>'
            // is kept.
            if (mP - run >= 2 && mP[-1] == ']' && mP[-2] == ']') {
                Fail(mP - 2, "']]>' in character data");
            }
            element.text += '>';
            ++mP;
            continue;
        case '<':
            break;
        default:
            Fail(mP, "control character in character data");
        }
        // mP is at '<'.
        if (Starts("</")) {
            const char* endTag = mP;
            mP += 2;
            const std::string_view name = ParseName("an element name in an end tag");
            if (name != element.name) {
                Fail(endTag, "end tag </" + std::string(name) + "> does not match <" + element.name + ">");
            }
            SkipSpace();
            if (mP == mEnd || *mP != '>') {
                Fail(mP, "expected '>' to close </" + element.name + ">");
            }
            ++mP;
            // Children of this element were gathered at index depth; moving them out and clearing
            // the slot leaves it empty for the next sibling at the same level.
            std::vector<Element>& children = mChildren[static_cast<size_t>(depth)];
            if (!children.empty()) {
                element.children.assign(std::make_move_iterator(children.begin()),
                                        std::make_move_iterator(children.end()));
                children.clear();
            }
            return;
        }
        // "<!--" and "<![CDATA[" are tested before the general "<!" so they are not rejected as
        // markup declarations.
        if (Starts("<!--")) {
            SkipComment();
        } else if (Starts("<![CDATA[")) {
            ParseCData(element.text);
        } else if (Starts("<?")) {
            SkipProcessingInstruction(false);
        } else if (Starts("<!")) {
            Fail(mP, "markup declaration inside an element");
        } else {
            // The child is built in place in this depth's slot while its own children go to depth
            // + 1, so the reference stays valid until it returns.
            ParseElement(mChildren[static_cast<size_t>(depth)].emplace_back(), depth + 1);
        }
    }
}

// Before the root, this returns at the first '<' that is not a comment, processing instruction or
// DOCTYPE, leaving it for Run to parse as the root; after the root, only blanks, comments and
// processing instructions may follow.
void Parser::ParseMisc(bool afterRoot) {
    for (;;) {
        SkipSpace();
        if (mP == mEnd) {
            return;
        }
        if (Starts("<!--")) {
            SkipComment();
        } else if (Starts("<?")) {
            SkipProcessingInstruction(false);
        } else if (Starts("<!DOCTYPE")) {
            Fail(mP, "DOCTYPE is not accepted in a description file");
        } else if (!afterRoot && *mP == '<') {
            return;
        } else if (afterRoot && *mP == '<' && mP + 1 < mEnd && Is(mP[1], kNameStart)) {
            Fail(mP, "a second root element");
        } else {
            Fail(mP, afterRoot ? "text after the root element" : "text before the root element");
        }
    }
}

Document Parser::Run() {
    if (Starts("\xFF\xFE") || Starts("\xFE\xFF")) {
        Fail(mP, "UTF-16 text is not supported (description files are UTF-8)");
    }
    if (Starts("\xEF\xBB\xBF")) {
        mP += 3;
        mBegin = mLocatedAt = mLocatedLineStart = mP; // columns count from after the mark
    }
    // The declaration is recognised only at the very start and only as "<?xml" plus a blank; a
    // later one fails in ParseMisc.
    if (Starts("<?xml") && mP + 5 < mEnd && Is(mP[5], kSpace)) {
        SkipProcessingInstruction(true);
    }
    ParseMisc(false);
    // Empty text, or text with only blanks, comments and processing instructions, has no root.
    if (mP == mEnd) {
        Fail(mP, "no root element");
    }
    Document document;
    ParseElement(document.root, 1);
    ParseMisc(true);
    return document;
}

// Whether the declaration at the start names ISO 8859-1 as the encoding. Any other encoding is read
// as UTF-8, which also reads ASCII and whatever sticks to ASCII.
bool DeclaresLatin1(std::string_view text) {
    // Needs "<?xml " at the very start, so a byte order mark hides the declaration; the encoding
    // name is lowercased before comparison, so encoding = 'ISO-8859-1' matches.
    if (text.substr(0, 6) != "<?xml ") {
        return false;
    }
    const std::string_view declaration = text.substr(0, text.find("?>"));
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return false;
    }
    at += 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=')) {
        ++at;
    }
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return false;
    }
    const size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) {
        return false;
    }
    std::string name(declaration.substr(at + 1, end - at - 1));
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" ||
           name == "latin-1" || name == "l1";
}

} // namespace

Document Parse(std::string_view text) {
    if (DeclaresLatin1(text)) {
        // Conversion happens only if a byte is 0x80 or above; pure ASCII is the same in both
        // encodings.
        const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
        if (std::any_of(text.begin(), text.end(), high)) {
            std::string converted;
            // Each high byte grows to two bytes in UTF-8; the extra eighth is only a size hint.
            converted.reserve(text.size() + text.size() / 8);
            for (const char c : text) {
                // Each Latin-1 byte is its own code point, so 0xE9 becomes C3 A9.
                AppendUtf8(converted, static_cast<unsigned char>(c));
            }
            return Parser(converted).Run();
        }
    }
    return Parser(text).Run();
}

} // namespace genicam::xml
