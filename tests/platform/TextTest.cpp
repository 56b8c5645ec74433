// SPDX-License-Identifier: MIT
// The shared text rules: names compared without regard to case, trimming, dotted IPv4 addresses.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

using platform::Ipv4Octets;
using platform::Ipv4Tail;

// Equality needs equal lengths as well as folded letters, so "Gain" and "Gains" differ, while two
// empty names are equal.
TEST(TextTest, NamesCompareWithoutRegardToAsciiCase) {
    EXPECT_TRUE(platform::EqualsNoCase("ExposureTimeAbs", "exposuretimeABS"));
    EXPECT_TRUE(platform::EqualsNoCase("", ""));
    EXPECT_FALSE(platform::EqualsNoCase("Gain", "Gains"));
    EXPECT_FALSE(platform::EqualsNoCase("Gain", "Gaim"));
    // Only ASCII letters fold, whatever the locale: Latin-1 "Ä" and "ä" stay apart.
    EXPECT_FALSE(platform::EqualsNoCase("\xC4", "\xE4"));
    // '[' and '{' lie 0x20 apart as letters do, but are no letters.
    EXPECT_FALSE(platform::EqualsNoCase("[", "{"));

    // NoCaseLess orders keys by their folded text, so a key differing only in case finds the same
    // entry and cannot be added twice.
    std::map<std::string, int, platform::NoCaseLess> byName{{"Gain", 1}, {"gamma", 2}, {"Width", 3}};
    EXPECT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName.find("GAIN")->second, 1);
    EXPECT_EQ(byName.find("Gamma")->second, 2);
    EXPECT_EQ(byName.begin()->first, "Gain"); // "gain" < "gamma" < "width"
    // A prefix is a different key: "Gai" is neither equal to nor found as "Gain".
    EXPECT_EQ(byName.count("Gai"), 0u);
    // Folding lowers only the letters; digits, dots, blanks and brackets pass unchanged.
    EXPECT_EQ(platform::FoldedCase("Port.0.3 [A]"), "port.0.3 [a]");
}

TEST(TextTest, TrimTakesBlanksFromBothEnds) {
    // The default set covers space, tab, vertical tab, form feed, CR and LF; blanks inside the
    // text stay.
    EXPECT_EQ(platform::Trim(" \t\v\f\r\nkey = value \r\n"), "key = value");
    EXPECT_EQ(platform::Trim(" \t "), "");
    EXPECT_EQ(platform::Trim(""), "");
    // A given set replaces the default, so the vertical tab, not in " \t\r\n", is kept at the
    // front.
    EXPECT_EQ(platform::Trim("\v1.5\r\n", " \t\r\n"), "\v1.5");
    // Each CR and each LF becomes one blank, so "\r\n" gives two blanks ("a  b") and a lone "\r"
    // or "\n" gives one.
    EXPECT_EQ(platform::OneLine("a\r\nb\nc\rd"), "a  b c d");
}

struct Ipv4Case {
    const char* name;
    const char* text;
    Ipv4Tail tail;
    bool read;
    uint32_t address = 0;
    Ipv4Octets octets = Ipv4Octets::kRejected;
};

// Tails: kNothing needs the text to end after the fourth number, kBlanks allows only blanks after
// it, kAnything allows any text; under kLowByte 300 keeps 300 & 0xFF = 44 = 0x2C and -1 keeps
// 0xFF.
const Ipv4Case kIpv4Cases[] = {
    {"Plain", "192.168.1.20", Ipv4Tail::kNothing, true, 0xC0A80114},
    {"LeadingZerosAreDecimal", "010.001.000.009", Ipv4Tail::kNothing, true, 0x0A010009},
    {"BlanksBeforeEachNumber", " 10. 1.\t2.\n3", Ipv4Tail::kNothing, true, 0x0A010203},
    {"SignsBeforeNumbers", "+10.-0.2.3", Ipv4Tail::kNothing, true, 0x0A000203},
    {"BlankBeforeADotRefused", "10 .1.2.3", Ipv4Tail::kNothing, false},
    {"NegativeOctetRefused", "-1.1.2.3", Ipv4Tail::kNothing, false},
    {"OctetAbove255Refused", "192.168.1.256", Ipv4Tail::kNothing, false},
    {"OctetPast32BitsRefused", "4294967296.1.1.1", Ipv4Tail::kNothing, false},
    {"ThreeNumbersRefused", "10.1.2", Ipv4Tail::kAnything, false},
    {"EmptyNumberRefused", "10..2.3", Ipv4Tail::kNothing, false},
    {"HexRefused", "0x0A.1.2.3", Ipv4Tail::kNothing, false},
    {"EmptyTextRefused", "", Ipv4Tail::kAnything, false},
    {"TrailingBlankRefused", "10.1.2.3 ", Ipv4Tail::kNothing, false},
    {"TrailingBlanksAllowed", "10.1.2.3 \t\r\n", Ipv4Tail::kBlanks, true, 0x0A010203},
    {"TrailingTextRefusedWhereBlanksAre", "10.1.2.3 x", Ipv4Tail::kBlanks, false},
    {"FifthNumberRefused", "10.1.2.3.4", Ipv4Tail::kNothing, false},
    {"AnythingAfter", "10.1.2.3:3956", Ipv4Tail::kAnything, true, 0x0A010203},
    {"FifthNumberIgnoredWhereAnythingMayFollow", "10.1.2.3.4", Ipv4Tail::kAnything, true, 0x0A010203},
    {"LowBytesOfLargeOctets", "300.1.2.-1", Ipv4Tail::kNothing, true, 0x2C0102FF, Ipv4Octets::kLowByte},
    {"LowBytesStillNeedFourNumbers", "300.1.2", Ipv4Tail::kAnything, false, 0, Ipv4Octets::kLowByte},
};

class Ipv4Text : public testing::TestWithParam<Ipv4Case> {};

TEST_P(Ipv4Text, ReadsDottedAddresses) {
    const Ipv4Case& c = GetParam();
    // A sentinel to see that a refused text leaves the output as it was.
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    uint32_t address = kUntouched;
    EXPECT_EQ(platform::ParseIpv4(c.text, address, c.tail, c.octets), c.read);
    EXPECT_EQ(address, c.read ? c.address : kUntouched);
}

// Each case is named from its name field, so a failure reads as, e.g.,
// Cases/Ipv4Text.ReadsDottedAddresses/HexRefused.
INSTANTIATE_TEST_SUITE_P(Cases, Ipv4Text, testing::ValuesIn(kIpv4Cases),
                         [](const testing::TestParamInfo<Ipv4Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
