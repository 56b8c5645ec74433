// SPDX-License-Identifier: MIT
#pragma once
// The lines a host receives from the driver's logger, kept for the tests to look at.
//
// Thread use: any thread; one mutex guards the lines.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Every line the logger hands over starts with its time stamp "dd/mm/yy hh:mm:ss.mmm: ": 8
// characters of date, a blank, 12 of time, a colon and a blank.
inline constexpr size_t kTimeStampWidth = 23;

// The line without its time stamp (a shorter line as it is).
inline std::string WithoutTimeStamp(const std::string& line) {
    return line.size() > kTimeStampWidth ? line.substr(kTimeStampWidth) : line;
}

// How many of lines contain part.
inline int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// Whether lines hold text as one whole line.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class HostLines {
public:
    void Add(const char* line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.emplace_back(line);
        mThreads.push_back(std::this_thread::get_id());
        mChanged.notify_all();
    }
    // The lines as received.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    // The lines without their time stamps.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts = Lines();
        for (std::string& text : texts) {
            text = WithoutTimeStamp(text);
        }
        return texts;
    }
    // The lines delivered on that thread, without their time stamps. Where the logger delivers each
    // line on the thread that made it (LogRecorder), these are the lines of that thread alone,
    // whatever other threads log meanwhile.
    std::vector<std::string> TextsOf(std::thread::id thread) const {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> texts;
        for (size_t i = 0; i < mLines.size(); ++i) {
            if (mThreads[i] == thread) {
                texts.push_back(WithoutTimeStamp(mLines[i]));
            }
        }
        return texts;
    }
    // The lines as received, forgetting them.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> lines;
        lines.swap(mLines);
        mThreads.clear();
        return lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
        mThreads.clear();
    }
    int Count(const std::string& part) const { return CountContaining(Lines(), part); }
    // Waits (bound at most) until the count-th line (from 1) containing part has arrived; answers
    // its index, or -1.
    long WaitFor(const std::string& part, int count, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mMutex);
        long index = -1;
        mChanged.wait_for(lock, bound, [&] {
            int seen = 0;
            for (size_t i = 0; i < mLines.size(); ++i) {
                if (mLines[i].find(part) != std::string::npos && ++seen == count) {
                    index = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return index;
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    std::vector<std::thread::id> mThreads; // the thread that delivered each line
};

} // namespace testsupport
