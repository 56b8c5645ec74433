// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the grid tests: a parameter list with nothing behind it, a few parameter makers and
// a recorder of the debug output.

#include "parameters/AllParametersList.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "platform/DebugOutput.h"

#include <mutex>
#include <string>
#include <vector>

namespace gridtest {

// A list that counts what the dialog asks of the camera and the files.
class TestList : public Parameter_1_12::AllParametersList {
public:
    // Each call only counts and reports success, so a test can tell how often Apply asked for a
    // write and a read-back without a camera behind the list.
    bool ApplyParameters() override {
        ++mApplied;
        return true;
    }
    void UpdateParameters() override { ++mUpdated; }
    // A null file name is stored as an empty string, so a test can compare mRestored with ""
    // whether the load ran with no name or did not run at all.
    bool Restore(const char* file) override {
        mRestored = file != nullptr ? file : "";
        return true;
    }
    bool Save(const char* file) override {
        mSaved = file != nullptr ? file : "";
        return true;
    }
    std::string GetIniFileName() override { return "/config/camdrv.ini"; }

    // Makes a ParamInt with the range min..max (0..100 by default) and the given flags, adds it to
    // the list, and returns it so the test can change or check it later.
    Parameter_1_12::Param* Int(const char* section, const char* name, int value, int min = 0, int max = 100,
                               uint32_t flags = 0) {
        auto* p = new Parameter_1_12::ParamInt(section, name, value);
        p->SetRange(min, max);
        p->mFlags = flags;
        AddParameter(p);
        return p;
    }
    Parameter_1_12::Param* Bool(const char* section, const char* name, bool value, uint32_t flags = 0) {
        auto* p = new Parameter_1_12::ParamBool(section, name, value);
        p->mFlags = flags;
        AddParameter(p);
        return p;
    }
    Parameter_1_12::Param* Enum(const char* section, const char* name,
                                const std::vector<std::string>& entries, int selected, uint32_t flags = 0) {
        // Entries get the values 10, 20, 30 and so on in the given order, so {"Off", "Once",
        // "Continuous"} maps to 10, 20 and 30. The grid tests rely on this when they commit a
        // choice by its value, for example 20 for "Once". selected is an index into entries, not a
        // value.
        auto* p = new Parameter_1_12::ParamEnum(section, name);
        int value = 10;
        for (const std::string& entry : entries) {
            p->AddEntry(entry, value);
            value += 10;
        }
        p->SetEnumIndex(selected);
        p->mFlags = flags;
        AddParameter(p);
        return p;
    }
    Parameter_1_12::Param* Text(const char* section, const char* name, const char* value,
                                uint32_t flags = 0) {
        auto* p = new Parameter_1_12::ParamString(section, name, value);
        p->mFlags = flags;
        AddParameter(p);
        return p;
    }

    // Counters and file names stay as the dialog left them, and the tests read them directly.
    int mApplied = 0;
    int mUpdated = 0;
    std::string mRestored;
    std::string mSaved;
};

// Every text that reaches the debug output while it lives.
class DebugRecorder {
public:
    // Lines() is shared by every recorder, so it is cleared first to keep text from earlier tests
    // out of this one. Only then is the hook set.
    DebugRecorder() {
        Lines().clear();
        platform::SetDebugOutputHook(&Record);
    }
    // Only the hook is removed; the recorded lines stay readable until the next recorder clears
    // them.
    ~DebugRecorder() { platform::SetDebugOutputHook(nullptr); }
    // A function-local static, because Record is a static function that the hook calls with no
    // object at hand.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Only an exact match of a whole recorded text counts; a partial match does not.
    bool Has(const std::string& text) const {
        for (const std::string& line : Lines()) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

private:
    static void Record(const char* text) { Lines().push_back(text); }
};

} // namespace gridtest
