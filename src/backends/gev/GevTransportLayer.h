// SPDX-License-Identifier: MIT
#pragma once
// The GigE transport layer of the GigE Vision back end: action commands (ACTION_CMD, plain or
// scheduled) sent to a unicast or broadcast address, and their ACTION_ACK answers collected within
// the time-out. Answers to other requests, malformed ones and, for a unicast destination, answers
// from elsewhere are logged and passed over.
//
// Thread use: any thread; each command has its own socket.

#include "sdk/Sdk.h"

#include <cstdint>
#include <optional>
#include <string>

namespace camdrv_gev {

class GevTransportLayer : public sdk::IGigETransportLayer {
public:
    // port: the GVCP port the commands go to (tests use their own).
    explicit GevTransportLayer(uint16_t port);
    std::string GetDeviceClass() const override { return sdk::kDeviceClassGigE; }
    bool IssueActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                            const std::string& broadcastAddress, uint32_t timeoutMs, uint32_t* numResults,
                            sdk::ActionCommandResult* results) override;
    bool IssueScheduledActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                                     uint64_t actionTimeNs, const std::string& broadcastAddress,
                                     uint32_t timeoutMs, uint32_t* numResults,
                                     sdk::ActionCommandResult* results) override;

private:
    bool Issue(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, std::optional<uint64_t> actionTime,
               const std::string& address, uint32_t timeoutMs, uint32_t* numResults,
               sdk::ActionCommandResult* results);

    uint16_t mPort;
};

} // namespace camdrv_gev
