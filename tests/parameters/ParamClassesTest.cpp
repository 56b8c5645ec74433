// SPDX-License-Identifier: MIT
// Behaviour of the parameter classes: the per-class operations, enumerations, addresses, ranges,
// options and the log description.
#include "parameters/ParamBool.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamIPAddress.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Parameter_1_12;

namespace {

// Builds a two-entry enumeration, Off with value 0 and On with value 1, with nothing selected yet;
// later tests rely on index 0 being Off and index 1 being On.
ParamEnum OffOn() {
    ParamEnum e("S", "Mode");
    e.AddEntry("Off", 0);
    e.AddEntry("On", 1);
    return e;
}

TEST(Param, ConstructorWithoutNameThrows) {
    // A null pointer and an empty string both count as a missing name. Each must throw with the
    // same message, and FAIL catches the case where construction returns normally.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        try {
            ParamInt p(name);
            FAIL() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Param ctor called without name parameter");
        }
    }
    // The enumeration subclass, built with a null section and an empty name, must reject the name
    // too.
    EXPECT_THROW(ParamEnum(nullptr, ""), std::exception);
}

TEST(Param, ConstructorsSetTypeSectionAndValue) {
    // Unlike a null name, a null section is accepted and becomes an empty section string.
    ParamInt i(nullptr, "I", 3);
    // The numeric type codes checked here (1 bool, 2 int, 4 float, 5 string, 6 enum, 8 ip) are the
    // same indexes that TypeName maps to names below.
    EXPECT_EQ(i.mType, 2);
    EXPECT_EQ(i.mSection, "");
    EXPECT_EQ(i.GetString(), "3");
    ParamBool b("Sec", "B", true);
    EXPECT_EQ(b.mType, 1);
    EXPECT_EQ(b.mSection, "Sec");
    EXPECT_EQ(ParamFloat("S", "F", 0.5).mType, 4);
    EXPECT_EQ(ParamString("S", "T", "x").mType, 5);
    EXPECT_EQ(ParamEnum("S", "E").mType, 6);
    // A fresh enumeration holds mCurrent -1, meaning no entry is selected.
    EXPECT_EQ(ParamEnum("S", "E").mCurrent, -1);
    EXPECT_EQ(ParamIPAddress("S", "A").mType, 8);
    // Defaults shared by every class: precision -1, no flags and empty minimum text.
    EXPECT_EQ(i.mPrecision, -1);
    EXPECT_EQ(i.mFlags, 0u);
    EXPECT_EQ(i.mMin.text, "");
}

TEST(Param, TypeNames) {
    const char* expected[] = {"none",   "bool", "int",    "uint", "float",
                              "string", "enum", "vector", "ip",   "command"};
    // Codes 0 to 9 map to their names. 10 and -1 sit just outside the table on each side and must
    // give "unrec".
    for (int t = 0; t < 10; ++t) {
        EXPECT_STREQ(Param::TypeName(t), expected[t]);
    }
    EXPECT_STREQ(Param::TypeName(10), "unrec");
    EXPECT_STREQ(Param::TypeName(-1), "unrec");
    EXPECT_STREQ(ParamEnum("S", "E").TypeName(), "enum");
}

TEST(Param, FlagNumbersAreFixed) {
    // Each flag is a single bit, so flags combine with |, as the assignment test does with
    // Volatile | ReadOnly. The exact values are pinned so stored masks keep their meaning.
    EXPECT_EQ(NotReadable, 0x001u);
    EXPECT_EQ(General, 0x002u);
    EXPECT_EQ(ReadOnly, 0x004u);
    EXPECT_EQ(Locked, 0x008u);
    EXPECT_EQ(NotStored, 0x010u);
    EXPECT_EQ(Hidden, 0x020u);
    EXPECT_EQ(DriverSide, 0x040u);
    EXPECT_EQ(Modified, 0x080u);
    EXPECT_EQ(Volatile, 0x100u);
    EXPECT_EQ(Chunk, 0x200u);
    EXPECT_EQ(Favourite, 0x400u);
}

TEST(Param, BaseClassesShareTheSetters) {
    ParamInt p("S", "I", 0);
    // 0x100000005 is bit 32 plus 5. The int and long getters give the low 32 bits (5), GetInt64
    // keeps the whole value, and any nonzero value reads as true.
    p.SetValue(0x100000005LL);
    EXPECT_EQ(p.GetInt(), 5); // low 32 bits
    EXPECT_EQ(p.GetLong(), 5);
    EXPECT_EQ(p.GetInt64(), 0x100000005LL);
    EXPECT_TRUE(p.GetBool());
    // On a plain integer parameter the enumeration setters just store the number: -3 reads back as
    // -3, and index 9 reads back as the text "9".
    p.SetEnumValue(-3);
    EXPECT_EQ(p.GetInt64(), -3);
    p.SetEnumIndex(9);
    EXPECT_EQ(p.GetString(), "9");
    // 12.75 is truncated to 12 for the integer view, while the text rounds it to one decimal,
    // "12.8".
    p.SetValue(12.75);
    EXPECT_EQ(p.GetInt(), 12);
    EXPECT_EQ(p.GetString(), "12.8");
    p.SetValue(std::numeric_limits<long>::max());
    EXPECT_EQ(p.GetInt64(), std::numeric_limits<long>::max()); // long keeps its width (32 bits on Windows)
    // Without enumeration entries the index reads 0, the count 0 and every name empty.
    // SetEnumEntries has no effect on a non-enum class.
    EXPECT_EQ(p.GetEnumIndex(), 0);
    EXPECT_EQ(p.GetEnumCount(), 0);
    EXPECT_EQ(p.GetEnumName(0), "");
    p.SetEnumEntries({"a", "b"});
    EXPECT_EQ(p.GetEnumCount(), 0);

    ParamValue v;
    v.intValue = 9;
    v.doubleValue = 9.5;
    v.text = "nine";
    v.precision = 2;
    v.hex = true;
    // Setting a whole ParamValue copies every field, precision and the hex flag included.
    p.SetValue(v);
    EXPECT_EQ(p.mValue.intValue, 9);
    EXPECT_EQ(p.mValue.doubleValue, 9.5);
    EXPECT_EQ(p.mValue.text, "nine");
    EXPECT_EQ(p.mValue.precision, 2);
    EXPECT_TRUE(p.mValue.hex);
}

TEST(ParamEnum, SelectionByValueIndexAndName) {
    ParamEnum e = OffOn();
    // Before any selection the text is empty, though the index already reads 0.
    EXPECT_EQ(e.GetString(), ""); // nothing selected yet
    EXPECT_EQ(e.GetEnumIndex(), 0);
    e.SetEnumValue(1);
    EXPECT_EQ(e.GetString(), "On");
    EXPECT_EQ(e.GetInt(), 1);
    EXPECT_EQ(e.GetEnumIndex(), 1);
    // An unknown value falls back to the first entry.
    e.SetEnumValue(7);
    EXPECT_EQ(e.mCurrent, 0);
    EXPECT_STREQ(e.GetText(), "Off");
    e.SetValue("on");
    EXPECT_EQ(e.GetString(), "On");
    e.SetValue("bogus");
    EXPECT_EQ(e.GetString(), "On");
    // 2 and -1 lie outside the two entries, so the selection stays "On"; only 0 and 1 change it.
    e.SetEnumIndex(2);
    EXPECT_EQ(e.GetString(), "On");
    e.SetEnumIndex(-1);
    EXPECT_EQ(e.GetString(), "On");
    e.SetEnumIndex(0);
    EXPECT_EQ(e.GetString(), "Off");
    // The unsigned, long long and long overloads select by value, unlike the plain int overload
    // used in the next test.
    e.SetValue(1u);
    EXPECT_EQ(e.GetString(), "On");
    // 0x100000000 is cut to its low 32 bits, 0, which selects Off.
    e.SetValue(0x100000000LL); // low 32 bits: 0
    EXPECT_EQ(e.GetString(), "Off");
    e.SetValue(1L);
    EXPECT_EQ(e.GetString(), "On");
}

TEST(ParamEnum, NoEntriesSelectsNothing) {
    ParamEnum e("S", "E");
    // With no entries there is nothing to fall back to, so the selection stays -1 and GetInt64
    // reports -1.
    e.SetEnumValue(7);
    EXPECT_EQ(e.mCurrent, -1);
    EXPECT_STREQ(e.GetText(), "");
    EXPECT_EQ(e.GetInt64(), -1);
    EXPECT_EQ(e.GetEnumName(0), "");
}

TEST(ParamEnum, SettersWithoutEffectAndMValue) {
    ParamEnum e = OffOn();
    e.SetEnumValue(1);
    // The bool, double and whole-ParamValue setters leave the selection unchanged.
    e.SetValue(true);
    e.SetValue(0.0);
    e.SetValue(ParamValue{});
    EXPECT_EQ(e.GetString(), "On");
    // The int overload writes only mValue: its text becomes "0", while GetString still reports the
    // selected entry.
    e.SetValue(0); // int sets mValue only
    EXPECT_EQ(e.GetString(), "On");
    EXPECT_EQ(e.mValue.text, "0");
    EXPECT_EQ(e.GetDouble(), 0.0);
    EXPECT_FALSE(e.GetBool());
}

TEST(ParamEnum, EntriesFromNamesKeepTheSelection) {
    ParamEnum e("S", "E");
    e.AddEntry("Mono8", 17301505);
    // The selected value 17301505 matches none of the entries built from names on the next line,
    // so the selection falls back to the first entry, "A".
    e.SetEnumValue(17301505);
    e.SetEnumEntries({"A", "B", "C"});
    EXPECT_EQ(e.GetString(), "A"); // old value unknown: first entry
    e.SetEnumIndex(2);
    // Rebuilding the list from four names keeps the selection at index 2, now "Z". A name asked
    // for past the end comes back empty.
    e.SetEnumEntries({"X", "Y", "Z", "W"});
    EXPECT_EQ(e.GetString(), "Z");
    EXPECT_EQ(e.GetEnumCount(), 4);
    EXPECT_EQ(e.GetEnumName(3), "W");
    EXPECT_EQ(e.GetEnumName(4), "");
}

TEST(ParamEnum, DuplicateValuesSelectTheFirst) {
    ParamEnum e("S", "E");
    e.AddEntry("First", 3);
    e.AddEntry("Second", 3);
    // Both entries carry value 3. Choosing "Second" by name resolves through its value to the
    // first entry with 3, so index 0, "First", is selected.
    e.SetValue("second");
    EXPECT_EQ(e.GetString(), "First");
    EXPECT_EQ(e.GetEnumIndex(), 0);
}

// One table row: label names the generated test, text is fed to SetValue, and accepted says
// whether the address should change.
struct AddressCase {
    const char* label;
    const char* text;
    bool accepted;
};

class AddressText : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressText, ParsesOrLeavesUnchanged) {
    const AddressCase& c = GetParam();
    ParamIPAddress a("S", "Ip");
    // Starting from a known address makes a rejection visible. A rejected text must leave both the
    // dotted form and the packed 0x01020304 as they were.
    a.SetValue("1.2.3.4");
    a.SetValue(c.text);
    if (c.accepted) {
        EXPECT_NE(a.GetString(), "1.2.3.4");
    } else {
        EXPECT_EQ(a.GetString(), "1.2.3.4");
        EXPECT_EQ(a.mAddress, 0x01020304u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AddressText,
    ::testing::Values(AddressCase{"Valid", "10.0.0.1", true}, AddressCase{"Blanks", " 10. 0 .0.1", true},
                      AddressCase{"OctetAbove255", "192.168.1.300", false},
                      AddressCase{"TwoDots", "192.168.1", false}, AddressCase{"FourDots", "1.2.3.4.5", false},
                      AddressCase{"Negative", "1.2.-3.4", false}, AddressCase{"Empty", "", false},
                      AddressCase{"Word", "a.b.c.d", false}, AddressCase{"MissingOctet", "1..2.3", false},
                      AddressCase{"Huge", "1.2.3.99999999999", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParamIPAddress, PackedAndDottedViews) {
    ParamIPAddress a("S", "Ip");
    EXPECT_EQ(a.GetString(), "");
    EXPECT_EQ(a.mAddress, 0u);
    a.SetValue("10.0.0.1");
    EXPECT_EQ(a.mAddress, 0x0A000001u);
    EXPECT_EQ(a.GetInt(), 0x0A000001);
    // Unpacking runs from the high byte down: C0=192, A8=168, 01=1, 64=100.
    a.SetValue(0xC0A80164u);
    EXPECT_EQ(a.GetString(), "192.168.1.100");
    // Only the low 32 bits, 0xC0A80001, are used, giving 192.168.0.1.
    a.SetValue(0x1C0A80001LL); // low 32 bits
    EXPECT_EQ(a.GetString(), "192.168.0.1");
    a.SetValue(0x7F000001L);
    EXPECT_EQ(a.GetString(), "127.0.0.1");
    // As with enumerations, the plain int and SetEnumValue calls store into mValue only, and the
    // dotted address stays as it was.
    a.SetValue(5); // int sets mValue only
    EXPECT_EQ(a.GetString(), "127.0.0.1");
    EXPECT_EQ(a.GetInt64(), 5);
    a.SetEnumValue(6);
    EXPECT_EQ(a.GetInt64(), 6);
    a.SetValue(true);
    a.SetValue(3.0);
    EXPECT_EQ(a.GetString(), "127.0.0.1");
    EXPECT_EQ(a.GetDouble(), 0.0);
    EXPECT_FALSE(a.GetBool());
}

TEST(Param, RangeTexts) {
    ParamInt p("S", "I", 0);
    EXPECT_EQ(p.GetRangeText(), "[..]");
    std::ostringstream none;
    p.WriteRange(none);
    EXPECT_EQ(none.str(), "[..]");

    p.SetRange(0, 100);
    // An increment of 1 is left out of the text; 4 adds the ", increment by 4" suffix.
    p.mInc.SetInt(1);
    std::ostringstream one;
    p.WriteRange(one);
    EXPECT_EQ(one.str(), "[0..100]");
    p.mInc.SetInt(4);
    std::ostringstream four;
    p.WriteRange(four);
    EXPECT_EQ(four.str(), "[0..100], increment by 4");

    ParamFloat f("S", "F", 1.0);
    f.SetRange(0.0, 2.5);
    std::ostringstream fs;
    f.WriteRange(fs);
    EXPECT_EQ(fs.str(), "[0..2.5]");

    ParamString s("S", "T", "x");
    s.SetRange(1000, 300000);
    std::ostringstream ss;
    s.WriteRange(ss);
    // A string parameter writes no range to the stream, yet GetRangeText still formats the stored
    // limits.
    EXPECT_EQ(ss.str(), "");
    EXPECT_EQ(s.GetRangeText(), "[1000..300000]");
}

TEST(Param, ToTextForLogs) {
    ParamInt p("S", "Width", 1920);
    p.SetRange(16, 1920);
    EXPECT_EQ(p.ToText(), "param Width(type=int)==1920, range=[16..1920]");
    p.SetOption("NodeName", "Width");
    p.SetOption("DisplayName", "Width");
    // Options are listed in key order, DisplayName before NodeName, even though they were set the
    // other way round.
    EXPECT_EQ(p.ToText(),
              "param Width(type=int)==1920, range=[16..1920], options: DisplayName=Width;NodeName=Width");
}

TEST(Param, OptionsDescriptionAndUnit) {
    ParamInt p("S", "I", 0);
    std::string out = "keep";
    // On a miss GetOption returns false and leaves the output string untouched.
    EXPECT_FALSE(p.GetOption("NodeName", out));
    EXPECT_EQ(out, "keep");
    p.SetOption("NodeName", "Gain");
    // Setting an existing key replaces its value. The calls with a null key or a null value add
    // nothing, so exactly one option remains.
    p.SetOption("NodeName", "GainRaw");
    p.SetOption(nullptr, "x");
    p.SetOption("SelectorName", nullptr);
    EXPECT_TRUE(p.GetOption("NodeName", out));
    EXPECT_EQ(out, "GainRaw");
    EXPECT_FALSE(p.GetOption("nodename", out)); // exact case
    EXPECT_EQ(p.mOptions.size(), 1u);
    p.SetDescription("help");
    // A null description or unit is ignored and the earlier text stays.
    p.SetDescription(nullptr);
    p.SetUnit("us");
    p.SetUnit(nullptr);
    EXPECT_EQ(p.mDescription, "help");
    EXPECT_EQ(p.mUnit, "us");
}

TEST(Param, AssignmentKeepsNameAndClass) {
    ParamFloat source("Src", "Source", 2.5);
    source.SetRange(1.0, 3.0);
    source.mInc.SetInt(2);
    source.mFlags = Volatile | ReadOnly;
    source.SetDescription("d");
    source.SetUnit("s");
    source.SetPrecision(2);
    source.SetOption("NodeName", "Source");
    ParamInt target("Dst", "Target", 1);
    // Assigning through the Param base copies section, flags, value, range, increment,
    // description, unit, precision and options. The target keeps its own name and its int type
    // code, so the float's 2.5 appears as the text "2.5".
    static_cast<Param&>(target) = source;
    EXPECT_EQ(target.mName, "Target");
    EXPECT_EQ(target.mType, 2);
    EXPECT_EQ(target.mSection, "Src");
    EXPECT_EQ(target.mFlags, Volatile | ReadOnly);
    EXPECT_EQ(target.GetString(), "2.5");
    EXPECT_EQ(target.GetRangeText(), "[1..3]");
    EXPECT_EQ(target.mInc.intValue, 2);
    EXPECT_EQ(target.mDescription, "d");
    EXPECT_EQ(target.mUnit, "s");
    EXPECT_EQ(target.mPrecision, 2);
    EXPECT_EQ(target.mOptions, source.mOptions);
}

TEST(Param, CloneCopiesEverythingOfTheClass) {
    ParamEnum e = OffOn();
    e.SetEnumValue(1);
    e.mFlags = Chunk;
    e.SetOption("NodeName", "Mode");
    std::unique_ptr<Param> ce(e.Clone());
    // Clone must return an object of the same dynamic class, carrying its enumeration entries,
    // selection, flags and options.
    EXPECT_NE(dynamic_cast<ParamEnum*>(ce.get()), nullptr);
    EXPECT_EQ(ce->mName, "Mode");
    EXPECT_EQ(ce->GetString(), "On");
    EXPECT_EQ(ce->GetEnumCount(), 2);
    EXPECT_EQ(ce->mFlags, Chunk);
    EXPECT_EQ(ce->mOptions, e.mOptions);

    ParamIPAddress a("S", "Ip");
    a.SetValue("10.1.2.3");
    std::unique_ptr<Param> ca(a.Clone());
    EXPECT_NE(dynamic_cast<ParamIPAddress*>(ca.get()), nullptr);
    EXPECT_EQ(ca->GetString(), "10.1.2.3");
    EXPECT_EQ(ca->GetInt(), a.GetInt());

    for (Param* p :
         {static_cast<Param*>(new ParamInt("S", "I", 4)), static_cast<Param*>(new ParamBool("S", "B", true)),
          static_cast<Param*>(new ParamFloat("S", "F", 0.25)),
          static_cast<Param*>(new ParamString("S", "T", "txt"))}) {
        // Each raw pointer goes straight into a unique_ptr, so the object is freed on every pass
        // even when an expectation fails.
        std::unique_ptr<Param> original(p);
        std::unique_ptr<Param> copy(p->Clone());
        EXPECT_EQ(typeid(*copy), typeid(*original));
        EXPECT_EQ(copy->mName, original->mName);
        EXPECT_EQ(copy->GetString(), original->GetString());
        // Changing the copy must leave the original as it was, so a clone needs a value of its
        // own.
        copy->SetValue("changed");
        EXPECT_NE(copy->GetString(), original->GetString());
    }
}

} // namespace
