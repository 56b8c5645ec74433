// SPDX-License-Identifier: MIT
#pragma once
// The expression language of description files (SwissKnife, IntSwissKnife, Converter formulas),
// parsed once into a compact program and evaluated many times.
//
// Operators by increasing precedence: ?: (right-associative) ; || ; && ; | ; ^ ; & ; = <> ; < > <= >= ;
// << >> ; + - ; * / % ; ** (right-associative) ; unary - + ~ ! ; and parentheses. The unary operators
// bind tighter than **, so -2**2 is 4 and 2**-1 is 2**(-1). || && and ?: evaluate only the operand they
// need, so `B <> 0 ? A / B : 0` never divides by zero.
// Functions (names in any case, followed by their parenthesised arguments): SGN, NEG, ABS, SIN, COS,
// TAN, ASIN, ACOS, ATAN, EXP, LN, LG, SQRT, TRUNC, FLOOR, CEIL, and ROUND with one argument or two
// (value and number of decimal digits, which may be negative); ROUND rounds halves away from zero.
// Constants E and PI (upper case). Numbers: decimal integers, 0x hexadecimal (up to 64 bits, taken as
// a two's complement bit pattern: 0xFFFFFFFFFFFFFFFF is -1), floating point with '.' and/or an
// exponent (".5", "1.", "2e-3"); a leading 0 does not make a number octal. Any other identifier
// (letters, digits, '_' and '.', not starting with a digit) is a variable that the caller binds by its
// index: names with dots such as "SEL.Max" are one variable each. Spaces, tabs and line ends between
// tokens are ignored.
//
// Thread use: a compiled Formula is immutable; Evaluate may run on any number of threads at once.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace genicam {

class Formula {
public:
    // Parses text. Throws FormulaError (with the byte offset) on empty text, a syntax error, unbalanced
    // parentheses, a malformed number, an unknown function, a wrong argument count, or an expression
    // nested so deeply that it would need more than MaxStackDepth values at once.
    static Formula Compile(std::string_view text);
    // The same, where every name in boundNames is a variable even if it spells the constant E or PI
    // (a description file may name a variable so; its own binding wins).
    static Formula Compile(std::string_view text, std::span<const std::string> boundNames);

    static constexpr unsigned MaxStackDepth = 128;

    // An empty formula: Variables() and Text() are empty, and evaluating it throws FormulaError.
    Formula();
    Formula(Formula&&) noexcept;
    Formula& operator=(Formula&&) noexcept;
    Formula(const Formula&);
    Formula& operator=(const Formula&);
    ~Formula();

    // The distinct variable names, in order of first appearance.
    const std::vector<std::string>& Variables() const;

    // Integer mode (IntSwissKnife, IntConverter): 64-bit two's complement arithmetic that wraps on
    // overflow (INT64_MIN / -1 is INT64_MIN, INT64_MIN % -1 is 0); / and % truncate toward zero; ** with
    // a negative exponent truncates too (2**-1 is 0, 1**-1 is 1); >> is arithmetic; a shift by 64 or more
    // shifts every bit out (x >> 64 is 0 or -1), a negative count shifts the other way; comparisons and
    // logic give 1 or 0. Floating-point literals and E and PI are truncated toward zero. SGN, NEG, ABS,
    // TRUNC, FLOOR, CEIL and ROUND work exactly on the integer; the other functions compute in double and
    // truncate toward zero (NaN gives 0, out of range saturates).
    // values[i] is the value of Variables()[i] (extra values are ignored). Throws FormulaError (offset:
    // the operator) on integer division or modulo by zero or 0 ** negative, or when values has fewer
    // entries than Variables(). Allocates nothing unless it throws.
    int64_t EvaluateInteger(std::span<const int64_t> values) const;
    // Float mode (SwissKnife, Converter): IEEE double arithmetic (x / 0 is an infinity or NaN, % is fmod);
    // bitwise operators and shifts work on the values truncated to 64-bit integers as in integer mode;
    // comparisons and logic give 1 or 0, and any value other than 0 (NaN too) counts as true.
    // Throws FormulaError only when values has fewer entries than Variables(). Allocates nothing then.
    double EvaluateFloat(std::span<const double> values) const;

    const std::string& Text() const;

private:
    struct Program;
    std::unique_ptr<Program> mProgram;
};

} // namespace genicam
