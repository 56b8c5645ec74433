// SPDX-License-Identifier: MIT
// Placeholder so that the platform library links; the full implementation follows.
#include "platform/ProfileFile.h"

namespace platform {

bool ProfileDocument::Load(const std::string&) { mLines.clear(); return false; }
bool ProfileDocument::Save(const std::string&) const { return false; }
std::optional<std::string> ProfileDocument::Get(const std::string&, const std::string&, size_t) const { return std::nullopt; }
std::string ProfileDocument::Get(const std::string&, const std::string&, const std::string& defaultValue, size_t) const { return defaultValue; }
void ProfileDocument::Set(const std::string&, const std::string&, const std::string&) {}
void ProfileDocument::RemoveKey(const std::string&, const std::string&) {}
void ProfileDocument::RemoveSection(const std::string&) {}
bool ProfileDocument::HasSection(const std::string&) const { return false; }
std::vector<std::string> ProfileDocument::SectionNames(size_t) const { return {}; }
std::vector<std::string> ProfileDocument::Keys(const std::string&) const { return {}; }

std::string ReadProfileString(const std::string&, const std::string&, const std::string&, const std::string& defaultValue, size_t) { return defaultValue; }
bool WriteProfileString(const std::string&, const std::string&, const std::string&, const char*) { return false; }
std::vector<std::string> ReadProfileSectionNames(const std::string&, size_t) { return {}; }

} // namespace platform
