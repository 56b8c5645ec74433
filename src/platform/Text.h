// SPDX-License-Identifier: MIT
#pragma once
// Small text rules that every layer and both back ends share: letter-case-blind comparison of
// names, trimming, and dotted IPv4 addresses. Header only (the SDK's shared code and the fuzz
// programs use it without the platform library). Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Names compared without regard to letter case (ASCII letters only, as in the "C" locale) ----

inline char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Orders names without regard to letter case (for maps by name).
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const unsigned char ca = static_cast<unsigned char>(FoldCase(a[i]));
            const unsigned char cb = static_cast<unsigned char>(FoldCase(b[i]));
            if (ca != cb) {
                return ca < cb;
            }
        }
        return a.size() < b.size();
    }
};

// The text as a copy with its ASCII letters in lower case.
inline std::string FoldedCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = FoldCase(c);
    }
    return folded;
}

// ---- Blanks ------------------------------------------------------------------------------------

// White space as the "C" locale has it: blank, tab, line feed, vertical tab, form feed, return.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The text without the leading and trailing characters of `blanks`.
inline std::string_view Trim(std::string_view text, std::string_view blanks = kWhiteSpace) {
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The text with each line feed and return replaced by a blank (a value kept on one line).
inline std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

// ---- Dotted IPv4 addresses ---------------------------------------------------------------------

// What may follow the fourth number of an address.
enum class Ipv4Tail {
    kNothing, // the address is the whole text
    kBlanks,  // white space may follow
    kAnything // the address only has to begin the text
};

// What an octet above 255 means.
enum class Ipv4Octets {
    kRejected, // the text is no address
    kLowByte   // the octet is its low byte (a text that must always give an address)
};

// Reads "a.b.c.d" into address (a in the top byte). Each number may have white space and a sign
// before it and leading zeros (decimal always); the dots follow the digits directly. A minus sign
// counts modulo 2^32 as in strtoul ("-0" is 0, "-1" is 4294967295), so only "-0" is an octet
// unless octets is kLowByte. False (address unchanged) when the text is no address by these rules.
inline bool ParseIpv4(std::string_view text, uint32_t& address, Ipv4Tail tail = Ipv4Tail::kNothing,
                      Ipv4Octets octets = Ipv4Octets::kRejected) {
    const auto isSpace = [](char c) { return kWhiteSpace.find(c) != std::string_view::npos; };
    size_t i = 0;
    uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        const size_t digits = i;
        uint64_t value = 0; // saturates above 32 bits: such a number is no octet in any case
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value > 0xFFFFFFFFu ? value : value * 10 + static_cast<uint64_t>(text[i] - '0');
        }
        if (i == digits) {
            return false;
        }
        if (value > 0xFFFFFFFFu) {
            return false;
        }
        uint32_t octet = static_cast<uint32_t>(value);
        if (negative) {
            octet = 0u - octet;
        }
        if (octet > 255) {
            if (octets == Ipv4Octets::kRejected) {
                return false;
            }
            octet &= 0xFF;
        }
        result = (result << 8) | octet;
    }
    if (tail == Ipv4Tail::kNothing && i != text.size()) {
        return false;
    }
    if (tail == Ipv4Tail::kBlanks) {
        for (; i < text.size(); ++i) {
            if (!isSpace(text[i])) {
                return false;
            }
        }
    }
    address = result;
    return true;
}

} // namespace platform
