// SPDX-License-Identifier: MIT
#pragma once
// The host's side of the driver's log for the tests that link the driver: one process-wide store
// of the delivered lines, its debug-message procedure, and a recorder that makes every line arrive
// before the logging call returns.

#include "globals/Globals.h"
#include "logger/Logger.h"
#include "support/HostLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// How long a test waits for the logger thread to deliver what it holds.
inline constexpr uint32_t kLogIdleMs = 20000;

// Every line delivered to RecordHostLine.
inline HostLines& HostLog() {
    // Never destroyed: the logger thread may still print into it while the process exits.
    static HostLines& lines = *new HostLines;
    return lines;
}

// The host's debug-message procedure (DebugMsgProc).
inline void RecordHostLine(const char* line) {
    HostLog().Add(line);
}

// Waits until the logger delivered what it holds; answers the lines delivered since the last call
// (as received), forgetting them.
inline std::vector<std::string> TakeHostLines() {
    EXPECT_TRUE(Logger_1_3::Logger::WaitIdle(kLogIdleMs));
    return HostLog().Take();
}

// The same without the time stamps.
inline std::vector<std::string> TakeHostTexts() {
    std::vector<std::string> texts = TakeHostLines();
    for (std::string& text : texts) {
        text = WithoutTimeStamp(text);
    }
    return texts;
}

// While it lives, every log line (level 3 and below) reaches HostLog on the calling thread: the
// logger stops queueing for the rest of the process. It restores the levels and removes the
// procedure at the end.
class LogRecorder {
public:
    LogRecorder() {
        Logger_1_3::Logger::SetTerminating();
        // Lines queued before this point belong to the previous step: let the logger thread
        // deliver them before recording starts.
        Logger_1_3::Logger::WaitIdle(kLogIdleMs);
        Globals& g = Globals::Instance();
        mOldLevel = g.logLevel.load();
        mOldViewLevel = g.debugViewLevel.load();
        g.logLevel = 3;
        g.debugViewLevel = 0;
        HostLog().Clear();
        g.debugMsgProc = &RecordHostLine;
    }
    ~LogRecorder() {
        Globals& g = Globals::Instance();
        g.debugMsgProc = nullptr;
        g.logLevel = mOldLevel;
        g.debugViewLevel = mOldViewLevel;
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // The lines so far, without their time stamps.
    std::vector<std::string> Lines() const { return HostLog().Texts(); }
    // The lines so far that the calling thread made, without their time stamps. A test that asserts
    // that an operation logs nothing (or counts its lines) looks at these: the driver's other threads
    // (delivery, reopen, removal reports) log at moments of their own.
    std::vector<std::string> OwnLines() const { return HostLog().TextsOf(std::this_thread::get_id()); }
    // Those of them that contain text.
    size_t OwnCount(const std::string& text) const {
        return static_cast<size_t>(CountContaining(OwnLines(), text));
    }
    void Clear() { HostLog().Clear(); }
    // Lines that contain text.
    size_t Count(const std::string& text) const {
        return static_cast<size_t>(CountContaining(Lines(), text));
    }
    // Lines that contain every one of the pieces.
    size_t CountAll(const std::vector<std::string>& pieces) const {
        size_t n = 0;
        for (const std::string& line : Lines()) {
            bool all = true;
            for (const std::string& piece : pieces) {
                all = all && line.find(piece) != std::string::npos;
            }
            n += all ? 1 : 0;
        }
        return n;
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }
    // Whether every text occurs, each in a later line than the one before.
    bool InOrder(const std::vector<std::string>& texts) const {
        const auto lines = Lines();
        auto at = lines.begin();
        for (const std::string& text : texts) {
            at = std::find_if(at, lines.end(),
                              [&](const std::string& line) { return line.find(text) != std::string::npos; });
            if (at == lines.end()) {
                ADD_FAILURE() << "missing in order: " << text;
                return false;
            }
            ++at;
        }
        return true;
    }

private:
    int32_t mOldLevel = 1;
    int32_t mOldViewLevel = 1;
};

} // namespace testsupport
