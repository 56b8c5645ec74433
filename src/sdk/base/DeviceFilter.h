// SPDX-License-Identifier: MIT
#pragma once
// Device filters of enumeration and device creation, the same for every back end: a filter entry
// matches a device when each of its non-empty fields equals the device's (case counts), and a filter
// list matches a device when any entry does, or when the list is empty.
//
// Pure functions; any thread.

#include "sdk/Sdk.h"

namespace sdk {

class DeviceFilter {
public:
    // Does the device match the filter entry (every non-empty field equal)?
    static bool Matches(const DeviceInfo& device, const DeviceInfo& entry);
    // Replaces devices with the devices of found that match any filter entry (all of them when the
    // filter is empty), in the order found. Answers the number of devices.
    static int Select(DeviceInfoList found, const DeviceInfoList& filter, DeviceInfoList& devices);
    // The error of CreateDevice when no device matches info (named by its friendly name, else serial).
    static RuntimeException NoMatch(const DeviceInfo& info);
};

} // namespace sdk
