// SPDX-License-Identifier: MIT
#pragma once
// One value record of a parameter: an integer view, a floating view and the display text, which
// is also the form stored in parameter files. Every setter re-forms all three views, so the text
// rules here are part of the file format.
//
// Thread use: none of its own; the owner orders calls.

#include <cstdint>
#include <string>

namespace Parameter_1_12 {

struct ParamValue {
    int64_t intValue = 0;
    double doubleValue = 0.0;
    std::string text;
    int precision = -1; // decimals for doubles; negative means automatic
    bool hex = false;   // integers shown as "0x" + lower-case hexadecimal digits

    // intValue = v (sign-extended), doubleValue = v; decimal text, or hexadecimal showing the
    // 32-bit two's complement of a negative value.
    void SetInt(int32_t v);
    // As SetInt with zero extension.
    void SetUInt(uint32_t v);
    // As SetInt with 64 bits.
    void SetInt64(int64_t v);
    // 1/1.0/"true" or 0/0.0/"false".
    void SetBool(bool v);
    // intValue = v truncated toward zero, doubleValue = v, text by FormatDouble.
    void SetDouble(double v);
    // "true"/"false" in any letter case set the boolean; any other text sets intValue and
    // doubleValue as parsed (0 when nothing parses) and keeps the text exactly as given.
    void SetText(const std::string& v);

    // Re-forms the text from intValue (64 bits), e.g. after the hex flag changed.
    void ReformFromInt();
    // Re-forms the text from doubleValue, e.g. after the precision changed.
    void ReformFromDouble();

    // "+max" above 1e301, "-max" below -1e301; fixed-point with the given (or automatic) precision
    // inside (-1.1e-6, 1.1e8); else six significant digits with exponent where needed; trailing
    // zeros of a fraction removed.
    static std::string FormatDouble(double v, int precision);
    // Decimal, or "0x" + lower-case hexadecimal of the unsigned bit pattern.
    static std::string FormatInteger(int64_t v, uint64_t hexBits, bool hex);
    // Signed decimal with leading white space skipped, stopping at the first non-digit; 0 when
    // nothing is read; clamped to the 64-bit range.
    static int64_t ParseInteger(const std::string& text);
    // A decimal floating number at the start (after white space); 0.0 when none.
    static double ParseDouble(const std::string& text);

private:
    // text = FormatInteger(v, hexBits, hex) / FormatDouble(v, precision), in the text's storage.
    void AssignInteger(int64_t v, uint64_t hexBits);
    void AssignDouble(double v);
};

} // namespace Parameter_1_12
