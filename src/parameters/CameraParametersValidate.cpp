// SPDX-License-Identifier: MIT
// Checking a camera's parameter list before it is written to the camera.
#include "parameters/CameraParameters.h"

#include "parameters/ParamFlags.h"

#include <cstdint>
#include <sstream>

namespace Parameter_1_12 {
namespace {

// Validates each int, uint and float parameter against its bounds, and each int and uint parameter
// against its increment. Parameters flagged NotReadable, ReadOnly or Locked are skipped. Low32
// keeps only the low 32 bits of the 64-bit stored numbers, so all integer comparisons happen in 32
// bits. At the first failure the loop writes one line naming the section and the parameter into
// message and returns false. If every parameter passes, it returns true and leaves message
// untouched.
int32_t Low32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

} // namespace

bool CameraParameters::Validate(std::string& message) const {
    // A float range narrower than this is not tested (single-precision 0.1, as stored files expect).
    static constexpr double kFloatSpan = static_cast<double>(0.1f);
    for (const std::shared_ptr<Param>& p : mParams) {
        const auto type = static_cast<ParamType>(p->mType);
        if (type != ParamType::Int && type != ParamType::UInt && type != ParamType::Float) {
            continue;
        }
        if (p->HasFlags(NotReadable | ReadOnly | Locked)) {
            continue;
        }
        bool outOfRange = false;
        if (type == ParamType::Int) {
            const int32_t min = Low32(p->mMin.intValue);
            const int32_t max = Low32(p->mMax.intValue);
            // A range whose min is not below its max counts as no range, so the value is not
            // tested; for example, min 0 and max 0 skips the test. The increment check below still
            // runs.
            if (min < max) {
                const int value = p->GetInt();
                outOfRange = value < min || value > max;
            }
        } else if (type == ParamType::UInt) {
            const auto min = static_cast<uint32_t>(Low32(p->mMin.intValue));
            const auto max = static_cast<uint32_t>(Low32(p->mMax.intValue));
            if (min < max) {
                // GetLong returns GetInt here, so the low 32 bits are read again as unsigned; a
                // stored -1 compares as 4294967295.
                const auto value = static_cast<uint32_t>(static_cast<uint64_t>(p->GetLong()));
                outOfRange = value < min || value > max;
            }
        } else {
            const double min = p->mMin.doubleValue;
            const double max = p->mMax.doubleValue;
            // A float range only counts when it is wider than kFloatSpan; for example, min 0 and
            // max 0.05 skips the test.
            if (max > min + kFloatSpan) {
                const double value = p->GetDouble();
                outOfRange = value < min || value > max;
            }
        }
        if (outOfRange) {
            std::ostringstream text;
            text << p->mSection << ": " << p->mName << ": out of range ";
            p->WriteRange(text);
            message = text.str();
            return false;
        }
        // Floats get no increment check.
        if (type == ParamType::Float) {
            continue;
        }
        const int32_t inc = Low32(p->mInc.intValue);
        if (inc != 0) {
            // Signed 32-bit difference (wrapping), taken in 64 bits so that no division overflows.
            const int64_t diff = static_cast<int32_t>(static_cast<uint32_t>(Low32(p->mValue.intValue)) -
                                                      static_cast<uint32_t>(Low32(p->mMin.intValue)));
            // The value must lie a whole number of steps from min. With min 1 and inc 4, value 9
            // gives diff 8 and passes, while value 10 gives 9 and fails. Because only a zero
            // remainder matters, a negative inc works the same way.
            if (diff % inc != 0) {
                message = p->mSection + ": " + p->mName + ": must be multiple of " + std::to_string(inc);
                return false;
            }
        }
    }
    return true;
}

} // namespace Parameter_1_12
