// SPDX-License-Identifier: MIT
// Profile (INI) files: the document model and the Windows-style rules (see ProfileFile.h). The
// OS-bound reading and atomic replacement are in FileAccess.h.
//
// The document keeps every line's text as read, grouped by section, so a rewrite changes only the
// lines that a call changes. Lookups go through case-folded hash maps (section name -> section,
// key name -> line in the section): Get and Set of an existing key cost O(1); a new key is inserted
// after the section's last key line (moving only the blank and comment lines after it); removals
// cost O(lines of the section). Removed lines and sections stay as tombstones until the text is
// written, so that indexes never shift.
#include "platform/ProfileFile.h"

#include "platform/FileAccess.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

std::string Cut(std::string text, size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    if (text.size() > bufferSize - 1) {
        text.resize(bufferSize - 1);
    }
    return text;
}

enum class LineKind { kOther, kHeader, kKey, kBare };

struct ParsedLine {
    LineKind kind = LineKind::kOther;
    std::string_view name; // section or key name, trimmed
};

ParsedLine ParseLine(std::string_view text) {
    const std::string_view line = Trim(text);
    if (line.empty() || line.front() == ';') {
        return {};
    }
    if (line.front() == '[') {
        const size_t close = line.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            return {LineKind::kHeader, Trim(line.substr(1, close - 1))};
        }
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {LineKind::kBare, line};
    }
    return {LineKind::kKey, Trim(line.substr(0, equals))};
}

// The value of a key line as stored: trimmed, quotes kept.
std::string_view RawValue(std::string_view keyLine) {
    return Trim(keyLine.substr(keyLine.find('=') + 1));
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// True when the line "key=value" reads back as that key: no '=' in the key, not a comment, not a
// header such as "[a=b]".
bool KeyLineReadsBack(const std::string& key, const std::string& value) {
    const std::string line = key + "=" + value;
    const ParsedLine parsed = ParseLine(line);
    return parsed.kind == LineKind::kKey && parsed.name == key;
}

// Free-function writes in this process are serialised, so that none of them is lost (the file lock
// orders them between processes).
std::mutex gWriteMutex;
constexpr unsigned kLockTimeoutMs = 10000;

constexpr char kUtf16Mark[] = "\xFF\xFE";

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 LE (without its mark) to UTF-8. A lone surrogate is kept as its three-byte form, so that
// an untouched line is written back exactly; an odd final byte is dropped.
std::string FromUtf16(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    const auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// Decodes one UTF-8 sequence at text[i]; lone surrogates in their three-byte form are accepted
// when allowSurrogates is set. Answers the length, or 0 for an invalid sequence.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& c, bool allowSurrogates) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    size_t length;
    uint32_t minimum;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, c = b & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (!allowSurrogates && c >= 0xD800 && c < 0xE000)) {
        return 0;
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    uint32_t c = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = DecodeUtf8(text, i, c, false);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// UTF-8 (as FromUtf16 makes it, or checked by IsUtf8) to UTF-16 LE without its mark.
std::string ToUtf16(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](uint32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    };
    uint32_t c = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = DecodeUtf8(text, i, c, true);
        if (length == 0) {
            c = 0xFFFD; // cannot happen for stored texts (Set refuses them); stay well-formed
            length = 1;
        }
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
        i += length;
    }
    return out;
}

} // namespace

void ProfileDocument::Section::AddLine(Line line) {
    if (line.isBare) {
        bareIndex.try_emplace(FoldedCase(line.key), lines.size());
    }
    if (line.isKey) {
        keyIndex.try_emplace(FoldedCase(line.key), lines.size());
        insertAt = lines.size() + 1;
    }
    lines.push_back(std::move(line));
}

void ProfileDocument::Clear() {
    mSections.clear();
    mSectionIndex.clear();
    mSections.emplace_back(); // the lines before the first header
    mLineEnd = "\r\n";
    mFinalLineEnd = true;
    mByteOrderMark = false;
    mUtf16 = false;
    mState = ProfileFileState::kMissing;
    mModified = false;
    mLiveLines = 0;
}

void ProfileDocument::Changed() {
    mModified = true;
    mFinalLineEnd = true; // a rewrite ends the last line
    if (mLiveLines == 0) {
        // The text is empty now: read back, it has no line end to follow, so the next line gets
        // the new-file line end, as it would key by key.
        mLineEnd = "\r\n";
    }
}

void ProfileDocument::Parse(const std::string& bytes) {
    Clear();
    if (bytes.compare(0, 2, kUtf16Mark) == 0) {
        ParseText(FromUtf16(std::string_view(bytes).substr(2)));
        mUtf16 = true;
        mState = ProfileFileState::kRead;
    } else {
        // Zero bytes make it binary data; what reads as lines is still found (and kept as it is).
        ParseText(bytes);
        mState = bytes.find('\0') != std::string::npos ? ProfileFileState::kNotText : ProfileFileState::kRead;
    }
}

void ProfileDocument::ParseText(const std::string& text) {
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        mByteOrderMark = true;
        pos = 3;
    }
    // Line ends: "\r\n", "\n" or a lone "\r"; the first one found is the file's style.
    const size_t firstEnd = text.find_first_of("\r\n", pos);
    if (firstEnd != std::string::npos) {
        if (text[firstEnd] == '\n') {
            mLineEnd = "\n";
        } else {
            mLineEnd = (firstEnd + 1 < text.size() && text[firstEnd + 1] == '\n') ? "\r\n" : "\r";
        }
    }
    mFinalLineEnd = pos == text.size() || text.back() == '\n' || text.back() == '\r';

    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        size_t next;
        if (end == std::string::npos) {
            end = text.size();
            next = end;
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            next = end + 2;
        } else {
            next = end + 1;
        }
        std::string lineText = text.substr(pos, end - pos);
        pos = next;

        const ParsedLine parsed = ParseLine(lineText);
        if (parsed.kind == LineKind::kHeader) {
            Section section;
            section.name = std::string(parsed.name);
            section.hasHeader = true;
            section.header = std::move(lineText);
            mSectionIndex.try_emplace(FoldedCase(section.name), mSections.size());
            mSections.push_back(std::move(section));
            ++mLiveLines;
            continue;
        }
        Line line;
        line.isKey = parsed.kind == LineKind::kKey;
        line.isBare = parsed.kind == LineKind::kBare;
        if (line.isKey || line.isBare) {
            line.key = std::string(parsed.name);
        }
        line.text = std::move(lineText);
        mSections.back().AddLine(std::move(line));
        ++mLiveLines;
    }
}

bool ProfileDocument::Load(const std::string& fileName) {
    std::string bytes;
    const detail::ReadResult result = detail::ReadWholeFile(fileName, bytes);
    if (result != detail::ReadResult::kRead) {
        Clear();
        mState = result == detail::ReadResult::kMissing ? ProfileFileState::kMissing
                                                        : ProfileFileState::kUnreadable;
        return false;
    }
    Parse(bytes);
    return true;
}

std::string ProfileDocument::Text() const {
    std::string text;
    if (mByteOrderMark) {
        text = "\xEF\xBB\xBF";
    }
    bool first = true;
    const auto append = [&](const std::string& line) {
        if (!first) {
            text += mLineEnd;
        }
        text += line;
        first = false;
    };
    for (const Section& section : mSections) {
        if (section.removed) {
            continue;
        }
        if (section.hasHeader) {
            append(section.header);
        }
        for (const Line& line : section.lines) {
            if (!line.removed) {
                append(line.text);
            }
        }
    }
    if (!first && mFinalLineEnd) {
        text += mLineEnd;
    }
    if (mUtf16) {
        return kUtf16Mark + ToUtf16(text);
    }
    return text;
}

bool ProfileDocument::Save(const std::string& fileName) const {
    return detail::ReplaceFileAtomically(fileName, Text());
}

const ProfileDocument::Section* ProfileDocument::FindSection(const std::string& foldedName) const {
    const auto found = mSectionIndex.find(foldedName);
    return found == mSectionIndex.end() ? nullptr : &mSections[found->second];
}

ProfileDocument::Section* ProfileDocument::FindSection(const std::string& foldedName) {
    const auto found = mSectionIndex.find(foldedName);
    return found == mSectionIndex.end() ? nullptr : &mSections[found->second];
}

std::optional<std::string> ProfileDocument::Get(const std::string& section, const std::string& key,
                                                size_t bufferSize) const {
    const Section* found = FindSection(FoldedCase(Trim(OneLine(section))));
    if (found == nullptr) {
        return std::nullopt;
    }
    const auto line = found->keyIndex.find(FoldedCase(Trim(OneLine(key))));
    if (line == found->keyIndex.end()) {
        return std::nullopt;
    }
    return Cut(std::string(Unquote(RawValue(found->lines[line->second].text))), bufferSize);
}

std::string ProfileDocument::Get(const std::string& section, const std::string& key,
                                 const std::string& defaultValue, size_t bufferSize) const {
    if (std::optional<std::string> value = Get(section, key, bufferSize)) {
        return std::move(*value);
    }
    // Windows removes the default's trailing blanks.
    std::string fallback = defaultValue;
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) {
        fallback.pop_back();
    }
    return Cut(std::move(fallback), bufferSize);
}

bool ProfileDocument::CanStore(const std::string& section, const std::string& key,
                               const std::string& value) const {
    if (!KeyLineReadsBack(std::string(Trim(OneLine(key))), OneLine(value))) {
        return false; // the line would not read back as this key
    }
    // A UTF-16 file holds characters: bytes that are no UTF-8 text have no form in it.
    return !mUtf16 || (IsUtf8(section) && IsUtf8(key) && IsUtf8(value));
}

void ProfileDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
    if (mSections.empty()) {
        Clear();
    }
    if (!CanStore(section, key, value)) {
        return;
    }
    const std::string sectionName(Trim(OneLine(section)));
    const std::string keyName(Trim(OneLine(key)));
    const std::string newValue = OneLine(value);
    const std::string foldedKey = FoldedCase(keyName);

    Section* target = FindSection(FoldedCase(sectionName));
    if (target == nullptr) {
        Section created;
        created.name = sectionName;
        created.hasHeader = true;
        created.header = "[" + sectionName + "]";
        Line line;
        line.text = keyName + "=" + newValue;
        line.key = keyName;
        line.isKey = true;
        created.AddLine(std::move(line));
        mSectionIndex.try_emplace(FoldedCase(sectionName), mSections.size());
        mSections.push_back(std::move(created));
        mLiveLines += 2;
        Changed();
        return;
    }

    const auto existing = target->keyIndex.find(foldedKey);
    if (existing != target->keyIndex.end()) {
        Line& line = target->lines[existing->second];
        if (RawValue(line.text) == newValue) {
            return; // unchanged
        }
        line.text = line.key + "=" + newValue;
        Changed();
        return;
    }

    const auto bare = target->bareIndex.find(foldedKey);
    if (bare != target->bareIndex.end()) {
        // A bare word stands for its key: it becomes the key line, in place (word spelt as in the
        // file).
        const size_t at = bare->second;
        Line& line = target->lines[at];
        line.text = line.key + "=" + newValue;
        line.isKey = true;
        line.isBare = false;
        target->keyIndex.emplace(foldedKey, at);
        target->bareIndex.erase(bare);
        target->insertAt = std::max(target->insertAt, at + 1);
        Changed();
        return;
    }

    Line line;
    line.text = keyName + "=" + newValue;
    line.key = keyName;
    line.isKey = true;
    const size_t at = target->insertAt;
    target->lines.insert(target->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    target->keyIndex.emplace(foldedKey, at); // only non-key lines follow: no key index moves
    for (auto& [word, index] : target->bareIndex) {
        index += index >= at ? 1 : 0;
    }
    target->insertAt = at + 1;
    ++mLiveLines;
    Changed();
}

void ProfileDocument::RemoveKey(const std::string& section, const std::string& key) {
    Section* target = FindSection(FoldedCase(Trim(OneLine(section))));
    if (target == nullptr) {
        return;
    }
    const std::string foldedKey = FoldedCase(Trim(OneLine(key)));
    const auto found = target->keyIndex.find(foldedKey);
    if (found == target->keyIndex.end()) {
        return;
    }
    const size_t index = found->second;
    target->lines[index].removed = true;
    --mLiveLines;
    target->keyIndex.erase(found);
    // A later line with the same key (a duplicate) is the one found from now on.
    for (size_t i = index + 1; i < target->lines.size(); ++i) {
        const Line& line = target->lines[i];
        if (line.isKey && !line.removed && FoldedCase(line.key) == foldedKey) {
            target->keyIndex.emplace(foldedKey, i);
            break;
        }
    }
    if (target->insertAt == index + 1) {
        size_t at = index;
        while (at > 0 && !(target->lines[at - 1].isKey && !target->lines[at - 1].removed)) {
            --at;
        }
        target->insertAt = at;
    }
    Changed();
}

void ProfileDocument::RemoveSection(const std::string& section) {
    const std::string folded = FoldedCase(Trim(OneLine(section)));
    const auto found = mSectionIndex.find(folded);
    if (found == mSectionIndex.end()) {
        return;
    }
    const size_t index = found->second;
    Section& removed = mSections[index];
    removed.removed = true;
    mLiveLines -= removed.hasHeader ? 1 : 0;
    for (const Line& line : removed.lines) {
        mLiveLines -= line.removed ? 0 : 1;
    }
    mSectionIndex.erase(found);
    for (size_t i = index + 1; i < mSections.size(); ++i) {
        if (!mSections[i].removed && FoldedCase(mSections[i].name) == folded) {
            mSectionIndex.emplace(folded, i);
            break;
        }
    }
    Changed();
}

bool ProfileDocument::HasSection(const std::string& section) const {
    return FindSection(FoldedCase(Trim(OneLine(section)))) != nullptr;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : mSections) {
        if (!section.removed && section.hasHeader && !section.name.empty()) {
            names.push_back(section.name);
        }
    }
    return names;
}

std::vector<std::string> ProfileDocument::SectionNames(size_t bufferSize) const {
    // As GetPrivateProfileSectionNamesA: one byte stays for the list's final zero; a name that
    // does not fit with its zero is cut to fill the buffer, and the list ends there.
    std::vector<std::string> names;
    if (bufferSize < 2) {
        return names;
    }
    size_t left = bufferSize - 1;
    for (const Section& section : mSections) {
        if (section.removed || !section.hasHeader || section.name.empty()) {
            continue;
        }
        const size_t needed = section.name.size() + 1;
        if (needed >= left) {
            if (left > 1) {
                names.push_back(section.name.substr(0, left - 1));
            }
            break;
        }
        names.push_back(section.name);
        left -= needed;
    }
    return names;
}

std::vector<std::string> ProfileDocument::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    const Section* found = FindSection(FoldedCase(Trim(OneLine(section))));
    if (found == nullptr) {
        return keys;
    }
    for (const Line& line : found->lines) {
        if (line.isKey && !line.removed && !line.key.empty()) {
            keys.push_back(line.key);
        }
    }
    return keys;
}

ProfileUpdate UpdateProfileFile(const std::string& fileName,
                                const std::function<void(ProfileDocument&)>& change) {
    std::lock_guard<std::mutex> lock(gWriteMutex);
    const detail::FileLock fileLock(fileName, kLockTimeoutMs);
    if (fileLock.TimedOut()) {
        return ProfileUpdate::kBusy;
    }
    ProfileDocument document;
    document.Load(fileName);
    if (document.State() == ProfileFileState::kUnreadable) {
        return ProfileUpdate::kUnreadable; // never replace what could not be read
    }
    change(document);
    if (!document.IsModified()) {
        return ProfileUpdate::kUnchanged;
    }
    return document.Save(fileName) ? ProfileUpdate::kWritten : ProfileUpdate::kUnwritable;
}

namespace detail {

bool WriteUnderProfileLock(const std::string& fileName, const std::function<bool()>& write) {
    std::lock_guard<std::mutex> lock(gWriteMutex);
    const FileLock fileLock(fileName, kLockTimeoutMs);
    if (fileLock.TimedOut()) {
        return false;
    }
    return write();
}

} // namespace detail

// The key-by-key calls: Windows has them from the system (win32/ProfileFile.cpp).
#if !defined(_WIN32)

std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferSize) {
    ProfileDocument document;
    document.Load(fileName);
    return document.Get(section, key, defaultValue, bufferSize);
}

bool WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                        const char* value) {
    bool refused = false;
    const ProfileUpdate result = UpdateProfileFile(fileName, [&](ProfileDocument& document) {
        if (value == nullptr) {
            document.RemoveKey(section, key);
        } else if (!document.CanStore(section, key, value)) {
            refused = true;
        } else {
            document.Set(section, key, value);
        }
    });
    return !refused && (result == ProfileUpdate::kWritten || result == ProfileUpdate::kUnchanged);
}

std::vector<std::string> ReadProfileSectionNames(const std::string& fileName) {
    ProfileDocument document;
    document.Load(fileName);
    return document.SectionNames();
}

std::vector<std::string> ReadProfileSectionNames(const std::string& fileName, size_t bufferSize) {
    ProfileDocument document;
    document.Load(fileName);
    return document.SectionNames(bufferSize);
}

#endif // !_WIN32

} // namespace platform
