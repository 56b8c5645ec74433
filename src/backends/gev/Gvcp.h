// SPDX-License-Identifier: MIT
#pragma once
// The GigE Vision control protocol (GVCP, UDP port 3956) on the wire: command and acknowledge
// headers, the commands the client sends (DISCOVERY, READREG, WRITEREG, READMEM, WRITEMEM,
// PACKETRESEND), their answers (with PENDING_ACK), the status codes and the bootstrap registers.
// All fields are big-endian on the wire.
//
// Parsing never trusts the bytes: every Parse* checks the length field against the datagram and
// the payload against what the answer must hold, and answers a GvcpCheck saying why it refused.
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace camdrv_gev {

inline constexpr uint16_t kGvcpPort = 3956;
inline constexpr size_t kGvcpHeaderSize = 8;
// The largest GVCP datagram (a 576-byte IP datagram less the IP and UDP headers).
inline constexpr size_t kGvcpMaxPacket = 548;
// Memory blocks move in pieces of at most this many bytes (a multiple of 4).
inline constexpr size_t kGvcpMemoryBlock = 512;
// Registers per READREG and WRITEREG packet.
inline constexpr size_t kGvcpMaxReadRegisters = (kGvcpMaxPacket - kGvcpHeaderSize) / 4;
inline constexpr size_t kGvcpMaxWriteRegisters = (kGvcpMaxPacket - kGvcpHeaderSize) / 8;
inline constexpr size_t kGvcpDiscoveryDataSize = 0xF8;

inline constexpr uint8_t kGvcpKey = 0x42;
inline constexpr uint8_t kGvcpFlagAcknowledge = 0x01;
inline constexpr uint8_t kGvcpFlagBroadcastAck = 0x10; // DISCOVERY: the answer may be broadcast
inline constexpr uint8_t kGvcpFlagExtendedIds = 0x10;  // PACKETRESEND: 64-bit block ids

enum class GvcpCommand : uint16_t {
    Discovery = 0x0002,
    DiscoveryAck = 0x0003,
    PacketResend = 0x0040,
    ReadReg = 0x0080,
    ReadRegAck = 0x0081,
    WriteReg = 0x0082,
    WriteRegAck = 0x0083,
    ReadMem = 0x0084,
    ReadMemAck = 0x0085,
    WriteMem = 0x0086,
    WriteMemAck = 0x0087,
    PendingAck = 0x0089,
    ActionCmd = 0x0100,
    ActionAck = 0x0101,
};

// The name of a command or answer ("READREG", "READREG_ACK"); "UNKNOWN" for others.
const char* GvcpCommandName(uint16_t command);

// Status codes of answers.
namespace gvcp_status {
inline constexpr uint16_t kSuccess = 0x0000;
inline constexpr uint16_t kPacketResend = 0x0100;
inline constexpr uint16_t kNotImplemented = 0x8001;
inline constexpr uint16_t kInvalidParameter = 0x8002;
inline constexpr uint16_t kInvalidAddress = 0x8003;
inline constexpr uint16_t kWriteProtect = 0x8004;
inline constexpr uint16_t kBadAlignment = 0x8005;
inline constexpr uint16_t kAccessDenied = 0x8006;
inline constexpr uint16_t kBusy = 0x8007;
inline constexpr uint16_t kPacketUnavailable = 0x800C;
inline constexpr uint16_t kDataOverrun = 0x800D;
inline constexpr uint16_t kInvalidHeader = 0x800E;
inline constexpr uint16_t kPacketNotYetAvailable = 0x8010;
inline constexpr uint16_t kPacketAndPreviousRemoved = 0x8011;
inline constexpr uint16_t kPacketRemoved = 0x8012;
inline constexpr uint16_t kError = 0x8FFF;
} // namespace gvcp_status

// The status's name ("GEV_STATUS_ACCESS_DENIED"); "GEV_STATUS_UNKNOWN" for codes not listed.
const char* GvcpStatusName(uint16_t status);

// Bootstrap registers (the device's own addresses; channel registers for channel 0, the next
// channel's are 0x40 further).
namespace gev_register {
inline constexpr uint32_t kVersion = 0x0000;
inline constexpr uint32_t kDeviceMode = 0x0004;
inline constexpr uint32_t kMacHigh = 0x0008;
inline constexpr uint32_t kMacLow = 0x000C;
inline constexpr uint32_t kCurrentIp = 0x0024;
inline constexpr uint32_t kManufacturerName = 0x0048;
inline constexpr uint32_t kModelName = 0x0068;
inline constexpr uint32_t kDeviceVersion = 0x0088;
inline constexpr uint32_t kSerialNumber = 0x00D8;
inline constexpr uint32_t kUserName = 0x00E8;
inline constexpr uint32_t kFirstUrl = 0x0200;
inline constexpr uint32_t kSecondUrl = 0x0400;
inline constexpr size_t kUrlSize = 512;
inline constexpr uint32_t kStreamChannelCount = 0x0904;
inline constexpr uint32_t kGvcpCapability = 0x0934;
inline constexpr uint32_t kHeartbeatTimeout = 0x0938;
inline constexpr uint32_t kPendingTimeout = 0x0958;
inline constexpr uint32_t kControlPrivilege = 0x0A00;
inline constexpr uint32_t kStreamPort = 0x0D00;        // SCP: host port (low 16 bits)
inline constexpr uint32_t kStreamPacketSize = 0x0D04;  // SCPS: packet size (low 16 bits) and flags
inline constexpr uint32_t kStreamPacketDelay = 0x0D08; // SCPD
inline constexpr uint32_t kStreamDestination = 0x0D18; // SCDA
inline constexpr uint32_t kStreamChannelStride = 0x40;
} // namespace gev_register

// Bits of the control privilege register (CCP).
inline constexpr uint32_t kPrivilegeExclusive = 0x1;
inline constexpr uint32_t kPrivilegeControl = 0x2;
// Bits of SCPS.
inline constexpr uint32_t kPacketSizeFireTest = 0x80000000u;
inline constexpr uint32_t kPacketSizeDoNotFragment = 0x40000000u;
inline constexpr uint32_t kPacketSizeMask = 0xFFFFu;
// GVCP capability: the device resends stream packets.
inline constexpr uint32_t kCapabilityPacketResend = 0x4;

// ---- Commands (what the client sends) -------------------------------------------------------

struct GvcpRegisterWrite {
    uint32_t address = 0;
    uint32_t value = 0;
};

std::vector<uint8_t> EncodeDiscovery(uint16_t requestId, bool allowBroadcastAck);
// count addresses, at most kGvcpMaxReadRegisters.
std::vector<uint8_t> EncodeReadRegisters(uint16_t requestId, const uint32_t* addresses, size_t count);
// count pairs, at most kGvcpMaxWriteRegisters.
std::vector<uint8_t> EncodeWriteRegisters(uint16_t requestId, const GvcpRegisterWrite* writes, size_t count);
// size at most kGvcpMemoryBlock, a multiple of 4.
std::vector<uint8_t> EncodeReadMemory(uint16_t requestId, uint32_t address, uint16_t size);
std::vector<uint8_t> EncodeWriteMemory(uint16_t requestId, uint32_t address, const void* data, size_t size);
// Packets firstPacket..lastPacket of a block again (no answer is asked). extendedIds: the 64-bit
// block id form. Built in place (the stream's receive thread sends it without allocating).
struct GvcpResendPacket {
    std::array<uint8_t, kGvcpHeaderSize + 20> bytes{};
    size_t size = 0;
};
GvcpResendPacket EncodePacketResend(uint16_t requestId, uint16_t channel, uint64_t blockId,
                                    uint32_t firstPacket, uint32_t lastPacket, bool extendedIds);

// A command as a device sees it (for devices of our own and the tests).
struct GvcpCommandView {
    uint8_t flags = 0;
    uint16_t command = 0;
    uint16_t requestId = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};
// False when the bytes are no well-formed command (short, wrong key, length beyond the datagram).
bool ParseCommand(const uint8_t* data, size_t size, GvcpCommandView& command);

struct GvcpPacketResendView {
    uint16_t channel = 0;
    uint64_t blockId = 0;
    uint32_t firstPacket = 0;
    uint32_t lastPacket = 0;
};
bool ParsePacketResend(const GvcpCommandView& command, GvcpPacketResendView& resend);

// ---- Answers (what the device sends) ----------------------------------------------------------

// An answer's bytes: header fields and payload (into the datagram the view was made from).
struct GvcpAckView {
    uint16_t status = 0;
    uint16_t answer = 0;
    uint16_t ackId = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

// Why an answer was refused.
enum class GvcpCheck {
    Accepted,
    Short,      // less than a header
    Oversized,  // more than any GVCP datagram may hold
    BadLength,  // the length field does not fit the datagram
    WrongKind,  // another answer than the command asks for
    WrongAckId, // answers another request
    BadPayload, // the payload does not hold what the answer must
};
const char* GvcpCheckName(GvcpCheck check);

// The header of an answer: Short, Oversized or BadLength, else Accepted.
GvcpCheck ParseAck(const uint8_t* data, size_t size, GvcpAckView& ack);
// An answer to request id with answer kind expected (PENDING_ACK is accepted as well, with the
// right id: the caller tells them apart by ack.answer).
GvcpCheck CheckAnswer(const uint8_t* data, size_t size, GvcpCommand expected, uint16_t requestId,
                      GvcpAckView& ack);

// Device side, for devices of our own and the tests: an answer with payload.
std::vector<uint8_t> EncodeAck(uint16_t status, uint16_t answer, uint16_t ackId, const void* payload,
                               size_t size);

// Payloads of successful answers; false (BadPayload) when the payload does not hold them.
bool ParseReadRegistersAck(const GvcpAckView& ack, uint32_t* values, size_t count);
// index: how many registers (WRITEREG) or bytes (WRITEMEM) the device wrote.
bool ParseWriteAck(const GvcpAckView& ack, uint16_t& index);
// The answer must name address and hold exactly size bytes.
bool ParseReadMemoryAck(const GvcpAckView& ack, uint32_t address, uint8_t* data, size_t size);
// The time the device asks to wait further, in ms.
bool ParsePendingAck(const GvcpAckView& ack, uint16_t& waitMs);

// What a DISCOVERY answer (or the bootstrap registers 0..0xF7) says of a device.
struct GevDeviceInfo {
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    uint32_t deviceMode = 0;
    uint64_t mac = 0;
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    std::string vendor;
    std::string model;
    std::string deviceVersion;
    std::string manufacturerInfo;
    std::string serialNumber;
    std::string userName;
    // Who answered (the UDP source; may differ from ipAddress, which is what counts).
    uint32_t answeredFrom = 0;
};
// From the 248 bytes of discovery data; false when fewer.
bool ParseDiscoveryData(const uint8_t* data, size_t size, GevDeviceInfo& info);
// Device side: the discovery data of info.
std::vector<uint8_t> EncodeDiscoveryData(const GevDeviceInfo& info);
// "aa:bb:cc:dd:ee:ff"
std::string FormatMac(uint64_t mac);

// ---- Big-endian helpers ------------------------------------------------------------------------
inline uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t Read32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void Write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace camdrv_gev
