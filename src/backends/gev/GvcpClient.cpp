// SPDX-License-Identifier: MIT
#include "backends/gev/GvcpClient.h"

#include "backends/gev/GevLog.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace camdrv_gev {
namespace {

using Clock = std::chrono::steady_clock;

// Largest description file read (a device that names more is refused, not trusted).
constexpr uint64_t kMaxDescriptionFile = 64ull << 20;

// Formats a value as upper-case hex with a "0x" prefix; the longest result, "0xFFFFFFFF", takes 11
// bytes with its terminator, so 16 is enough.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Parses trimmed hex text with an optional "0x"/"0X" prefix into value, for example " 0x1F " gives
// 31. It returns false on empty text, on more than 16 digits or on any non-hex character, and
// value may then hold a partial result.
bool ParseHex(std::string_view text, uint64_t& value) {
    text = platform::Trim(text);
    // The prefix is only stripped when a digit follows it, so a bare "0x" stays as it is and fails
    // on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // With at most 16 digits the value fits in 64 bits, so the multiply-and-add below cannot
    // overflow.
    if (text.empty() || text.size() > 16) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    // The size test comes first so that substr never starts past the end of text.
    return text.size() >= tail.size() && platform::EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

} // namespace

GvcpClient::GvcpClient(uint32_t deviceAddress, uint16_t devicePort, GvcpClientOptions options)
    : mDevice{deviceAddress, devicePort}, mOptions(options), mReceive(kGvcpMaxPacket + 1) {}

// Close releases control and joins the heartbeat thread before the members it uses are destroyed.
GvcpClient::~GvcpClient() {
    Close();
}

// Can be called again safely: a socket that is already open counts as success and is left as it
// is.
bool GvcpClient::Open() {
    std::lock_guard<std::mutex> lock(mTransactionMutex);
    if (mSocket.IsOpen()) {
        return true;
    }
    if (!mSocket.Open(0, 0)) {
        return Fail(GvcpErrorKind::Socket, "GvcpClient::Open: " + mSocket.LastError());
    }
    return true;
}

void GvcpClient::Close() {
    // ReleaseControl may write the privilege register through Transact, which takes
    // mTransactionMutex; that mutex is not recursive, so the release must finish before the lock
    // below is taken.
    ReleaseControl();
    std::lock_guard<std::mutex> lock(mTransactionMutex);
    mSocket.Close();
}

platform::UdpEndpoint GvcpClient::LocalEndpoint() const {
    std::lock_guard<std::mutex> lock(mTransactionMutex);
    return mSocket.LocalEndpoint();
}

GvcpError GvcpClient::LastError() const {
    std::lock_guard<std::mutex> lock(mTransactionMutex);
    return mLastError;
}

GvcpStatistics GvcpClient::Statistics() const {
    std::lock_guard<std::mutex> lock(mTransactionMutex);
    return mStatistics;
}

// Always returns false, so callers can write "return Fail(...)". Every caller holds
// mTransactionMutex first, because mLastError is read under that lock.
bool GvcpClient::Fail(GvcpErrorKind kind, std::string text, uint16_t status) {
    mLastError = GvcpError{kind, status, std::move(text)};
    return false;
}

uint16_t GvcpClient::NextRequestIdLocked() {
    mRequestId = static_cast<uint16_t>(mRequestId + 1);
    if (mRequestId == 0) {
        mRequestId = 1; // 0 is never a request id
    }
    return mRequestId;
}

// Sends the command up to retries + 1 times (4 with the defaults). Each try waits up to
// answerTimeoutMs for an answer from the device that passes CheckAnswer. The whole exchange,
// statistics included, runs under mTransactionMutex, but a lost device is reported only after the
// lock is released.
bool GvcpClient::Transact(const std::vector<uint8_t>& command, GvcpCommand expected, const std::string& what,
                          std::vector<uint8_t>& answer, GvcpAckView& ack) {
    bool lostDevice = false;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(mTransactionMutex);
        if (!mSocket.IsOpen()) {
            return Fail(GvcpErrorKind::Socket, what + ": the control channel is not open");
        }
        // The request id goes into the prepared command (it was encoded with 0).
        std::vector<uint8_t> packet = command;
        const uint16_t requestId = NextRequestIdLocked();
        // Bytes 6..7 of the packet carry the request id, so each try of this command sends the
        // same id and can be matched to its answer.
        Write16(&packet[6], requestId);
        ++mStatistics.commands;
        bool answered = false;
        for (uint32_t attempt = 0; attempt <= mOptions.retries && !answered; ++attempt) {
            if (attempt > 0) {
                ++mStatistics.retries;
            }
            if (!mSocket.SendTo(mDevice, packet.data(), packet.size())) {
                return Fail(GvcpErrorKind::Socket, what + ": " + mSocket.LastError());
            }
            auto deadline = Clock::now() + std::chrono::milliseconds(mOptions.answerTimeoutMs);
            for (;;) {
                const auto now = Clock::now();
                if (now >= deadline) {
                    break;
                }
                // One millisecond is added because the cast rounds down; without it a remainder
                // under 1 ms would ask Receive for a 0 ms wait before the deadline.
                const auto leftMs = static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
                size_t size = 0;
                platform::UdpEndpoint from;
                const auto got = mSocket.Receive(mReceive.data(), mReceive.size(), size, &from, leftMs);
                if (got == platform::UdpReceive::Failed) {
                    return Fail(GvcpErrorKind::Socket, what + ": " + mSocket.LastError());
                }
                // A timed-out receive loops back to the deadline test, which ends this try.
                if (got == platform::UdpReceive::TimedOut) {
                    continue;
                }
                if (from.address != mDevice.address) {
                    ++mStatistics.foreign;
                    continue;
                }
                const GvcpCheck check =
                    CheckAnswer(mReceive.data(), std::min(size, mReceive.size()), expected, requestId, ack);
                // An answer to an earlier request, such as a late answer to a retried one, is
                // skipped, and waiting goes on until the same deadline.
                if (check == GvcpCheck::WrongAckId) {
                    ++mStatistics.staleAnswers;
                    continue;
                }
                if (check != GvcpCheck::Accepted) {
                    ++mStatistics.rejected;
                    LogLine("GvcpClient::Transact: " + what + ": answer refused (" + GvcpCheckName(check) +
                            ", " + std::to_string(size) + " bytes)");
                    continue;
                }
                // PENDING_ACK moves the deadline without resending or using up a try. The wait is
                // clamped to 1..maxPendingMs, so 0 becomes 1 ms and 8000 becomes 5000 ms with the
                // defaults.
                if (ack.answer == static_cast<uint16_t>(GvcpCommand::PendingAck)) {
                    uint16_t waitMs = 0;
                    if (!ParsePendingAck(ack, waitMs)) {
                        ++mStatistics.rejected;
                        continue;
                    }
                    ++mStatistics.pendingAcks;
                    deadline = Clock::now() + std::chrono::milliseconds(std::min<uint32_t>(
                                                  std::max<uint32_t>(waitMs, 1), mOptions.maxPendingMs));
                    continue;
                }
                answered = true;
                break;
            }
        }
        if (!answered) {
            ++mStatistics.timeouts;
            Fail(GvcpErrorKind::Timeout, what + ": no answer from " + platform::FormatIpv4(mDevice.address) +
                                             " after " + std::to_string(mOptions.retries + 1) + " tries");
            // A time-out counts as a lost device only while control is held; ReportControlLost
            // makes sure the loss is reported once.
            lostDevice = mHasControl.load();
        } else {
            // The answer is copied out because mReceive is reused by the next transaction.
            // ack.payload is pointed again into the copy for the same reason.
            answer.assign(mReceive.begin(),
                          mReceive.begin() + static_cast<long>(kGvcpHeaderSize + ack.payloadSize));
            ack.payload = answer.data() + kGvcpHeaderSize;
            // An answer that arrives with an error status is still kept in answer and ack, but the
            // call returns false with kind Status.
            if (ack.status != gvcp_status::kSuccess) {
                Fail(GvcpErrorKind::Status,
                     what + ": the device answered " + GvcpStatusName(ack.status) + " (" + Hex(ack.status) +
                         ")",
                     ack.status);
            } else {
                ok = true;
            }
        }
    }
    if (lostDevice) {
        // Called outside the lock, so the handler can run further transactions without a deadlock.
        ReportControlLost("the device does not answer");
    }
    return ok;
}

// Each pass sends at most kGvcpMaxReadRegisters addresses, and the last pass carries the rest.
// Commands are encoded with id 0, and Transact fills in the id. The first failure stops the loop,
// so values before it are already filled.
bool GvcpClient::ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) {
    std::vector<uint8_t> answer;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, kGvcpMaxReadRegisters);
        const std::string what = "GvcpClient::ReadRegisters at " + Hex(addresses[done]);
        GvcpAckView ack;
        if (!Transact(EncodeReadRegisters(0, addresses + done, n), GvcpCommand::ReadRegAck, what, answer,
                      ack)) {
            return false;
        }
        if (!ParseReadRegistersAck(ack, values + done, n)) {
            // Transact has released the lock by now, so it is taken again for the statistics and
            // for Fail.
            std::lock_guard<std::mutex> lock(mTransactionMutex);
            ++mStatistics.rejected;
            return Fail(GvcpErrorKind::Protocol, what + ": the answer holds " +
                                                     std::to_string(ack.payloadSize) + " bytes for " +
                                                     std::to_string(n) + " registers");
        }
        done += n;
    }
    return true;
}

bool GvcpClient::ReadRegister(uint32_t address, uint32_t& value) {
    return ReadRegisters(&address, &value, 1);
}

bool GvcpClient::WriteRegisters(const GvcpRegisterWrite* writes, size_t count) {
    std::vector<uint8_t> answer;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, kGvcpMaxWriteRegisters);
        const std::string what = "GvcpClient::WriteRegisters at " + Hex(writes[done].address);
        GvcpAckView ack;
        if (!Transact(EncodeWriteRegisters(0, writes + done, n), GvcpCommand::WriteRegAck, what, answer,
                      ack)) {
            return false;
        }
        uint16_t index = 0;
        // The index in the acknowledgement must equal the number of registers sent. Any smaller
        // count means part of the packet was not written.
        if (!ParseWriteAck(ack, index) || index != n) {
            std::lock_guard<std::mutex> lock(mTransactionMutex);
            return Fail(GvcpErrorKind::Protocol, what + ": the device wrote " + std::to_string(index) +
                                                     " of " + std::to_string(n) + " registers");
        }
        done += n;
    }
    return true;
}

bool GvcpClient::WriteRegister(uint32_t address, uint32_t value) {
    const GvcpRegisterWrite write{address, value};
    return WriteRegisters(&write, 1);
}

bool GvcpClient::ReadMemory(uint32_t address, void* data, size_t size) {
    if (size == 0) {
        return true;
    }
    // Widens the range to whole words. For example, address 0x1002 with size 5 gives first 0x1000
    // and end 0x1008, so 8 bytes are read. The sums are done in 64 bits, so a range that ends at
    // 2^32 or beyond is caught here and does not wrap.
    const uint64_t first = address & ~uint64_t{3};
    const uint64_t end = (uint64_t{address} + size + 3) & ~uint64_t{3};
    if (end > 0x100000000ull) {
        std::lock_guard<std::mutex> lock(mTransactionMutex);
        return Fail(GvcpErrorKind::Argument, "GvcpClient::ReadMemory: " + std::to_string(size) +
                                                 " bytes at " + Hex(address) +
                                                 " pass the end of the address space");
    }
    auto* out = static_cast<uint8_t*>(data);
    uint8_t block[kGvcpMemoryBlock];
    std::vector<uint8_t> answer;
    for (uint64_t at = first; at < end; at += kGvcpMemoryBlock) {
        // first and end are multiples of 4, so each block length is a multiple of 4 and never more
        // than kGvcpMemoryBlock, which lets it fit in a uint16_t.
        const auto n = static_cast<uint16_t>(std::min<uint64_t>(end - at, kGvcpMemoryBlock));
        const std::string what = "GvcpClient::ReadMemory at " + Hex(static_cast<uint32_t>(at));
        GvcpAckView ack;
        if (!Transact(EncodeReadMemory(0, static_cast<uint32_t>(at), n), GvcpCommand::ReadMemAck, what,
                      answer, ack)) {
            return false;
        }
        if (!ParseReadMemoryAck(ack, static_cast<uint32_t>(at), block, n)) {
            std::lock_guard<std::mutex> lock(mTransactionMutex);
            ++mStatistics.rejected;
            return Fail(GvcpErrorKind::Protocol, what + ": the answer holds " +
                                                     std::to_string(ack.payloadSize) + " bytes for " +
                                                     std::to_string(n));
        }
        // The part of the block the caller asked for.
        const uint64_t from = std::max<uint64_t>(at, address);
        const uint64_t to = std::min<uint64_t>(at + n, uint64_t{address} + size);
        // In the example above, from = 0x1002 and to = 0x1007, so 5 bytes are copied from block +
        // 2 to out + 0.
        std::memcpy(out + (from - address), block + (from - at), static_cast<size_t>(to - from));
    }
    return true;
}

bool GvcpClient::WriteMemory(uint32_t address, const void* data, size_t size) {
    // Writes are not widened, because widening would overwrite the neighbouring bytes. A size of 0
    // passes this test and sends nothing.
    if ((address & 3) != 0 || (size & 3) != 0 || uint64_t{address} + size > 0x100000000ull) {
        std::lock_guard<std::mutex> lock(mTransactionMutex);
        return Fail(GvcpErrorKind::Argument, "GvcpClient::WriteMemory: " + std::to_string(size) +
                                                 " bytes at " + Hex(address) + " are no whole words");
    }
    const auto* in = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> answer;
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(size - done, kGvcpMemoryBlock);
        // Cannot wrap, since the test above kept address + size within 2^32.
        const auto at = static_cast<uint32_t>(address + done);
        const std::string what = "GvcpClient::WriteMemory at " + Hex(at);
        GvcpAckView ack;
        if (!Transact(EncodeWriteMemory(0, at, in + done, n), GvcpCommand::WriteMemAck, what, answer, ack)) {
            return false;
        }
        uint16_t index = 0;
        // Some devices answer 0 for the whole block; a positive count must cover it.
        if (!ParseWriteAck(ack, index) || (index != 0 && index != n)) {
            std::lock_guard<std::mutex> lock(mTransactionMutex);
            return Fail(GvcpErrorKind::Protocol, what + ": the device wrote " + std::to_string(index) +
                                                     " of " + std::to_string(n) + " bytes");
        }
        done += n;
    }
    return true;
}

bool GvcpClient::TakeControl(bool exclusive, ControlLostHandler handler) {
    // Ends any earlier heartbeat first. mHeartbeat is assigned below, and assigning to a
    // std::thread that can still be joined terminates the program.
    ReleaseControl();
    const uint32_t privilege = exclusive ? kPrivilegeExclusive : kPrivilegeControl;
    if (!WriteRegister(gev_register::kControlPrivilege, privilege)) {
        return false;
    }
    uint32_t value = 0;
    if (!ReadRegister(gev_register::kControlPrivilege, value)) {
        return false;
    }
    // The value read back decides the result; a write that succeeds is not taken as proof that the
    // privilege was granted.
    if ((value & (kPrivilegeExclusive | kPrivilegeControl)) == 0) {
        std::lock_guard<std::mutex> lock(mTransactionMutex);
        return Fail(GvcpErrorKind::Protocol,
                    "GvcpClient::TakeControl: the device did not grant the privilege (" + Hex(value) + ")");
    }
    // Falls back to 3000 ms when the heartbeat time-out register cannot be read or reads 0.
    uint32_t heartbeatMs = 3000;
    uint32_t timeout = 0;
    if (ReadRegister(gev_register::kHeartbeatTimeout, timeout) && timeout > 0) {
        heartbeatMs = timeout;
    }
    // For example, a 3000 ms time-out with divisor 3 gives a 1000 ms period, and a 20 ms time-out
    // gives 6, which is raised to the 10 ms floor. A divisor of 0 is treated as 1.
    uint32_t periodMs =
        std::max<uint32_t>(heartbeatMs / std::max<uint32_t>(mOptions.heartbeatDivisor, 1), 10);
    if (mOptions.maxHeartbeatPeriodMs > 0) {
        periodMs = std::min(periodMs, mOptions.maxHeartbeatPeriodMs);
    }
    {
        // The handler and stop flag are set before the thread starts, so the first wait already
        // sees mHeartbeatStop false.
        std::lock_guard<std::mutex> lock(mHeartbeatMutex);
        mControlLost = std::move(handler);
        mHeartbeatStop = false;
        mPrivilege = privilege;
    }
    // Resets the once-only report for this TakeControl.
    mLostReported = false;
    mHasControl = true;
    mHeartbeat = std::thread([this, periodMs] { HeartbeatLoop(periodMs); });
    return true;
}

void GvcpClient::ReleaseControl() {
    {
        std::lock_guard<std::mutex> lock(mHeartbeatMutex);
        // Set under the mutex so the heartbeat's wait predicate cannot miss it between checking
        // the flag and going to sleep.
        mHeartbeatStop = true;
    }
    mHeartbeatWake.notify_all();
    if (mHeartbeat.joinable()) {
        // Joining the calling thread itself would throw, so a release made from inside the handler
        // only signals the heartbeat to stop.
        if (mHeartbeat.get_id() == std::this_thread::get_id()) {
            return; // from the control-lost handler: Close joins the thread later
        }
        mHeartbeat.join();
    }
    // exchange makes sure only one caller writes the privilege back, and only while control was
    // held.
    if (mHasControl.exchange(false)) {
        mLostReported = true; // a release is no loss
        WriteRegister(gev_register::kControlPrivilege, 0);
    }
    std::lock_guard<std::mutex> lock(mHeartbeatMutex);
    mControlLost = nullptr;
}

// The exchange lets only the first caller through, whether that is Transact or the heartbeat. The
// handler is copied under mHeartbeatMutex and called with no lock held, so it may call
// ReleaseControl, which takes that mutex.
void GvcpClient::ReportControlLost(const std::string& reason) {
    if (mLostReported.exchange(true)) {
        return;
    }
    mHasControl = false;
    ControlLostHandler handler;
    {
        std::lock_guard<std::mutex> lock(mHeartbeatMutex);
        handler = mControlLost;
        mHeartbeatStop = true;
    }
    mHeartbeatWake.notify_all();
    LogLine("GvcpClient: control of " + platform::FormatIpv4(mDevice.address) + " lost: " + reason);
    if (handler) {
        handler(reason);
    }
}

void GvcpClient::HeartbeatLoop(uint32_t periodMs) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mHeartbeatMutex);
            // The predicate is also checked before the first wait, so a stop that came earlier
            // ends the loop at once instead of after a full period.
            if (mHeartbeatWake.wait_for(lock, std::chrono::milliseconds(periodMs),
                                        [this] { return mHeartbeatStop; })) {
                return;
            }
        }
        // Reading the privilege both keeps it and tells whether the device still grants it.
        uint32_t value = 0;
        if (!ReadRegister(gev_register::kControlPrivilege, value)) {
            // Any other failure, such as an error status, is not taken as loss.
            if (LastError().kind == GvcpErrorKind::Timeout) {
                ReportControlLost("the device does not answer"); // quiet when Transact reported it
                return;
            }
            continue; // an error status: the next beat tries again
        }
        if ((value & (kPrivilegeExclusive | kPrivilegeControl)) == 0) {
            ReportControlLost("the device no longer grants the control privilege");
            return;
        }
    }
}

bool GvcpClient::ReadDescriptionFile(DescriptionFile& file) {
    // The extra zeroed byte keeps the text terminated even when the URL fills all kUrlSize bytes.
    char url[gev_register::kUrlSize + 1] = {};
    if (!ReadMemory(gev_register::kFirstUrl, url, gev_register::kUrlSize)) {
        return false;
    }
    // The output is reset only after the URL was read, so a failed first read leaves file
    // untouched.
    file = DescriptionFile{};
    file.url = std::string(url, strnlen(url, gev_register::kUrlSize));
    const std::string_view text = platform::Trim(file.url);
    // Fail needs mTransactionMutex, which ReadMemory has released by now.
    const auto refuse = [&](GvcpErrorKind kind, const std::string& why) {
        std::lock_guard<std::mutex> lock(mTransactionMutex);
        return Fail(kind,
                    "GvcpClient::ReadDescriptionFile: " + why + " (\"" + platform::OneLine(file.url) + "\")");
    };
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return refuse(GvcpErrorKind::Protocol, "the First URL names no scheme");
    }
    const std::string_view scheme = text.substr(0, colon);
    if (!platform::EqualsNoCase(scheme, "local")) {
        return refuse(GvcpErrorKind::Unsupported,
                      "description files from \"" + std::string(scheme) + ":\" are not read yet");
    }
    // Local:name;address;length[?SchemaVersion=x.y.z]
    std::string_view rest = text.substr(colon + 1);
    const size_t query = rest.find('?');
    if (query != std::string_view::npos) {
        rest = rest.substr(0, query);
    }
    const size_t first = rest.find(';');
    const size_t second = first == std::string_view::npos ? first : rest.find(';', first + 1);
    uint64_t address = 0;
    uint64_t length = 0;
    // When second is npos, the test stops there, so substr is never called with positions that are
    // not there.
    if (second == std::string_view::npos || !ParseHex(rest.substr(first + 1, second - first - 1), address) ||
        !ParseHex(rest.substr(second + 1), length)) {
        return refuse(GvcpErrorKind::Protocol, "the First URL is no \"Local:name;address;length\"");
    }
    // Refuses an empty file, a file over kMaxDescriptionFile (64 MiB), and a file for which
    // address + length passes 0x100000000.
    if (length == 0 || length > kMaxDescriptionFile || address + length > 0x100000000ull) {
        return refuse(GvcpErrorKind::Protocol,
                      "the First URL names a file of " + std::to_string(length) + " bytes");
    }
    file.fileName = std::string(platform::Trim(rest.substr(0, first)));
    // A path before the name ("Local:///device.xml") is not part of it.
    const size_t slash = file.fileName.find_last_of("/\\");
    if (slash != std::string::npos) {
        file.fileName.erase(0, slash + 1);
    }
    file.zipped = EndsWithNoCase(file.fileName, ".zip");
    file.bytes.resize(static_cast<size_t>(length));
    // ReadMemory widens an unaligned address or length to whole words itself, so both are passed
    // on as they are.
    return ReadMemory(static_cast<uint32_t>(address), file.bytes.data(), file.bytes.size());
}

} // namespace camdrv_gev
