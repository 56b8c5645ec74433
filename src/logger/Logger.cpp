// SPDX-License-Identifier: MIT
// The asynchronous logger.
//
// Modes: the logger is queueing while the thread has started (running) and neither the driver
// teardown (terminating) nor the logger's destructor (closing) has happened; otherwise it is
// direct and every statement is formatted and delivered on its own thread.
//
// Queueing: a statement takes an element from the free pool (used as a stack), fills it and
// appends it to the pending queue (FIFO); the thread delivers one element per pass, pausing 1 ms
// between consecutive elements, and puts it back into the pool. When the pool runs dry the newest
// pending element is taken back and the new text is appended to it (coalescing); when both are
// empty a fresh element is made, which joins the pool after delivery.
//
// Locks: the main mutex guards the pool, the pending queue and the hand-over of elements; the print
// mutex guards the output buffer and is held while the sinks are called. Main before print.
//
// The flags, the cached thresholds, the print mutex and the element counters are module-wide and
// trivially destructible, so statements made after the logger object is gone still print directly.
#include "logger/Logger.h"

#include "logger/RingQueue.h"
#include "platform/DebugOutput.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace Logger_1_3 {
namespace {

std::atomic<DebugInterface*> gDebugInterface{nullptr};
std::atomic<int32_t> gHostThreshold{1};
std::atomic<int32_t> gDebugViewThreshold{1};
std::atomic<bool> gRunning{false};
std::atomic<bool> gTerminating{false};
std::atomic<bool> gClosing{false};
std::mutex gPrintMutex;
char gOutputBuffer[256];
ElementCounters gCounters;

constexpr uint32_t kThreadJoinMs = 1000;
constexpr int kThreadKilledExitCode = 255;

void RefreshThresholds(DebugInterface* di) {
    const int32_t host = di->GetLogLevel();
    if (host != gHostThreshold.load(std::memory_order_relaxed)) {
        gHostThreshold.store(host, std::memory_order_relaxed);
    }
    const int32_t view = di->GetDebugViewLevel();
    if (view != gDebugViewThreshold.load(std::memory_order_relaxed)) {
        gDebugViewThreshold.store(view, std::memory_order_relaxed);
    }
}

// Set while this thread is inside the host's procedure (and holds the print mutex).
thread_local bool tInHostOutput = false;

// The line is cut at 255 characters, time stamp included.
void FormatLine(char* buffer, size_t size, const char* text, const platform::LocalTime& stamp) {
    std::snprintf(buffer, size, "%.2d/%.2d/%.2d %.2d:%.2d:%.2d.%.3d: %s", stamp.day, stamp.month,
                  stamp.year % 100, stamp.hour, stamp.minute, stamp.second, stamp.milliseconds, text);
}

void WriteDebugView(DebugInterface* di, const char* text) {
    if (di->UseStandardOutput()) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    } else {
        platform::DebugOutput(text);
    }
}

// The local time, as platform::GetLocalTime gives it, for the statements of the calling thread: the
// broken-down time is computed once per second and reused with the current milliseconds.
platform::LocalTime StampNow() {
    struct Cache {
        int64_t second = -1;
        platform::LocalTime time{};
    };
    thread_local Cache cache;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const int milliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    if (second != cache.second) {
        platform::LocalTime time = platform::GetLocalTime();
        // Cached only when both clock readings fell into the same second.
        if (time.second != static_cast<int>(second % 60)) {
            return time;
        }
        cache.second = second;
        cache.time = time;
    }
    platform::LocalTime time = cache.time;
    time.milliseconds = milliseconds;
    return time;
}

LogElementPtr NewElement() {
    return std::make_shared<LogElement>(&gCounters);
}

template <typename T> void AppendNumber(std::string& text, T value) {
    char scratch[129];
    const auto result = std::to_chars(scratch, scratch + 128, value);
    if (text.size() < kMaxElementText) {
        text.append(scratch, std::min(size_t(result.ptr - scratch), kMaxElementText - text.size()));
    }
}

} // namespace

// ---- LogElement and LogLine ---------------------------------------------------------------------

LogElement::LogElement(ElementCounters* elementCounters) : counters(elementCounters) {
    text.reserve(256);
    if (counters != nullptr) {
        // The peak is raised before the increment, so it ends one below the highest live count.
        const int32_t live = counters->live.load(std::memory_order_relaxed);
        if (live > counters->peak.load(std::memory_order_relaxed)) {
            counters->peak.store(live, std::memory_order_relaxed);
        }
        counters->live.fetch_add(1, std::memory_order_relaxed);
    }
}

LogElement::~LogElement() {
    if (counters != nullptr) {
        counters->live.fetch_sub(1, std::memory_order_relaxed);
    }
}

void LogLine::Append(const char* data, size_t size) {
    if (mText.size() >= kMaxElementText) {
        return;
    }
    mText.append(data, std::min(size, kMaxElementText - mText.size()));
}

LogLine& LogLine::operator<<(const char* s) {
    if (s != nullptr) {
        // strnlen: a megabyte of text costs no more than the part that is kept.
        Append(s, ::strnlen(s, kMaxElementText));
    }
    return *this;
}
LogLine& LogLine::operator<<(const std::string& s) {
    Append(s.data(), s.size());
    return *this;
}
LogLine& LogLine::operator<<(std::string_view s) {
    Append(s.data(), s.size());
    return *this;
}
LogLine& LogLine::operator<<(char c) {
    Append(&c, 1);
    return *this;
}
LogLine& LogLine::operator<<(int value) {
    AppendNumber(mText, value);
    return *this;
}
LogLine& LogLine::operator<<(unsigned value) {
    AppendNumber(mText, value);
    return *this;
}
LogLine& LogLine::operator<<(long value) {
    AppendNumber(mText, value);
    return *this;
}
LogLine& LogLine::operator<<(unsigned long value) {
    AppendNumber(mText, value);
    return *this;
}
LogLine& LogLine::operator<<(long long value) {
    AppendNumber(mText, value);
    return *this;
}
LogLine& LogLine::operator<<(unsigned long long value) {
    AppendNumber(mText, value);
    return *this;
}

LogLine& LogLine::Prefix(int source) {
    if (source < 0) {
        Append("###: ", 5);
    } else {
        Append("#", 1);
        AppendNumber(mText, source);
        Append(": ", 2);
    }
    return *this;
}

// ---- Logger -------------------------------------------------------------------------------------

struct Logger::Impl {
    std::mutex mainMutex;
    std::condition_variable idle; // notified when nothing is pending or being delivered
    platform::Thread thread;
    std::unique_ptr<platform::Event> wakeEvent;
    std::vector<LogElementPtr> freePool; // a stack: taken from and returned to the back
    RingQueue<LogElementPtr> pending;    // FIFO; the back is the newest posted element
    int delivering = 0;                  // elements taken by the thread and not yet returned
};

namespace {
std::atomic<Logger::Impl*> gImpl{nullptr};

// The logger thread: delivers one pending element per pass.
int ThreadMain(Logger::Impl* impl) {
    if (impl == nullptr) {
        return -1;
    }
    Logger::PrintNow(2, "Logger: thread entering.");
    gRunning.store(true);
    {
        std::lock_guard<std::mutex> lock(impl->mainMutex);
        impl->idle.notify_all(); // WaitQueueing
    }
    while (!gClosing.load()) {
        size_t pendingCount = 0;
        {
            std::lock_guard<std::mutex> lock(impl->mainMutex);
            pendingCount = impl->pending.size();
        }
        if (gClosing.load()) {
            break;
        }
        if (pendingCount != 0) {
            platform::SleepMs(1);
        } else {
            // Post wakes the thread for the element that ends an empty queue, the destructor to
            // close: nothing else is waited for.
            impl->wakeEvent->Wait(platform::kWaitForever);
            impl->wakeEvent->Reset();
        }
        if (gClosing.load()) {
            break;
        }
        LogElementPtr element;
        {
            std::lock_guard<std::mutex> lock(impl->mainMutex);
            if (impl->pending.empty()) {
                continue;
            }
            element = impl->pending.pop_front();
            ++impl->delivering;
        }
        try {
            Logger::Print(element->level, element->text.c_str(), element->stamp);
        } catch (...) {
            // A failing sink must not end the thread; the line is lost.
        }
        element->text.clear();
        if (element->text.capacity() > kMaxPooledCapacity) {
            std::string().swap(element->text);
            element->text.reserve(256);
        }
        std::lock_guard<std::mutex> lock(impl->mainMutex);
        impl->freePool.push_back(std::move(element));
        --impl->delivering;
        if (impl->pending.empty() && impl->delivering == 0) {
            impl->idle.notify_all();
        }
    }
    Logger::PrintNow(2, "Logger: thread leaving");
    return 0;
}

} // namespace

Logger::Logger() : mImpl(std::make_unique<Impl>()) {
    mImpl->pending.reserve(1024);
    gImpl.store(mImpl.get());
}

Logger& Logger::Instance() {
    static Logger logger;
    return logger;
}

Logger::~Logger() {
    PrintNow(3, "Logger: dtor");
    gClosing.store(true);
    bool abandoned = false;
    if (mImpl->thread.IsStarted()) {
        mImpl->wakeEvent->Set();
        if (!mImpl->thread.Join(kThreadJoinMs)) {
            mImpl->thread.Terminate(kThreadKilledExitCode);
            abandoned = true;
        }
    }
    gImpl.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(mImpl->mainMutex);
        mImpl->freePool.clear();
        mImpl->pending.clear();
    }
    char text[128];
    std::snprintf(text, sizeof text, "Logger: LogElements: %d current, %d total", gCounters.live.load(),
                  gCounters.peak.load());
    PrintNow(3, text);
    if (abandoned) {
        // The thread may still touch the event and the queues; they stay for the rest of the process.
        (void)mImpl.release();
    }
}

bool Logger::Init(DebugInterface* di, int count) {
    gDebugInterface.store(di);
    try {
        if (gRunning.load()) {
            PrintNow(1, "Logger: init attempt twice");
            return true;
        }
        if (gClosing.load() || gTerminating.load()) {
            PrintNow(1, "Logger: init attempt while closing");
            return false;
        }
        PrintNow(2, "Logger: init starting");
        Impl& impl = *Instance().mImpl;
        {
            std::lock_guard<std::mutex> lock(impl.mainMutex);
            impl.freePool.clear();
            impl.pending.clear();
            const size_t room = count > 0 ? static_cast<size_t>(count) * 2 : 16;
            impl.freePool.reserve(room);
            impl.pending.reserve(room);
            for (int i = 0; i < count; ++i) {
                impl.freePool.push_back(NewElement());
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "Logger: %d LogElements", gCounters.live.load());
        PrintNow(3, text);
        if (impl.wakeEvent == nullptr) {
            impl.wakeEvent = std::make_unique<platform::Event>(false, false);
            impl.wakeEvent->Reset();
        }
        if (impl.thread.IsStarted()) {
            return true;
        }
        Impl* implPtr = &impl;
        if (!impl.thread.Start([implPtr] { return ThreadMain(implPtr); })) {
            PrintNow(3, "Logger: failed to initialize Logger thread");
            return false;
        }
        PrintNow(2, "Logger: thread created ");
        return true;
    } catch (...) {
        try {
            PrintNow(1, "Logger: initialization exception");
        } catch (...) {
        }
        return false;
    }
}

bool Logger::IsEnabled(int level) {
    if (DebugInterface* di = gDebugInterface.load(std::memory_order_acquire); di != nullptr) {
        RefreshThresholds(di);
    }
    return level <= gHostThreshold.load(std::memory_order_relaxed) ||
           level <= gDebugViewThreshold.load(std::memory_order_relaxed);
}

bool Logger::IsQueueing() {
    return gRunning.load(std::memory_order_acquire) && !gTerminating.load(std::memory_order_acquire) &&
           !gClosing.load(std::memory_order_acquire);
}

void Logger::SetTerminating() {
    gTerminating.store(true);
}

LogElementPtr Logger::AcquireElement() {
    Impl* impl = gImpl.load(std::memory_order_acquire);
    if (!IsQueueing() || impl == nullptr) {
        return NewElement();
    }
    {
        std::lock_guard<std::mutex> lock(impl->mainMutex);
        if (!impl->freePool.empty()) {
            LogElementPtr element = std::move(impl->freePool.back());
            impl->freePool.pop_back();
            return element;
        }
        if (!impl->pending.empty()) {
            // Coalescing: the caller appends its text behind the newest message not yet printed
            // (LogLine keeps the joined text within the printed length).
            return impl->pending.pop_back();
        }
    }
    LogElementPtr element = NewElement();
    // Printed after the main mutex is released: a host procedure that calls back into the driver
    // from here must find it free.
    PrintNow(1, "Logger: No pre-allocated strings found\n");
    return element;
}

void Logger::Post(LogElementPtr element) {
    if (element == nullptr) {
        return;
    }
    Impl* impl = gImpl.load(std::memory_order_acquire);
    if (IsQueueing() && impl != nullptr) {
        std::lock_guard<std::mutex> lock(impl->mainMutex);
        element->stamp = StampNow();
        const bool wasEmpty = impl->pending.empty();
        impl->pending.push_back(std::move(element));
        // The thread waits on the event only after it found the queue empty (under this mutex), so
        // only the element that ends an empty queue needs to wake it; a later one is seen when
        // the thread looks at the queue again.
        if (wasEmpty) {
            impl->wakeEvent->Set();
        }
        return;
    }
    Print(element->level, element->text.c_str(), platform::GetLocalTime());
}

void Logger::Print(int level, const char* text, const platform::LocalTime& stamp) {
    DebugInterface* di = gDebugInterface.load(std::memory_order_acquire);
    if (di == nullptr) {
        platform::DebugOutput("Logger::Print: _dbgInterface==null, no init?\n");
        platform::DebugOutput(text);
        return;
    }
    RefreshThresholds(di);
    if (text == nullptr || *text == '\0') {
        WriteDebugView(di, "Logger::Print: string==null\n");
        return;
    }
    if (level > gHostThreshold.load(std::memory_order_relaxed) &&
        level > gDebugViewThreshold.load(std::memory_order_relaxed)) {
        return;
    }
    if (tInHostOutput) {
        // Made inside the host's procedure on this thread, which holds the print lock: the host
        // does not get it (its procedure is still running); the debugger output does.
        if (level <= gDebugViewThreshold.load(std::memory_order_relaxed)) {
            char nested[256];
            FormatLine(nested, sizeof nested, text, stamp);
            WriteDebugView(di, nested);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(gPrintMutex);
    FormatLine(gOutputBuffer, sizeof gOutputBuffer, text, stamp);
    if (level <= gDebugViewThreshold.load(std::memory_order_relaxed)) {
        WriteDebugView(di, gOutputBuffer);
    }
    if (level <= di->GetLogLevel()) {
        struct InHostOutput {
            InHostOutput() { tInHostOutput = true; }
            ~InHostOutput() { tInHostOutput = false; }
        } inHostOutput;
        di->Output(gOutputBuffer);
    }
}

void Logger::PrintNow(int level, const char* text) {
    Print(level, text, platform::GetLocalTime());
}

bool Logger::WaitIdle(uint32_t timeoutMs) {
    Impl* impl = gImpl.load(std::memory_order_acquire);
    if (impl == nullptr) {
        return true;
    }
    std::unique_lock<std::mutex> lock(impl->mainMutex);
    return impl->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [impl] { return impl->pending.empty() && impl->delivering == 0; });
}

bool Logger::WaitQueueing(uint32_t timeoutMs) {
    Impl* impl = gImpl.load(std::memory_order_acquire);
    if (impl == nullptr) {
        return IsQueueing();
    }
    std::unique_lock<std::mutex> lock(impl->mainMutex);
    return impl->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return IsQueueing(); });
}

size_t Logger::LargestPooledCapacity() {
    Impl* impl = gImpl.load(std::memory_order_acquire);
    if (impl == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(impl->mainMutex);
    size_t largest = 0;
    for (const LogElementPtr& element : impl->freePool) {
        largest = std::max(largest, element->text.capacity());
    }
    return largest;
}

int32_t Logger::LiveElements() {
    return gCounters.live.load();
}
int32_t Logger::PeakElements() {
    return gCounters.peak.load();
}

void LogException(int source, const char* function, const std::exception* e) {
    if (e != nullptr) {
        Log(1, source, kTagErr, function, "Exception at ", function, ": ", e->what());
    } else {
        Log(1, source, kTagErr, function, "Undefined Exception at ", function);
    }
}

} // namespace Logger_1_3
