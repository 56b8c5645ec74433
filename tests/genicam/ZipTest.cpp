// SPDX-License-Identifier: MIT
#include "genicam/Zip.h"

#include "genicam/Errors.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace genicam {
namespace {

// An archive member given uncompressed; deflate chooses method 8 through RawDeflate, otherwise the
// data is stored as is (method 0).
struct Member {
    std::string name;
    std::string data;
    bool deflate = false;
};

// Zip fields are little-endian: low byte first, so Put16(out, 0x1234) appends 0x34 then 0x12; bits
// above 0xFFFF are dropped.
void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites a four-byte field in place, so a test can damage one header field of a good archive;
// at + 4 must not pass the end.
void Set32(std::string& bytes, size_t at, uint32_t v) {
    std::string field;
    Put32(field, v);
    bytes.replace(at, 4, field);
}

// Negative window bits give raw deflate without the zlib header and Adler-32 trailer, which is the
// form a zip member holds. EXPECT is used instead of ASSERT because gtest allows ASSERT only in
// functions returning void.
std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is the worst case for this input, so a single deflate call with Z_FINISH can
    // finish the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out is the compressed length; the rest of the worst-case buffer is cut off.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A zip archive as the usual tools write it: local headers with their data, the central directory,
// the end record.
std::string MakeZip(const std::vector<Member>& members) {
    std::string out;
    std::string directory;
    for (const Member& member : members) {
        const std::string stored = member.deflate ? RawDeflate(member.data) : member.data;
        // The CRC is taken over the uncompressed data, while the two size fields record stored and
        // original lengths separately.
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(member.data.data()), static_cast<uInt>(member.data.size())));
        // Where this member's local header starts; the central directory entry records it.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        std::string fields; // from "version needed" to the name length, shared by both headers
        // Version needed 20 and general-purpose flags 0; the method field is 8 for deflate and 0
        // for stored.
        Put16(fields, 20);
        Put16(fields, 0);
        Put16(fields, member.deflate ? 8 : 0);
        Put32(fields, 0); // time and date
        Put32(fields, crc);
        Put32(fields, static_cast<uint32_t>(stored.size()));
        Put32(fields, static_cast<uint32_t>(member.data.size()));
        Put16(fields, static_cast<uint32_t>(member.name.size()));
        // Local header: signature, the shared fields and an extra length of 0, 30 bytes in all
        // before the name and data, which is where the 30 + 5 offsets in the damage tests come
        // from.
        Put32(out, 0x04034b50);
        out += fields;
        Put16(out, 0);
        out += member.name + stored;
        // The central header puts "version made by" before the shared fields, so each lies two
        // bytes later than in the local header: flags at +8, method at +10, compressed size at
        // +20, uncompressed size at +24, and the local header offset at +42.
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        directory += fields;
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put32(directory, 0); // disk, internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += member.name;
    }
    // The directory follows the last member's data; the end record gives its offset and size.
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    // End record: signature, two zero disk numbers, the entry count twice, directory size,
    // directory offset and a zero comment length, 22 bytes, so an archive without members is
    // exactly these 22 bytes.
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put16(out, static_cast<uint32_t>(members.size()));
    Put16(out, static_cast<uint32_t>(members.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

// Where the central directory header of the first entry starts.
size_t FirstCentralHeader(const std::string& zip) { return zip.find("PK\x01\x02"); }

// Passes only when LoadDescription throws a ZipError whose message contains part; success or
// another exception type fails the test.
void ExpectZipError(const std::string& bytes, const std::string& part) {
    try {
        const std::string text = LoadDescription(bytes);
        FAIL() << "loaded " << text.size() << " bytes";
    } catch (const ZipError& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

// 3110 bytes in all; the 3000 spaces make deflate shrink it well, and the exact size is part of an
// expected message below.
const std::string kXml = "<?xml version=\"1.0\"?>\n<RegisterDescription>" + std::string(3000, ' ') +
                         "<Integer Name=\"A\"><Value>1</Value></Integer></RegisterDescription>\n";

TEST(Zip, ReadsStoredAndDeflatedEntries) {
    const std::string bytes = MakeZip({{"docs/readme.txt", "hello", false}, {"cam.XML", kXml, true}});
    const Zip zip(bytes);
    ASSERT_EQ(zip.Entries().size(), 2u);
    EXPECT_EQ(zip.Entries()[0].name, "docs/readme.txt");
    EXPECT_EQ(zip.Entries()[1].method, 8);
    EXPECT_LT(zip.Entries()[1].compressedSize, kXml.size());
    EXPECT_EQ(zip.Extract(zip.Entries()[0]), "hello");
    ASSERT_NE(zip.Find("cam.XML"), nullptr);
    EXPECT_EQ(zip.Extract(*zip.Find("cam.XML")), kXml);
    // Find compares names exactly, so the case matters.
    EXPECT_EQ(zip.Find("cam.xml"), nullptr);
    // The first .xml entry, whatever its case; plain XML passes through.
    EXPECT_EQ(LoadDescription(bytes), kXml);
    // Input that is not an archive comes back unchanged.
    EXPECT_EQ(LoadDescription(kXml), kXml);
    // An empty member, stored or deflated, yields empty text rather than an error.
    EXPECT_EQ(LoadDescription(MakeZip({{"a.xml", "", false}})), "");
    EXPECT_EQ(LoadDescription(MakeZip({{"a.xml", "", true}})), "");
}

// Both committed files are read whole in binary mode from the folder CAMDRV_GENICAM_TEST_FILES
// names.
TEST(Zip, ReadsTheCommittedZippedFile) {
    const std::string folder = CAMDRV_GENICAM_TEST_FILES;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string zipped = read(folder + "/camera-a.zip");
    ASSERT_TRUE(Zip::LooksLikeZip(zipped));
    EXPECT_EQ(LoadDescription(zipped), read(folder + "/camera-a.xml"));
}

TEST(Zip, RefusesDamagedArchives) {
    const std::string good = MakeZip({{"a.xml", kXml, false}});
    std::string badCrc = good;
    // 30 + 5 + 100 is byte 100 of the stored data, after the 30-byte local header and the
    // five-byte name a.xml; flipping one bit leaves every size intact, so only the CRC check can
    // catch it.
    badCrc[30 + 5 + 100] ^= 1;
    ExpectZipError(badCrc, "CRC-32");

    std::string deflated = MakeZip({{"a.xml", kXml, true}});
    std::string damaged = deflated;
    damaged[30 + 5] = '\xFF'; // a reserved block type
    ExpectZipError(damaged, "damaged deflate data");

    // The recorded size smaller than what the data inflates to, and larger.
    std::string smaller = deflated;
    // +24 is the uncompressed size in the central header; recording 3109 for the 3110 bytes of
    // kXml must be refused.
    Set32(smaller, FirstCentralHeader(smaller) + 24, static_cast<uint32_t>(kXml.size() - 1));
    ExpectZipError(smaller, "inflates to 3110 bytes, not the 3109 recorded");
    // Half the size, 1555 bytes, calls for the "inflates to more than" message.
    Set32(smaller, FirstCentralHeader(smaller) + 24, static_cast<uint32_t>(kXml.size() / 2));
    ExpectZipError(smaller, "inflates to more than");
    std::string larger = deflated;
    Set32(larger, FirstCentralHeader(larger) + 24, static_cast<uint32_t>(kXml.size() + 1));
    ExpectZipError(larger, "not the");

    std::string huge = deflated;
    // 0x7FFFFFFF is 2147483647, the number the message must repeat.
    Set32(huge, FirstCentralHeader(huge) + 24, 0x7FFFFFFF);
    ExpectZipError(huge, "claims 2147483647 bytes, more than");
    std::string overclaim = deflated;
    // 10 << 20 is 10485760 bytes.
    Set32(overclaim, FirstCentralHeader(overclaim) + 24, 10u << 20);
    ExpectZipError(overclaim, "claims 10485760 bytes from");

    std::string encrypted = good;
    // +8 is the low byte of the flags; setting bit 0 marks the entry encrypted.
    encrypted[FirstCentralHeader(encrypted) + 8] = 1;
    ExpectZipError(encrypted, "encrypted");

    std::string method = good;
    // +10 is the low byte of the method; 12 is neither stored (0) nor deflate (8).
    method[FirstCentralHeader(method) + 10] = 12;
    ExpectZipError(method, "compression method 12");

    std::string zip64 = good;
    // size - 6 is the directory offset in the 22-byte end record, here set to all ones.
    Set32(zip64, zip64.size() - 6, 0xFFFFFFFF);
    ExpectZipError(zip64, "zip64");

    std::string outside = good;
    // +42 is the local header offset, now pointing far beyond the archive.
    Set32(outside, FirstCentralHeader(outside) + 42, 0xFFFFFFF0);
    ExpectZipError(outside, "no local header");

    std::string pastEnd = good;
    // +20 is the compressed size, now far larger than the bytes that follow.
    Set32(pastEnd, FirstCentralHeader(pastEnd) + 20, 0x7FFFFFF0);
    ExpectZipError(pastEnd, "past the end");

    const std::string empty = MakeZip({});
    EXPECT_EQ(empty.size(), 22u);
    EXPECT_TRUE(Zip(empty).Entries().empty());
    ExpectZipError(empty, "no .xml file");
    // An archive with members but none ending in .xml is refused the same way as an empty one.
    ExpectZipError(MakeZip({{"notes.txt", "x", false}}), "no .xml file");
}

// Every cut of an archive is refused with a ZipError, none read out of bounds (the sanitizer builds
// would see it).
TEST(Zip, RefusesEveryTruncation) {
    // Two deflated members so the cuts fall in every region: local headers, data, central
    // directory and end record.
    const std::string whole = MakeZip({{"readme.txt", "some words", true}, {"a.xml", kXml, true}});
    // Every cut still begins with the whole four-byte local header signature, and whole.size()
    // itself is never reached.
    for (size_t length = 4; length < whole.size(); ++length) {
        EXPECT_THROW(LoadDescription(whole.substr(0, length)), ZipError) << length;
    }
}

} // namespace
} // namespace genicam
