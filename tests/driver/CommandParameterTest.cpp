// SPDX-License-Identifier: MIT
// The parameter text of text commands: name, value, braced pairs, description and the typed
// readings of pairs.
#include "driver/CommandParameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: label becomes the instance's test name, text is the parameter given to the
// constructor, and the other fields are the name, value and pairs it must split into.
struct GrammarCase {
    const char* label;
    const char* text;
    const char* name;
    const char* value;
    std::vector<CommandParameter::Pair> pairs;
};

class CommandGrammarTest : public ::testing::TestWithParam<GrammarCase> {};

// Source must give back the text unchanged while Name, Value and Pairs hold its parts, so nothing
// is lost by parsing.
TEST_P(CommandGrammarTest, SplitsNameValueAndPairs) {
    const GrammarCase& c = GetParam();
    const CommandParameter parameter(c.text);
    EXPECT_EQ(parameter.Source(), c.text);
    EXPECT_EQ(parameter.Name(), c.name);
    EXPECT_EQ(parameter.Value(), c.value);
    EXPECT_EQ(parameter.Pairs(), c.pairs);
}

// The rows fix the grammar: the name ends at the first '=', and blanks outside braces stay. A
// braced list leaves Value empty. Its pairs lose every blank, tab and line feed. A pair is kept
// only once ';' or '}' closes it, so "m=2" is lost in NoClosingBrace but kept in
// StopsAtFirstClose, where the second '}' closes it. Text before ';' with no '=' is dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommandGrammarTest,
    ::testing::Values(GrammarCase{"NameOnly", "loglevel", "loglevel", "", {}},
                      GrammarCase{"Empty", "", "", "", {}}, GrammarCase{"Value", "Gain=5", "Gain", "5", {}},
                      GrammarCase{"BlanksKept", "Gain = 5", "Gain ", " 5", {}},
                      GrammarCase{"EmptyValue", "Gain=", "Gain", "", {}},
                      GrammarCase{"SecondEqualsInValue", "IniFile=a=b.ini", "IniFile", "a=b.ini", {}},
                      GrammarCase{"HexValueKeptAsText", "mask=0x1f", "mask", "0x1f", {}},
                      GrammarCase{"Braces",
                                  "ActionCommand={group=1; mask = 3}",
                                  "ActionCommand",
                                  "",
                                  {{"group", "1"}, {"mask", "3"}}},
                      GrammarCase{"BlanksInsideRemoved", "A={ k e y = 1 2 }", "A", "", {{"key", "12"}}},
                      GrammarCase{
                          "TabsAndLineFeeds", "A={\tip=\n127.0.0.1;}", "A", "", {{"ip", "127.0.0.1"}}},
                      GrammarCase{"TextBeforeBrace", "A=x{k=1}", "A", "", {{"k", "1"}}},
                      GrammarCase{"NoClosingBrace", "A={k=1;m=2", "A", "", {{"k", "1"}}},
                      GrammarCase{"NoEqualsInList", "A={k}", "A", "", {}},
                      GrammarCase{"SeparatorBeforeEquals", "A={k; m=2}", "A", "", {{"m", "2"}}},
                      GrammarCase{"EmptyBraces", "A={}", "A", "", {}},
                      GrammarCase{"EmptyKeyAndValue", "A={=;}", "A", "", {{"", ""}}},
                      GrammarCase{"StopsAtFirstClose", "A={k=1}m=2}", "A", "", {{"k", "1"}, {"m", "2"}}}),
    [](const ::testing::TestParamInfo<GrammarCase>& info) { return info.param.label; });

// Each pair is written as " (key = value)" after the "Parsed contents: " prefix, so with no pairs
// two blanks come before "From source:".
TEST(CommandParameterTest, DescribeListsPairsAndSource) {
    CommandParameter parameter("ActionCommand={group=1; mask = 3}");
    EXPECT_EQ(parameter.Describe(),
              "Parsed contents:  (group = 1) (mask = 3) From source: ActionCommand={group=1; mask = 3}");
    CommandParameter plain("Gain=5");
    EXPECT_EQ(plain.Describe(), "Parsed contents:  From source: Gain=5");
}

// The text holds one braced list of eight pairs, each read here under another key spelling or
// type.
TEST(CommandParameterTest, TypedReadingsOfPairs) {
    const CommandParameter parameter("A={Key=42; mask=0x1f; time=123456789012; ip=127.0.0.3; neg=-5; "
                                     "word=abc; big=4294967295; huge=99999999999999999999999}");
    int number = -1;
    int64_t wide = -1;
    std::string text;
    // GetInt reads leading decimal digits only: "0x1f" and "abc" give 0 yet still return true.
    // "4294967295" keeps all 32 bits, and the 23-digit value reads as INT64_MAX.
    EXPECT_TRUE(parameter.GetInt("key", number)); // key compared without letter case
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(parameter.GetInt("MASK", number));
    EXPECT_EQ(number, 0); // decimal digits only
    EXPECT_TRUE(parameter.GetInt64("time", wide));
    EXPECT_EQ(wide, 123456789012);
    EXPECT_TRUE(parameter.GetInt("neg", number));
    EXPECT_EQ(number, -5);
    EXPECT_TRUE(parameter.GetInt("word", number));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(parameter.GetInt("big", number));
    EXPECT_EQ(static_cast<uint32_t>(number), 0xFFFFFFFFu);
    EXPECT_TRUE(parameter.GetInt64("huge", wide));
    EXPECT_EQ(wide, INT64_MAX);
    EXPECT_TRUE(parameter.GetString("ip", text));
    EXPECT_EQ(text, "127.0.0.3");

    // The 7 shows that a missing key returns false and leaves the output as it was.
    number = 7;
    EXPECT_FALSE(parameter.GetInt("group", number));
    EXPECT_EQ(number, 7);
    EXPECT_FALSE(parameter.GetInt64("group", wide));
    EXPECT_FALSE(parameter.GetString("group", text));
    EXPECT_EQ(parameter.FindPair("group"), nullptr);
    // FindPair matches "IP" to the stored pair, whose key keeps the spelling of the source text.
    ASSERT_NE(parameter.FindPair("IP"), nullptr);
    EXPECT_EQ(parameter.FindPair("IP")->first, "ip");
}

// The first of two equal keys wins.
TEST(CommandParameterTest, FirstPairOfAKeyWins) {
    // The keys differ only in letter case, so both match "group" and the first one in the text is
    // read.
    const CommandParameter parameter("A={group=1;GROUP=2}");
    int number = 0;
    ASSERT_TRUE(parameter.GetInt("group", number));
    EXPECT_EQ(number, 1);
}

} // namespace
