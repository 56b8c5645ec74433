// SPDX-License-Identifier: MIT
#include "backends/sim/SimTransportLayer.h"

#include "backends/sim/GrabSession.h"
#include "backends/sim/SimInstantCamera.h"
#include "backends/sim/SimNodeMap.h"
#include "backends/sim/SimWorld.h"
#include "platform/Text.h"

#include <chrono>

namespace camsim::detail {

namespace {

// The answer status for a scheduled action whose time has already passed.
constexpr uint32_t kStatusPastTime = 0xE1018016u;

// Does a command sent to `destination` reach a camera at `camera` (subnet 255.255.255.0)?
bool Reaches(uint32_t destination, uint32_t camera) {
    // The all-ones broadcast or the camera's own address.
    if (destination == 0xFFFFFFFFu || destination == camera) {
        return true;
    }
    return (destination & 0xFFu) == 0xFFu && (destination & 0xFFFFFF00u) == (camera & 0xFFFFFF00u);
}

} // namespace

bool SimGigETransportLayer::IssueActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                                               const std::string& broadcastAddress, uint32_t /*timeoutMs*/,
                                               uint32_t* numResults, sdk::ActionCommandResult* results) {
    // With no action time, the past-time check never applies.
    return Issue(deviceKey, groupKey, groupMask, nullptr, broadcastAddress, numResults, results);
}

bool SimGigETransportLayer::IssueScheduledActionCommand(uint32_t deviceKey, uint32_t groupKey,
                                                        uint32_t groupMask, uint64_t actionTimeNs,
                                                        const std::string& broadcastAddress,
                                                        uint32_t /*timeoutMs*/, uint32_t* numResults,
                                                        sdk::ActionCommandResult* results) {
    return Issue(deviceKey, groupKey, groupMask, &actionTimeNs, broadcastAddress, numResults, results);
}

bool SimGigETransportLayer::Issue(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                                  const uint64_t* actionTimeNs, const std::string& address,
                                  uint32_t* numResults, sdk::ActionCommandResult* results) {
    uint32_t destination = 0;
    // An unparsable address fails before numResults is touched.
    if (!platform::ParseIpv4(address, destination)) {
        return false;
    }
    // When either pointer is null there is no room, so no result is written, but answers are still
    // counted.
    const uint32_t room = (numResults && results) ? *numResults : 0;
    uint32_t count = 0;
    // Steady-clock nanoseconds; a scheduled time is compared against this clock's epoch.
    const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
    // Every camera answers at once; the answer window closes when all reachable cameras have answered.
    for (const auto& device : World::Get().Devices()) {
        if (!device->IsGigE()) {
            continue;
        }
        uint32_t cameraAddress = 0;
        if (!platform::ParseIpv4(device->Info().ipAddress, cameraAddress) ||
            !Reaches(destination, cameraAddress)) {
            continue;
        }
        uint32_t status = 0;
        std::shared_ptr<GrabSession> session;
        {
            // Plug state, configured status and the owner's session are read under the lock. The
            // node map is read after it is released.
            std::lock_guard lock(device->Mutex());
            if (!device->mPlugged) {
                continue;
            }
            status = device->mActionStatus;
            if (device->mOwner) {
                session = device->mOwner->Session();
            }
        }
        auto& map = device->NodeMap();
        // Missing key features read as 0.
        const auto cameraDeviceKey = static_cast<uint32_t>(map.IntOr("ActionDeviceKey", 0));
        const auto cameraGroupKey = static_cast<uint32_t>(map.IntOr("ActionGroupKey", 0));
        const auto cameraGroupMask = static_cast<uint32_t>(map.IntOr("ActionGroupMask", 0));
        // Both keys must be equal; the masks need only share one bit, e.g. a camera mask 0x3 and a
        // command mask 0x2 match.
        if (cameraDeviceKey != deviceKey || cameraGroupKey != groupKey ||
            (cameraGroupMask & groupMask) == 0) {
            continue;
        }
        // Only a zero status turns into past-time; a configured non-zero status is kept.
        if (status == 0 && actionTimeNs && *actionTimeNs < now) {
            status = kStatusPastTime;
        }
        // A past-time action still fires at once. Other statuses answer without firing, and
        // nothing fires when the device has no owning camera.
        if ((status == 0 || status == kStatusPastTime) && session) {
            SimInstantCamera::FireTriggerSource(map, *session, "Action1");
        }
        // Answers beyond the caller's room are dropped but still counted.
        if (count < room) {
            results[count] = {device->Info().ipAddress, status};
        }
        ++count;
    }
    if (numResults) {
        *numResults = count < room ? count : room;
    }
    // True even when no camera answered.
    return true;
}

} // namespace camsim::detail
