// SPDX-License-Identifier: MIT
#include "genicam/Zip.h"

#include "genicam/Errors.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace genicam {

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;

uint16_t Get16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

uint32_t Get32(const char* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

std::string Quoted(const std::string& name) { return "zip entry \"" + name + "\""; }

} // namespace

bool Zip::LooksLikeZip(std::string_view bytes) {
    return bytes.size() >= 4 && (Get32(bytes.data()) == kLocalHeader || Get32(bytes.data()) == kEndRecord);
}

Zip::Zip(std::string_view bytes) : mBytes(bytes) {
    if (bytes.size() < kEndRecordSize) {
        throw ZipError("not a zip archive: " + std::to_string(bytes.size()) + " bytes are too few");
    }
    // The end record is the last thing in the archive, followed only by its comment (up to 64 KiB).
    const size_t last = bytes.size() - kEndRecordSize;
    // The comment length is 16-bit, so the record starts at most 0xFFFF bytes before the last
    // place it fits. For example, a 100,000-byte archive has last = 99,978 and first = 34,443.
    const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    size_t end = std::string_view::npos;
    // Walks backwards from last down to first inclusive; the "at-- > first" form stops without
    // wrapping when first is 0. A signature counts only when the comment length stored at offset
    // 20 fits in the bytes left, so a stray signature that would overrun the archive is skipped.
    for (size_t at = last + 1; at-- > first;) {
        if (Get32(bytes.data() + at) == kEndRecord &&
            at + kEndRecordSize + Get16(bytes.data() + at + 20) <= bytes.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) {
        throw ZipError("not a zip archive, or a truncated one: no end of central directory record");
    }
    const char* record = bytes.data() + end;
    const uint16_t disk = Get16(record + 4);
    const uint16_t directoryDisk = Get16(record + 6);
    const uint16_t entriesOnDisk = Get16(record + 8);
    const uint16_t entryCount = Get16(record + 10);
    const uint32_t directorySize = Get32(record + 12);
    const uint32_t directoryOffset = Get32(record + 16);
    // These all-ones values mean the real figures are held in a zip64 record, which is not read.
    if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        throw ZipError("zip64 archives are not supported");
    }
    if (disk != 0 || directoryDisk != 0 || entriesOnDisk != entryCount) {
        throw ZipError("multi-disk zip archives are not supported");
    }
    // The sum is done in 64 bits so it cannot wrap. The directory must end at or before the end
    // record, which is what makes every later read below directoryEnd stay inside bytes.
    if (static_cast<uint64_t>(directoryOffset) + directorySize > end) {
        throw ZipError("zip central directory lies outside the archive (truncated?)");
    }

    // The reservation is capped by how many fixed headers fit in directorySize, so a false
    // entryCount cannot force a large allocation. For example, entryCount 65,000 with
    // directorySize 460 reserves only 10.
    mEntries.reserve(std::min<size_t>(entryCount, directorySize / kCentralHeaderSize));
    size_t at = directoryOffset;
    const size_t directoryEnd = directoryOffset + directorySize; // within the archive, checked above
    for (uint32_t i = 0; i < entryCount; ++i) {
        // Each header's fixed part must fit before directoryEnd and must start with the central
        // signature.
        if (at + kCentralHeaderSize > directoryEnd || Get32(bytes.data() + at) != kCentralHeader) {
            throw ZipError("zip central directory is damaged at entry " + std::to_string(i + 1) + " of " +
                           std::to_string(entryCount));
        }
        const char* header = bytes.data() + at;
        const size_t nameLength = Get16(header + 28);
        const size_t extraLength = Get16(header + 30);
        const size_t commentLength = Get16(header + 32);
        const size_t next = at + kCentralHeaderSize + nameLength + extraLength + commentLength;
        // This check keeps the name copy below inside the directory. The extra and comment fields
        // are only stepped over.
        if (next > directoryEnd) {
            throw ZipError("zip central directory is damaged at entry " + std::to_string(i + 1) + " of " +
                           std::to_string(entryCount));
        }
        Entry& entry = mEntries.emplace_back();
        entry.flags = Get16(header + 8);
        entry.method = Get16(header + 10);
        entry.crc = Get32(header + 16);
        entry.compressedSize = Get32(header + 20);
        entry.size = Get32(header + 24);
        // This offset is not checked here; Extract checks it against the archive before reading.
        entry.localHeaderOffset = Get32(header + 42);
        entry.name.assign(header + kCentralHeaderSize, nameLength);
        at = next;
    }
}

// The search is linear and returns the first match, so a later entry with the same name is
// reachable only through Entries().
const Zip::Entry* Zip::Find(std::string_view name) const {
    for (const Entry& entry : mEntries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::string Zip::Extract(const Entry& entry) const {
    // Bits 0 and 6 of the general-purpose flags are the zip format's encryption flags.
    if ((entry.flags & 0x0041) != 0) {
        throw ZipError(Quoted(entry.name) + " is encrypted");
    }
    if (entry.size > kMaxEntrySize) {
        throw ZipError(Quoted(entry.name) + " claims " + std::to_string(entry.size) + " bytes, more than the " +
                       std::to_string(kMaxEntrySize >> 20) + " MiB accepted");
    }
    if (entry.method != 0 && entry.method != 8) {
        throw ZipError(Quoted(entry.name) + " uses compression method " + std::to_string(entry.method) +
                       " (only stored and deflate are read)");
    }
    // 64-bit sums: a 32-bit size_t would wrap on offsets near 4 GiB.
    const uint64_t local = entry.localHeaderOffset;
    if (local + kLocalHeaderSize > mBytes.size() || Get32(mBytes.data() + local) != kLocalHeader) {
        throw ZipError(Quoted(entry.name) + ": no local header where the directory says (truncated?)");
    }
    // The data start is taken from the local header's own name and extra lengths at offsets 26 and
    // 28, which may differ from those in the central directory.
    const uint64_t dataStart =
        local + kLocalHeaderSize + Get16(mBytes.data() + local + 26) + Get16(mBytes.data() + local + 28);
    if (dataStart + entry.compressedSize > mBytes.size()) {
        throw ZipError(Quoted(entry.name) + ": its data runs past the end of the archive (truncated?)");
    }
    const char* data = mBytes.data() + dataStart;

    std::string out;
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size) {
            throw ZipError(Quoted(entry.name) + " is stored, but its sizes differ");
        }
        out.assign(data, entry.size);
    } else {
        // Deflate packs at most 1032 bytes into one: a larger claim is a lie, refused before the
        // buffer for it is made.
        if (entry.size > static_cast<uint64_t>(entry.compressedSize) * 1032 + 64) {
            throw ZipError(Quoted(entry.name) + " claims " + std::to_string(entry.size) + " bytes from " +
                           std::to_string(entry.compressedSize) + " bytes of deflate data");
        }
        // One byte more than recorded, so that an entry that inflates to more is seen as such.
        out.resize(static_cast<size_t>(entry.size) + 1);
        z_stream stream{};
        // Negative window bits select raw deflate with no zlib header or trailer, which is how zip
        // stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            throw ZipError(Quoted(entry.name) + ": zlib cannot start inflating");
        }
        stream.next_in = reinterpret_cast<const Bytef*>(data);
        stream.avail_in = entry.compressedSize;
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        // All input and output are in memory, so one call with Z_FINISH either completes the
        // stream or stops.
        const int result = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        // The message is copied before inflateEnd releases the stream.
        const std::string message = stream.msg != nullptr ? stream.msg : "";
        inflateEnd(&stream);
        // Z_STREAM_END with the wrong count is a size mismatch. If the stream has not ended and
        // the spare byte was written, the output outgrew the record. Otherwise the input ran out
        // first.
        if (result == Z_STREAM_END) {
            if (produced != entry.size) {
                throw ZipError(Quoted(entry.name) + " inflates to " + std::to_string(produced) +
                               " bytes, not the " + std::to_string(entry.size) + " recorded");
            }
        } else if (result == Z_DATA_ERROR) {
            throw ZipError(Quoted(entry.name) + ": damaged deflate data (" + message + ")");
        } else if (produced > entry.size) {
            throw ZipError(Quoted(entry.name) + " inflates to more than the " + std::to_string(entry.size) +
                           " bytes recorded");
        } else {
            throw ZipError(Quoted(entry.name) + ": its deflate data ends early (truncated?)");
        }
        // Drops the spare byte so the result is exactly the recorded size.
        out.resize(entry.size);
    }
    // crc32(0, nullptr, 0) gives zlib's starting value. The uInt cast cannot truncate, because out
    // is at most kMaxEntrySize bytes.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
    if (crc != entry.crc) {
        throw ZipError(Quoted(entry.name) + " fails its CRC-32 check");
    }
    return out;
}

std::string LoadDescription(std::string_view bytes) {
    if (!Zip::LooksLikeZip(bytes)) {
        // Anything not starting like a zip archive is returned unchanged as the XML text.
        return std::string(bytes);
    }
    const Zip zip(bytes);
    for (const Zip::Entry& entry : zip.Entries()) {
        const std::string& name = entry.name;
        // OR-ing with 0x20 folds ASCII capitals to lower case, so "Camera.XML" matches. The name
        // must be longer than four characters, so ".xml" alone is not taken.
        if (name.size() > 4 && name[name.size() - 4] == '.' && (name[name.size() - 3] | 0x20) == 'x' &&
            (name[name.size() - 2] | 0x20) == 'm' && (name[name.size() - 1] | 0x20) == 'l') {
            // Only the first matching entry is extracted. If it fails, Extract throws rather than
            // trying a later one.
            return zip.Extract(entry);
        }
    }
    throw ZipError("the zip archive holds no .xml file");
}

} // namespace genicam
