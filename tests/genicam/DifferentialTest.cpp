// SPDX-License-Identifier: MIT
// Our node map against Aravis's GenICam interpreter: for every test description file, over the same
// register memory, the feature dumps of src/genicam/README.md are the same, field by field, before
// and after the file's write script. Where Aravis is wrong, the difference is listed below with the
// standard's rule it breaks. Linux, with Aravis.
#include "genicam/aravis/AravisReference.h"

#include "genicam/Errors.h"
#include "genicam/Port.h"

#if __has_include("genicam/FeatureDump.h")
#include "genicam/FeatureDump.h"
#include "genicam/NodeMap.h"
#define CAMDRV_GENICAM_HAS_DUMP 1
#endif
#if __has_include("genicam/Zip.h")
#include "genicam/Zip.h"
#define CAMDRV_GENICAM_HAS_ZIP 1
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[maybe_unused]] std::string ReadBeside(fs::path path, const char* extension) {
    path.replace_extension(extension);
    return fs::exists(path) ? ReadFile(path) : std::string();
}

// A difference accepted by the comparison: the file ("*" for any), the node, the field as the
// comparison names it ("value" covers "value before" and "value after script"), and the two values
// as printed.
struct KnownDifference {
    const char* file;
    const char* node;
    const char* field;
    const char* ours;
    const char* aravis;
};

// Where Aravis is wrong and we are right, each under the rule of the GenICam GenApi standard that
// Aravis breaks (the rule in our words; the section named).
const std::vector<KnownDifference>& AravisFaults() {
    static const std::vector<KnownDifference> differences{
        // SwissKnife and formulas: a SwissKnife's value is its formula's result; a formula that
        // divides by zero has no result, so reading the node fails. Aravis's evaluator reports
        // "division by zero", and its SwissKnife then answers 0 as if that were the value. These
        // files divide by registers that the all-zero register image leaves at 0.
        {"camera-a.xml", "AE_HeightMax_Int", "value", "!", "0"},
        {"camera-a.xml", "AE_WidthMax_Int", "value", "!", "0"},
        {"camera-a.xml", "HeightMax_Int", "value", "!", "0"},
        {"camera-a.xml", "WidthMax_Int", "value", "!", "0"},
        {"camera-a.xml", "Height", "max", "!", "0"}, // its pMax is HeightMax_Int
        {"camera-a.xml", "Width", "max", "!", "0"},  // its pMax is WidthMax_Int
        {"camera-c.xml", "AeImageLumaMaxPct_Max", "value", "!", "0"},
        {"camera-c.xml", "AeImageLumaMaxPct_Min", "value", "!", "0"},
        {"camera-c.xml", "AeImageLumaMinPct_Max", "value", "!", "0"},
        {"camera-c.xml", "AeImageLumaMinPct_Min", "value", "!", "0"},
        {"camera-c.xml", "AeUserTargetMeanPct_Max", "value", "!", "0"},
        {"camera-c.xml", "AeUserTargetMeanPct_Min", "value", "!", "0"},
        {"camera-c.xml", "EvCompFloat_Max", "value", "!", "0"},
        {"camera-c.xml", "EvCompFloat_Min", "value", "!", "0"},
        {"camera-c.xml", "FrameRateHz_Max", "value", "!", "0"},
        {"camera-c.xml", "FrameRateHz_Min", "value", "!", "0"},
        {"camera-c.xml", "LineRateHz_Max", "value", "!", "0"},
        {"camera-c.xml", "LineRateHz_Min", "value", "!", "0"},
        {"camera-c.xml", "ResultingFrameRateHz_Val", "value", "!", "0"},
        // SwissKnife, pVariable: the Name attribute is the name under which the variable's value
        // is used in the formula. ExposureCompRangeLocked_Int names its variable EXP and computes
        // "( EXP = 1 ) ? 0 : 1"; Aravis reads EXP as its exponential function, fails to parse
        // ("missing arguments") and answers 0. With EXP = 0 the value is 1, which locks the two
        // limits it guards (access mode, pIsLocked: a locked node is not writable).
        {"camera-a.xml", "ExposureCompRangeLocked_Int", "value", "1", "0"},
        {"camera-a.xml", "pgrAutoExposureCompensationLowerLimit", "access", "RO", "RW"},
        {"camera-a.xml", "pgrAutoExposureCompensationUpperLimit", "access", "RO", "RW"},
        // Integer: Inc defaults to 1. ExtendedExposure has Min and Max but no Inc; Aravis answers 0.
        {"camera-b.xml", "ExtendedExposure", "inc", "1", "0"},
        // IntConverter: its Min and Max are the pValue node's Min and Max converted with FormulaFrom
        // (exchanged when Slope is Decreasing). Aravis answers the whole int64 range instead.
        {"camera-b.xml", "fileOpenMode", "min", "128", "-9223372036854775808"},
        {"camera-b.xml", "fileOpenMode", "max", "128", "9223372036854775807"},
        {"camera-b.xml", "persistenceOffset_c", "min", "1", "-9223372036854775808"},
        {"camera-b.xml", "persistenceOffset_c", "max", "1", "9223372036854775807"},
        // Access mode, ImposedAccessMode: a node's access is what its pValue node allows, as that
        // node has it (its own ImposedAccessMode applied), narrowed by the node's ImposedAccessMode.
        // Aravis asks the pValue node for its mode before that node's ImposedAccessMode, and so
        // widens these. The commands write their CommandValue to an Integer with ImposedAccessMode
        // WO (a command over a RW register is RW, and IsDone polls it; these cannot be read back);
        {"camera-b.xml", "DeviceRegistersCheck", "access", "WO", "RW"},
        {"camera-b.xml", "RefreshDiagnoseBits", "access", "WO", "RW"},
        // the Boolean reads an Integer with ImposedAccessMode RO.
        {"camera-b.xml", "DeviceRegistersValid", "access", "RO", "RW"},
    };
    return differences;
}

bool Matches(const KnownDifference& known, const std::string& file, const std::string& node,
             const std::string& field, const std::string& ours, const std::string& aravis) {
    // The zipped copy of a file shows the same differences as the file.
    const std::string plain = file.size() > 4 && file.substr(file.size() - 4) == ".zip"
                                  ? file.substr(0, file.size() - 4) + ".xml"
                                  : file;
    const std::string knownField = known.field;
    return (known.file == std::string("*") || known.file == plain) && known.node == node &&
           (field == knownField || field.rfind(knownField + " ", 0) == 0) && known.ours == ours &&
           known.aravis == aravis;
}

// Fields split at '|' not escaped by '\'.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line.substr(i, 2);
            ++i;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) {
        return parts;
    }
    size_t begin = 0;
    for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
        parts.push_back(text.substr(begin, end - begin));
    }
    parts.push_back(text.substr(begin));
    return parts;
}

struct Line {
    std::string kind;
    std::string access;
    std::string value;
    std::string details;
};

// One dump (the part before or after the script): node name to its fields.
[[maybe_unused]] std::map<std::string, Line>
ParseDump(const std::string& dump, std::vector<std::string>& problems, const std::string& where) {
    std::map<std::string, Line> lines;
    std::istringstream in(dump);
    for (std::string text; std::getline(in, text);) {
        const auto fields = SplitFields(text);
        if (fields.size() != 5) {
            problems.push_back(where + ": malformed line \"" + text + "\"");
            continue;
        }
        if (!lines.emplace(fields[0], Line{fields[1], fields[2], fields[3], fields[4]}).second) {
            problems.push_back(where + ": node " + fields[0] + " printed twice");
        }
    }
    return lines;
}

bool FloatsEqual(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    if (a.empty() || b.empty() || *endA != '\0' || *endB != '\0') {
        return false;
    }
    if (std::isnan(x) || std::isnan(y)) {
        return std::isnan(x) && std::isnan(y);
    }
    return std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
}

class Comparison {
public:
    explicit Comparison(std::string file) : mFile(std::move(file)) {}

    void Field(const std::string& node, const std::string& field, const std::string& ours,
               const std::string& aravis, bool isFloat) {
        if (isFloat ? FloatsEqual(ours, aravis) : ours == aravis) {
            return;
        }
        for (const KnownDifference& known : AravisFaults()) {
            if (Matches(known, mFile, node, field, ours, aravis)) {
                return;
            }
        }
        mProblems.push_back(mFile + ": node " + node + ", " + field + ": ours \"" + ours + "\", Aravis's \"" +
                            aravis + "\"");
    }

    void Lines(const std::string& phase, const std::map<std::string, Line>& ours,
               const std::map<std::string, Line>& aravis) {
        for (const auto& [name, line] : aravis) {
            if (!ours.count(name)) {
                mProblems.push_back(mFile + ": node " + name + " (" + phase + "): only in Aravis's dump");
            }
        }
        for (const auto& [name, line] : ours) {
            const auto other = aravis.find(name);
            if (other == aravis.end()) {
                mProblems.push_back(mFile + ": node " + name + " (" + phase + "): only in our dump");
                continue;
            }
            Compare(name, phase, line, other->second);
        }
    }

    std::vector<std::string>& Problems() { return mProblems; }

private:
    void Compare(const std::string& name, const std::string& phase, const Line& ours, const Line& aravis) {
        Field(name, "kind", ours.kind, aravis.kind, false);
        Field(name, "access", ours.access, aravis.access, false);
        if (ours.kind != aravis.kind) {
            return;
        }
        const bool isFloat = ours.kind == "Float";
        Field(name, "value " + phase, ours.value, aravis.value, isFloat);
        // Details: key=value pairs; the entries of an enumeration one by one.
        std::map<std::string, std::string> oursDetails;
        std::map<std::string, std::string> aravisDetails;
        for (auto [details, out] :
             {std::pair{&ours.details, &oursDetails}, std::pair{&aravis.details, &aravisDetails}}) {
            for (const std::string& pair : Split(*details, ';')) {
                const size_t equals = pair.find('=');
                (*out)[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
            }
        }
        std::set<std::string> keys;
        for (const auto& [key, value] : oursDetails) {
            keys.insert(key);
        }
        for (const auto& [key, value] : aravisDetails) {
            keys.insert(key);
        }
        for (const std::string& key : keys) {
            const auto a = oursDetails.find(key);
            const auto b = aravisDetails.find(key);
            const std::string oursValue = a == oursDetails.end() ? "(none)" : a->second;
            const std::string aravisValue = b == aravisDetails.end() ? "(none)" : b->second;
            if (key == "entries") {
                CompareEntries(name, phase, oursValue, aravisValue);
            } else {
                Field(name, key + " " + phase, oursValue, aravisValue, isFloat);
            }
        }
    }

    void CompareEntries(const std::string& name, const std::string& phase, const std::string& ours,
                        const std::string& aravis) {
        const auto a = Split(ours, ',');
        const auto b = Split(aravis, ',');
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const std::string x = i < a.size() ? a[i] : "(none)";
            const std::string y = i < b.size() ? b[i] : "(none)";
            const std::string entry = Split(i < b.size() ? y : x, ':').front();
            Field(name, "entry " + entry + " " + phase, x, y, false);
        }
    }

    std::string mFile;
    std::vector<std::string> mProblems;
};

std::vector<fs::path> DescriptionFiles() {
    std::vector<fs::path> files;
    if (!fs::is_directory(CAMDRV_GENICAM_TEST_FILES)) {
        return files;
    }
    for (const auto& entry : fs::directory_iterator(CAMDRV_GENICAM_TEST_FILES)) {
        const auto extension = entry.path().extension();
        if (extension == ".xml" || extension == ".zip") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

#ifdef CAMDRV_GENICAM_HAS_DUMP
// Our dump in the reference's form: the dump, and after a script the separator and the dump again.
std::string OurDump(const std::string& bytes, const std::string& image, const std::string& script) {
#ifdef CAMDRV_GENICAM_HAS_ZIP
    const std::string xml = genicam::LoadDescription(bytes);
#else
    const std::string& xml = bytes;
#endif
    genicam::MemoryPort memory;
    memory.Load(image);
    auto map = genicam::NodeMap::Load(xml);
    map->Connect("Device", memory);
    std::string dump = genicam::DumpFeatures(*map);
    if (script.find_first_not_of(" \t\r\n") != std::string::npos) {
        // A line at a time: a write the map refuses is skipped and the script goes on, as the
        // reference does (ApplyScript stops at the first refused action).
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            try {
                genicam::ApplyScript(*map, memory, line);
            } catch (const genicam::Error&) {
            }
        }
        dump += std::string(genicam::test::kScriptSeparator) + "\n" + genicam::DumpFeatures(*map);
    }
    return dump;
}
#endif

class Differential : public testing::TestWithParam<fs::path> {};

TEST_P(Differential, EveryFeatureAsAravisReadsItBeforeAndAfterTheScript) {
#ifndef CAMDRV_GENICAM_HAS_DUMP
    GTEST_SKIP() << "the node map has no feature dump yet";
#else
    const fs::path& path = GetParam();
    const std::string bytes = ReadFile(path);
    const std::string image = ReadBeside(path, ".regs");
    const std::string script = ReadBeside(path, ".script");
    const std::string aravis = genicam::test::AravisDump(bytes, image, script);
    const std::string ours = OurDump(bytes, image, script);

    const std::string separator = std::string(genicam::test::kScriptSeparator) + "\n";
    const auto split = [&](const std::string& dump) {
        const size_t at = dump.find(separator);
        return at == std::string::npos ? std::pair{dump, std::string()}
                                       : std::pair{dump.substr(0, at), dump.substr(at + separator.size())};
    };
    const auto [aravisBefore, aravisAfter] = split(aravis);
    const auto [oursBefore, oursAfter] = split(ours);
    const std::string file = path.filename().string();
    Comparison comparison(file);
    auto& problems = comparison.Problems();
    comparison.Lines("before", ParseDump(oursBefore, problems, file + " (ours)"),
                     ParseDump(aravisBefore, problems, file + " (Aravis)"));
    if (!script.empty()) {
        comparison.Lines("after script", ParseDump(oursAfter, problems, file + " (ours, after script)"),
                         ParseDump(aravisAfter, problems, file + " (Aravis, after script)"));
    }
    std::string report;
    for (const std::string& problem : problems) {
        report += problem + "\n";
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " difference(s):\n" << report;
#endif
}

std::string TestName(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestFiles, Differential, testing::ValuesIn(DescriptionFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Differential);

} // namespace
