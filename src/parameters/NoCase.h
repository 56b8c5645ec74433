// SPDX-License-Identifier: MIT
#pragma once
// Letter-case-blind comparison of names (ASCII), as parameter names, section names and INI keys
// are compared.

#include <cstddef>
#include <string_view>

namespace Parameter_1_12 {

inline char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Orders names without regard to letter case (for the by-name map of a list).
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const unsigned char ca = static_cast<unsigned char>(FoldCase(a[i]));
            const unsigned char cb = static_cast<unsigned char>(FoldCase(b[i]));
            if (ca != cb) {
                return ca < cb;
            }
        }
        return a.size() < b.size();
    }
};

} // namespace Parameter_1_12
