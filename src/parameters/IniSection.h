// SPDX-License-Identifier: MIT
#pragma once
// A port's section of a parameter file ("Port.0." + port) and the read limits used for it: a
// 4095-character buffer of which 4094 bytes are offered, so a value reads back as at most 4093
// characters.

#include "platform/ProfileFile.h"

#include <cstddef>
#include <string>

namespace Parameter_1_12 {

class IniSection {
public:
    static constexpr size_t kReadSize = 4094;

    IniSection(std::string fileName, int port);

    // "Port.0." + port in decimal.
    static std::string PortSectionName(int port);

    // The key's value from the loaded file (or the default), cut to 4093 characters.
    std::string Read(const platform::ProfileDocument& document, const std::string& key,
                     const std::string& defaultValue) const;

    const std::string& FileName() const { return mFileName; }
    int Port() const { return mPort; }
    const std::string& Name() const { return mName; }

private:
    std::string mFileName;
    int mPort;
    std::string mName;
};

} // namespace Parameter_1_12
