// SPDX-License-Identifier: MIT
#pragma once
// The expression language of description files (SwissKnife, IntSwissKnife, Converter formulas),
// parsed once into a compact program and evaluated many times.
//
// Operators by increasing precedence: ?: ; || ; && ; | ; ^ ; & ; = <> ; < > <= >= ; << >> ; + - ;
// * / % ; ** ; unary - + ~ ! ; and parentheses. Functions: SGN, NEG, ATAN, COS, SIN, TAN, ABS, EXP,
// LN, LG, SQRT, TRUNC, FLOOR, CEIL, ROUND (one or two arguments: value and digits); constants E and
// PI. Numbers: decimal, 0x hexadecimal, floating point with exponent. Any other identifier (letters,
// digits, '_' and '.', not starting with a digit) is a variable that the caller binds by its index.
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
    // Parses text. Throws FormulaError (with the byte offset) on a syntax error, an unknown function
    // or wrong argument count.
    static Formula Compile(std::string_view text);

    Formula();
    Formula(Formula&&) noexcept;
    Formula& operator=(Formula&&) noexcept;
    Formula(const Formula&);
    Formula& operator=(const Formula&);
    ~Formula();

    // The distinct variable names, in order of first appearance.
    const std::vector<std::string>& Variables() const;

    // Integer mode (IntSwissKnife, IntConverter): 64-bit two's complement arithmetic, / and % truncate
    // toward zero; comparisons and logic give 1 or 0; the functions compute in double and truncate.
    // values[i] is the value of Variables()[i]. Throws FormulaError on integer division by zero.
    int64_t EvaluateInteger(std::span<const int64_t> values) const;
    // Float mode (SwissKnife, Converter): double arithmetic; bitwise operators work on the values
    // truncated to 64-bit integers.
    double EvaluateFloat(std::span<const double> values) const;

    const std::string& Text() const;

private:
    struct Program;
    std::unique_ptr<Program> mProgram;
};

} // namespace genicam
