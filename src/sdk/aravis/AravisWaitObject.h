// SPDX-License-Identifier: MIT
#pragma once
// Wait objects of the Aravis back end. They share one mutex and condition variable, so that a thread
// can wait for any of several objects. Internal to the Aravis back end.
//
// Thread use: any thread may signal, reset or wait.

#include "sdk/Sdk.h"

#include <vector>

namespace camdrv_aravis {

class AravisWaitObject : public sdk::IWaitObjectEx {
public:
    explicit AravisWaitObject(bool manualReset) : mManualReset(manualReset) {}

    bool Wait(uint32_t timeoutMs) const override;
    void Signal() override { SetState(true); }
    void Reset() override { SetState(false); }
    // Sets the level (the grab-result wait object: signalled while results wait).
    void SetState(bool signalled);

    // The index of the first signalled object, or -1 on time-out. Auto-reset objects are reset by
    // the wait that takes them. Objects not made here are polled every millisecond.
    static int WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs);

private:
    bool TakeLocked() const;
    const bool mManualReset;
    mutable bool mSignalled = false;
};

} // namespace camdrv_aravis
