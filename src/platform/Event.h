// SPDX-License-Identifier: MIT
#pragma once
// Auto- or manual-reset event with timed waits and wait-for-any over several events.
// Any thread may signal, reset or wait.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class Event {
public:
    Event(bool manualReset, bool initialState);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when signalled within timeoutMs. An auto-reset event is reset by the wait that takes it.
    bool Wait(uint32_t timeoutMs);
    bool IsSet() const;

    // Waits until one of the events is signalled; answers its index (the lowest when several are),
    // or -1 on time-out (at once for an empty list). Auto-reset events are reset by the wait that
    // takes them; only the event whose index is answered is taken.
    static int WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform
