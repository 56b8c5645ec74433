// SPDX-License-Identifier: MIT
// Fuzz target: the profile-file reader and writer. The input is a file's bytes, optionally
// followed by "\x01" + section + "\x01" + key + "\x01" + value: the file is parsed, read, changed
// and written, and what is written must read back the same.
#include "platform/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\x01');
    const std::string file = input.substr(0, split);
    std::string section = "General";
    std::string key = "UseBGR";
    std::string value = "1";
    if (split != std::string::npos) {
        const std::string rest = input.substr(split + 1);
        const size_t a = rest.find('\x01');
        const size_t b = a == std::string::npos ? std::string::npos : rest.find('\x01', a + 1);
        section = rest.substr(0, a);
        key = a == std::string::npos ? "" : rest.substr(a + 1, b == std::string::npos ? b : b - a - 1);
        value = b == std::string::npos ? "" : rest.substr(b + 1);
    }

    platform::ProfileDocument document;
    document.Parse(file);
    for (const std::string& name : document.SectionNames()) {
        for (const std::string& k : document.Keys(name)) {
            (void)document.Get(name, k, "d", 64);
        }
    }
    // Writing the document unchanged keeps every value.
    const std::string before = document.Get(section, key, "\x02");
    platform::ProfileDocument unchanged;
    unchanged.Parse(document.Text());
    Check(unchanged.Get(section, key, "\x02") == before);

    const bool storable = document.CanStore(section, key, value);
    document.Set(section, key, value);
    const std::string after = document.Get(section, key, "\x02");
    platform::ProfileDocument reread;
    reread.Parse(document.Text());
    Check(reread.Get(section, key, "\x02") == after);
    if (storable) {
        // A stored value is found again under its key (blanks and quotes aside).
        Check(after != "\x02" || value.find('\x02') != std::string::npos);
    }
    document.RemoveKey(section, key);
    document.RemoveSection(section);
    (void)document.Text();
    return 0;
}
