// SPDX-License-Identifier: MIT
#include "parameters/ParamIPAddress.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace Parameter_1_12 {

ParamIPAddress::ParamIPAddress(const char* section, const char* name) : Param(name, ParamType::IP) {
    SetSection(section);
}

Param* ParamIPAddress::Clone() const {
    return new ParamIPAddress(*this);
}

void ParamIPAddress::SetOctets(long long a, long long b, long long c, long long d) {
    // All four octets are checked before any member changes, so a rejected address leaves both the
    // number and the text as they were.
    for (long long octet : {a, b, c, d}) {
        if (octet < 0 || octet > 255) {
            return;
        }
    }
    mAddress = uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
    mAddressText =
        std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

void ParamIPAddress::SetPacked(uint32_t address) {
    // Each octet is masked to 0..255, so SetOctets accepts every packed value; the top byte
    // becomes the first octet.
    SetOctets(address >> 24 & 0xff, address >> 16 & 0xff, address >> 8 & 0xff, address & 0xff);
}

void ParamIPAddress::SetEnumValue(int v) {
    SetValue(v);
}
void ParamIPAddress::SetEnumIndex(int i) {
    SetValue(i);
}
void ParamIPAddress::SetValue(const ParamValue&) {}
void ParamIPAddress::SetValue(bool) {}
void ParamIPAddress::SetValue(double) {}

void ParamIPAddress::SetValue(const std::string& v) {
    // Requires exactly three dots, so "1.2.3" and "1.2.3.4.5" are rejected before any parsing.
    if (std::count(v.begin(), v.end(), '.') != 3) {
        return;
    }
    std::string blanks = v;
    // Turning dots into blanks lets operator>> read the four numbers. The classic locale keeps the
    // user's number format from changing how they are read.
    std::replace(blanks.begin(), blanks.end(), '.', ' ');
    std::istringstream in(blanks);
    in.imbue(std::locale::classic());
    int octets[4];
    for (int& octet : octets) {
        // A missing or non-numeric octet, as in "1..2.3", stops here with nothing changed.
        // Negative or too-large numbers pass here but SetOctets rejects them.
        if (!(in >> octet)) {
            return;
        }
    }
    SetOctets(octets[0], octets[1], octets[2], octets[3]);
}

void ParamIPAddress::SetValue(const char* v) {
    if (v != nullptr) {
        SetValue(std::string(v));
    }
}

void ParamIPAddress::SetValue(unsigned int v) {
    SetPacked(v);
}
void ParamIPAddress::SetValue(long long v) {
    SetPacked(static_cast<uint32_t>(v));
}
void ParamIPAddress::SetValue(int v) {
    mValue.SetInt(v);
}
void ParamIPAddress::SetValue(long v) {
    SetPacked(static_cast<uint32_t>(v));
}

int ParamIPAddress::GetInt() const {
    return static_cast<int>(mAddress);
}
int64_t ParamIPAddress::GetInt64() const {
    return mValue.intValue;
}
long ParamIPAddress::GetLong() const {
    return GetInt();
}
double ParamIPAddress::GetDouble() const {
    return 0.0;
}
bool ParamIPAddress::GetBool() const {
    return false;
}
const char* ParamIPAddress::GetText() const {
    return mAddressText.c_str();
}
const std::string& ParamIPAddress::GetString() const {
    return mAddressText;
}

} // namespace Parameter_1_12
