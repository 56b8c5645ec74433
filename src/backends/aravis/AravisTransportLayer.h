// SPDX-License-Identifier: MIT
#pragma once
// The GigE transport layer of the Aravis back end (USB's is sdk::TransportLayer). It issues action
// commands (GigEActionCommand.h) to the GVCP port of the address the command names. Internal to the
// Aravis back end.
// Thread use: any thread.

#include "sdk/Sdk.h"

namespace camdrv_aravis {

class AravisGigETransportLayer : public sdk::IGigETransportLayer {
public:
    // port: the GVCP port the commands go to (tests use their own).
    explicit AravisGigETransportLayer(uint16_t port);
    std::string GetDeviceClass() const override { return sdk::kDeviceClassGigE; }
    bool IssueActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                            const std::string& broadcastAddress, uint32_t timeoutMs, uint32_t* numResults,
                            sdk::ActionCommandResult* results) override;
    bool IssueScheduledActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                                     uint64_t actionTimeNs, const std::string& broadcastAddress,
                                     uint32_t timeoutMs, uint32_t* numResults,
                                     sdk::ActionCommandResult* results) override;

private:
    uint16_t mPort;
};

} // namespace camdrv_aravis
