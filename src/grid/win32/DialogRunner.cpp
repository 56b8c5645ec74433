// SPDX-License-Identifier: MIT
#include "grid/win32/DialogRunner.h"

#include "grid/win32/ParameterDlg.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

namespace Grid_2_3 {

namespace {

std::atomic<DialogScriptHook> gHook{nullptr};
std::atomic<void*> gHookContext{nullptr};

// One dialog at a time in the process; a host that asks again meanwhile (another thread, or from
// inside the dialog's own message loop) is refused rather than left waiting.
std::mutex gDialogMutex;

// Per-monitor DPI awareness for the windows this thread makes while the dialog runs, where the
// system offers it (Windows 10 1607 and later); the host's own awareness is restored afterwards.
class ThreadDpiAwareness {
public:
    ThreadDpiAwareness() {
        using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
        HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        mSet = user32 != nullptr ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                       ::GetProcAddress(user32, "SetThreadDpiAwarenessContext")))
                                 : nullptr;
        if (mSet != nullptr) {
            mBefore = mSet(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
            if (mBefore == nullptr) {
                mBefore = mSet(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
            }
        }
    }
    ~ThreadDpiAwareness() {
        if (mSet != nullptr && mBefore != nullptr) {
            mSet(mBefore);
        }
    }
    ThreadDpiAwareness(const ThreadDpiAwareness&) = delete;
    ThreadDpiAwareness& operator=(const ThreadDpiAwareness&) = delete;

private:
    DPI_AWARENESS_CONTEXT(WINAPI* mSet)(DPI_AWARENESS_CONTEXT) = nullptr;
    DPI_AWARENESS_CONTEXT mBefore = nullptr;
};

} // namespace

void DialogRunner::SetScriptHook(DialogScriptHook hook, void* context) {
    gHookContext = context;
    gHook = hook;
}

bool DialogRunner::DisplayAvailable(std::string& reason) {
    HWINSTA station = ::GetProcessWindowStation();
    if (station == nullptr) {
        reason = std::string(kNoDisplay) + " (the process has no window station)";
        return false;
    }
    // A service's window station has no screen: a modal dialog there would wait for ever.
    USEROBJECTFLAGS flags{};
    if (::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        reason = std::string(kNoDisplay) + " (the window station is not interactive)";
        return false;
    }
    return true;
}

int DialogRunner::Run(const DialogRequest* request) {
    if (request == nullptr || request->size != sizeof(DialogRequest) || request->list == nullptr) {
        return RefuseDialog(request, "malformed dialog request");
    }
    std::unique_lock<std::mutex> one(gDialogMutex, std::try_to_lock);
    if (!one.owns_lock()) {
        return RefuseDialog(request, "another configuration dialog is open");
    }
    try {
        std::string reason;
        if (!DisplayAvailable(reason)) {
            return RefuseDialog(request, reason);
        }
        HWND owner = static_cast<HWND>(request->parent);
        if (owner != nullptr && !::IsWindow(owner)) {
            return RefuseDialog(request, "the parent window handle names no window");
        }
        const ThreadDpiAwareness awareness;
        ParameterDlg dialog(request->title != nullptr ? request->title : "", request->list, request->listener,
                            owner, request->trace);
        const DialogScriptHook hook = gHook.load();
        const int result = dialog.DoModal(hook, hook != nullptr ? gHookContext.load() : nullptr, reason);
        if (result < 0) {
            return RefuseDialog(request, reason);
        }
        return result;
    } catch (const std::exception& e) {
        return RefuseDialog(request, e.what());
    } catch (...) {
        return RefuseDialog(request, "unknown failure while showing the dialog");
    }
}

} // namespace Grid_2_3
