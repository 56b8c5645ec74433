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
// (writes to one file from two threads at once are not ordered).

#include <cstddef>
#include <optional>
#include <string>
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
        std::string text;    // the line as read or written, without its line end
    };
    std::vector<Line> mLines;
    friend struct ProfileDocumentAccess;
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
