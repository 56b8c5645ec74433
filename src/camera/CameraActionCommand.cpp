// SPDX-License-Identifier: MIT
// GigE action commands: one message through the camera list's GigE transport layer that every
// matching camera on the network executes, at once or at a scheduled camera time. The addressed
// camera only names the command in the log.
#include "camera/Camera.h"

#include "logger/Logger.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace {

// Passed as the answer timeout to both the immediate and the scheduled call.
constexpr uint32_t kAnswerTimeoutMs = 500;
// Capacity of the answer array; count starts at this value and the transport layer overwrites it
// with the number of answers it filled.
constexpr uint32_t kMaxAnswers = 20;

// These status codes are the ones the switch below tells apart; any other code falls to the
// default case and is logged in hex.
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusNotSynchronized = 0xE1018013u;
constexpr uint32_t kStatusQueueFull = 0xE1018015u;
constexpr uint32_t kStatusPastTime = 0xE1018016u;

// Formats in lowercase hex without padding, so 255 becomes "0xff"; 16 bytes hold "0x", up to eight
// digits and the terminator.
std::string HexCode(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", status);
    return text;
}

} // namespace

// Returns true only when at least one answering camera reports kStatusOk. Each other answer
// appends a line to reply, which is never cleared here. Any exception ends in false.
bool Camera::ExecuteActionCommand(const ActionCommandArguments& arguments, std::string& reply) {
    static constexpr const char* kFunction = "Camera::ExecuteActionCommand";
    try {
        sdk::IGigETransportLayer* transportLayer = mServices.gigeTransportLayer;
        if (transportLayer == nullptr) {
            LOG_ERR(mPort, kFunction, "Camera ", GetName(),
                    " is not GIGE camera / does not have GIGE transprt layer");
            return false;
        }
        // A signed 64-bit value has at most 20 characters with its sign, so 32 bytes always fit.
        char time[32];
        std::snprintf(time, sizeof time, "%" PRId64, arguments.actionTime);
        // The keys are logged as int32_t, so a key of 0x80000000 appears as a negative number.
        LOG_INFO2(mPort, kFunction, "Actual ActionCommand: key=", static_cast<int32_t>(arguments.deviceKey),
                  ", group=", static_cast<int32_t>(arguments.groupKey),
                  ", mask=", static_cast<int32_t>(arguments.groupMask), ", ip=", arguments.address,
                  ", time=", time);

        std::array<sdk::ActionCommandResult, kMaxAnswers> answers{};
        // In-out count: capacity on entry, answers received on return.
        uint32_t count = kMaxAnswers;
        bool sent = false;
        // Zero selects the immediate command; any other value is sent as an unsigned camera time
        // for the scheduled one.
        if (arguments.actionTime != 0) {
            sent = transportLayer->IssueScheduledActionCommand(
                arguments.deviceKey, arguments.groupKey, arguments.groupMask,
                static_cast<uint64_t>(arguments.actionTime), arguments.address, kAnswerTimeoutMs, &count,
                answers.data());
        } else {
            sent = transportLayer->IssueActionCommand(arguments.deviceKey, arguments.groupKey,
                                                      arguments.groupMask, arguments.address,
                                                      kAnswerTimeoutMs, &count, answers.data());
        }
        if (!sent) {
            // Not sent at all (an address that is no IPv4 address): no answer can be trusted.
            LOG_ERR(mPort, kFunction, "ActionCommand FAILED");
            return false;
        }
        // The transport layer never reports more answers than it had room for; a faulty one
        // must not make us read past the array.
        if (count > kMaxAnswers) {
            count = kMaxAnswers;
        }
        LOG_INFO2(mPort, kFunction, "Action command succeeds. Total cameras=", count,
                  ". Result by camera : ");

        // With three answers, one OK and two queue-full, this returns true and reply gains two
        // lines.
        bool executed = false;
        for (uint32_t i = 0; i < count; ++i) {
            const std::string& address = answers[i].deviceAddress;
            const uint32_t status = answers[i].status;
            switch (status) {
            case kStatusOk:
                executed = true;
                LOG_INFO2(mPort, kFunction, "   ActionCommand OK for ", address);
                break;
            case kStatusNotSynchronized:
                LOG_INFO1(mPort, kFunction,
                          "   The device is not synchronized to a master clock. Command ignored for ",
                          address);
                // Every reply line starts with a newline, so a non-empty reply begins with one.
                reply += "\nDevice not synchronized to a master clock. Ignored for " + address;
                break;
            case kStatusQueueFull:
                LOG_INFO1(mPort, kFunction, "   Queue is full. Request discarded for ", address);
                reply += "\nQueue is full. Discarded for " + address;
                break;
            case kStatusPastTime:
                LOG_INFO1(
                    mPort, kFunction,
                    "   Requested executed, but made at a past time point. Possible de-synchronization for ",
                    address);
                reply += "\nRequested made at a point in time in the past " + address;
                break;
            default:
                LOG_INFO1(mPort, kFunction, "   Unrecognized Action Command error code ", HexCode(status),
                          " for ", address);
                reply += "\nUnrecognized Action Command error code " + HexCode(status) + " " + address;
                break;
            }
        }
        return executed;
    } catch (...) {
        // This catch also covers exceptions thrown by the logger or by string appends.
        LOG_ERR(mPort, kFunction, "ActionCommand FAILED");
        return false;
    }
}
