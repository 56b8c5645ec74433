// SPDX-License-Identifier: MIT
#pragma once
// The wait objects of a back end (sdk::IWaitObjectEx). All of them share one mutex and condition
// variable, so that a thread can wait for any of several objects.
//
// Thread use: any thread may signal, reset or wait. Ownership: whoever creates an object owns it;
// WaitForAny borrows the objects for the time of the wait.

#include "sdk/Sdk.h"

#include <cstdint>
#include <vector>

namespace sdk {

class WaitObject : public IWaitObjectEx {
public:
    // manualReset: the object stays signalled until Reset; otherwise the wait that takes it resets it.
    explicit WaitObject(bool manualReset) : mManualReset(manualReset) {}

    // True when signalled within timeoutMs (kInfinite waits for ever); an auto-reset object is taken.
    bool Wait(uint32_t timeoutMs) const override;
    void Signal() override;
    void Reset() override;
    // Sets the level (the grab-result wait object: signalled while results wait).
    void SetState(bool signalled);

    // The index of the first signalled object, or -1 on time-out (kInfinite waits for ever).
    // Auto-reset objects are reset by the wait that takes them. Null entries are passed over; other
    // objects than WaitObjects are polled every millisecond. Allocates nothing for up to 8 objects.
    static int WaitForAny(const std::vector<const IWaitObject*>& objects, uint32_t timeoutMs);

private:
    bool TakeLocked() const; // under the shared mutex
    const bool mManualReset;
    mutable bool mSignalled = false;
};

} // namespace sdk
