// SPDX-License-Identifier: MIT
#pragma once
// Value texts of nodes, in the forms the driver reads and writes: integers in decimal, 0x hex or
// their representation (IPv4, MAC), floats in the shortest exact form, register bytes as hex.
// Shared by the back ends. Pure functions; any thread.

#include "platform/Text.h"
#include "sdk/NodeMap.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sdk {

// The blanks around a value text: blanks, tabs and line ends.
inline constexpr std::string_view kValueBlanks = " \t\r\n";

// The text without leading and trailing blanks, tabs and line ends.
inline std::string Trim(const std::string& text) {
    return std::string(platform::Trim(text, kValueBlanks));
}

// Decimal or 0x hex, with an optional sign.
inline bool ParseDecimalOrHex(const std::string& text, int64_t& value) {
    const std::string t = Trim(text);
    if (t.empty()) {
        return false;
    }
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    bool negative = false;
    if (*begin == '-' || *begin == '+') {
        negative = *begin == '-';
        ++begin;
    }
    int base = 10;
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(begin, end, magnitude, base);
    if (ec != std::errc() || ptr != end) {
        return false;
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Dotted IPv4, as the integer a.b.c.d reads as; blanks may stand around it.
inline bool ParseIpv4(const std::string& text, int64_t& value) {
    uint32_t address = 0;
    if (!platform::ParseIpv4(text, address, platform::Ipv4Tail::kBlanks)) {
        return false;
    }
    value = address;
    return true;
}

// Colon-separated MAC address.
inline bool ParseMac(const std::string& text, int64_t& value) {
    unsigned p[6];
    char tail;
    if (std::sscanf(text.c_str(), " %x:%x:%x:%x:%x:%x %c", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &tail) !=
        6) {
        return false;
    }
    value = 0;
    for (unsigned part : p) {
        if (part > 255) {
            return false;
        }
        value = (value << 8) | part;
    }
    return true;
}

inline std::string IntegerToText(int64_t value, sdk::Representation representation) {
    char text[64];
    switch (representation) {
    case sdk::Representation::HexNumber:
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
        return text;
    case sdk::Representation::IPV4Address:
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned((value >> 24) & 0xFF),
                      unsigned((value >> 16) & 0xFF), unsigned((value >> 8) & 0xFF), unsigned(value & 0xFF));
        return text;
    case sdk::Representation::MACAddress:
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((value >> 40) & 0xFF),
                      unsigned((value >> 32) & 0xFF), unsigned((value >> 24) & 0xFF),
                      unsigned((value >> 16) & 0xFF), unsigned((value >> 8) & 0xFF), unsigned(value & 0xFF));
        return text;
    default:
        return std::to_string(value);
    }
}

// Decimal, 0x hex, dotted IPv4 or colon MAC; false when the text is none of them.
inline bool TextToInteger(const std::string& text, int64_t& value) {
    return ParseDecimalOrHex(text, value) || ParseIpv4(text, value) || ParseMac(text, value);
}

inline std::string FloatToText(double value) {
    char text[64];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::to_string(value);
}

inline bool TextToFloat(const std::string& text, double& value) {
    const std::string t = Trim(text);
    if (t.empty()) {
        return false;
    }
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), value);
    return ec == std::errc() && ptr == t.data() + t.size();
}

inline std::string BytesToHex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

inline bool HexToBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string t = Trim(text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
    }
    if (t.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < t.size(); i += 2) {
        uint8_t b = 0;
        auto [ptr, ec] = std::from_chars(t.data() + i, t.data() + i + 2, b, 16);
        if (ec != std::errc() || ptr != t.data() + i + 2) {
            return false;
        }
        bytes.push_back(b);
    }
    return true;
}

} // namespace sdk
