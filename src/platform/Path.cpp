// SPDX-License-Identifier: MIT
#include "platform/Path.h"

namespace platform {
namespace {

bool IsSeparator(char c) {
#if defined(_WIN32)
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    // Leading separators of name are skipped so the join holds one separator: JoinPath("/usr",
    // "//lib") gives "/usr/lib".
    size_t start = 0;
    while (start < name.size() && IsSeparator(name[start])) {
        ++start;
    }
    std::string result = folder;
    // back() is valid since folder is non-empty here; a folder already ending in a separator gets
    // none added.
    if (!IsSeparator(result.back())) {
        result += kPathSeparator;
    }
    result.append(name, start, std::string::npos);
    return result;
}

} // namespace platform
