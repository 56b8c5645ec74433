// SPDX-License-Identifier: MIT
#pragma once
// The event handlers registered with an instant camera (image or configuration handlers), in the
// order of registration, each with who deletes it: handlers registered with Cleanup::Delete are
// deleted when a ReplaceAll registration drops them and when the list goes; a deregistered handler
// goes back to its owner and is not deleted.
//
// Thread use: none of its own; the camera holds its lock around every call.

#include "sdk/Sdk.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sdk {

template <class Handler> class HandlerList {
public:
    struct Registration {
        Handler* handler;
        Cleanup cleanup;
    };

    HandlerList() = default;
    ~HandlerList() {
        for (auto& r : mRegistrations) {
            if (r.cleanup == Cleanup::Delete) {
                delete r.handler;
            }
        }
    }
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    // Appends a handler; ReplaceAll first drops every handler (deleting those the list owns, but
    // not the handler being registered). A null handler with ReplaceAll only clears the list.
    void Add(Handler* handler, RegistrationMode mode, Cleanup cleanup) {
        if (mode == RegistrationMode::ReplaceAll) {
            for (auto& r : mRegistrations) {
                if (r.cleanup == Cleanup::Delete && r.handler != handler) {
                    delete r.handler;
                }
            }
            mRegistrations.clear();
        }
        if (handler != nullptr) {
            mRegistrations.push_back({handler, cleanup});
        }
    }

    // Removes the first registration of handler (not deleted); false when it is not registered.
    bool Remove(Handler* handler) {
        auto it = std::find_if(mRegistrations.begin(), mRegistrations.end(),
                               [handler](const Registration& r) { return r.handler == handler; });
        if (it == mRegistrations.end()) {
            return false;
        }
        mRegistrations.erase(it);
        return true;
    }

    // The handlers now registered, for calling them without the camera's lock.
    std::vector<Handler*> Snapshot() const {
        std::vector<Handler*> handlers;
        handlers.reserve(mRegistrations.size());
        for (const auto& r : mRegistrations) {
            handlers.push_back(r.handler);
        }
        return handlers;
    }

    size_t size() const { return mRegistrations.size(); }
    bool empty() const { return mRegistrations.empty(); }
    const Registration& operator[](size_t index) const { return mRegistrations[index]; }
    auto begin() const { return mRegistrations.begin(); }
    auto end() const { return mRegistrations.end(); }

private:
    std::vector<Registration> mRegistrations;
};

} // namespace sdk
