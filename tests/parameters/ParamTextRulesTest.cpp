// SPDX-License-Identifier: MIT
// The text rules of parameter values: they are the stored form in parameter files.
#include "parameters/ParamBool.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "parameters/ParamValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace Parameter_1_12;

namespace {

struct DoubleCase {
    const char* label;
    double value;
    int precision;
    const char* text;
};

class DoubleText : public ::testing::TestWithParam<DoubleCase> {};

// precision -1 leaves the parameter's own precision in place; any other value goes to SetPrecision
// before the value is set, so GetString shows the text formed under that precision.
TEST_P(DoubleText, FormsTheStoredText) {
    const DoubleCase& c = GetParam();
    ParamFloat p("S", "F", 0.0);
    if (c.precision >= 0) {
        p.SetPrecision(c.precision);
    }
    p.SetValue(c.value);
    EXPECT_EQ(p.GetString(), c.text);
    // Exact comparison: however the text rounds, the double view still holds the value exactly as
    // it was set.
    EXPECT_EQ(p.GetDouble(), c.value);
    // The bound keeps the int64_t conversion of the expected value defined; the +max, -max and
    // 1e301 cases skip the integer check.
    if (std::abs(c.value) < 1e18) {
        EXPECT_EQ(p.GetInt64(), int64_t(c.value));
    }
}

// With the parameter's own precision the decimals follow the magnitude, as these cases pin: one
// decimal from ten up (1234.5678 gives 1234.6, and 10.04 gives 10 once the trailing zero is
// dropped), two above a tenth (0.1234 gives 0.12), three just below it (0.05678 gives 0.057), and
// six for the smallest (0.00012345 gives 0.000123, 1e-7 rounds to 0). Negative values and values
// from 1.1e8 up take the six-significant-digit default notation (-1234.5678 gives -1234.57), and
// the 1e302 magnitudes read +max or -max.
INSTANTIATE_TEST_SUITE_P(
    Rules, DoubleText,
    ::testing::Values(
        DoubleCase{"TwelveAndAHalf", 12.5, -1, "12.5"}, DoubleCase{"PointThree", 0.3, -1, "0.3"},
        DoubleCase{"Three", 3.0, -1, "3"}, DoubleCase{"Zero", 0.0, -1, "0"},
        DoubleCase{"MinusFiveAndAHalf", -5.5, -1, "-5.5"}, DoubleCase{"FiveHundredths", 0.05, -1, "0.05"},
        DoubleCase{"AboveInterval", 123456789.0, -1, "1.23457e+08"},
        DoubleCase{"OneDecimalAboveTen", 1234.5678, -1, "1234.6"},
        DoubleCase{"TwoDecimals", 7.25, -1, "7.25"}, DoubleCase{"SixDecimals", 0.0004, -1, "0.0004"},
        DoubleCase{"TwoBillion", 2e9, -1, "2e+09"}, DoubleCase{"PlusMax", 1e302, -1, "+max"},
        DoubleCase{"MinusMax", -1e302, -1, "-max"}, DoubleCase{"PrecisionZero", 100.0, 0, "100"},
        DoubleCase{"PrecisionOneWhole", 10.0, 1, "10"},
        DoubleCase{"PrecisionThreeRounds", 2.71828, 3, "2.718"},
        DoubleCase{"TenIsTwoDecimals", 10.0, -1, "10"}, DoubleCase{"TenAndAFraction", 10.04, -1, "10"},
        DoubleCase{"AboveTenthIsTwoDecimals", 0.1234, -1, "0.12"},
        DoubleCase{"TenthIsThreeDecimals", 0.05678, -1, "0.057"},
        DoubleCase{"TinyRoundsToZero", 1e-7, -1, "0"},
        DoubleCase{"SmallSixDecimals", 0.00012345, -1, "0.000123"},
        DoubleCase{"NegativeUsesDefaultNotation", -1234.5678, -1, "-1234.57"},
        DoubleCase{"UpperEdgeIsExponent", 1.1e8, -1, "1.1e+08"},
        DoubleCase{"JustBelowUpperEdge", 109999999.0, -1, "109999999"},
        DoubleCase{"MaxEdgeNotMax", 1e301, -1, "1e+301"}),
    [](const auto& info) { return std::string(info.param.label); });

// One text given to a ParamInt, with the integer and double views it must give and the text
// GetString must return afterwards.
struct ParseCase {
    const char* label;
    const char* text;
    int64_t intValue;
    double doubleValue;
    const char* kept;
};

class TextParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TextParse, SetsAllThreeViews) {
    const ParseCase& c = GetParam();
    // The start value 77 matches no expected integer, so a view that SetValue left unchanged fails
    // the case.
    ParamInt p("S", "I", 77);
    p.SetValue(c.text);
    EXPECT_EQ(p.GetInt64(), c.intValue);
    EXPECT_DOUBLE_EQ(p.GetDouble(), c.doubleValue);
    EXPECT_EQ(p.GetString(), c.kept);
}

// The integer view reads a leading decimal number after blanks and stops at the first other
// character ("  12x" gives 12, "1.5" and "1e3" give 1), clamping at the int64 limits. The double
// view reads fraction and exponent, becomes infinity on overflow and 0 on underflow, and reads
// "0xff" and "inf" as 0. True and false match in any case and are stored in lower case, but only
// as the whole text: "true " stays plain text.
INSTANTIATE_TEST_SUITE_P(
    Rules, TextParse,
    ::testing::Values(
        ParseCase{"Decimal", "42", 42, 42.0, "42"}, ParseCase{"Negative", "-17", -17, -17.0, "-17"},
        ParseCase{"PlusSign", "+7", 7, 7.0, "+7"}, ParseCase{"LeadingBlanks", "  12x", 12, 12.0, "  12x"},
        ParseCase{"Fraction", "1.5", 1, 1.5, "1.5"}, ParseCase{"Exponent", "1e3", 1, 1000.0, "1e3"},
        ParseCase{"Empty", "", 0, 0.0, ""}, ParseCase{"Word", "abc", 0, 0.0, "abc"},
        ParseCase{"HexPrefixReadsZero", "0xff", 0, 0.0, "0xff"},
        ParseCase{"TrueAnyCase", "TRUE", 1, 1.0, "true"}, ParseCase{"FalseAnyCase", "False", 0, 0.0, "false"},
        ParseCase{"TrueWithBlankIsText", "true ", 0, 0.0, "true "},
        ParseCase{"Infinity", "inf", 0, 0.0, "inf"},
        ParseCase{"IntegerOverflowClamps", "99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20,
                  "99999999999999999999"},
        ParseCase{"IntegerUnderflowClamps", "-99999999999999999999", std::numeric_limits<int64_t>::min(),
                  -1e20, "-99999999999999999999"},
        ParseCase{"DoubleOverflow", "1e999", 1, std::numeric_limits<double>::infinity(), "1e999"},
        ParseCase{"DoubleUnderflow", "1e-999", 1, 0.0, "1e-999"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IntegerText, DecimalAndHexadecimalForms) {
    ParamInt p("S", "I", 0);
    p.SetValue(-5);
    EXPECT_EQ(p.GetString(), "-5");
    EXPECT_EQ(p.GetInt64(), -5);
    EXPECT_EQ(p.GetDouble(), -5.0);
    // The unsigned 4000000000 keeps its positive value in the 64-bit view; GetInt gives what a
    // narrowing cast to int gives.
    p.SetValue(4000000000u);
    EXPECT_EQ(p.GetString(), "4000000000");
    EXPECT_EQ(p.GetInt64(), 4000000000LL);
    EXPECT_EQ(p.GetInt(), static_cast<int>(4000000000u));
    p.SetValue(123456789012LL);
    EXPECT_EQ(p.GetString(), "123456789012");

    // Switching to hex reformats the current value 123456789012 at once.
    p.SetHex(true);
    EXPECT_EQ(p.GetString(), "0x1cbe991a14");
    p.SetValue(255);
    EXPECT_EQ(p.GetString(), "0xff");
    // A negative int shows its 32-bit two's complement, a 64-bit value its 64-bit one.
    p.SetValue(-1);
    EXPECT_EQ(p.GetString(), "0xffffffff");
    p.SetValue(-1LL);
    EXPECT_EQ(p.GetString(), "0xffffffffffffffff");
    p.SetValue(0xABCDu);
    EXPECT_EQ(p.GetString(), "0xabcd");

    // Hex text read back: the integer view is 0, the text stays.
    p.SetValue(255);
    // The copy is taken before SetValue replaces the held text; as in the "0xff" parse case, the
    // integer view then reads 0.
    p.SetValue(std::string(p.GetString()));
    EXPECT_EQ(p.GetInt64(), 0);
    EXPECT_EQ(p.GetString(), "0xff");
}

// The range text follows the hex switch as the value does, in both directions.
TEST(IntegerText, SetHexReformsValueAndBounds) {
    ParamInt p("S", "I", 255);
    p.SetRange(16, 4096);
    p.SetHex(true);
    EXPECT_EQ(p.GetString(), "0xff");
    EXPECT_EQ(p.GetRangeText(), "[0x10..0x1000]");
    p.SetHex(false);
    EXPECT_EQ(p.GetString(), "255");
    EXPECT_EQ(p.GetRangeText(), "[16..4096]");
}

// Under the default precision 1.23456 shows two decimals and the bound 250.25 one decimal (it is
// above ten); precision 4 reforms both, and 3.0 still drops its trailing zeros.
TEST(FloatText, SetPrecisionReformsValueAndBounds) {
    ParamFloat p("S", "F", 1.23456);
    p.SetRange(0.5, 250.25);
    EXPECT_EQ(p.GetString(), "1.23");
    EXPECT_EQ(p.GetRangeText(), "[0.5..250.2]");
    p.SetPrecision(4);
    // The field is read directly to check that SetPrecision stored the number.
    EXPECT_EQ(p.mPrecision, 4);
    EXPECT_EQ(p.GetString(), "1.2346");
    EXPECT_EQ(p.GetRangeText(), "[0.5..250.25]");
    p.SetValue(3.0);
    EXPECT_EQ(p.GetString(), "3");
}

TEST(FloatText, IntegerViewTruncatesTowardZero) {
    ParamFloat p("S", "F", 0.0);
    // -2.9 gives -2 and not -3: the fraction is cut off, not floored.
    p.SetValue(-2.9);
    EXPECT_EQ(p.GetInt64(), -2);
    p.SetValue(2.9);
    EXPECT_EQ(p.GetInt(), 2);
    // Beyond the 64-bit range the integer view saturates instead of being undefined.
    p.SetValue(1e302);
    EXPECT_EQ(p.GetInt64(), std::numeric_limits<int64_t>::max());
}

TEST(BoolText, TrueAndFalse) {
    ParamBool p("S", "B", false);
    EXPECT_EQ(p.GetString(), "false");
    // Any case of "true" sets the value, and the stored text becomes lower case.
    p.SetValue("TRUE");
    EXPECT_TRUE(p.GetBool());
    EXPECT_EQ(p.GetString(), "true");
    p.SetValue(false);
    EXPECT_EQ(p.GetString(), "false");
    EXPECT_EQ(p.GetDouble(), 0.0);
    // "7" counts as true but keeps its own text; a null C string then changes neither value nor
    // text.
    p.SetValue("7");
    EXPECT_TRUE(p.GetBool());
    EXPECT_EQ(p.GetString(), "7");
    p.SetValue(static_cast<const char*>(nullptr));
    EXPECT_EQ(p.GetString(), "7");
}

TEST(StringText, KeptAsGiven) {
    // A null start text reads back as the empty string.
    ParamString p("S", "T", nullptr);
    EXPECT_EQ(p.GetString(), "");
    p.SetValue("2.7.5.63");
    EXPECT_STREQ(p.GetText(), "2.7.5.63");
    EXPECT_EQ(p.GetInt64(), 2);
    EXPECT_DOUBLE_EQ(p.GetDouble(), 2.7);
}

} // namespace

// A number beyond the double range reads as infinity or 0 by its magnitude, not by the sign of its
// exponent.
TEST(DoubleText, OutOfRangeIsDecidedByTheMagnitude) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1" + std::string(310, '0') + "e-1", inf},      // 1e309
        {"0." + std::string(330, '0') + "1e5", 0.0},     // about 1e-326
        {"-1" + std::string(310, '0') + "e-1", -inf},    // -1e309
        {"0.000" + std::string(400, '0') + "7", 0.0},    // no exponent at all
        {"000" + std::string(330, '0') + "1e-400", 0.0}, // leading zeros are no magnitude
        {"12e99999999999999999999", inf},                // exponent beyond any integer
        {"0.5e-99999999999999999999", 0.0},
    };
    // Each case starts from 1.0, so a result of 0 can only come from the parse.
    for (const auto& c : cases) {
        ParamFloat p("S", "F", 1.0);
        p.SetValue(c.text);
        EXPECT_EQ(p.GetDouble(), c.value)
            << c.text.substr(0, 20) << "... (" << c.text.size() << " characters)";
        // The text is kept as given even when the value became infinity or 0.
        EXPECT_EQ(p.GetString(), c.text);
    }
}
