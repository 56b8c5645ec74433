// SPDX-License-Identifier: MIT
#pragma once
// An IPv4 address parameter (type "ip"): a packed address (first octet in the top byte) and its
// dotted text. Its visible value is this pair, not mValue; invalid input leaves it unchanged.

#include "parameters/Param.h"

#include <string>

namespace Parameter_1_12 {

class ParamIPAddress : public Param {
public:
    // Address 0, empty text. A null section leaves the section empty.
    ParamIPAddress(const char* section, const char* name);
    Param* Clone() const override;

    void SetEnumValue(int v) override;           // as SetValue(int)
    void SetEnumIndex(int i) override;           // as SetValue(int)
    void SetValue(const ParamValue& v) override; // no effect
    void SetValue(bool v) override;              // no effect
    void SetValue(double v) override;            // no effect
    // Dotted text "a.b.c.d" with every octet 0..255; anything else changes nothing.
    void SetValue(const std::string& v) override;
    void SetValue(const char* v) override;
    void SetValue(unsigned int v) override; // packed address
    void SetValue(long long v) override;    // packed address, low 32 bits
    void SetValue(int v) override;          // sets mValue only
    void SetValue(long v) override;         // packed address, low 32 bits
    int GetInt() const override;
    int64_t GetInt64() const override;
    long GetLong() const override;
    double GetDouble() const override;
    bool GetBool() const override;
    const char* GetText() const override;
    const std::string& GetString() const override;

    // Sets the address when every octet lies in 0..255; otherwise nothing changes.
    void SetOctets(long long a, long long b, long long c, long long d);

    uint32_t mAddress = 0;
    std::string mAddressText;

private:
    void SetPacked(uint32_t address);
};

} // namespace Parameter_1_12
