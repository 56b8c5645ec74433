// SPDX-License-Identifier: MIT
#include "camsim/CamSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using camsim::CameraModel;

// Numbers exactly (the shortest text that reads back the same).
std::string Number(double value) {
    // std::to_chars without a format gives the shortest text that reads back the same value; 2.5e3
    // prints as "2500" and 0.5 as "0.5".
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Every field of a model that differs from a default-constructed one, one line per feature and rule.
std::string Dump(const CameraModel& m) {
    // These name tables are indexed by each enum's integer value, so their order must follow the
    // enumerators' order.
    static const char* const kKinds[] = {"Category", "Integer",  "Float",       "Boolean",
                                         "String",   "Register", "Enumeration", "Command"};
    static const char* const kRules[] = {
        "MaxIsDifference",  "ReadOnlyUnless", "AvailableWhen", "ImageBytes",   "ScaledInteger", "RowRate",
        "AtMostReciprocal", "AtMostWhen",     "ShowsGrabbing", "LatchesClock", "LoadsDefaults"};
    static const char* const kAccess[] = {"NI", "NA", "WO", "RO", "RW"};
    static const char* const kVisibility[] = {"Beginner", "Expert", "Guru", "Invisible"};
    static const char* const kRepresentation[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                                  "HexNumber", "IPV4Address", "MACAddress"};
    // A default-constructed feature supplies the unset text for each field, so only fields a model
    // actually sets appear in the dump.
    const camsim::FeatureDef none;
    std::ostringstream out;
    out << "model " << m.modelName << " vendor=" << m.vendorName << " class=" << m.deviceClass << "\n";
    for (const auto& f : m.features) {
        out << kKinds[static_cast<int>(f.kind)] << " " << f.name;
        // Prints " key=text" only when the text differs from the unset text given for that field.
        const auto field = [&](const char* key, const std::string& text, const std::string& unset) {
            if (text != unset) {
                out << " " << key << "=" << text;
            }
        };
        // Joins items with a ';' after each, e.g. "A:5;B:7:NA;"; an empty list gives "", which
        // field treats as unset.
        const auto list = [](const auto& items, const auto& print) {
            std::string text;
            for (const auto& item : items) {
                text += print(item) + ";";
            }
            return text;
        };
        field("category", f.category, none.category);
        field("display", f.displayName, none.displayName);
        field("description", f.description, none.description);
        // Access is printed unless it is RW; in the small model a category shows access=RO and a
        // command shows access=WO.
        field("access", kAccess[static_cast<int>(f.access)], "RW");
        field("visibility", kVisibility[static_cast<int>(f.visibility)], "Beginner");
        field("unit", f.unit, none.unit);
        // Value, min, max and increment in one field; Gain in the small model prints int=4,0,10,2.
        field("int",
              std::to_string(f.intValue) + "," + std::to_string(f.intMin) + "," + std::to_string(f.intMax) +
                  "," + std::to_string(f.intInc),
              "0,0,0,1");
        field("representation", kRepresentation[static_cast<int>(f.representation)], "Linear");
        field("float",
              Number(f.floatValue) + "," + Number(f.floatMin) + "," + Number(f.floatMax) + "," +
                  Number(f.floatInc),
              "0,0,0,0");
        field("precision", std::to_string(f.precision), std::to_string(none.precision));
        field("bool", f.boolValue ? "1" : "0", "0");
        field("string", f.stringValue, none.stringValue);
        field("maxLength", std::to_string(f.maxLength), std::to_string(none.maxLength));
        field("address", std::to_string(f.address), "0");
        // Bytes are run-length encoded: data=0aFF with length=4 gives bytes 10, 255, 0, 0, which
        // print as "1x10;1x255;2x0;".
        std::string bytes; // runs of equal bytes: count x value
        for (size_t k = 0; k < f.bytes.size();) {
            size_t run = 1;
            while (k + run < f.bytes.size() && f.bytes[k + run] == f.bytes[k]) {
                ++run;
            }
            bytes += std::to_string(run) + "x" + std::to_string(f.bytes[k]) + ";";
            k += run;
        }
        field("bytes", bytes, "");
        field("entries",
              list(f.entries,
                   [](const camsim::EntryDef& e) {
                       // An unavailable entry gets ":NA" appended, as in B:7:NA.
                       return e.symbol + ":" + std::to_string(e.value) + (e.available ? "" : ":NA");
                   }),
              "");
        field("enum", f.enumValue, none.enumValue);
        field("selector", f.selector, none.selector);
        field("onlyFor", list(f.onlyFor, [](const std::string& v) { return v; }), "");
        field("valuesFor", list(f.valuesFor, [](const auto& p) { return p.first + ":" + p.second; }), "");
        field("volatile", f.isVolatile ? "1" : "0", "0");
        field("locked", f.lockedWhileGrabbing ? "1" : "0", "0");
        out << "\n";
    }
    // Every operand of a rule is printed even when empty, hence "b= ... c=" in the expected text.
    for (const auto& r : m.rules) {
        out << "rule " << kRules[static_cast<int>(r.kind)] << " target=" << r.target << " a=" << r.a
            << " b=" << r.b << " value=" << r.value << " c=" << r.c << "\n";
    }
    return out.str();
}

// std::getline yields no empty last line after a trailing newline, so dumps that end in a newline
// compare line for line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

const std::string kExpectedTables =
#include "BuiltInModels.expected.inc"
    ;

// The built-in models, read from their description files, are the tables the code built before
// (recorded in BuiltInModels.expected.inc), field for field.
TEST(ModelFile, BuiltInModelsMatchTheirRecordedTables) {
    std::string dumped;
    for (const auto& model : {camsim::GigEMonoModel(), camsim::GigEColorModel(), camsim::UsbColorModel()}) {
        dumped += Dump(model);
    }
    const auto actual = Lines(dumped);
    const auto expected = Lines(kExpectedTables.substr(1)); // the line break after R"expected(
    // The loop runs to the longer of the two lists, padding with "(none)", so an extra or missing
    // line is also reported; ASSERT stops at the first difference.
    for (size_t k = 0; k < std::max(actual.size(), expected.size()); ++k) {
        const std::string got = k < actual.size() ? actual[k] : "(none)";
        const std::string want = k < expected.size() ? expected[k] : "(none)";
        ASSERT_EQ(got, want) << "first difference at line " << k + 1 << " of the recorded tables";
    }

    std::vector<std::string> names;
    for (const auto& model : camsim::BuiltInModels()) {
        names.push_back(model.modelName);
    }
    // BuiltInModels lists the models in this order, with GC before GM.
    EXPECT_EQ(names, (std::vector<std::string>{"QX-1300GC", "QX-1300GM", "QX-1920UC"}));
    // The one-argument ReadModel reads from the built-in description files.
    EXPECT_EQ(Dump(camsim::ReadModel("qx-1920uc.model")), Dump(camsim::UsbColorModel()));
}

TEST(ModelFile, ReadsIncludesVariablesListsAndQuotes) {
    // The map stands in for the files on disk: each name maps to its contents, and include lines
    // resolve against it.
    const std::map<std::string, std::string> files = {
        {"base.part", "category Base\n"
                      "integer Gain unit=dB value=${GAIN} min=0 max=10 inc=2 representation=HexNumber\n"},
        {"tiny.model",
         "# a small camera\n"
         "model Tiny-1\n"
         "class Usb\n"
         "set GAIN 4\n"
         "entries Modes\n"
         "    entry A 5\n"
         "    entry B 7 unavailable\n"
         "include base.part\n"
         "enumeration Mode entries-of=Modes value=B volatile\n"
         "string Label value=\"two words # and = sign\" max-length=32 # a comment\n"
         "register Blob address=0x100 length=4 data=0aFF selector=Mode\n"
         "category Inner parent=Base display=\"Inner things\" visibility=Guru\n"
         "float Level value=1.5 min=-2 max=2.5e3 precision=3 selector=Mode only-for=A access=RO\n"
         "    value-for A 0.5\n"
         "command Go category=Base\n"
         "rule ReadOnlyUnless target=Level a=Mode value=A\n"}};
    const CameraModel m = camsim::ReadModel("tiny.model", files);
    // ${GAIN} takes the value set before the include, giving 4. A quoted value keeps its spaces,
    // '#' and '='. 0x100 reads as address 256. A feature without category= joins the latest
    // category line, so Level lands in Inner.
    EXPECT_EQ(Dump(m), "model Tiny-1 vendor=Corvane class=Usb\n"
                       "Category Base access=RO\n"
                       "Integer Gain category=Base unit=dB int=4,0,10,2 representation=HexNumber\n"
                       "Enumeration Mode category=Base entries=A:5;B:7:NA; enum=B volatile=1\n"
                       "String Label category=Base string=two words # and = sign maxLength=32\n"
                       "Register Blob category=Base address=256 bytes=1x10;1x255;2x0; selector=Mode\n"
                       "Category Inner category=Base display=Inner things access=RO visibility=Guru\n"
                       "Float Level category=Inner access=RO float=1.5,-2,2500,0 precision=3 selector=Mode "
                       "onlyFor=A; valuesFor=A:0.5;\n"
                       "Command Go category=Base access=WO\n"
                       "rule ReadOnlyUnless target=Level a=Mode b= value=A c=\n");
}

struct BadDescription {
    const char* name;
    std::string model; // after the lines "model M" and "class GigE"
    std::string error; // what the message starts with
    std::string part = "";
};

class ModelFileFaults : public testing::TestWithParam<BadDescription> {};

// A malformed description is refused with the file and line of its fault.
TEST_P(ModelFileFaults, NameFileAndLine) {
    const auto& p = GetParam();
    std::map<std::string, std::string> files = {{"cam.model", "model M\nclass GigE\n" + p.model}};
    if (!p.part.empty()) {
        files["my.part"] = p.part;
    }
    // Only InvalidArgumentException is caught; any other exception reaches gtest and fails the
    // case.
    try {
        camsim::ReadModel("cam.model", files);
        FAIL() << "read without complaint";
    } catch (const sdk::InvalidArgumentException& e) {
        // Only the start of the message is compared, so for RegisterTooShort the text after "a
        // register holds 1 to" is not checked.
        EXPECT_EQ(std::string(e.what()).substr(0, p.error.size()), p.error) << e.what();
    }
}

const BadDescription kBadDescriptions[] = {
    {"UnknownLine", "boolean B\nfrobnicate X\n", "cam.model:4: unknown line 'frobnicate'"},
    {"UnknownKey", "integer W value=1 min=0 max=2 maxx=3\n", "cam.model:3: unknown key 'maxx' for integer W"},
    {"KeyOfAnotherKind", "boolean B unit=px\n", "cam.model:3: 'unit' does not apply to boolean B"},
    {"UnknownFlag", "boolean B volatil\n", "cam.model:3: unknown flag 'volatil'"},
    {"KeyTwice", "boolean B value=true value=false\n", "cam.model:3: 'value' given twice"},
    {"BadInteger", "integer W value=1x min=0 max=2\n", "cam.model:3: '1x' is no integer"},
    {"IntegerTooLarge", "integer W max=0x8000000000000000\n",
     "cam.model:3: '0x8000000000000000' is no integer"},
    {"BadFloat", "float F value=1,5 max=2\n", "cam.model:3: '1,5' is no number"},
    {"ValueOutOfRange", "integer W value=5 min=0 max=2\n",
     "cam.model:3: integer W needs min <= value <= max"},
    {"BadAccess", "boolean B access=RX\n", "cam.model:3: 'RX' is no access mode"},
    {"SecondFeature", "boolean B\n\nboolean B\n", "cam.model:5: a second feature B"},
    {"ValueNoEntry", "enumeration E entries=A,B value=C\nboolean X\n",
     "cam.model:3: value C is no entry of E"},
    {"NoEntries", "enumeration E\nboolean X\n", "cam.model:3: enumeration E has no entries"},
    {"RepeatedEntry", "enumeration E entries=A\n  entry B 0\n",
     "cam.model:4: entry B repeats the name or value of A"},
    {"StrayEntry", "boolean B\n  entry A 0\n", "cam.model:4: an entry belongs under an enumeration"},
    {"StrayValueFor", "boolean B\n  value-for A 1\n",
     "cam.model:4: value-for belongs under a feature with a selector"},
    {"ValueForNoEntry", "enumeration S entries=A\nboolean B selector=S\n  value-for C true\n",
     "cam.model:4: value-for C is no entry of S"},
    {"UnknownSelector", "boolean B selector=Nope\n",
     "cam.model:3: selector Nope is no enumeration or integer"},
    {"UnknownCategory", "boolean B category=Nope\n", "cam.model:3: no category Nope before"},
    {"UnknownList", "enumeration E entries-of=Nope\n", "cam.model:3: no entry list Nope"},
    {"UnsetVariable", "string S value=${NOPE}\n", "cam.model:3: no variable NOPE"},
    {"VariableTwice", "set A 1\nset A 2\n", "cam.model:4: variable A is set already"},
    {"OpenQuote", "string S value=\"open\n", "cam.model:3: unterminated quote"},
    {"RegisterTooShort", "register R length=1 data=0102\n", "cam.model:3: a register holds 1 to"},
    {"UnknownRule", "rule MinIsSum target=B\n", "cam.model:3: unknown rule 'MinIsSum'"},
    {"RuleOperandMissing", "rule MaxIsDifference target=W a=X\n",
     "cam.model:3: rule MaxIsDifference needs target, a, b"},
    {"RuleOperandExtra", "rule ShowsGrabbing target=W a=X\n", "cam.model:3: rule ShowsGrabbing takes no 'a'"},
    {"RuleNamesMissingFeature", "boolean B\nrule ShowsGrabbing target=Nope\nboolean C\n",
     "cam.model:4: the rule names Nope, which the model lacks"},
    {"SecondModelLine", "model N\n", "cam.model:3: a second 'model' line"},
    {"SecondClassLine", "class Usb\n", "cam.model:3: a second 'class' line"},
    {"MissingInclude", "include nope.part\n", "cam.model:3: no file 'nope.part' to include"},
    {"FaultInIncludedFile", "boolean A\ninclude my.part\n", "my.part:2: a second feature A",
     "boolean X\nboolean A\n"},
    {"IncludeCycle", "include my.part\n", "my.part:1: include cycle: cam.model -> my.part -> cam.model",
     "include cam.model\n"},
};

// Each case is named after its name field, so a failure reports, for example,
// ModelFileFaults.NameFileAndLine/IncludeCycle.
INSTANTIATE_TEST_SUITE_P(Descriptions, ModelFileFaults, testing::ValuesIn(kBadDescriptions),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading fails when the model or class line is missing, when the class is unknown, and when the
// named file is not among the built-in descriptions.
TEST(ModelFile, RefusesDescriptionsWithoutModelOrClassLine) {
    EXPECT_THROW(camsim::ReadModel("a.model", {{"a.model", "class GigE\n"}}), sdk::InvalidArgumentException);
    EXPECT_THROW(camsim::ReadModel("a.model", {{"a.model", "model A\n"}}), sdk::InvalidArgumentException);
    EXPECT_THROW(camsim::ReadModel("a.model", {{"a.model", "model A\nclass Firewire\n"}}),
                 sdk::InvalidArgumentException);
    EXPECT_THROW(camsim::ReadModel("none.model"), sdk::InvalidArgumentException);
}

} // namespace
