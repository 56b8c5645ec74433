// SPDX-License-Identifier: MIT
#pragma once
// Profile (INI) files with the behaviour of the Windows private-profile functions:
// - section and key names compare without regard to letter case; blanks round names and values
//   are trimmed; a value enclosed in matching single or double quotes loses them on reading;
// - writing keeps an existing key in place and appends a new key at the end of its section, and a
//   new section at the end of the file ("[Section]" then "key=value" lines);
// - a read into a buffer of n characters gives at most n - 1 characters (4093 for the usual 4094);
// - a section-name list read into a buffer of a given size is cut to fit it (each name with its
//   terminating zero, the list with a final zero); read without a size, it holds every name.
// Every write replaces the file atomically (temporary file, then rename): a crash never leaves a
// half-written file.
//
// ProfileDocument reads a file once and writes it once; the results are exactly those of the same
// key-by-key calls. Thread use: one thread per object; the free functions are safe from any thread
// (writes to one file from two threads or processes at once are serialised, so that none is lost;
// their order is not defined).
// Readers never see a half-written file. ReadProfileString reads and parses the whole file per
// call: code that reads many keys uses one ProfileDocument.
//
// Details (as GetPrivateProfileStringA / WritePrivateProfileStringA / GetPrivateProfileSectionNamesA):
// - Lines end in "\r\n", "\n" or a lone "\r" (all read). A write keeps the file's line ends (those
//   of its first line end); a new file, or one without any line end, gets "\r\n" as Windows
//   writes. Any rewrite ends the last line with a line end. A UTF-8 byte-order mark is skipped and
//   kept.
// - A file that begins with the UTF-16 LE byte-order mark (as Windows writes Unicode INI files) is
//   read as UTF-16 LE and written back as UTF-16 LE with its mark; names and values are UTF-8 on
//   our side. A name or value that is no valid UTF-8 cannot be stored in such a file and is
//   refused like any other text that would not read back.
// - A line whose first non-blank character is ';' is a comment. "[name]" (up to the last ']') is a
//   section header; "name=value" (up to the first '=') a key. A bare word without '=' in a
//   section is no key (reading finds a later "name=value" line or the default) but stands for
//   one: writing that key when the section has no "name=value" line for it replaces the bare line
//   in place, as Windows does. Other lines (and the lines before the first header) are kept but
//   never found.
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
//   breaks inside a value or name would split the line: each CR or LF is written as a blank (and
//   looked up as one).
// - Removing a section removes its header and every line up to the next header.
// - Every write of a file through this library (WriteProfileString, UpdateProfileFile) reads,
//   changes and replaces it under a lock held across the three steps, between threads and between
//   processes (FileAccess.h, FileLock), so that concurrent writers of one file lose nothing.
// - WriteProfileString fails (false, file unchanged) when the file exists but cannot be read, when
//   a directory stands in its place, when it is read-only (no write permission), when its folder
//   is missing or unwritable, or when "key=value"
//   would not read back as that key (a key holding '=', starting with ';', or a line such as
//   "[a=b]"); ProfileDocument::Set ignores such a key. A symbolic link is followed; the replaced
//   file keeps its permissions.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// What loading a file found.
enum class ProfileFileState {
    kRead,       // a text file, parsed
    kMissing,    // no such file: it reads as empty
    kUnreadable, // something else is there (a folder, a FIFO, a device) or it cannot be read
    kNotText,    // read, but binary data (zero bytes outside a UTF-16 file): its lines are still read
};

inline constexpr size_t kProfileValueBuffer = 4094;
inline constexpr size_t kProfileSectionNamesBuffer = 2056;

class ProfileDocument {
public:
    ProfileDocument() = default;
    // Reads the file. False when it is missing or cannot be read (the document is then empty);
    // State tells what was found.
    bool Load(const std::string& fileName);
    ProfileFileState State() const { return mState; }
    // Writes the whole document atomically. False (file unchanged) when that fails.
    bool Save(const std::string& fileName) const;
    // Parses bytes as the contents of a file (Load without the file). State() is kNotText when
    // they hold zero bytes outside a UTF-16 file.
    void Parse(const std::string& bytes);
    // The text Save writes.
    std::string Text() const;
    // True when a Set or Remove changed the document since it was loaded, parsed or created.
    bool IsModified() const { return mModified; }

    // The value, or nullopt when the section or key is missing. Cut to bufferSize - 1 characters.
    std::optional<std::string> Get(const std::string& section, const std::string& key,
                                   size_t bufferSize = kProfileValueBuffer) const;
    std::string Get(const std::string& section, const std::string& key, const std::string& defaultValue,
                    size_t bufferSize = kProfileValueBuffer) const;
    // Ignored when CanStore is false.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // Whether Set can store the key: "key=value" reads back as that key, and in a UTF-16 file all
    // three texts are valid UTF-8.
    bool CanStore(const std::string& section, const std::string& key, const std::string& value) const;
    void RemoveKey(const std::string& section, const std::string& key);
    void RemoveSection(const std::string& section);
    bool HasSection(const std::string& section) const;
    // Every section name in file order.
    std::vector<std::string> SectionNames() const;
    // Section names in file order, cut as the Windows list is for a buffer of bufferSize bytes.
    std::vector<std::string> SectionNames(size_t bufferSize) const;
    // Keys of a section in file order.
    std::vector<std::string> Keys(const std::string& section) const;

private:
    struct Line {
        std::string text; // the line as read or written, without its line end
        std::string key;  // the trimmed key name (key lines), or the bare word (bare lines)
        bool isKey = false;
        bool isBare = false; // a word without '=' that a write of that key replaces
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
        std::unordered_map<std::string, size_t> keyIndex;  // folded key -> first live key line
        std::unordered_map<std::string, size_t> bareIndex; // folded word -> first bare line
        size_t insertAt = 0;                               // after the last live key line
        void AddLine(Line line);
    };

    const Section* FindSection(const std::string& foldedName) const;
    Section* FindSection(const std::string& foldedName);
    void Clear();
    void Changed();
    void ParseText(const std::string& text);

    std::vector<Section> mSections;
    std::unordered_map<std::string, size_t> mSectionIndex; // folded name -> first live section
    std::string mLineEnd = "\r\n";
    bool mFinalLineEnd = true; // the text ended with a line end
    bool mByteOrderMark = false;
    bool mUtf16 = false; // read from (and written as) UTF-16 LE with its byte-order mark
    ProfileFileState mState = ProfileFileState::kMissing;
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
// Reads fileName, lets change alter the document and replaces the file when the document changed
// (or creates it when it was missing), all under the file's lock (see above). change runs with
// the lock held: it must not write the same file.
enum class ProfileUpdate {
    kWritten,    // the file was replaced (or created)
    kUnchanged,  // the change left the document as it was: the file was not touched
    kUnreadable, // the file exists but could not be read or is no text file: left alone
    kUnwritable, // the replacement failed: the file is unchanged
    kBusy,       // another writer held the lock for the whole time-out
};
ProfileUpdate UpdateProfileFile(const std::string& fileName,
                                const std::function<void(ProfileDocument&)>& change);

// GetPrivateProfileSectionNamesA: every section name in file order (on Windows the list is read
// again into a larger buffer until all of it fits; kProfileSectionNamesBuffer is the first size).
std::vector<std::string> ReadProfileSectionNames(const std::string& fileName);
// The list read into a buffer of bufferSize bytes: cut to fit it.
std::vector<std::string> ReadProfileSectionNames(const std::string& fileName, size_t bufferSize);

} // namespace platform
