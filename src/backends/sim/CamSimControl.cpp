// SPDX-License-Identifier: MIT
// The C control API (CamSimControl.h) over the C++ one (CamSim.h). Nothing may leave a C function
// as an exception: each body runs under one guard that turns any exception into 0.
#include "camsim/CamSimControl.h"

#include "camsim/CamSim.h"
#include "backends/sim/SimWorld.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 1 when the body yields true, and 0 when it yields false or throws anything. Because it
// is noexcept and catches everything, no exception can cross into a C caller.
template <typename Body> int Guarded(Body&& body) noexcept {
    try {
        return body() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// True only for a non-null serial that the simulated world can currently find. Callers use it to
// turn an unknown camera into 0 before they reach the C++ API.
bool IsKnown(const char* serialNumber) {
    return serialNumber != nullptr && camsim::detail::World::Get().Find(serialNumber) != nullptr;
}

// Null and empty text both give the fallback, so TextOr(nullptr, "*") and TextOr("", "*") each
// return "*".
std::string TextOr(const char* text, const char* fallback) {
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

// Searches the built-in models in order for an exact name match and copies the first match into
// model. On a miss it returns false and leaves model as it was.
bool ModelByName(const std::string& name, camsim::CameraModel& model) {
    for (camsim::CameraModel candidate : camsim::BuiltInModels()) {
        if (candidate.modelName == name) {
            model = std::move(candidate);
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

// All or nothing: the whole spec list is built first, and SetCameras is called only once every
// entry has a non-null serial and a known model. One bad entry returns 0 and leaves the camera set
// unchanged. A count of 0 accepts null arrays and passes an empty list.
int CamSimSetCameras(const char* const* modelNames, const char* const* serialNumbers, int count) {
    return Guarded([&] {
        if (count < 0 || (count > 0 && (modelNames == nullptr || serialNumbers == nullptr))) {
            return false;
        }
        std::vector<camsim::CameraSpec> cameras(static_cast<size_t>(count));
        for (size_t i = 0; i < cameras.size(); ++i) {
            if (modelNames[i] == nullptr || serialNumbers[i] == nullptr ||
                !ModelByName(modelNames[i], cameras[i].model)) {
                return false;
            }
            cameras[i].serialNumber = serialNumbers[i];
        }
        camsim::SetCameras(cameras);
        return true;
    });
}

int CamSimResetToDefault(void) {
    return Guarded([] {
        camsim::ResetToDefault();
        return true;
    });
}

// Has its own try/catch rather than Guarded because it returns a count, not a success flag. A
// failure therefore reads as 0 cameras.
int CamSimCameraCount(void) {
    try {
        return static_cast<int>(camsim::detail::World::Get().Devices().size());
    } catch (...) {
        return 0;
    }
}

// The buffer must hold the serial plus its terminator. For example, "ABC" needs a size of 4; a
// size of 3 returns 0 and writes nothing.
int CamSimCameraSerial(int index, char* buffer, int size) {
    return Guarded([&] {
        const auto devices = camsim::detail::World::Get().Devices();
        if (index < 0 || static_cast<size_t>(index) >= devices.size() || buffer == nullptr || size <= 0) {
            return false;
        }
        const std::string& serial = devices[static_cast<size_t>(index)]->Info().serialNumber;
        if (serial.size() + 1 > static_cast<size_t>(size)) {
            return false;
        }
        std::memcpy(buffer, serial.c_str(), serial.size() + 1);
        return true;
    });
}

// A null serial gives 0. For any other serial, the result is whatever Unplug reports.
int CamSimUnplug(const char* serialNumber) {
    return Guarded([&] { return serialNumber != nullptr && camsim::Unplug(serialNumber); });
}

int CamSimReplug(const char* serialNumber) {
    return Guarded([&] { return serialNumber != nullptr && camsim::Replug(serialNumber); });
}

// A null or empty feature becomes "*", and a null message becomes empty text. Unknown serials are
// refused before the call.
int CamSimFailNextWrite(const char* serialNumber, const char* feature, const char* message) {
    return Guarded([&] {
        if (!IsKnown(serialNumber)) {
            return false;
        }
        camsim::FailNextWrite(serialNumber, TextOr(feature, "*"), TextOr(message, ""));
        return true;
    });
}

int CamSimSetActionStatus(const char* serialNumber, uint32_t status) {
    return Guarded([&] {
        if (!IsKnown(serialNumber)) {
            return false;
        }
        camsim::SetActionStatus(serialNumber, status);
        return true;
    });
}

int CamSimFramesGenerated(const char* serialNumber, uint64_t* frames) {
    return Guarded([&] {
        if (!IsKnown(serialNumber) || frames == nullptr) {
            return false;
        }
        *frames = camsim::FramesGenerated(serialNumber);
        return true;
    });
}

int CamSimFramesSkipped(const char* serialNumber, uint64_t* frames) {
    return Guarded([&] {
        if (!IsKnown(serialNumber) || frames == nullptr) {
            return false;
        }
        *frames = camsim::FramesSkipped(serialNumber);
        return true;
    });
}

// A null or empty serial is passed on as "" and is not checked against the world. Any other serial
// must be known.
int CamSimSetManualFrameClock(const char* serialNumber, int manual) {
    return Guarded([&] {
        const std::string serial = serialNumber != nullptr ? serialNumber : "";
        if (!serial.empty() && !IsKnown(serialNumber)) {
            return false;
        }
        camsim::SetManualFrameClock(serial, manual != 0);
        return true;
    });
}

// There is no IsKnown check here: only null is refused, and everything else is left to
// AdvanceFrameClock's result.
int CamSimAdvanceFrameClock(const char* serialNumber, uint64_t frames) {
    return Guarded(
        [&] { return serialNumber != nullptr && camsim::AdvanceFrameClock(serialNumber, frames); });
}

// A null or empty line name defaults to "Line1".
int CamSimFireLine(const char* serialNumber, const char* line) {
    return Guarded(
        [&] { return serialNumber != nullptr && camsim::FireLine(serialNumber, TextOr(line, "Line1")); });
}

// The serial must be known, and both feature and text must be non-null, before SetDeviceValue is
// called.
int CamSimSetDeviceValue(const char* serialNumber, const char* feature, const char* text) {
    return Guarded([&] {
        return IsKnown(serialNumber) && feature != nullptr && text != nullptr &&
               camsim::SetDeviceValue(serialNumber, feature, text);
    });
}

} // extern "C"
