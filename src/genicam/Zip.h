// SPDX-License-Identifier: MIT
#pragma once
// A reader of zip archives, for the zipped description files that devices serve (a First URL ending
// in ".zip"), and LoadDescription, which takes what the device handed over, zipped or not.
//
// Only what such files use is read: one disk, no zip64, entries stored or deflated, unencrypted.
// Every size and offset is checked against the archive before use; an entry is extracted only when
// its recorded size is at most kMaxEntrySize, into a buffer of exactly that size, and its CRC-32 and
// size are checked. Failures throw ZipError naming the archive member and what is wrong.
//
// Thread use: a Zip only reads; any thread may use it, several at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace genicam {

class Zip {
public:
    struct Entry {
        std::string name; // as stored, '/' between folders
        uint16_t method = 0;  // 0 stored, 8 deflate
        uint16_t flags = 0;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t size = 0;
        uint32_t localHeaderOffset = 0;
    };

    // The largest entry that is extracted.
    static constexpr uint32_t kMaxEntrySize = 64u << 20;

    // Reads the central directory. Borrows bytes, which must outlive the Zip. Throws ZipError when
    // bytes are not a zip archive, or its directory is damaged, truncated, multi-disk or zip64.
    explicit Zip(std::string_view bytes);

    // The entries in directory order.
    const std::vector<Entry>& Entries() const { return mEntries; }

    // The first entry with this exact name, or null.
    const Entry* Find(std::string_view name) const;

    // The entry's contents. Throws ZipError when it is encrypted, too large, uses another method,
    // its data lies outside the archive, does not inflate, or its size or CRC-32 do not match.
    std::string Extract(const Entry& entry) const;

    // Whether bytes begin as a zip archive does (a local header, or the end record of an empty one).
    static bool LooksLikeZip(std::string_view bytes);

private:
    std::string_view mBytes;
    std::vector<Entry> mEntries;
};

// The description file's XML text from what a device hands over: the bytes themselves when they are
// not a zip archive, otherwise the first entry whose name ends in ".xml" (any case). Throws ZipError
// when the archive cannot be read or holds no such entry.
std::string LoadDescription(std::string_view bytes);

} // namespace genicam
