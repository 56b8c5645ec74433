// SPDX-License-Identifier: MIT
#include "genicam/Port.h"

#include "genicam/Errors.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace genicam {

namespace {

// Keeps a sparse byte memory as 4096-byte pages in an ordered map keyed by page address, under the
// object's mutex. Read and Write split each request at page boundaries. Read returns zeros for
// absent pages without creating them, while Write creates a zero-filled page on first touch. Load
// parses the text register image line by line, hands each byte run to Write, and then clears both
// counters so the image does not count as traffic. Each Read or Write call counts once, however
// many pages it spans.
constexpr uint64_t kPageSize = 4096;

// Gives 0 to 15 for a hex digit of either case and -1 for anything else; callers treat a negative
// result as rejection.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

} // namespace

void MemoryPort::Read(uint64_t address, void* data, size_t length) {
    std::lock_guard lock(mMutex);
    ++mReads;
    auto* out = static_cast<uint8_t*>(data);
    while (length > 0) {
        // Example: address 0x1FFE with length 5 gives page 0x1000, offset 0xFFE and n = 2; the
        // next pass starts at 0x2000 with 3 bytes left.
        const uint64_t page = address / kPageSize * kPageSize;
        const size_t offset = static_cast<size_t>(address - page);
        const size_t n = std::min<size_t>(length, kPageSize - offset);
        auto it = mPages.find(page);
        // A missing page reads as zeros and the map is left alone, so reads never add pages.
        if (it == mPages.end()) {
            std::memset(out, 0, n);
        } else {
            std::memcpy(out, it->second.data() + offset, n);
        }
        out += n;
        address += n;
        length -= n;
    }
}

void MemoryPort::Write(uint64_t address, const void* data, size_t length) {
    std::lock_guard lock(mMutex);
    ++mWrites;
    const auto* in = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const uint64_t page = address / kPageSize * kPageSize;
        const size_t offset = static_cast<size_t>(address - page);
        const size_t n = std::min<size_t>(length, kPageSize - offset);
        auto& bytes = mPages[page];
        // operator[] inserts an empty vector for a new page; sizing it to a full page first keeps
        // offset + n in bounds.
        if (bytes.empty()) {
            bytes.assign(kPageSize, 0);
        }
        std::memcpy(bytes.data() + offset, in, n);
        in += n;
        address += n;
        length -= n;
    }
}

void MemoryPort::Load(std::string_view text) {
    size_t lineNumber = 0;
    // Every line, blank or comment, is counted so errors name the line as it appears in the text.
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        while (!line.empty() && IsBlank(line.front())) {
            line.remove_prefix(1);
        }
        while (!line.empty() && IsBlank(line.back())) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        auto fail = [&](const char* why) {
            throw PortError("register image line " + std::to_string(lineNumber) + ": " + why);
        };
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            fail("no ':' after the address");
        }
        std::string_view addressText = line.substr(0, colon);
        if (addressText.size() > 2 && addressText[0] == '0' && (addressText[1] == 'x' || addressText[1] == 'X')) {
            addressText.remove_prefix(2);
        }
        // At most 16 hex digits are allowed, so the shifts below never push digits out of 64 bits.
        if (addressText.empty() || addressText.size() > 16) {
            fail("bad address");
        }
        uint64_t address = 0;
        for (char c : addressText) {
            const int d = HexDigit(c);
            if (d < 0) {
                fail("bad address");
            }
            address = address << 4 | static_cast<uint64_t>(d);
        }
        std::vector<uint8_t> bytes;
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty()) {
            if (IsBlank(rest.front())) {
                rest.remove_prefix(1);
                continue;
            }
            // Each byte is exactly two hex digits followed by a blank or the line end, so "0a0b"
            // or a lone "a" fails.
            if (rest.size() < 2 || HexDigit(rest[0]) < 0 || HexDigit(rest[1]) < 0 ||
                (rest.size() > 2 && !IsBlank(rest[2]))) {
                fail("bytes are two hex digits each, separated by blanks");
            }
            bytes.push_back(static_cast<uint8_t>(HexDigit(rest[0]) << 4 | HexDigit(rest[1])));
            rest.remove_prefix(2);
        }
        // A line with an address and no bytes is accepted and writes nothing.
        if (!bytes.empty()) {
            Write(address, bytes.data(), bytes.size());
        }
    }
    // Write takes the mutex on its own while loading; the counters are cleared afterwards so only
    // later traffic shows.
    std::lock_guard lock(mMutex);
    mReads = 0;
    mWrites = 0;
}

uint64_t MemoryPort::Reads() const {
    std::lock_guard lock(mMutex);
    return mReads;
}

uint64_t MemoryPort::Writes() const {
    std::lock_guard lock(mMutex);
    return mWrites;
}

} // namespace genicam
