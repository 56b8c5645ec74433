// SPDX-License-Identifier: MIT
#pragma once
// What a parameter list needs from the camera it belongs to: the camera's name (the SDK friendly
// name, "vendor model (serial)"), the host port it is bound to (negative while unbound), access to
// its device node map (none while the camera is not open) and the source number for log lines.
// The camera implements it; tests implement it without a camera.
//
// Lifetime: the owner outlives its lists. Thread use: as the owner's.

#include <functional>
#include <string>

namespace sdk {
class INodeMap;
}

namespace Parameter_1_12 {

class ParameterOwner {
public:
    virtual std::string OwnerName() const = 0;
    virtual int OwnerPort() const = 0;
    // Runs use with the device node map of the open camera. The map belongs to the open device and
    // goes with it (close, device loss), so it is valid only inside use: the owner keeps it alive
    // until use returns. False, without calling use, while the camera is not open. What use throws
    // propagates.
    virtual bool WithOwnerNodeMap(const std::function<void(sdk::INodeMap&)>& use) = 0;
    // Source number of the owner's log lines (its port; 99 for driver-level code).
    virtual int OwnerLogSource() const = 0;

protected:
    ~ParameterOwner() = default;
};

} // namespace Parameter_1_12
