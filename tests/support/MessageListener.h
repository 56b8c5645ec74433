// SPDX-License-Identifier: MIT
#pragma once
// A TCP listener on 127.0.0.1 (a port the system picks) that stands for the host application's
// message service: it accepts every connection, reads it to end of stream and keeps what each one
// carried, in arrival order. Tests wait on the count of messages, never on time.

#include "support/LoopbackSocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class MessageListener {
public:
    MessageListener() {
        if (mSocket.Port() != 0) {
            mPort = mSocket.Port();
            mThread = std::thread([this] { Run(); });
        }
    }
    ~MessageListener() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
    }
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    // 0 when the listener could not be set up.
    int Port() const { return mPort; }

    // Waits (bounded) until count messages have arrived; true when they have.
    bool WaitForCount(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, bound, [&] { return mMessages.size() >= count; });
    }
    // Waits (bounded) until a message containing part has arrived count times.
    bool WaitFor(const std::string& part, size_t count = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, bound, [&] { return CountLocked(part) >= count; });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    size_t Count(const std::string& part) {
        std::lock_guard<std::mutex> lock(mMutex);
        return CountLocked(part);
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages.size();
    }

    // What the driver sends for a log message about a camera, as the listener receives it.
    static std::string LogMessage(int port, int level, const std::string& text, const std::string& camera) {
        std::string wire = "127.0.0.1:" + std::to_string(port) + ":LogMsg;level=" + std::to_string(level) +
                           "; msg=" + text + ", camera " + camera;
        wire += '\0';
        return wire;
    }

private:
    size_t CountLocked(const std::string& part) const {
        return static_cast<size_t>(
            std::count_if(mMessages.begin(), mMessages.end(),
                          [&](const std::string& m) { return m.find(part) != std::string::npos; }));
    }

    void Run() {
        while (!mStop) {
            if (!WaitReadable(mSocket.Handle(), 20)) {
                continue;
            }
            const SocketHandle peer = mSocket.Accept();
            if (peer == kNoSocket) {
                continue;
            }
            std::string data;
            char buffer[512];
            for (;;) {
                if (!WaitReadable(peer, 5000)) {
                    data += "<no end of stream>";
                    break;
                }
                const long got = ReceiveSome(peer, buffer, sizeof(buffer));
                if (got <= 0) {
                    break;
                }
                data.append(buffer, static_cast<size_t>(got));
            }
            CloseSocket(peer);
            std::lock_guard<std::mutex> lock(mMutex);
            mMessages.push_back(std::move(data));
            mChanged.notify_all();
        }
    }

    LoopbackSocket mSocket{true};
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mMessages;
};

} // namespace testsupport
