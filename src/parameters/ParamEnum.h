// SPDX-License-Identifier: MIT
#pragma once
// An enumeration parameter (type "enum"): a list of entries (symbolic name, numeric value) in
// camera order and the numeric value of the selected entry. Its visible value is the selected
// entry, not mValue; it is stored by the entry's name.

#include "parameters/Param.h"

#include <string>
#include <vector>

namespace Parameter_1_12 {

struct ParamEnumEntry {
    std::string name;
    int value = 0;
};

class ParamEnum : public Param {
public:
    // No entries, nothing selected (mCurrent -1). A null section leaves the section empty.
    ParamEnum(const char* section, const char* name);
    Param* Clone() const override;

    // Selects by numeric value; an unknown value selects the first entry (-1 when empty).
    void SetEnumValue(int v) override;
    // Selects entry i when it exists, else changes nothing.
    void SetEnumIndex(int i) override;
    void SetValue(const ParamValue& v) override; // no effect
    void SetValue(bool v) override;              // no effect
    void SetValue(double v) override;            // no effect
    // Selects the first entry of that name (any letter case); an unknown name changes nothing.
    void SetValue(const std::string& v) override;
    void SetValue(const char* v) override;
    void SetValue(unsigned int v) override;
    void SetValue(long long v) override; // low 32 bits
    void SetValue(int v) override;       // sets mValue only
    void SetValue(long v) override;      // low 32 bits
    int GetInt() const override;
    int64_t GetInt64() const override;
    long GetLong() const override;
    double GetDouble() const override;
    bool GetBool() const override;
    const char* GetText() const override;
    const std::string& GetString() const override;
    int GetEnumIndex() const override;
    int GetEnumCount() const override;
    std::string GetEnumName(int i) const override;
    // The entries become the names valued 0, 1, 2, ...; the old selection is selected again by
    // value.
    void SetEnumEntries(const std::vector<std::string>& names) override;

    // Appends one entry (the feature-tree builder gives the camera's numeric values).
    void AddEntry(const std::string& name, int value);

    std::vector<ParamEnumEntry> mEntries;
    int mCurrent = -1;

private:
    void SelectByValue(int v);
    const ParamEnumEntry* Selected() const;
};

} // namespace Parameter_1_12
