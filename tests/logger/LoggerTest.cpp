// SPDX-License-Identifier: MIT
// The logger is one per process and its terminating and closing flags are never cleared, so the
// tests that need a fresh or a terminal logger run in a child process (EXPECT_EXIT).
#include "logger/Logger.h"
#include "platform/DebugOutput.h"
#include "platform/ProcessMemory.h"
#include "support/HostLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace Logger_1_3;

namespace {

// Upper bound in milliseconds for every wait on the logger thread or on the gate, so a hang fails
// a check instead of stalling the run.
constexpr uint32_t kWaitMs = 10000;

// A debug interface that keeps every line; Output can be held shut to block the logger thread.
class Recorder : public DebugInterface {
public:
    // Threshold the logger reads through GetLogLevel; the tests expect a statement to reach Output
    // only when its level is at most this value, so 3 lets levels 1 to 3 through.
    std::atomic<int32_t> hostLevel{3};
    // Threshold for the debugger view sink; 0 keeps every statement off the view unless a test
    // raises it.
    std::atomic<int32_t> viewLevel{0};
    std::atomic<bool> echoToStderr{false};

    int32_t GetLogLevel() override { return hostLevel; }
    int32_t GetDebugViewLevel() override { return viewLevel; }
    bool UseStandardOutput() override { return false; }
    // Records the line and counts the delivery before blocking, so a held line is already visible
    // to Lines and WaitHeld while the calling thread waits at a closed gate.
    void Output(const char* line) override {
        std::unique_lock<std::mutex> lock(mMutex);
        if (echoToStderr) {
            std::fputs(line, stderr);
        }
        mLines.emplace_back(line);
        ++mEntered;
        mChanged.notify_all();
        // The wait releases mMutex, which lets OpenGate, Lines and WaitHeld run on other threads
        // while this delivery is held.
        mChanged.wait(lock, [this] { return !mGateClosed; });
    }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }
    void CloseGate() {
        std::lock_guard<std::mutex> lock(mMutex);
        mGateClosed = true;
        // Resetting the count means WaitHeld only reports deliveries that arrive after the gate
        // was closed, not ones from earlier.
        mEntered = 0;
    }
    void OpenGate() {
        std::lock_guard<std::mutex> lock(mMutex);
        mGateClosed = false;
        mChanged.notify_all();
    }
    // Waits until a delivery is held at the closed gate.
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mMutex);
        // Returns false when no delivery entered Output within kWaitMs, which the callers turn
        // into a failed assertion.
        return mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return mEntered > 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    bool mGateClosed = false;
    int mEntered = 0;
};

// Lines written to the debugger view through the hook; guarded because the logger thread and the
// test thread both reach them.
std::mutex gDebugMutex;
std::vector<std::string> gDebugLines;
void RecordDebugOutput(const char* text) {
    std::lock_guard<std::mutex> lock(gDebugMutex);
    gDebugLines.emplace_back(text);
}
std::vector<std::string> DebugLines() {
    std::lock_guard<std::mutex> lock(gDebugMutex);
    return gDebugLines;
}
void ClearDebugLines() {
    std::lock_guard<std::mutex> lock(gDebugMutex);
    gDebugLines.clear();
}

Recorder& SharedRecorder() {
    // The function-local static runs this lambda once per process, so every fixture shares one
    // recorder and one Init with a pool of 500 elements; the hook is set before Init so the
    // logger's own early output is captured.
    static Recorder* recorder = [] {
        auto* r = new Recorder; // lives for the process: the logger thread may call it at exit
        platform::SetDebugOutputHook(RecordDebugOutput);
        Logger::Init(r, 500);
        return r;
    }();
    return *recorder;
}

Recorder& StartedRecorder() {
    Recorder& recorder = SharedRecorder();
    // Waiting for queueing makes later statements go through the logger thread, which the WaitIdle
    // calls in the tests rely on.
    EXPECT_TRUE(Logger::WaitQueueing(kWaitMs));
    return recorder;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Ends a child process: 0 when every check held, else 1 with the reason on stderr.
[[noreturn]] void Finish(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
    }
    std::fflush(stderr);
    // std::exit runs the exit handlers, including the logger's; the flush comes first so the
    // reason is on stderr before they run.
    std::exit(ok ? 0 : 1);
}
// Failing GoogleTest assertions inside an EXPECT_EXIT body do not change the exit code, so child
// checks end the process with code 1 and the failed condition as text; do-while(0) makes the macro
// one statement.
#define CHILD_CHECK(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            Finish(false, #cond);                                                                            \
    } while (0)

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = &StartedRecorder();
        recorder->hostLevel = 3;
        recorder->viewLevel = 0;
        // Waiting for idle first delivers any line left from an earlier test, so Clear cannot miss
        // it and it cannot appear in this test's record.
        ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
        recorder->Clear();
        ClearDebugLines();
    }
    Recorder* recorder = nullptr;
};

struct LayoutCase {
    const char* name;
    int level;
    int source;
    const char* tag;
    const char* expected; // the line after the time stamp
};

class LoggerLayoutTest : public LoggerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LoggerLayoutTest, LineHasStampPrefixTagAndFunction) {
    const LayoutCase& c = GetParam();
    // Mixes int, unsigned and long parts to check each is written as plain decimal text in order.
    Log(c.level, c.source, c.tag, "Camera::Close", "value=", 42, " u=", 7u, " l=", -5L);
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The stamp is day/month/year time.milliseconds followed by ": ", which is the prefix
    // kTimeStampWidth skips below.
    const std::regex stamp(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d: )");
    ASSERT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(testsupport::kTimeStampWidth), c.expected);
}

// Source -1 prints as "###" instead of a number; each case name becomes the test name suffix
// through the lambda.
INSTANTIATE_TEST_SUITE_P(
    Tags, LoggerLayoutTest,
    ::testing::Values(LayoutCase{"Err", 1, 99, kTagErr, "#99: ERR: value=42 u=7 l=-5 {Camera::Close}\n"},
                      LayoutCase{"Info1", 1, 3, kTagInfo1, "#3: INFO: value=42 u=7 l=-5 {Camera::Close}\n"},
                      LayoutCase{"Info2", 2, 0, kTagInfo2, "#0: Info: value=42 u=7 l=-5 {Camera::Close}\n"},
                      LayoutCase{"TraceNoPort", 3, -1, kTagTrace,
                                 "###: trace: value=42 u=7 l=-5 {Camera::Close}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, QueuedLinesArriveInPostingOrder) {
    // Forty statements fit in the 500-element pool, so none coalesce and each must arrive as its
    // own line in posting order.
    for (int i = 0; i < 40; ++i) {
        LOG_INFO2(99, "f", "line ", i);
    }
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NE(lines[i].find("line " + std::to_string(i) + " {f}"), std::string::npos) << lines[i];
    }
}

TEST_F(LoggerTest, EachSinkHasItsOwnThreshold) {
    recorder->hostLevel = 0;
    recorder->viewLevel = 3;
    // IsEnabled(3) holds because the view sink accepts level 3 even though the host sink accepts
    // nothing.
    EXPECT_TRUE(Logger::IsEnabled(3));
    LOG_TRACE(99, "f", "to the debug view only");
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    EXPECT_TRUE(recorder->Lines().empty());
    EXPECT_TRUE(Contains(DebugLines(), "#99: trace: to the debug view only {f}\n"));

    ClearDebugLines();
    recorder->hostLevel = 1;
    recorder->viewLevel = 0;
    // With host at 1 and view at 0, no sink takes level 2, so the INFO2 statement below is
    // expected to reach neither sink.
    EXPECT_FALSE(Logger::IsEnabled(2));
    LOG_INFO2(99, "f", "nowhere");
    LOG_ERR(99, "f", "to the host only");
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("to the host only"), std::string::npos);
    EXPECT_TRUE(DebugLines().empty());
}

TEST_F(LoggerTest, LongLineIsCutAt255CharactersInBothSinks) {
    recorder->viewLevel = 3;
    // 300 characters in, and the test expects both sinks to get the same 255-character line.
    LOG_INFO1(99, "f", std::string(300, 'x'));
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 255u);
    const auto debug = DebugLines();
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], lines[0]);
}

TEST_F(LoggerTest, EmptyTextReportsItselfOnTheDebugViewWhateverTheLevel) {
    // Print is called directly and writes on this thread, so the debug lines are read without
    // WaitIdle; an empty text at level 9 and a null text at level 1 are both expected on the view,
    // and the host gets nothing.
    Logger::Print(9, "", platform::GetLocalTime());
    Logger::Print(1, nullptr, platform::GetLocalTime());
    const auto debug = DebugLines();
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0], "Logger::Print: string==null\n");
    EXPECT_TRUE(recorder->Lines().empty());
}

TEST_F(LoggerTest, StampShowsDayMonthTwoDigitYearAndMilliseconds) {
    platform::LocalTime stamp;
    stamp.year = 2026;
    stamp.month = 12;
    stamp.day = 31;
    stamp.hour = 22;
    stamp.minute = 5;
    stamp.second = 14;
    stamp.milliseconds = 42;
    // Print adds no newline, so the expected lines end right after the text.
    Logger::Print(1, "a", stamp);
    stamp.month = 1;
    stamp.day = 2;
    // Year 2105 prints as "05" and 2026 as "26", so only the last two digits show; month 1 and day
    // 2 are padded to "02/01", and 42 ms to ".042".
    stamp.year = 2105;
    stamp.hour = 0;
    stamp.milliseconds = 0;
    Logger::Print(1, "b", stamp);
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "31/12/26 22:05:14.042: a");
    EXPECT_EQ(lines[1], "02/01/05 00:05:14.000: b");
}

TEST_F(LoggerTest, SecondInitOnlyReplacesTheDebugInterface) {
    Recorder other;
    other.hostLevel = 1;
    // The second Init returns true and the thread keeps running; its first visible effect is the
    // "init attempt twice" line on the new interface.
    EXPECT_TRUE(Logger::Init(&other, 500));
    LOG_ERR(99, "f", "goes to the new interface");
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    // The stack recorder must be replaced before it goes out of scope at the end of the test.
    Logger::Init(recorder, 500);
    const auto lines = other.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(": Logger: init attempt twice"), std::string::npos);
    EXPECT_NE(lines[1].find("goes to the new interface"), std::string::npos);
    EXPECT_TRUE(Logger::IsQueueing());
}

// With every element pending, the next statement is appended to the newest pending element and
// both messages come out as one delivery at the later level.
TEST_F(LoggerTest, ExhaustedPoolCoalescesIntoNewestPendingElement) {
    // Closing the gate holds the logger thread inside Output with the "held" element, so every
    // later statement stays pending.
    recorder->CloseGate();
    LOG_INFO2(99, "f", "held");
    ASSERT_TRUE(recorder->WaitHeld());
    const int32_t live = Logger::LiveElements();
    // The thread holds one element; the other 499 become pending.
    for (int i = 0; i < 499; ++i) {
        LOG_INFO2(99, "f", "p", i);
    }
    // All 500 elements are now taken, one held and 499 pending, so this statement is appended to
    // the newest pending one, p498.
    LOG_ERR(99, "g", "coalesced");
    EXPECT_EQ(Logger::LiveElements(), live); // no element was made
    recorder->OpenGate();
    // Sixty seconds because 500 deliveries pass through the gate after it opens.
    ASSERT_TRUE(Logger::WaitIdle(60000));
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_NE(lines.back().find("#99: Info: p498 {f}\n#99: ERR: coalesced {g}\n"), std::string::npos)
        << lines.back();
}

// A burst of statements with megabyte texts, some coalesced, leaves no large element behind: the
// texts are cut when they enter the logger.
TEST_F(LoggerTest, HugeTextsAreCutOnEntryAndLeaveNoLargeElements) {
    // One mebibyte of text per statement; 500 statements after the held one fill the 499 free
    // elements and the last one coalesces.
    const std::string huge(1 << 20, 'n');
    const uint64_t before = platform::ProcessResidentBytes();
    for (int round = 0; round < 4; ++round) {
        // Hold the thread so that the pool runs dry and the last statements coalesce.
        recorder->CloseGate();
        LOG_INFO2(99, "f", "held");
        ASSERT_TRUE(recorder->WaitHeld());
        for (int i = 0; i < 500; ++i) {
            LOG_INFO2(99, "open", "name=", huge, " port=", i);
        }
        recorder->OpenGate();
        ASSERT_TRUE(Logger::WaitIdle(60000));
    }
    const uint64_t after = platform::ProcessResidentBytes();
    // Elements returned to the pool are expected to keep no more capacity than kMaxPooledCapacity.
    EXPECT_LE(Logger::LargestPooledCapacity(), kMaxPooledCapacity);
    for (const std::string& line : recorder->Lines()) {
        EXPECT_LE(line.size(), 255u);
    }
    // Kept capacities of a megabyte per element would add about 500 MB.
    if (before != 0 && after != 0) {
        EXPECT_LT(after, before + (64u << 20)) << "resident bytes grew from " << before << " to " << after;
    }
}

TEST_F(LoggerTest, ExceptionReportsNameThePlace) {
    const std::runtime_error error("boom");
    // With an exception the text uses what(); with nullptr the line reads "Undefined Exception",
    // and both are logged at ERR with the place also as the function.
    LogException(99, "initialize", &error);
    LogException(4, "Camera::Grab", nullptr);
    ASSERT_TRUE(Logger::WaitIdle(kWaitMs));
    const auto lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(testsupport::kTimeStampWidth),
              "#99: ERR: Exception at initialize: boom {initialize}\n");
    EXPECT_EQ(lines[1].substr(testsupport::kTimeStampWidth),
              "#4: ERR: Undefined Exception at Camera::Grab {Camera::Grab}\n");
}

// Runs its body in a child process; the child starts the logger itself when the test needs it.
class LoggerDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death test body in a re-executed binary, so the child starts
    // with no logger and no shared recorder.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggerDeathTest, BeforeInitLevelOneIsWrittenAtOnceToTheDebugView) {
    // Before Init, the test expects a level 2 statement to be dropped and a level 1 statement to
    // be written at once to the view, preceded by a notice that no interface is set.
    EXPECT_EXIT(
        {
            platform::SetDebugOutputHook(RecordDebugOutput);
            CHILD_CHECK(!Logger::IsQueueing());
            LOG_INFO2(99, "f", "not shown");
            CHILD_CHECK(DebugLines().empty());
            LOG_INFO1(99, "f", "shown");
            const auto debug = DebugLines();
            CHILD_CHECK(debug.size() == 2);
            CHILD_CHECK(debug[0] == "Logger::Print: _dbgInterface==null, no init?\n");
            CHILD_CHECK(debug[1] == "#99: INFO: shown {f}\n");
            Finish(true, "");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerDeathTest, AfterTerminatingStatementsPrintOnTheCallingThread) {
    EXPECT_EXIT(
        {
            Recorder* recorder = &StartedRecorder();
            Logger::SetTerminating();
            CHILD_CHECK(!Logger::IsQueueing());
            recorder->Clear();
            LOG_INFO2(99, "f", "direct");
            CHILD_CHECK(Contains(recorder->Lines(), "#99: Info: direct {f}\n"));
            const int32_t live = Logger::LiveElements();
            LogElementPtr element = Logger::AcquireElement();
            CHILD_CHECK(Logger::LiveElements() == live + 1); // a fresh element, not from the pool
            Logger::Init(recorder, 500);
            CHILD_CHECK(!Logger::IsQueueing());
            Finish(true, "");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerDeathTest, DryPoolWithNothingPendingMakesANewElement) {
    EXPECT_EXIT(
        {
            auto* local = new Recorder;
            Logger::Init(local, 1);
            CHILD_CHECK(Logger::WaitQueueing(kWaitMs));
            LogElementPtr taken = Logger::AcquireElement(); // the only pooled element
            const int32_t live = Logger::LiveElements();
            LOG_INFO2(99, "f", "extra");
            CHILD_CHECK(Logger::LiveElements() == live + 1);
            CHILD_CHECK(Logger::WaitIdle(kWaitMs));
            const auto lines = local->Lines();
            CHILD_CHECK(Contains(lines, ": Logger: No pre-allocated strings found\n"));
            CHILD_CHECK(Contains(lines, "#99: Info: extra {f}\n"));
            Finish(true, "");
        },
        ::testing::ExitedWithCode(0), "");
}

// A host procedure that calls back into the driver, which logs, while the logger prints directly:
// the nested line goes to the debugger output only and nothing waits for itself.
TEST_F(LoggerDeathTest, NestedLineFromTheHostProcedureDoesNotWaitForItself) {
    EXPECT_EXIT(
        {
            class CallingBack : public DebugInterface {
            public:
                int32_t GetLogLevel() override { return 3; }
                int32_t GetDebugViewLevel() override { return 3; }
                bool UseStandardOutput() override { return false; }
                // When armed, each delivery logs again from inside Output, on the same thread that
                // is already printing.
                void Output(const char* line) override {
                    if (armed) {
                        lines.emplace_back(line);
                        LOG_INFO2(99, "getProperty", "nested");
                    }
                }
                std::atomic<bool> armed{false};
                std::vector<std::string> lines; // written by the caller thread only
            };
            platform::SetDebugOutputHook(RecordDebugOutput);
            auto* host = new CallingBack;
            Logger::Init(host, 10);
            CHILD_CHECK(Logger::WaitQueueing(kWaitMs));
            Logger::SetTerminating();
            CHILD_CHECK(Logger::WaitIdle(kWaitMs));
            ClearDebugLines();
            host->armed = true;
            std::promise<void> done;
            std::thread caller([&] {
                LOG_INFO1(99, "initialize", "outer");
                done.set_value();
            });
            // A deadlock would keep the caller for ever: the child ends either way.
            if (done.get_future().wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
                // No exit handlers: the logger's own would wait for the print lock as well.
                std::fputs("check failed: the nested statement waited for its own thread\n", stderr);
                std::_Exit(1);
            }
            caller.join();
            CHILD_CHECK(host->lines.size() == 1);
            CHILD_CHECK(host->lines[0].find("#99: INFO: outer {initialize}") != std::string::npos);
            CHILD_CHECK(Contains(DebugLines(), "#99: Info: nested {getProperty}"));
            Finish(true, "");
        },
        ::testing::ExitedWithCode(0), "");
}

// GoogleTest's own simple regular expressions on Windows, POSIX extended ones elsewhere.
#if defined(_WIN32)
constexpr const char* kElementCounters = "Logger: LogElements: \\d+ current, \\d+ total";
#else
// The child's stderr must contain the final counters line for EXPECT_EXIT to pass.
constexpr const char* kElementCounters = "Logger: LogElements: [0-9]+ current, [0-9]+ total";
#endif

// At unload the pending lines are dropped and the final line reports the element counters.
TEST_F(LoggerDeathTest, UnloadReportsElementCounters) {
    EXPECT_EXIT(
        {
            Recorder* recorder = &StartedRecorder();
            recorder->echoToStderr = true;
            for (int i = 0; i < 100; ++i) {
                LOG_INFO2(99, "f", "pending ", i);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), kElementCounters);
}

} // namespace
