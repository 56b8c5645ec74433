// SPDX-License-Identifier: MIT
#pragma once
// A transport layer that is no more than its device class (USB: nothing to issue through it), the
// same for every back end. Thread use: any thread; immutable.

#include "sdk/Sdk.h"

#include <string>
#include <utility>

namespace sdk {

class TransportLayer : public ITransportLayer {
public:
    explicit TransportLayer(std::string deviceClass) : mDeviceClass(std::move(deviceClass)) {}
    std::string GetDeviceClass() const override { return mDeviceClass; }

private:
    std::string mDeviceClass;
};

} // namespace sdk
