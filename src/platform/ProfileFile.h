// SPDX-License-Identifier: MIT
#pragma once
// Profile (INI) files with the behaviour of the Windows private-profile functions:
// - section and key names compare without regard to letter case; blanks round names and values
//   are trimmed; a value enclosed in matching single or double quotes loses them on reading;
// - writing keeps an existing key in place and appends a new key at the end of its section, and a
//   new section at the end of the file ("[Section]" then "key=value" lines);
// - a read into a buffer of n characters gives at most n - 1 characters (4093 for the usual 4094);
// - the section-name list is cut to fit its buffer (2056 bytes, each name with its terminating zero,
//   the list with a final zero).
// Every write replaces the file atomically (temporary file, then rename): a crash never leaves a
// half-written file.
//
// ProfileDocument reads a file once and writes it once; the results are exactly those of the same
// key-by-key calls. Thread use: one thread per object; the free functions are safe from any thread
// (writes to one file from two threads at once are not ordered; writes of one process are
// serialised, so that none is lost, but two processes writing at once may lose one of them).
// Readers never see a half-written file. ReadProfileString reads and parses the whole file per
// call: code that reads many keys uses one ProfileDocument.
//
// Details (as GetPrivateProfileStringA / WritePrivateProfileStringA / GetPrivateProfileSectionNamesA):
// - Lines end in "\r\n" or "\n" (both read). A write keeps the file's line ends (those of its first
//   line end); a new file, or one without any line end, gets "\r\n" as Windows writes. Any
//   rewrite ends the last line with a line end. A UTF-8 byte-order mark is skipped and kept.
// - A line whose first non-blank character is ';' is a comment. "[name]" (up to the last ']') is a
//   section header; "name=value" (up to the first '=') a key. Other lines (and the lines before
//   the first header) are kept but never found.
// - Letter case is folded for ASCII letters only (the ANSI functions under the "C" locale).
// - When a name occurs twice, the first section, and the first key in it, are the ones read,
//   changed and removed; SectionNames and Keys list every occurrence in file order.
// - Reading: a missing section or key gives the default, whose trailing blanks are removed (as
//   Windows does); the value or default is then cut to bufferSize - 1 characters. Quotes are
//   removed before the cut.
// - Writing: an existing key's line becomes "key=value" (key spelt as in the file); a new key goes
//   after the last key line of its section (before any blank or comment lines that follow it, or
//   right after the header); a new section goes at the end of the file. Writing the value a key
//   has already changes nothing (and a free-function write then leaves the file untouched). Line
//   breaks inside a value or name would split the line: each CR or LF is written as a blank.
// - Removing a section removes its header and every line up to the next header.
// - WriteProfileString fails (false, file unchanged) when the file exists but cannot be read, when
//   a directory stands in its place, when it is read-only (no write permission), when its folder
//   is missing or unwritable, or when "key=value"
//   would not read back as that key (a key holding '=', starting with ';', or a line such as
//   "[a=b]"); ProfileDocument::Set ignores such a key. A symbolic link is followed; the replaced
//   file keeps its permissions.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

inline constexpr size_t kProfileValueBuffer = 4094;
inline constexpr size_t kProfileSectionNamesBuffer = 2056;

class ProfileDocument {
public:
    ProfileDocument() = default;
    // Reads the file. False when it is missing or cannot be read (the document is then empty).
    bool Load(const std::string& fileName);
    // Writes the whole document atomically. False (file unchanged) when that fails.
    bool Save(const std::string& fileName) const;
    // Parses text as the contents of a file (Load without the file).
    void Parse(const std::string& text);
    // The text Save writes.
    std::string Text() const;
    // True when a Set or Remove changed the document since it was loaded, parsed or created.
    bool IsModified() const { return mModified; }

    // The value, or nullopt when the section or key is missing. Cut to bufferSize - 1 characters.
    std::optional<std::string> Get(const std::string& section, const std::string& key,
                                   size_t bufferSize = kProfileValueBuffer) const;
    std::string Get(const std::string& section, const std::string& key, const std::string& defaultValue,
                    size_t bufferSize = kProfileValueBuffer) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void RemoveKey(const std::string& section, const std::string& key);
    void RemoveSection(const std::string& section);
    bool HasSection(const std::string& section) const;
    // Section names in file order, cut as the Windows list is for a buffer of bufferSize bytes.
    std::vector<std::string> SectionNames(size_t bufferSize = kProfileSectionNamesBuffer) const;
    // Keys of a section in file order.
    std::vector<std::string> Keys(const std::string& section) const;

private:
    struct Line {
        std::string text; // the line as read or written, without its line end
        std::string key;  // the trimmed key name (key lines only)
        bool isKey = false;
        bool removed = false;
    };
    // A header with the lines up to the next header. The first section holds the lines before the
    // first header (hasHeader false) and is never found by name.
    struct Section {
        std::string header; // the header line's text
        std::string name;   // trimmed name
        bool hasHeader = false;
        bool removed = false;
        std::vector<Line> lines;
        std::unordered_map<std::string, size_t> keyIndex; // folded key -> first live key line
        size_t insertAt = 0;                              // after the last live key line
        void AddLine(Line line);
    };

    const Section* FindSection(const std::string& foldedName) const;
    Section* FindSection(const std::string& foldedName);
    void Clear();
    void Changed();

    std::vector<Section> mSections;
    std::unordered_map<std::string, size_t> mSectionIndex; // folded name -> first live section
    std::string mLineEnd = "\r\n";
    bool mFinalLineEnd = true; // the text ended with a line end
    bool mByteOrderMark = false;
    bool mModified = false;
    size_t mLiveLines = 0; // lines the text holds
};

// Key-by-key calls in the form of the Windows functions.
// GetPrivateProfileString: the value (or defaultValue) cut to bufferSize - 1 characters.
std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferSize = kProfileValueBuffer);
// WritePrivateProfileString: a null value removes the key; false when the file cannot be written.
bool WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                        const char* value);
std::vector<std::string> ReadProfileSectionNames(const std::string& fileName,
                                                 size_t bufferSize = kProfileSectionNamesBuffer);

} // namespace platform
