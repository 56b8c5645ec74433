// SPDX-License-Identifier: MIT
#pragma once
// The GigE transport layer of the simulated SDK (USB's is sdk::TransportLayer). It issues action
// commands to the simulated cameras in process: every plugged GigE camera that the address reaches
// and whose action keys match answers with its configured status. Internal to libcamsim.
//
// Thread use: any thread.

#include "sdk/Sdk.h"

namespace camsim::detail {

class SimGigETransportLayer : public sdk::IGigETransportLayer {
public:
    std::string GetDeviceClass() const override { return sdk::kDeviceClassGigE; }
    bool IssueActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                            const std::string& broadcastAddress, uint32_t timeoutMs, uint32_t* numResults,
                            sdk::ActionCommandResult* results) override;
    bool IssueScheduledActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                                     uint64_t actionTimeNs, const std::string& broadcastAddress,
                                     uint32_t timeoutMs, uint32_t* numResults,
                                     sdk::ActionCommandResult* results) override;

private:
    bool Issue(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, const uint64_t* actionTimeNs,
               const std::string& address, uint32_t* numResults, sdk::ActionCommandResult* results);
};

} // namespace camsim::detail
