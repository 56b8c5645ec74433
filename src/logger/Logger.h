// SPDX-License-Identifier: MIT
#pragma once
// The asynchronous logger. A statement tests its level first, then writes its text into a pooled
// LogElement and queues it; the logger thread stamps nothing, formats the line and calls the sinks
// (the host's debug-message procedure through DebugInterface, and the debugger output).
//
// Use the LOG_* macros or Logger_1_3::Log:
//     LOG_INFO2(99, "closeCVLPort", "closeCVLPort entering grabberNo=", unsigned(grabberNo));
// Source numbers: the camera's port (negative: "###: "), 99 for driver-level code.
// Any thread may log. Logger statics are safe to call from every thread.

#include "platform/LocalTime.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace Logger_1_3 {

inline constexpr int kDriverSource = 99;
inline constexpr const char* kTagErr = "ERR: ";
inline constexpr const char* kTagInfo1 = "INFO: ";
inline constexpr const char* kTagInfo2 = "Info: ";
inline constexpr const char* kTagTrace = "trace: ";
// A line is cut at 255 characters when printed, time stamp included: an element keeps no more
// text than that, however long the pieces of a statement (or the coalesced statements) are.
inline constexpr size_t kMaxElementText = 255;
// An element whose text grew beyond this capacity (an element not filled through LogLine) is
// given a fresh buffer when it returns to the pool, so that no pooled element keeps a large one.
inline constexpr size_t kMaxPooledCapacity = 1024;

// What the logger needs from its owner (Globals implements it).
class DebugInterface {
public:
    virtual ~DebugInterface() = default;
    virtual int32_t GetLogLevel() = 0;         // threshold of the host sink
    virtual int32_t GetDebugViewLevel() = 0;   // threshold of the debugger-output sink
    virtual bool UseStandardOutput() = 0;      // debugger-output lines go to stdout instead
    virtual void Output(const char* line) = 0; // one finished line to the host
};

struct ElementCounters {
    std::atomic<int32_t> live{0};
    std::atomic<int32_t> peak{0};
};

struct LogElement {
    explicit LogElement(ElementCounters* counters);
    ~LogElement();
    LogElement(const LogElement&) = delete;
    LogElement& operator=(const LogElement&) = delete;

    int32_t level = 0;
    std::string text; // 256 characters reserved at construction; at most kMaxElementText used
    platform::LocalTime stamp{};
    ElementCounters* counters = nullptr;
};
using LogElementPtr = std::shared_ptr<LogElement>;

// Appends pieces to one element's text: C strings (null appends nothing), strings, and integers
// ("%d", "%u", "%ld" for int, unsigned, long; 64-bit values as long). The text never grows beyond
// kMaxElementText characters: what does not fit is dropped, as printing would cut it.
class LogLine {
public:
    explicit LogLine(std::string& text) : mText(text) {}
    LogLine& operator<<(const char* s);
    LogLine& operator<<(char* s) { return *this << static_cast<const char*>(s); }
    LogLine& operator<<(const std::string& s);
    LogLine& operator<<(std::string_view s);
    LogLine& operator<<(char c);
    LogLine& operator<<(int value);
    LogLine& operator<<(unsigned value);
    LogLine& operator<<(long value);
    LogLine& operator<<(unsigned long value);
    LogLine& operator<<(long long value);
    LogLine& operator<<(unsigned long long value);
    LogLine& operator<<(bool value) { return *this << static_cast<int>(value); }
    // "#n: " for n >= 0, "###: " for negative n.
    LogLine& Prefix(int source);

private:
    void Append(const char* data, size_t size);
    std::string& mText;
};

// The single logger. All operations are static and safe from any thread; see Logger.cpp for the
// queueing and direct modes and the element pool.
class Logger {
public:
    static Logger& Instance();
    // Start-up: keeps di as the debug interface, fills the pool with count elements, starts the
    // thread. See the implementation for the exact steps and their "Logger: ..." lines.
    static bool Init(DebugInterface* di, int count);
    static bool IsEnabled(int level);
    static LogElementPtr AcquireElement();
    static void Post(LogElementPtr element);
    // Formats and delivers at once on the calling thread. A line made while the same thread is
    // inside the host's procedure (a procedure that calls back into the driver, which logs) is
    // not delivered to the host, whose procedure is still running: it goes to the debugger
    // output alone, when its level is enabled there. It never waits for the print lock its own
    // thread holds.
    static void Print(int level, const char* text, const platform::LocalTime& stamp);
    static void PrintNow(int level, const char* text);

    // Set by Globals::DestroyAll: from then on every statement prints on its own thread.
    static void SetTerminating();
    // Running, and neither terminating nor closing: statements are queued to the logger thread.
    static bool IsQueueing();

    // For tests and benchmarks: waits up to timeoutMs until no element is pending or being
    // delivered by the logger thread. True when the logger is idle.
    static bool WaitIdle(uint32_t timeoutMs);
    // For tests: waits up to timeoutMs until the logger is queueing. True when it is.
    static bool WaitQueueing(uint32_t timeoutMs);
    // For tests: the largest text capacity of an element in the free pool.
    static size_t LargestPooledCapacity();
    // Element counters: elements currently constructed, and the peak (see LogElement).
    static int32_t LiveElements();
    static int32_t PeakElements();

    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    struct Impl; // the queues, the thread and the wake event (Logger.cpp)

private:
    Logger();
    std::unique_ptr<Impl> mImpl;
};

// The log statement: nothing is formatted unless the level is enabled.
template <typename... Pieces>
inline void Log(int level, int source, const char* tag, const char* function, const Pieces&... pieces) {
    if (!Logger::IsEnabled(level)) {
        return;
    }
    LogElementPtr element = Logger::AcquireElement();
    element->level = level;
    LogLine line(element->text);
    line.Prefix(source) << tag;
    (line << ... << pieces);
    line << " {" << function << "}\n";
    Logger::Post(std::move(element));
}

// "Exception at " + function + ": " + what, or "Undefined Exception at " + function.
void LogException(int source, const char* function, const std::exception* e);

// The one catch place of a call site: runs body() and logs what it throws with LogException (a
// standard exception with its text, anything else as undefined). Answers true when body returned,
// false when it threw. Nothing body throws propagates; a failure of the log line itself does.
template <typename Body> bool CatchAndLog(int source, const char* function, Body&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        LogException(source, function, &e);
    } catch (...) {
        LogException(source, function, nullptr);
    }
    return false;
}

} // namespace Logger_1_3

#define LOG_ERR(source, function, ...)                                                                       \
    ::Logger_1_3::Log(1, (source), ::Logger_1_3::kTagErr, (function), __VA_ARGS__)
#define LOG_INFO1(source, function, ...)                                                                     \
    ::Logger_1_3::Log(1, (source), ::Logger_1_3::kTagInfo1, (function), __VA_ARGS__)
#define LOG_INFO2(source, function, ...)                                                                     \
    ::Logger_1_3::Log(2, (source), ::Logger_1_3::kTagInfo2, (function), __VA_ARGS__)
#define LOG_TRACE(source, function, ...)                                                                     \
    ::Logger_1_3::Log(3, (source), ::Logger_1_3::kTagTrace, (function), __VA_ARGS__)
