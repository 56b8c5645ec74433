// SPDX-License-Identifier: MIT
#pragma once
// Finding GigE Vision devices: DISCOVERY sent to the addresses given (unicast) and, when asked,
// broadcast on every interface (the limited broadcast from each interface's address and the
// interface's directed broadcast). A device's address is the one its answer's payload names, not
// the answer's UDP source (a broadcast answer may come from elsewhere). Bounded by the time-out.
//
// Threads: any thread; each call has its own sockets.

#include "backends/gev/Gvcp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace camdrv_gev {

struct DiscoveryOptions {
    std::vector<uint32_t> unicast; // device addresses to ask directly
    bool broadcast = false;        // also ask every interface's network
    bool loopback = false;         // broadcast on loopback interfaces too (private test networks)
    uint32_t timeoutMs = 1000;     // answers are collected this long
    uint16_t port = kGvcpPort;     // the devices' control port (tests use others)
};

// Counters of one discovery (answers refused are also logged).
struct DiscoveryCounts {
    uint32_t sent = 0;
    uint32_t answers = 0;
    uint32_t rejected = 0;
    uint32_t duplicates = 0;
};

class GevDiscovery {
public:
    // The devices that answered within options.timeoutMs, one entry per device (by MAC address,
    // or by IP address when the MAC is 0), in the order they answered.
    static std::vector<GevDeviceInfo> Discover(const DiscoveryOptions& options,
                                               DiscoveryCounts* counts = nullptr);
};

} // namespace camdrv_gev
