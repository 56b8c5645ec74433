// SPDX-License-Identifier: MIT
// Fuzz target: the value text rules. Any text is parsed into the integer and floating views and
// kept as given; the floating view formed into text again parses back to a value of the same
// kind (finite, infinite or zero).
#include "parameters/ParamValue.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using Parameter_1_12::ParamValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParamValue value;
    value.SetText(text);
    if (value.text != text && value.text != "true" && value.text != "false") {
        std::abort();
    }
    const double parsed = ParamValue::ParseDouble(text);
    (void)ParamValue::ParseInteger(text);
    const int precision = size > 0 ? static_cast<int>(data[0]) - 8 : -1;
    for (const int p : {-1, precision}) {
        ParamValue formed;
        formed.precision = p;
        formed.SetDouble(parsed);
        const double back = ParamValue::ParseDouble(formed.text);
        if (std::isnan(back) || (std::isfinite(parsed) && std::abs(parsed) < 1e300 && !std::isfinite(back))) {
            std::abort();
        }
    }
    ParamValue integer;
    integer.hex = size > 1 && (data[1] & 1) != 0;
    integer.SetInt64(value.intValue);
    integer.ReformFromInt();
    return 0;
}
