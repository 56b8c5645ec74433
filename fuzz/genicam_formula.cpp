// SPDX-License-Identifier: MIT
// Fuzz target: the formula language. Any text either compiles or fails with a FormulaError whose
// offset lies within the text; a compiled formula evaluates in both modes with variables drawn from
// the input (edge values included), where integer mode may only fail with a FormulaError, float mode
// never fails, and a copy of the formula gives the same results.
#include "genicam/Errors.h"
#include "genicam/Formula.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    return x ^ (x >> 33);
}

int64_t IntValue(uint64_t r) {
    switch (r % 8) {
    case 0:
        return 0;
    case 1:
        return -1;
    case 2:
        return std::numeric_limits<int64_t>::min();
    case 3:
        return std::numeric_limits<int64_t>::max();
    case 4:
        return static_cast<int64_t>(r >> 8) % 64;
    case 5:
        return -static_cast<int64_t>((r >> 8) % 1000);
    default:
        return static_cast<int64_t>(r);
    }
}

double FloatValue(uint64_t r) {
    switch (r % 8) {
    case 0:
        return 0.0;
    case 1:
        return -0.5;
    case 2:
        return std::numeric_limits<double>::quiet_NaN();
    case 3:
        return std::numeric_limits<double>::infinity();
    case 4:
        return 1e300;
    case 5:
        return static_cast<double>((r >> 8) % 1000) / 7.0;
    default:
        return static_cast<double>(static_cast<int64_t>(r)) * 1e-6;
    }
}

bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    genicam::Formula formula;
    try {
        formula = genicam::Formula::Compile(text);
    } catch (const genicam::FormulaError& e) {
        if (e.Offset() > size) {
            std::abort();
        }
        return 0;
    }
    if (formula.Text() != text) {
        std::abort();
    }
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    for (size_t k = 0; k < size; ++k) {
        seed = Mix(seed ^ data[k]);
    }
    const std::vector<std::string>& names = formula.Variables();
    std::vector<int64_t> ints;
    std::vector<double> floats;
    for (size_t k = 0; k < names.size(); ++k) {
        if (names[k].empty() || (k > 0 && names[k] == names[k - 1])) {
            std::abort();
        }
        seed = Mix(seed + k);
        ints.push_back(IntValue(seed));
        floats.push_back(FloatValue(seed >> 3));
    }
    const genicam::Formula copy = formula;
    bool failed = false;
    int64_t integer = 0;
    try {
        integer = formula.EvaluateInteger(ints);
    } catch (const genicam::FormulaError& e) {
        if (e.Offset() >= size) {
            std::abort();
        }
        failed = true;
    }
    try {
        if (copy.EvaluateInteger(ints) != integer || failed) {
            std::abort();
        }
    } catch (const genicam::FormulaError&) {
        if (!failed) {
            std::abort();
        }
    }
    const double value = formula.EvaluateFloat(floats);
    if (!Same(copy.EvaluateFloat(floats), value)) {
        std::abort();
    }
    return 0;
}
