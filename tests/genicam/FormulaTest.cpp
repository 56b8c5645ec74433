// SPDX-License-Identifier: MIT
#include "genicam/Formula.h"
#include "genicam/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using genicam::Formula;
using genicam::FormulaError;

// Tests the Formula class, which compiles expression text once and then evaluates it against a
// vector of values in integer mode (wrapping int64 arithmetic with truncation) or float mode (IEEE
// doubles). Three parameterized bodies take their cases from tables: IntegerMode and FloatMode
// compile and evaluate, and CompileError checks that a failed compile reports a byte offset and a
// message. The standalone tests cover the order of variables, bound names, nesting limits,
// evaluation-time division errors, value counts, copies and concurrent use. kMin, kMax, kInf and
// kNaN are the wrap, saturation and IEEE endpoints that many expected values name.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values bind to the variables in order of first appearance.
struct IntCase {
    // Becomes the gtest parameter name through CaseName, so it must be an identifier that is
    // unique within its suite.
    const char* name;
    std::string text;
    // Bound by position to Formula::Variables(), whose order is first appearance: in "A ? 5 : 6"
    // the single value is A.
    std::vector<int64_t> values;
    int64_t expected;
};

// Turns the case's C string into the std::string that gtest's name generator lambdas must return.
std::string CaseName(const char* name) {
    return name;
}
// gtest prints a failing parameter with PrintTo; showing only the formula text keeps the failure
// line readable.
void PrintTo(const IntCase& c, std::ostream* os) {
    *os << c.text;
}

class IntegerMode : public testing::TestWithParam<IntCase> {};

TEST_P(IntegerMode, Evaluates) {
    const IntCase& c = GetParam();
    const Formula formula = Formula::Compile(c.text);
    // ASSERT rather than EXPECT, because a short values vector makes evaluation throw instead of
    // failing cleanly.
    ASSERT_EQ(formula.Variables().size(), c.values.size()) << c.text;
    EXPECT_EQ(formula.EvaluateInteger(c.values), c.expected) << c.text;
}

// Integer semantics: division truncates toward zero (-7/2 is -3) and % takes the dividend's sign.
// A negative exponent truncates (2**-1 is 0) except for bases 1 and -1. 3**39 is beyond a double's
// 53-bit mantissa and 3**40 wraps modulo 2^64, so powers must be exact integer products. Shift
// counts of 64 or more give 0, or -1 for a negative value shifted right. A negative count shifts
// the other way (16<<-2 is 4), and a count of kMin still gives -1 for -1.
INSTANTIATE_TEST_SUITE_P(
    Operators, IntegerMode,
    testing::Values(
        IntCase{"Add", "2+3", {}, 5}, IntCase{"Subtract", "2-5", {}, -3}, IntCase{"Multiply", "6*7", {}, 42},
        IntCase{"DivideTruncates", "7/2", {}, 3}, IntCase{"DivideNegativeTowardZero", "-7/2", {}, -3},
        IntCase{"Modulo", "7%3", {}, 1}, IntCase{"ModuloSignOfDividend", "-7%3", {}, -1},
        IntCase{"ModuloNegativeDivisor", "7%-3", {}, 1}, IntCase{"Power", "2**10", {}, 1024},
        IntCase{"PowerZero", "5**0", {}, 1}, IntCase{"PowerNegativeExponentTruncates", "2**-1", {}, 0},
        IntCase{"PowerOfOneNegativeExponent", "1**-5", {}, 1},
        IntCase{"PowerOfMinusOneNegativeOdd", "(-1)**-3", {}, -1},
        IntCase{"PowerWrapsExactly", "3**40", {}, -6289078614652622815},
        IntCase{"PowerBeyondDoublePrecision", "3**39", {}, 4052555153018976267},
        IntCase{"PowerOverflowWraps", "2**64", {}, 0}, IntCase{"ShiftLeft", "1<<4", {}, 16},
        IntCase{"ShiftRight", "256>>4", {}, 16}, IntCase{"ShiftRightIsArithmetic", "-16>>2", {}, -4},
        IntCase{"ShiftIntoSignBit", "1<<63", {}, kMin}, IntCase{"ShiftLeftBy64", "1<<64", {}, 0},
        IntCase{"ShiftLeftByHuge", "3<<A", {1000}, 0}, IntCase{"ShiftRightBy64Negative", "-5>>64", {}, -1},
        IntCase{"ShiftRightBy64Positive", "5>>A", {64}, 0},
        IntCase{"ShiftLeftNegativeCount", "16<<-2", {}, 4},
        IntCase{"ShiftRightNegativeCount", "1>>-3", {}, 8},
        IntCase{"ShiftByMinimumCount", "-1<<A", {kMin}, -1}, IntCase{"BitAnd", "12&10", {}, 8},
        IntCase{"BitOr", "12|3", {}, 15}, IntCase{"BitXor", "12^10", {}, 6}, IntCase{"BitNot", "~A", {5}, -6},
        IntCase{"Equal", "3=3", {}, 1}, IntCase{"NotEqual", "3<>3", {}, 0}, IntCase{"Less", "2<3", {}, 1},
        IntCase{"Greater", "2>3", {}, 0}, IntCase{"LessEqual", "3<=3", {}, 1},
        IntCase{"GreaterEqual", "2>=3", {}, 0}, IntCase{"And", "2&&3", {}, 1},
        IntCase{"AndFalse", "1&&0", {}, 0}, IntCase{"Or", "0||5", {}, 1}, IntCase{"OrFalse", "0||0", {}, 0},
        IntCase{"Not", "!A", {0}, 1}, IntCase{"NotNonZero", "!A", {7}, 0},
        IntCase{"UnaryMinus", "-A", {4}, -4}, IntCase{"UnaryPlus", "+A", {4}, 4},
        IntCase{"DoubleMinus", "- -3", {}, 3}, IntCase{"MinusAfterOperator", "2*-3", {}, -6},
        IntCase{"SubtractNegative", "2--3", {}, 5}, IntCase{"Ternary", "A ? 5 : 6", {2}, 5},
        IntCase{"TernaryFalse", "A ? 5 : 6", {0}, 6}),
    [](const auto& info) { return CaseName(info.param.name); });

// Binding from tightest: unary operators, right-associative **, then * / %, + -, << >>, the
// relations, = <>, &, ^, |, &&, || and a right-associative ?:. So "-2**2" is (-2)**2 = 4 and
// "2**-2**2" is 2**((-2)**2) = 16. In the register formula, A=3 and B=5 give 43>>2 = 10, and
// 10&0xFF is nonzero, so C (10) wins. A=0 and B=128 give 1024>>2 = 256, and 256&0xFF is 0, so D
// (20) wins.
INSTANTIATE_TEST_SUITE_P(
    Precedence, IntegerMode,
    testing::Values(
        IntCase{"MultiplyBeforeAdd", "2+3*4", {}, 14}, IntCase{"Parentheses", "(2+3)*4", {}, 20},
        IntCase{"SubtractLeftAssociative", "10-4-3", {}, 3},
        IntCase{"DivideLeftAssociative", "100/10/5", {}, 2},
        IntCase{"ModuloSameLevelAsMultiply", "7*3%4", {}, 1},
        IntCase{"PowerRightAssociative", "2**3**2", {}, 512},
        IntCase{"PowerBeforeMultiply", "3*2**3", {}, 24},
        IntCase{"UnaryMinusBindsTighterThanPower", "-2**2", {}, 4},
        IntCase{"NegativeExponentChain", "2**-2**2", {}, 16}, IntCase{"AddBeforeShift", "1+2<<3", {}, 24},
        IntCase{"ShiftAfterAdd", "1<<2+1", {}, 8}, IntCase{"ShiftBeforeCompare", "1<<3>7", {}, 1},
        IntCase{"CompareBeforeEqual", "1<2=1", {}, 1}, IntCase{"EqualBeforeBitAnd", "3&2=2", {}, 1},
        IntCase{"BitAndBeforeXor", "6&3^1", {}, 3}, IntCase{"XorBeforeBitOr", "1|6^3", {}, 5},
        IntCase{"BitOrBeforeAnd", "1|2&&0", {}, 0}, IntCase{"AndBeforeOr", "1||0&&0", {}, 1},
        IntCase{"OrBeforeTernary", "0||0?5:6", {}, 6}, IntCase{"BitNotBeforeAdd", "~1+1", {}, -1},
        IntCase{"NotBeforeAdd", "!0+1", {}, 2}, IntCase{"TernaryRightAssociative", "0?1:0?2:3", {}, 3},
        IntCase{"TernaryInMiddle", "1?0?4:5:6", {}, 5},
        IntCase{"TernaryElseTakesWholeExpression", "0?1:2+3", {}, 5},
        IntCase{"TypicalRegisterFormula", "(A + B * 8) >> 2 & 0xFF ? C : D", {3, 5, 10, 20}, 10},
        IntCase{"TypicalRegisterFormulaFalse", "(A + B * 8) >> 2 & 0xFF ? C : D", {0, 128, 10, 20}, 20},
        IntCase{"SpacesTabsAndLineEnds", "\t1 +\n 2\r\n", {}, 3}),
    [](const auto& info) { return CaseName(info.param.name); });

// Hex literals keep their 64 bit pattern, so all ones read as -1; leading zeros do not count
// toward the width, and a leading 0 is not octal. A fractional literal is truncated before use:
// "2.9*2" is 2*2 = 4, not the 5 that truncating 5.8 would give. 1e30 saturates to kMax. Only the
// upper-case names PI and E are constants, and a function name without parentheses is an ordinary
// variable.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndNames, IntegerMode,
    testing::Values(IntCase{"Hex", "0xFF", {}, 255}, IntCase{"HexUpperPrefix", "0X10+0x0a", {}, 26},
                    IntCase{"HexAllOnesIsMinusOne", "0xFFFFFFFFFFFFFFFF", {}, -1},
                    IntCase{"HexSignBit", "0x8000000000000000", {}, kMin},
                    IntCase{"HexLeadingZerosBeyond64Bits", "0x000000000000000000001", {}, 1},
                    IntCase{"LeadingZeroIsDecimal", "010", {}, 10},
                    IntCase{"Largest", "9223372036854775807", {}, kMax},
                    IntCase{"Smallest", "-9223372036854775808", {}, kMin},
                    IntCase{"FloatLiteralTruncates", "2.9*2", {}, 4},
                    IntCase{"ExponentLiteral", "1e3", {}, 1000},
                    IntCase{"HugeLiteralSaturates", "1e30", {}, kMax}, IntCase{"Pi", "PI", {}, 3},
                    IntCase{"E", "E", {}, 2}, IntCase{"DottedNames", "Width.Max - Width.Min", {100, 4}, 96},
                    IntCase{"UnderscoreAndDigits", "_a1 + b_2", {1, 2}, 3},
                    IntCase{"FunctionNameWithoutParenthesesIsVariable", "EXP + 1", {41}, 42},
                    IntCase{"LowerCaseConstantIsVariable", "pi * 2", {5}, 10}),
    [](const auto& info) { return CaseName(info.param.name); });

// Results wrap in two's complement. kMin/-1 and kMin%-1 are undefined for plain C++ int64, yet the
// table expects the wrapped kMin and 0, and ABS(kMin) stays kMin.
INSTANTIATE_TEST_SUITE_P(Wrapping, IntegerMode,
                         testing::Values(IntCase{"AddOverflow", "A+1", {kMax}, kMin},
                                         IntCase{"SubtractOverflow", "A-1", {kMin}, kMax},
                                         IntCase{"MultiplyOverflow", "A*2", {kMax}, -2},
                                         IntCase{"NegateMinimum", "-A", {kMin}, kMin},
                                         IntCase{"MinimumDividedByMinusOne", "A/B", {kMin, -1}, kMin},
                                         IntCase{"MinimumModuloMinusOne", "A%B", {kMin, -1}, 0},
                                         IntCase{"AbsOfMinimum", "ABS(A)", {kMin}, kMin}),
                         [](const auto& info) { return CaseName(info.param.name); });

// Integer-mode math functions go through double and truncate: SQRT(17) is 4, EXP(2) is 7, ACOS(-1)
// is 3 and SIN(2) is 0. A NaN becomes 0 and infinity saturates to kMax. ROUND with negative digits
// rounds to a power of ten, half away from zero: 1250 to hundreds is 1300, -14 to tens is -10, and
// 30 digits removes everything. Function names match in any case.
INSTANTIATE_TEST_SUITE_P(
    Functions, IntegerMode,
    testing::Values(
        IntCase{"SgnNegative", "SGN(-5)", {}, -1}, IntCase{"SgnZero", "SGN(A)", {0}, 0},
        IntCase{"SgnPositive", "SGN(9)", {}, 1}, IntCase{"Neg", "NEG(4)", {}, -4},
        IntCase{"Abs", "ABS(-4)", {}, 4}, IntCase{"TruncOfIntegerDivision", "TRUNC(A/2)", {-7}, -3},
        IntCase{"FloorIsIdentity", "FLOOR(A)", {-7}, -7}, IntCase{"CeilIsIdentity", "CEIL(A)", {kMax}, kMax},
        IntCase{"RoundIsIdentity", "ROUND(A)", {kMin + 1}, kMin + 1},
        IntCase{"RoundPositiveDigitsIsIdentity", "ROUND(77, 3)", {}, 77},
        IntCase{"RoundToHundreds", "ROUND(A, -2)", {1234}, 1200},
        IntCase{"RoundHalfAwayFromZero", "ROUND(A, -2)", {1250}, 1300},
        IntCase{"RoundNegativeHalfAwayFromZero", "ROUND(A, -2)", {-1250}, -1300},
        IntCase{"RoundNegativeDown", "ROUND(A, -1)", {-14}, -10},
        IntCase{"RoundAllDigitsAway", "ROUND(A, -30)", {kMax}, 0}, IntCase{"Sqrt", "SQRT(17)", {}, 4},
        IntCase{"Lg", "LG(1000)", {}, 3}, IntCase{"Ln", "LN(1)", {}, 0}, IntCase{"Exp", "EXP(2)", {}, 7},
        IntCase{"Sin", "SIN(2)", {}, 0}, IntCase{"Cos", "COS(0)", {}, 1}, IntCase{"Tan", "TAN(1)", {}, 1},
        IntCase{"Atan", "ATAN(100)", {}, 1}, IntCase{"Asin", "ASIN(1)", {}, 1},
        IntCase{"Acos", "ACOS(-1)", {}, 3}, IntCase{"NaNIsZero", "SQRT(-1)", {}, 0},
        IntCase{"InfinitySaturates", "EXP(1000)", {}, kMax},
        IntCase{"NamesInAnyCase", "sqrt(16) + Abs(-1)", {}, 5}),
    [](const auto& info) { return CaseName(info.param.name); });

// || && and ?: evaluate only the operand they need: guarded divisions by zero do not throw.
INSTANTIATE_TEST_SUITE_P(ShortCircuit, IntegerMode,
                         testing::Values(IntCase{"TernaryGuard", "B<>0 ? A/B : -1", {0, 7}, -1},
                                         IntCase{"TernaryGuardTaken", "B<>0 ? A/B : -1", {2, 7}, 3},
                                         IntCase{"AndGuard", "B && A/B", {0, 7}, 0},
                                         IntCase{"OrGuard", "B=0 || A/B", {0, 7}, 1},
                                         IntCase{"ConstantConditionFoldsAway", "1 ? A : 1/0", {5}, 5},
                                         IntCase{"ConstantFalseConditionFoldsAway", "0 ? 1/0 : A", {5}, 5}),
                         [](const auto& info) { return CaseName(info.param.name); });

// The float twin of IntCase, with values bound in the same first-appearance order.
struct FloatCase {
    const char* name;
    std::string text;
    std::vector<double> values;
    double expected;
};

void PrintTo(const FloatCase& c, std::ostream* os) {
    *os << c.text;
}

class FloatMode : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatMode, Evaluates) {
    const FloatCase& c = GetParam();
    const Formula formula = Formula::Compile(c.text);
    ASSERT_EQ(formula.Variables().size(), c.values.size()) << c.text;
    const double value = formula.EvaluateFloat(c.values);
    // NaN never compares equal, so a NaN expectation is checked with isnan; every other case uses
    // EXPECT_DOUBLE_EQ, which tolerates a few ULPs.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(value)) << c.text << " gave " << value;
    } else {
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
}

// Float semantics: % is fmod (7%2.5 is 2), division by zero gives signed infinity, and 0/0 or x%0
// gives NaN. Bit operators truncate their operands to int64 first, so 5.9&3.2 is 5&3 = 1, ~0.5 is
// ~0 = -1, and a NaN operand counts as 0. = is exact, so 0.1+0.2=0.3 is false. Any nonzero value,
// NaN and 0.5 included, is true. The converter gives (100-12.5)/0.25 = 350.
INSTANTIATE_TEST_SUITE_P(
    Operators, FloatMode,
    testing::Values(
        FloatCase{"Divide", "7/2", {}, 3.5}, FloatCase{"DivideByZero", "1/A", {0}, kInf},
        FloatCase{"DivideNegativeByZero", "-1/A", {0}, -kInf}, FloatCase{"ZeroByZero", "A/A", {0}, kNaN},
        FloatCase{"ModuloIsFmod", "7%2.5", {}, 2.0}, FloatCase{"ModuloSignOfDividend", "-7%2", {}, -1.0},
        FloatCase{"ModuloByZero", "1%A", {0}, kNaN}, FloatCase{"PowerFraction", "2**0.5", {}, std::sqrt(2.0)},
        FloatCase{"PowerNegative", "2**-1", {}, 0.5}, FloatCase{"PowerRightAssociative", "2**3**2", {}, 512},
        FloatCase{"UnaryMinusBindsTighterThanPower", "-2**2", {}, 4},
        FloatCase{"BitAndTruncates", "5.9 & 3.2", {}, 1}, FloatCase{"BitNotTruncates", "~0.5", {}, -1},
        FloatCase{"ShiftTruncates", "1.9 << 2", {}, 4}, FloatCase{"ShiftBy70", "2.5 >> 70", {}, 0},
        FloatCase{"XorOr", "(6 ^ 3) | 8", {}, 13}, FloatCase{"BitNaNIsZero", "A | 1", {kNaN}, 1},
        FloatCase{"HexAllOnesIsMinusOne", "0xFFFFFFFFFFFFFFFF", {}, -1},
        FloatCase{"EqualIsExact", "0.1+0.2=0.3", {}, 0}, FloatCase{"Less", "1.5<2", {}, 1},
        FloatCase{"NotEqual", "1.5<>1.5", {}, 0}, FloatCase{"FractionIsTrue", "0.5 && 1", {}, 1},
        FloatCase{"FractionConditionIsTrue", "A ? 10 : 20", {0.5}, 10},
        FloatCase{"NaNIsTrue", "A ? 10 : 20", {kNaN}, 10}, FloatCase{"NotFraction", "!0.5", {}, 0},
        FloatCase{"Variables", "A * 1.5 + B", {2, 0.25}, 3.25},
        FloatCase{"TypicalConverter", "(FROM - 12.5) / 0.25", {100}, 350}),
    [](const auto& info) { return CaseName(info.param.name); });

// Number forms accepted in float mode: a leading or trailing dot and signed exponents. Literals
// overflow to infinity or underflow to 0, and decimal integers beyond int64 stay doubles.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FloatMode,
    testing::Values(FloatCase{"Exponent", "1e3", {}, 1000}, FloatCase{"LeadingDot", ".5", {}, 0.5},
                    FloatCase{"TrailingDot", "1.", {}, 1}, FloatCase{"DotThenExponent", "1.e2", {}, 100},
                    FloatCase{"NegativeExponent", "2.5e-1", {}, 0.25},
                    FloatCase{"SignedExponent", "2E+2", {}, 200}, FloatCase{"Overflow", "1e400", {}, kInf},
                    FloatCase{"Underflow", "1e-400", {}, 0},
                    FloatCase{"BeyondInt64", "9223372036854775808", {}, 9223372036854775808.0},
                    FloatCase{"BeyondUint64", "100000000000000000000", {}, 1e20},
                    FloatCase{"Pi", "PI", {}, std::numbers::pi}, FloatCase{"E", "E", {}, std::numbers::e}),
    [](const auto& info) { return CaseName(info.param.name); });

// ROUND rounds half away from zero to a digit count, and a fractional count is truncated (2.9 acts
// as 2). A value too large to have fractional digits, a count of 1000 and infinity all come back
// unchanged. A count of -1000 rounds everything to 0.
INSTANTIATE_TEST_SUITE_P(
    Functions, FloatMode,
    testing::Values(
        FloatCase{"Sin", "SIN(PI/2)", {}, 1}, FloatCase{"Cos", "COS(PI)", {}, -1},
        FloatCase{"Tan", "TAN(A)", {0.5}, std::tan(0.5)},
        FloatCase{"Atan", "ATAN(1)*4", {}, std::numbers::pi},
        FloatCase{"Asin", "ASIN(1)", {}, std::numbers::pi / 2}, FloatCase{"Acos", "ACOS(1)", {}, 0},
        FloatCase{"Exp", "EXP(0)", {}, 1}, FloatCase{"Ln", "LN(E)", {}, 1},
        FloatCase{"Lg", "LG(0.001)", {}, -3}, FloatCase{"Sqrt", "SQRT(2.25)", {}, 1.5},
        FloatCase{"SqrtNegative", "SQRT(-1)", {}, kNaN}, FloatCase{"LnZero", "LN(0)", {}, -kInf},
        FloatCase{"SgnNegative", "SGN(-0.5)", {}, -1}, FloatCase{"SgnPositive", "SGN(1e-300)", {}, 1},
        FloatCase{"SgnZero", "SGN(0)", {}, 0}, FloatCase{"Neg", "NEG(1.5)", {}, -1.5},
        FloatCase{"Abs", "ABS(-1.5)", {}, 1.5}, FloatCase{"TruncNegative", "TRUNC(-2.7)", {}, -2},
        FloatCase{"TruncPositive", "TRUNC(2.7)", {}, 2}, FloatCase{"FloorNegative", "FLOOR(-2.2)", {}, -3},
        FloatCase{"CeilNegative", "CEIL(-2.7)", {}, -2}, FloatCase{"CeilPositive", "CEIL(2.1)", {}, 3},
        FloatCase{"RoundHalfUp", "ROUND(2.5)", {}, 3},
        FloatCase{"RoundNegativeHalfAway", "ROUND(-2.5)", {}, -3},
        FloatCase{"RoundDown", "ROUND(2.49)", {}, 2}, FloatCase{"RoundDigits", "ROUND(3.14159, 2)", {}, 3.14},
        FloatCase{"RoundDigitsNegativeValue", "ROUND(-3.14159, 3)", {}, -3.142},
        FloatCase{"RoundZeroDigits", "ROUND(A, 0)", {7.5}, 8},
        FloatCase{"RoundFractionalDigitsTruncate", "ROUND(3.14159, 2.9)", {}, 3.14},
        FloatCase{"RoundNegativeDigits", "ROUND(1234.5, -2)", {}, 1200},
        FloatCase{"RoundNegativeDigitsHalf", "ROUND(A, -1)", {-25}, -30},
        FloatCase{"RoundHugeValueUnchanged", "ROUND(A, 2)", {1.5e300}, 1.5e300},
        FloatCase{"RoundManyDigitsUnchanged", "ROUND(A, 1000)", {0.1}, 0.1},
        FloatCase{"RoundAllDigitsAway", "ROUND(A, -1000)", {123.0}, 0},
        FloatCase{"RoundInfinity", "ROUND(A, 2)", {kInf}, kInf}),
    [](const auto& info) { return CaseName(info.param.name); });

struct ErrorCase {
    const char* name;
    std::string text;
    // The byte offset into text that the FormulaError must report; at end of input it equals the
    // text's length, as for "1+" with 2.
    size_t offset;
    const char* message; // a part of what()
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.text.substr(0, 40);
}

class CompileError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CompileError, NamesTheOffset) {
    const ErrorCase& c = GetParam();
    try {
        (void)Formula::Compile(c.text);
        // Reached only when Compile does not throw; FAIL returns from the test body.
        FAIL() << "compiled: " << c.text;
    } catch (const FormulaError& e) {
        EXPECT_EQ(e.Offset(), c.offset) << c.text << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
}

// Offsets point where the parser stopped. "2==2" fails at the second = because the first is taken
// as equality and an operand must follow. "2!=2" fails at ! because ! is only a prefix operator,
// so after 2 an operator is expected. Malformed numbers report the offset where the number starts,
// and a hex literal may hold at most 16 significant digits.
INSTANTIATE_TEST_SUITE_P(
    Syntax, CompileError,
    testing::Values(ErrorCase{"Empty", "", 0, "empty"}, ErrorCase{"Blank", " \t\n", 3, "empty"},
                    ErrorCase{"MissingRightOperand", "1+", 2, "operand expected"},
                    ErrorCase{"MissingLeftOperand", "*2", 0, "operand expected before '*'"},
                    ErrorCase{"EmptyParentheses", "()", 1, "operand expected before ')'"},
                    ErrorCase{"UnclosedParenthesis", "(1+2", 4, "')' expected"},
                    ErrorCase{"UnopenedParenthesis", "1+2)", 3, "')' without '('"},
                    ErrorCase{"TwoOperands", "1 2", 2, "operator expected"},
                    ErrorCase{"TwoNames", "A B", 2, "operator expected"},
                    ErrorCase{"CommaOutsideCall", "1,2", 1, "operator expected"},
                    ErrorCase{"DoubleEquals", "2==2", 2, "operand expected"},
                    ErrorCase{"CStyleNotEqual", "2!=2", 1, "operator expected"},
                    ErrorCase{"TernaryWithoutColon", "1 ? 2", 5, "':' expected"},
                    ErrorCase{"ColonWithoutTernary", "1 : 2", 2, "operator expected"},
                    ErrorCase{"UnknownCharacter", "1 $ 2", 2, "unexpected character '$'"},
                    ErrorCase{"ControlByte", "1 +\x01", 3, "unexpected byte 0x01"},
                    ErrorCase{"HexWithoutDigits", "0x", 0, "without digits"},
                    ErrorCase{"HexBadDigit", "0x1G", 0, "malformed number"},
                    ErrorCase{"HexTooWide", "0x10000000000000000", 0, "wider than 64 bits"},
                    ErrorCase{"NumberRunsIntoName", "12abc", 0, "malformed number"},
                    ErrorCase{"TwoDots", "1.2.3", 0, "malformed number"},
                    ErrorCase{"BareExponent", "2e", 0, "malformed number"}),
    [](const auto& info) { return CaseName(info.param.name); });

// Call errors point at the function name, e.g. offset 4 in "1 + FOO(1)". Messages spell the name
// in upper case even when the text wrote "sqrt". Only listed functions can be called; variables
// and constants cannot, and ROUND alone takes one or two arguments.
INSTANTIATE_TEST_SUITE_P(
    Calls, CompileError,
    testing::Values(ErrorCase{"UnknownFunction", "1 + FOO(1)", 4, "unknown function 'FOO'"},
                    ErrorCase{"VariableCalled", "A(1)", 0, "unknown function 'A'"},
                    ErrorCase{"ConstantCalled", "PI()", 0, "unknown function 'PI'"},
                    ErrorCase{"TooManyArguments", "SIN(1,2)", 0, "SIN takes 1 argument, not 2"},
                    ErrorCase{"NoArguments", "sqrt()", 0, "SQRT takes 1 argument, not 0"},
                    ErrorCase{"RoundThreeArguments", "ROUND(1,2,3)", 0,
                              "ROUND takes 1 or 2 arguments, not 3"},
                    ErrorCase{"RoundNoArguments", "ROUND()", 0, "ROUND takes 1 or 2 arguments, not 0"},
                    ErrorCase{"UnclosedCall", "SIN(1", 5, "')' or ',' expected"},
                    ErrorCase{"EmptyArgument", "ROUND(1,)", 8, "operand expected before ')'"}),
    [](const auto& info) { return CaseName(info.param.name); });

// Each kind of nesting has a bound, and the expected offsets are where parsing stopped under the
// current bounds, so changing a bound changes these numbers.
INSTANTIATE_TEST_SUITE_P(
    Depth, CompileError,
    testing::Values(ErrorCase{"DeepParentheses", std::string(1000, '(') + "1" + std::string(1000, ')'), 133,
                              "nested too deeply"},
                    ErrorCase{"DeepUnary", std::string(1000, '-') + "1", 398, "nested too deeply"},
                    ErrorCase{"DeepRightOperands",
                              [] {
                                  std::string text;
                                  for (int k = 0; k < 200; ++k) {
                                      // Each "A+(" is three bytes and leaves one right operand
                                      // pending, so nesting grows by one per repetition.
                                      text += "A+(";
                                  }
                                  return text + "A" + std::string(200, ')');
                              }(),
                              300, "nested too deeply"},
                    // every precedence level holds an operand: the value stack, not the parser, runs out
                    ErrorCase{"DeepOperandStack",
                              [] {
                                  std::string text;
                                  for (int k = 0; k < 20; ++k) {
                                      // Each 27-byte chunk has eleven binary operators, one per
                                      // precedence level, each waiting for a tighter operand, and
                                      // ends in "(". Parentheses nest only 20 deep, but pending
                                      // operands pile up by eleven per chunk.
                                      text += "1||1&&1|1^1&1=1<1<<1+1*1**(";
                                  }
                                  return text + "1" + std::string(20, ')');
                              }(),
                              388, "nested too deeply"}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST(Formula, VariablesInOrderOfFirstAppearanceOnce) {
    const Formula formula = Formula::Compile("B + A*B + C.D - A");
    // Duplicates are dropped and dotted names stay whole, so the three names come in
    // first-appearance order.
    EXPECT_EQ(formula.Variables(), (std::vector<std::string>{"B", "A", "C.D"}));
    EXPECT_EQ(formula.Text(), "B + A*B + C.D - A");
    const std::vector<int64_t> values{2, 3, 4};
    // B=2, A=3, C.D=4 gives 2 + 3*2 + 4 - 3 = 9.
    EXPECT_EQ(formula.EvaluateInteger(values), 2 + 6 + 4 - 3);
}

TEST(Formula, BoundNamesWinOverConstants) {
    const std::vector<std::string> bound{"E"};
    // A name passed as bound is a variable even when it is a constant's name; PI, not bound, stays
    // the constant, giving 10*2 + pi.
    const Formula formula = Formula::Compile("E * 2 + PI", bound);
    EXPECT_EQ(formula.Variables(), (std::vector<std::string>{"E"}));
    const std::vector<double> values{10};
    EXPECT_DOUBLE_EQ(formula.EvaluateFloat(values), 20 + std::numbers::pi);
}

// A long flat chain is not deep: it compiles and keeps a small stack.
TEST(Formula, LongFlatChainCompiles) {
    std::string text = "A";
    for (int k = 1; k < 5000; ++k) {
        // Odd k (1..4999) append " - B * 2" 2500 times; even k (2..4998) append " + A" 2499 times.
        text += k % 2 == 0 ? " + A" : " - B * 2";
    }
    const Formula formula = Formula::Compile(text);
    const std::vector<int64_t> values{3, 1};
    // With A=3 and B=1 the chain is 3 + 2499*3 - 2500*2 = 2500, and it compiles despite the
    // nesting bounds because it never nests.
    EXPECT_EQ(formula.EvaluateInteger(values), 3 + 2499 * 3 - 2500 * 2);
}

TEST(Formula, IntegerDivisionByZeroThrowsAtTheOperator) {
    const Formula formula = Formula::Compile("A + B / C % D");
    std::vector<int64_t> values{1, 2, 0, 1};
    try {
        (void)formula.EvaluateInteger(values);
        FAIL() << "no error";
    } catch (const FormulaError& e) {
        // Offset 6 is the / in "A + B / C % D", so the error names the operator that failed, not
        // the whole formula.
        EXPECT_EQ(e.Offset(), 6u) << e.what();
        EXPECT_NE(std::string(e.what()).find("division by zero"), std::string::npos) << e.what();
    }
    values = {1, 2, 1, 0};
    try {
        (void)formula.EvaluateInteger(values);
        FAIL() << "no error";
    } catch (const FormulaError& e) {
        // Offset 10 is the %; with C=1 the division succeeds and the modulo by D=0 fails.
        EXPECT_EQ(e.Offset(), 10u) << e.what();
        EXPECT_NE(std::string(e.what()).find("modulo by zero"), std::string::npos) << e.what();
    }
    // the same program in float mode follows IEEE: 1 + fmod(2 / 0, 1)
    const std::vector<double> floats{1, 2, 0, 1};
    // In float mode 2/0 is inf, fmod(inf, 1) is NaN and 1 + NaN is NaN, with no exception.
    EXPECT_TRUE(std::isnan(formula.EvaluateFloat(floats)));
}

// Constant operands are folded at compile time, but a constant division by zero is still only an
// evaluation error of integer mode.
TEST(Formula, ConstantDivisionByZeroFailsOnlyInIntegerMode) {
    // Compiling succeeds even though 1/0 and 0**-1 are constant; the integer error is raised only
    // when evaluated.
    const Formula formula = Formula::Compile("1/0 + 0**-1");
    EXPECT_THROW((void)formula.EvaluateInteger({}), FormulaError);
    // In float mode 1/0 is inf and 0**-1 is pow(0, -1) = inf, so the sum is inf.
    EXPECT_EQ(formula.EvaluateFloat({}), kInf);
    EXPECT_THROW((void)Formula::Compile("0**-1").EvaluateInteger({}), FormulaError);
    EXPECT_THROW((void)Formula::Compile("5%0").EvaluateInteger({}), FormulaError);
}

TEST(Formula, TooFewValuesThrow) {
    // Two variables need at least two values; fewer throw FormulaError in both modes.
    const Formula formula = Formula::Compile("A + B");
    const std::vector<int64_t> one{1};
    EXPECT_THROW((void)formula.EvaluateInteger(one), FormulaError);
    const std::vector<double> none;
    EXPECT_THROW((void)formula.EvaluateFloat(none), FormulaError);
    const std::vector<int64_t> three{1, 2, 99}; // extra values are ignored
    EXPECT_EQ(formula.EvaluateInteger(three), 3);
}

TEST(Formula, EmptyFormulaThrowsOnEvaluation) {
    // A default-constructed Formula has no text or variables and refuses to evaluate in either
    // mode.
    const Formula formula;
    EXPECT_TRUE(formula.Variables().empty());
    EXPECT_TRUE(formula.Text().empty());
    EXPECT_THROW((void)formula.EvaluateInteger({}), FormulaError);
    EXPECT_THROW((void)formula.EvaluateFloat({}), FormulaError);
}

TEST(Formula, CopiesAndMovesAreIndependent) {
    Formula original = Formula::Compile("A * 2");
    const Formula copy = original;
    // After a move the source is reassigned by a new Compile and must work as a fresh formula
    // while the copy and the moved-to object keep "A * 2".
    Formula moved = std::move(original);
    original = Formula::Compile("A + 100");
    const std::vector<int64_t> values{21};
    EXPECT_EQ(copy.EvaluateInteger(values), 42);
    EXPECT_EQ(moved.EvaluateInteger(values), 42);
    EXPECT_EQ(original.EvaluateInteger(values), 121);
    moved = copy;
    EXPECT_EQ(moved.Text(), "A * 2");
}

// One compiled formula evaluated on several threads at once gives every thread its own result.
TEST(Formula, EvaluatesOnManyThreadsAtOnce) {
    // With B always 1, the condition is (A + 8) >> 2 & 0xFF and the else branch B - 1 is 0, which
    // gives the expected value in the thread body.
    const Formula formula = Formula::Compile("(A + B * 8) >> 2 & 0xFF ? A * 3 : B - 1");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&formula, &wrong, t] {
            for (int64_t k = 0; k < 20000; ++k) {
                const std::vector<int64_t> values{k + t, 1};
                // Mirrors the formula in C++: the value is (k+t)*3 when the masked shift is
                // nonzero, otherwise 0.
                const int64_t expected = ((k + t + 8) >> 2 & 0xFF) != 0 ? (k + t) * 3 : 0;
                // Each thread only writes its own slot of wrong, so the threads share nothing but
                // the const formula.
                wrong[static_cast<size_t>(t)] += formula.EvaluateInteger(values) != expected ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All zero counts show that concurrent EvaluateInteger calls on one const Formula did not
    // disturb each other's results.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
