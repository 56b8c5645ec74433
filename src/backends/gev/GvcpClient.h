// SPDX-License-Identifier: MIT
#pragma once
// The control channel to one GigE Vision device: register and memory access with request ids,
// time-outs, retries and PENDING_ACK; the control privilege with its heartbeat thread; the
// device's description file through the First URL.
//
// Threads: any thread may call every operation; one transaction is on the wire at a time
// (mTransactionMutex). The heartbeat runs on a thread of its own while control is held, and the
// control-lost handler is called on that thread (or on the thread whose transaction found the
// device gone), at most once per TakeControl, with no lock of this class held.
// Failures answer false and keep a GvcpError (LastError); nothing throws.

#include "backends/gev/Gvcp.h"
#include "platform/UdpSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace camdrv_gev {

enum class GvcpErrorKind {
    None,
    Socket,      // the local socket failed
    Timeout,     // no valid answer within the retries
    Status,      // the device answered with an error status
    Protocol,    // the device's answer did not hold what it must (e.g. fewer bytes written)
    Argument,    // the caller asked for something the protocol cannot carry
    Unsupported, // e.g. a description file in a form not read yet
};

struct GvcpError {
    GvcpErrorKind kind = GvcpErrorKind::None;
    uint16_t status = 0; // the device's status for Status
    std::string text;    // for log lines: operation, address, status name
};

struct GvcpClientOptions {
    uint32_t answerTimeoutMs = 200; // per try
    uint32_t retries = 3;           // further tries after the first
    // Longest wait a PENDING_ACK may ask for in one step.
    uint32_t maxPendingMs = 5000;
    // The heartbeat runs at this fraction of the device's heartbeat time-out...
    uint32_t heartbeatDivisor = 3;
    // ...but at least this often (ms; 0: from the device alone).
    uint32_t maxHeartbeatPeriodMs = 0;
};

// Counters of the control channel (answers refused are also logged).
struct GvcpStatistics {
    uint64_t commands = 0;
    uint64_t retries = 0;
    uint64_t timeouts = 0;
    uint64_t pendingAcks = 0;
    uint64_t rejected = 0;     // malformed, wrong kind, bad payload
    uint64_t staleAnswers = 0; // answers to earlier requests
    uint64_t foreign = 0;      // datagrams from another address than the device
};

// The description file as the First URL names it.
struct DescriptionFile {
    std::string url;
    std::string fileName; // the name in the URL ("device.xml", "device.zip")
    bool zipped = false;
    std::vector<uint8_t> bytes;
};

class GvcpClient {
public:
    using ControlLostHandler = std::function<void(const std::string& reason)>;

    GvcpClient(uint32_t deviceAddress, uint16_t devicePort = kGvcpPort, GvcpClientOptions options = {});
    ~GvcpClient();
    GvcpClient(const GvcpClient&) = delete;
    GvcpClient& operator=(const GvcpClient&) = delete;

    // Opens the local socket (any address, a port the system picks). False when it fails.
    bool Open();
    // Ends the heartbeat (releasing control when held) and closes the socket.
    void Close();

    // count registers, split over as many packets as needed. False on failure, values unchanged
    // from the first failed packet on.
    bool ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count);
    bool ReadRegister(uint32_t address, uint32_t& value);
    bool WriteRegisters(const GvcpRegisterWrite* writes, size_t count);
    bool WriteRegister(uint32_t address, uint32_t value);
    // Any size, in blocks of at most 512 bytes. The address and size need not be multiples of 4:
    // reads are widened to whole words and cut again; writes must be whole words.
    bool ReadMemory(uint32_t address, void* data, size_t size);
    bool WriteMemory(uint32_t address, const void* data, size_t size);

    // Writes the control privilege (exclusive or control), reads it back and starts the heartbeat.
    // handler (may be empty) hears once when control is lost: no answer after the retries, or
    // the privilege gone; it must not wait for this client's threads (Close and ReleaseControl
    // belong to another thread). False (LastError) when the device refused.
    bool TakeControl(bool exclusive, ControlLostHandler handler);
    // Stops the heartbeat and gives the privilege back (quiet when not held).
    void ReleaseControl();
    bool HasControl() const { return mHasControl.load(); }

    // The First URL and the file it names: "Local:name.xml;address;length" (or .zip) is read
    // with READMEM; "File:" and "http:" are refused (Unsupported) for now.
    bool ReadDescriptionFile(DescriptionFile& file);

    uint32_t DeviceAddress() const { return mDevice.address; }
    uint16_t DevicePort() const { return mDevice.port; }
    // The local address the device's answers came to (after Open: the socket's, which may be any).
    platform::UdpEndpoint LocalEndpoint() const;
    GvcpError LastError() const;
    GvcpStatistics Statistics() const;

private:
    // One command and its answer: retries, PENDING_ACK, stale and foreign answers. answer holds
    // the accepted answer's bytes (ack points into it). Takes mTransactionMutex.
    bool Transact(const std::vector<uint8_t>& command, GvcpCommand expected, const std::string& what,
                  std::vector<uint8_t>& answer, GvcpAckView& ack);
    bool Fail(GvcpErrorKind kind, std::string text, uint16_t status = 0);
    void HeartbeatLoop(uint32_t periodMs);
    void ReportControlLost(const std::string& reason);
    uint16_t NextRequestIdLocked();

    const platform::UdpEndpoint mDevice;
    const GvcpClientOptions mOptions;

    mutable std::mutex mTransactionMutex; // the socket, request ids, statistics, last error
    platform::UdpSocket mSocket;
    uint16_t mRequestId = 0;
    GvcpStatistics mStatistics;
    GvcpError mLastError;
    std::vector<uint8_t> mReceive;

    std::mutex mHeartbeatMutex; // the heartbeat's stop flag and handler
    std::condition_variable mHeartbeatWake;
    bool mHeartbeatStop = false;
    std::thread mHeartbeat;
    ControlLostHandler mControlLost;
    uint32_t mPrivilege = 0;
    std::atomic<bool> mHasControl{false};
    std::atomic<bool> mLostReported{false};
};

} // namespace camdrv_gev
