// SPDX-License-Identifier: MIT
#pragma once
// The abstract typed parameter: a name, a section, a help text, a unit, a value with its bounds
// and increment (four ParamValue records), ParamFlags bits and a map of named options.
// ParamInt, ParamBool, ParamFloat and ParamString share the behaviour implemented here; ParamEnum
// and ParamIPAddress override what differs. Every setter keeps the value's views consistent
// (ParamValue); setters never fail.
//
// Ownership: a list owns its parameters through shared pointers; plain pointers handed out stay
// valid while the list lives. Thread use: no lock; callers order their calls.

#include "parameters/ParamValue.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Parameter_1_12 {

// Numbers of Param::mType; they are stored and compared.
enum class ParamType : int {
    None = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    Float = 4,
    String = 5,
    Enum = 6,
    Vector = 7,
    IP = 8,
    Command = 9,
};

class Param {
public:
    // Throws std::invalid_argument("Param ctor called without name parameter") for a null or
    // empty name.
    Param(const char* name, ParamType type);
    virtual ~Param() = default;

    // A new object of the same class with every field copied.
    virtual Param* Clone() const = 0;

    // The operations below form the parameter's interface in the order the classes define it.
    // On LP64 systems `long` is 64 bits wide and SetValue(long) keeps all of them.
    virtual void SetEnumValue(int v);
    virtual void SetEnumIndex(int i);
    virtual void SetValue(const ParamValue& v);
    virtual void SetValue(bool v);
    virtual void SetValue(double v);
    virtual void SetValue(const std::string& v);
    virtual void SetValue(const char* v); // null is ignored
    virtual void SetValue(unsigned int v);
    virtual void SetValue(long long v);
    virtual void SetValue(int v);
    virtual void SetValue(long v);
    virtual int GetInt() const;
    virtual int64_t GetInt64() const;
    virtual long GetLong() const;
    virtual double GetDouble() const;
    virtual bool GetBool() const;
    virtual const char* GetText() const;
    virtual const std::string& GetString() const;
    virtual int GetEnumIndex() const;
    virtual int GetEnumCount() const;
    virtual std::string GetEnumName(int i) const;
    virtual void SetEnumEntries(const std::vector<std::string>& names);
    // "[" + min text + ".." + max text + "]".
    virtual void GetRangeText(std::string& out) const;
    // For int, uint and float: the range text, then ", increment by " + increment when the
    // increment (low 32 bits, signed) is above 1. Nothing for other types.
    virtual void WriteRange(std::ostream& out) const;

    std::string GetRangeText() const;

    // True and the option's text when the key (exact case) exists.
    bool GetOption(const char* name, std::string& out) const;
    // The option's text (exact case key), or null; valid until the option changes. Copies nothing.
    const std::string* FindOption(const char* name) const;
    // Inserts or replaces; a null name or text is ignored.
    void SetOption(const char* name, const char* text);
    void SetDescription(const char* text);
    void SetUnit(const char* text);
    // Sets the hex flag of the value and both bounds and re-forms their texts from intValue.
    void SetHex(bool hex);
    // Sets mPrecision and the precision of the value and both bounds and re-forms their texts
    // from doubleValue.
    void SetPrecision(int precision);
    void SetRange(double min, double max);
    void SetRange(long long min, long long max);
    void SetRange(long min, long max) { SetRange(static_cast<long long>(min), static_cast<long long>(max)); }
    void SetRange(int min, int max) { SetRange(static_cast<long long>(min), static_cast<long long>(max)); }

    // "none", "bool", "int", "uint", "float", "string", "enum", "vector", "ip", "command", or
    // "unrec" for any other number.
    const char* TypeName() const;
    static const char* TypeName(int type);
    // One line for logs: "param " + name + "(type=" + type + ")==" + value text + ", range=" +
    // range text, then ", options: " + key=value pairs joined by ";" when there are options.
    std::string ToText() const;

    bool HasFlags(uint32_t mask) const { return (mFlags & mask) != 0; }

    // Copies flags, the four value records, section, description, unit, precision and options;
    // the name and the class stay.
    Param& operator=(const Param& other);

    int mType;
    std::string mName;
    std::string mSection;
    std::string mDescription;
    std::string mUnit;
    int mPrecision = -1;
    uint32_t mFlags = 0;
    ParamValue mValue;
    ParamValue mMin;
    ParamValue mMax;
    ParamValue mInc;
    std::map<std::string, std::string> mOptions;

protected:
    Param(const Param& other) = default;
    void SetSection(const char* section);
};

} // namespace Parameter_1_12
