// SPDX-License-Identifier: MIT
#include "parameters/ParamValue.h"

#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace Parameter_1_12 {

using platform::EqualsNoCase;

namespace {

size_t SkipBlanks(const std::string& text) {
    return std::min(text.find_first_not_of(platform::kWhiteSpace), text.size());
}

int AutomaticPrecision(double v) {
    if (v > 10.0) {
        return 1;
    }
    if (v > 0.1) {
        return 2;
    }
    if (v > 0.001) {
        return 3;
    }
    return 6;
}

// The power of ten of the first significant digit of a decimal number ("123.4" gives 2, "0.05"
// gives -2, "1e5" gives 5), clamped far beyond the range of a double. A number without a
// significant digit gives 0.
int64_t DecimalMagnitude(std::string_view number) {
    constexpr int64_t kLimit = 1'000'000'000;
    const size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    int64_t magnitude = 0;
    bool found = false;
    int64_t digitsBeforePoint = 0;
    bool afterPoint = false;
    int64_t zerosAfterPoint = 0;
    for (const char c : mantissa) {
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (!found && c == '0') {
            zerosAfterPoint += afterPoint ? 1 : 0;
            continue;
        }
        if (!found) {
            found = true;
            if (afterPoint) {
                magnitude = -(zerosAfterPoint + 1);
                break;
            }
        }
        if (!afterPoint) {
            digitsBeforePoint = std::min(digitsBeforePoint + 1, kLimit);
        }
    }
    if (!found) {
        return 0;
    }
    if (digitsBeforePoint > 0) {
        magnitude = digitsBeforePoint - 1;
    }
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        size_t k = e + 1;
        bool negative = false;
        if (k < number.size() && (number[k] == '+' || number[k] == '-')) {
            negative = number[k] == '-';
            ++k;
        }
        for (; k < number.size() && number[k] >= '0' && number[k] <= '9'; ++k) {
            exponent = std::min(exponent * 10 + (number[k] - '0'), kLimit);
        }
        exponent = negative ? -exponent : exponent;
    }
    return magnitude + exponent;
}

} // namespace

namespace {

// The text of FormatInteger in buffer (32 bytes); answers its end.
char* IntegerChars(char* buffer, int64_t v, uint64_t hexBits, bool hex) {
    if (hex) {
        buffer[0] = '0';
        buffer[1] = 'x';
        return std::to_chars(buffer + 2, buffer + 32, hexBits, 16).ptr;
    }
    return std::to_chars(buffer, buffer + 32, v).ptr;
}

// Large enough for any fixed-point form FormatDouble makes (at most 9 integer digits) and any
// precision a caller may ask for.
constexpr size_t kDoubleChars = 400;

// The text of FormatDouble in buffer (kDoubleChars bytes); answers its end.
char* DoubleChars(char* buffer, double v, int precision) {
    const char* special = v > 1e301 ? "+max" : v < -1e301 ? "-max" : nullptr;
    if (special != nullptr) {
        std::memcpy(buffer, special, 4);
        return buffer + 4;
    }
    char* end;
    if (v > -1.1e-6 && v < 1.1e8) {
        int p = precision >= 0 ? precision : AutomaticPrecision(v);
        if (p > 300) {
            p = 300;
        }
        end = std::to_chars(buffer, buffer + kDoubleChars, v, std::chars_format::fixed, p).ptr;
    } else {
        end = std::to_chars(buffer, buffer + kDoubleChars, v, std::chars_format::general, 6).ptr;
    }
    const std::string_view text(buffer, size_t(end - buffer));
    if (text.find('.') != std::string_view::npos && text.find('e') == std::string_view::npos) {
        size_t last = text.find_last_not_of('0');
        if (text[last] == '.') {
            --last;
        }
        end = buffer + last + 1;
    }
    return end;
}

} // namespace

std::string ParamValue::FormatInteger(int64_t v, uint64_t hexBits, bool hex) {
    char buffer[32];
    return std::string(buffer, IntegerChars(buffer, v, hexBits, hex));
}

std::string ParamValue::FormatDouble(double v, int precision) {
    char buffer[kDoubleChars];
    return std::string(buffer, DoubleChars(buffer, v, precision));
}

// The setters below assign into the existing text, so that refreshing a value (every image, for
// chunk data) allocates nothing once the text has held one that long.
void ParamValue::AssignInteger(int64_t v, uint64_t hexBits) {
    char buffer[32];
    text.assign(buffer, IntegerChars(buffer, v, hexBits, hex));
}

void ParamValue::AssignDouble(double v) {
    char buffer[kDoubleChars];
    text.assign(buffer, DoubleChars(buffer, v, precision));
}

int64_t ParamValue::ParseInteger(const std::string& text) {
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            overflow = true;
            magnitude = limit;
        } else if (!overflow) {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (negative) {
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    }
    return int64_t(magnitude);
}

double ParamValue::ParseDouble(const std::string& text) {
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Decimal numbers only: no hexadecimal floats, no "inf" or "nan" words.
    if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) {
        return 0.0;
    }
    double value = 0.0;
    auto result =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched: answer what a C reader answers, 0 for a number
        // too small and infinity for one too large.
        const std::string_view number(text.data() + i, size_t(result.ptr - (text.data() + i)));
        value = DecimalMagnitude(number) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

void ParamValue::SetInt(int32_t v) {
    intValue = v;
    doubleValue = v;
    AssignInteger(v, uint32_t(v));
}

void ParamValue::SetUInt(uint32_t v) {
    intValue = v;
    doubleValue = v;
    AssignInteger(v, v);
}

void ParamValue::SetInt64(int64_t v) {
    intValue = v;
    doubleValue = double(v);
    AssignInteger(v, uint64_t(v));
}

void ParamValue::SetBool(bool v) {
    intValue = v ? 1 : 0;
    doubleValue = v ? 1.0 : 0.0;
    text = v ? "true" : "false";
}

void ParamValue::SetDouble(double v) {
    // Truncation toward zero; values outside the 64-bit range (and NaN) clamp instead of
    // being undefined.
    if (std::isnan(v)) {
        intValue = 0;
    } else if (v >= 9.2233720368547758e18) {
        intValue = std::numeric_limits<int64_t>::max();
    } else if (v <= -9.2233720368547758e18) {
        intValue = std::numeric_limits<int64_t>::min();
    } else {
        intValue = int64_t(v);
    }
    doubleValue = v;
    AssignDouble(v);
}

void ParamValue::SetText(const std::string& v) {
    if (EqualsNoCase(v, "true")) {
        SetBool(true);
        return;
    }
    if (EqualsNoCase(v, "false")) {
        SetBool(false);
        return;
    }
    intValue = ParseInteger(v);
    doubleValue = ParseDouble(v);
    text = v;
}

void ParamValue::ReformFromInt() {
    AssignInteger(intValue, uint64_t(intValue));
}

void ParamValue::ReformFromDouble() {
    AssignDouble(doubleValue);
}

} // namespace Parameter_1_12
