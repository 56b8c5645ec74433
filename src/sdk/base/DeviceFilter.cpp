// SPDX-License-Identifier: MIT
#include "sdk/base/DeviceFilter.h"

#include <utility>

namespace sdk {

namespace {

// An empty entry field is a wildcard; a non-empty one must equal the device's field, case
// included.
bool FieldMatches(const std::string& filterField, const std::string& deviceField) {
    return filterField.empty() || filterField == deviceField;
}

} // namespace

// All eight fields must match, so an entry with every field empty matches every device.
bool DeviceFilter::Matches(const DeviceInfo& device, const DeviceInfo& entry) {
    return FieldMatches(entry.friendlyName, device.friendlyName) &&
           FieldMatches(entry.fullName, device.fullName) &&
           FieldMatches(entry.serialNumber, device.serialNumber) &&
           FieldMatches(entry.deviceClass, device.deviceClass) &&
           FieldMatches(entry.vendorName, device.vendorName) &&
           FieldMatches(entry.modelName, device.modelName) &&
           FieldMatches(entry.ipAddress, device.ipAddress) &&
           FieldMatches(entry.macAddress, device.macAddress);
}

// found is taken by value so that matching devices can be moved out. Order is kept and duplicates
// are not removed.
int DeviceFilter::Select(DeviceInfoList found, const DeviceInfoList& filter, DeviceInfoList& devices) {
    devices.clear();
    for (auto& device : found) {
        bool match = filter.empty();
        for (const auto& entry : filter) {
            match = match || Matches(device, entry);
        }
        if (match) {
            devices.push_back(std::move(device));
        }
    }
    return static_cast<int>(devices.size());
}

// The exception is returned, not thrown; the caller throws it. When both the friendly name and the
// serial are empty, the message ends after "matches ".
RuntimeException DeviceFilter::NoMatch(const DeviceInfo& info) {
    return RuntimeException("CreateDevice: no device matches " +
                            (info.friendlyName.empty() ? info.serialNumber : info.friendlyName));
}

} // namespace sdk
