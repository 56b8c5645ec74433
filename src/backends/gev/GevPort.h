// SPDX-License-Identifier: MIT
#pragma once
// The device's register space as the node map's port: reads and writes go over the control
// channel, as READREG/WRITEREG for single aligned registers and READMEM/WRITEMEM otherwise.
//
// Thread use: whichever thread uses the node map (the map's lock is held); the control channel
// serialises its own transactions. Borrows the client, which must outlive the port.

#include "backends/gev/GvcpClient.h"
#include "genicam/Port.h"

namespace camdrv_gev {

class GevPort : public genicam::Port {
public:
    explicit GevPort(GvcpClient& client) : mClient(client) {}

    // Throw genicam::PortError with the control channel's error text.
    void Read(uint64_t address, void* data, size_t length) override;
    void Write(uint64_t address, const void* data, size_t length) override;

private:
    GvcpClient& mClient;
};

} // namespace camdrv_gev
