// SPDX-License-Identifier: MIT
// Events on the Win32 API: CreateEventA, SetEvent/ResetEvent, WaitForSingleObject and
// WaitForMultipleObjects (which answers the lowest signalled index and takes only that event).
#include "platform/Event.h"

#include <windows.h>

namespace platform {

struct Event::Impl {
    HANDLE handle = nullptr;
    bool manualReset = false;
};

// If CreateEventA fails the handle stays null; manualReset is kept because IsSet must know the
// reset mode.
Event::Event(bool manualReset, bool initialState) : mImpl(std::make_unique<Impl>()) {
    mImpl->manualReset = manualReset;
    mImpl->handle = ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}

Event::~Event() {
    if (mImpl->handle != nullptr) {
        ::CloseHandle(mImpl->handle);
    }
}

void Event::Set() {
    ::SetEvent(mImpl->handle);
}

void Event::Reset() {
    ::ResetEvent(mImpl->handle);
}

bool Event::Wait(uint32_t timeoutMs) {
    return ::WaitForSingleObject(mImpl->handle, timeoutMs) == WAIT_OBJECT_0;
}

// A zero-wait check on an auto-reset event consumes its signal, so the event is set again before
// true is returned.
bool Event::IsSet() const {
    if (::WaitForSingleObject(mImpl->handle, 0) != WAIT_OBJECT_0) {
        return false;
    }
    if (!mImpl->manualReset) {
        ::SetEvent(mImpl->handle); // looking must not take the signal
    }
    return true;
}

// Returns the index of the signalled event, or -1 for a time-out, a failed wait, an empty list or
// more than MAXIMUM_WAIT_OBJECTS (64) events.
int Event::WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
    if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) {
        return -1;
    }
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    for (size_t i = 0; i < events.size(); ++i) {
        handles[i] = events[i]->mImpl->handle;
    }
    const DWORD result =
        ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), handles, FALSE, timeoutMs);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + events.size()) {
        return static_cast<int>(result - WAIT_OBJECT_0);
    }
    return -1;
}

} // namespace platform
