// SPDX-License-Identifier: MIT
#include "parameters/IniSection.h"

#include <utility>

namespace Parameter_1_12 {

// Binds a parameter file name to one port's section, whose name is fixed from the port at
// construction. Read always looks up keys in that section and passes kReadSize as the limit.
IniSection::IniSection(std::string fileName, int port)
    : mFileName(std::move(fileName)), mPort(port), mName(PortSectionName(port)) {}

std::string IniSection::PortSectionName(int port) {
    // For example, port 3 gives "Port.0.3" and port -1 gives "Port.0.-1".
    return "Port.0." + std::to_string(port);
}

std::string IniSection::Read(const platform::ProfileDocument& document, const std::string& key,
                             const std::string& defaultValue) const {
    return document.Get(mName, key, defaultValue, kReadSize);
}

} // namespace Parameter_1_12
