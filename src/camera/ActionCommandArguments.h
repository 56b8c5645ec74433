// SPDX-License-Identifier: MIT
#pragma once
// What one GigE action command sends: device key, group key and mask, the action time (0: at
// once) and the destination address. The host names them in its command text; those it leaves
// out keep the defaults below.

#include <cstdint>
#include <string>

struct ActionCommandArguments {
    // Cameras act only when their own device key equals the one sent; the cameras' power-on key
    // is 0, so a command without "key" reaches cameras whose key nobody changed.
    static constexpr uint32_t kDefaultDeviceKey = 0;

    uint32_t deviceKey = kDefaultDeviceKey;
    uint32_t groupKey = 1;
    uint32_t groupMask = 1;
    int64_t actionTime = 0; // in the cameras' time base; 0 acts at once
    std::string address = "255.255.255.255";
};
