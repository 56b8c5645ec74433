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

#include <mutex>
#include <string_view>

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string Fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// Line breaks inside a name or value would split its line: each becomes a blank.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

std::string Cut(std::string text, size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    if (text.size() > bufferSize - 1) {
        text.resize(bufferSize - 1);
    }
    return text;
}

enum class LineKind { kOther, kHeader, kKey };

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
        return {};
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

// Free-function writes in this process are serialised, so that none of them is lost.
#if !defined(_WIN32)
std::mutex gWriteMutex;
#endif

} // namespace

void ProfileDocument::Section::AddLine(Line line) {
    if (line.isKey) {
        keyIndex.try_emplace(Fold(line.key), lines.size());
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

void ProfileDocument::Parse(const std::string& text) {
    Clear();
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        mByteOrderMark = true;
        pos = 3;
    }
    const size_t firstEnd = text.find('\n', pos);
    if (firstEnd != std::string::npos) {
        mLineEnd = (firstEnd > pos && text[firstEnd - 1] == '\r') ? "\r\n" : "\n";
    }
    mFinalLineEnd = pos == text.size() || text.back() == '\n';

    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        std::string lineText = text.substr(pos, end - pos);
        pos = next;

        const ParsedLine parsed = ParseLine(lineText);
        if (parsed.kind == LineKind::kHeader) {
            Section section;
            section.name = std::string(parsed.name);
            section.hasHeader = true;
            section.header = std::move(lineText);
            mSectionIndex.try_emplace(Fold(section.name), mSections.size());
            mSections.push_back(std::move(section));
            ++mLiveLines;
            continue;
        }
        Line line;
        line.isKey = parsed.kind == LineKind::kKey;
        if (line.isKey) {
            line.key = std::string(parsed.name);
        }
        line.text = std::move(lineText);
        mSections.back().AddLine(std::move(line));
        ++mLiveLines;
    }
}

bool ProfileDocument::Load(const std::string& fileName) {
    std::string text;
    if (detail::ReadWholeFile(fileName, text) != detail::ReadResult::kRead) {
        Clear();
        return false;
    }
    Parse(text);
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
    const Section* found = FindSection(Fold(Trim(section)));
    if (found == nullptr) {
        return std::nullopt;
    }
    const auto line = found->keyIndex.find(Fold(Trim(key)));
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

void ProfileDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
    if (mSections.empty()) {
        Clear();
    }
    const std::string sectionName(Trim(OneLine(section)));
    const std::string keyName(Trim(OneLine(key)));
    const std::string newValue = OneLine(value);
    if (!KeyLineReadsBack(keyName, newValue)) {
        return; // the line would not read back as this key
    }
    const std::string foldedKey = Fold(keyName);

    Section* target = FindSection(Fold(sectionName));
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
        mSectionIndex.try_emplace(Fold(sectionName), mSections.size());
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

    Line line;
    line.text = keyName + "=" + newValue;
    line.key = keyName;
    line.isKey = true;
    const size_t at = target->insertAt;
    target->lines.insert(target->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    target->keyIndex.emplace(foldedKey, at); // only non-key lines follow: no index moves
    target->insertAt = at + 1;
    ++mLiveLines;
    Changed();
}

void ProfileDocument::RemoveKey(const std::string& section, const std::string& key) {
    Section* target = FindSection(Fold(Trim(section)));
    if (target == nullptr) {
        return;
    }
    const std::string foldedKey = Fold(Trim(key));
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
        if (line.isKey && !line.removed && Fold(line.key) == foldedKey) {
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
    const std::string folded = Fold(Trim(section));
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
        if (!mSections[i].removed && Fold(mSections[i].name) == folded) {
            mSectionIndex.emplace(folded, i);
            break;
        }
    }
    Changed();
}

bool ProfileDocument::HasSection(const std::string& section) const {
    return FindSection(Fold(Trim(section))) != nullptr;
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
    const Section* found = FindSection(Fold(Trim(section)));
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

#if !defined(_WIN32) // Windows has these calls of its own (win32/ProfileFile.cpp)

std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferSize) {
    ProfileDocument document;
    document.Load(fileName);
    return document.Get(section, key, defaultValue, bufferSize);
}

bool WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                        const char* value) {
    std::lock_guard<std::mutex> lock(gWriteMutex);
    std::string text;
    if (detail::ReadWholeFile(fileName, text) == detail::ReadResult::kFailed) {
        return false; // never replace what could not be read
    }
    ProfileDocument document;
    document.Parse(text);
    if (value != nullptr) {
        if (!KeyLineReadsBack(std::string(Trim(OneLine(key))), OneLine(value))) {
            return false;
        }
        document.Set(section, key, value);
    } else {
        document.RemoveKey(section, key);
    }
    if (!document.IsModified()) {
        return true;
    }
    return document.Save(fileName);
}

std::vector<std::string> ReadProfileSectionNames(const std::string& fileName, size_t bufferSize) {
    ProfileDocument document;
    document.Load(fileName);
    return document.SectionNames(bufferSize);
}

#endif // !_WIN32

} // namespace platform
