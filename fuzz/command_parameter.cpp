// SPDX-License-Identifier: MIT
// Fuzz target: the parameter text of a text command. Any text parses; every pair found by its
// key reads as a number and a string; the description names the source.
#include "driver/CommandParameter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CommandParameter parameter(text);
    if (parameter.Source() != text) {
        std::abort();
    }
    for (const CommandParameter::Pair& pair : parameter.Pairs()) {
        const CommandParameter::Pair* found = parameter.FindPair(pair.first);
        std::string value;
        int number = 0;
        int64_t wide = 0;
        if (found == nullptr || !parameter.GetString(pair.first, value) ||
            !parameter.GetInt(pair.first, number) || !parameter.GetInt64(pair.first, wide)) {
            std::abort();
        }
    }
    (void)parameter.FindPair(parameter.Name());
    const std::string& description = parameter.Describe();
    if (description.find(text) == std::string::npos) {
        std::abort();
    }
    return 0;
}
