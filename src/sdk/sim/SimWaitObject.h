// SPDX-License-Identifier: MIT
#pragma once
// Wait objects of the simulated SDK. All of them share one mutex and condition variable, so that
// a thread can wait for any of several objects. Internal to libcamsim.
//
// Thread use: any thread may signal, reset or wait.

#include "sdk/Sdk.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace camsim::detail {

class SimWaitObject : public sdk::IWaitObjectEx {
public:
    explicit SimWaitObject(bool manualReset) : mManualReset(manualReset) {}

    bool Wait(uint32_t timeoutMs) const override;
    void Signal() override;
    void Reset() override;
    // Sets the level (used by the grab-result wait object: signalled while results wait).
    void SetState(bool signalled);
    bool IsSignalled() const;

    // The index of the first signalled object, or -1 on time-out. Auto-reset objects are reset by
    // the wait that takes them. Objects not made by this library are polled.
    static int WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs);

private:
    bool TakeLocked() const; // under the hub mutex
    const bool mManualReset;
    mutable bool mSignalled = false;
};

} // namespace camsim::detail
