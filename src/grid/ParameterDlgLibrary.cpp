// SPDX-License-Identifier: MIT
#include "grid/ParameterDlgLibrary.h"

#include "platform/DynamicLibrary.h"

#include <filesystem>
#include <mutex>

namespace Grid_2_3 {

namespace {

// The library handle and its cached run entry, shared by every call and touched only under the
// mutex.
struct Loaded {
    std::mutex mutex;
    platform::DynamicLibrary library;
    RunDialogFunction run = nullptr;
};

Loaded& State() {
    // Never destroyed: the toolkit's library must not be unloaded while the process runs.
    static Loaded* state = new Loaded;
    return *state;
}

} // namespace

std::string ParameterDlgLibrary::LibraryPath() {
    // The address of a function in this code locates the module that holds it, so the dialog
    // library is looked for beside the driver library wherever the host loaded it.
    const std::string self = platform::DynamicLibrary::ModuleFileOf(
        reinterpret_cast<const void*>(&ParameterDlgLibrary::LibraryPath));
    const std::filesystem::path folder = std::filesystem::path(self).parent_path();
    return (folder / kDialogLibraryFile).string();
}

int ParameterDlgLibrary::Run(const char* title, Parameter_1_12::AllParametersList* list, void* parent,
                             bool trace, std::string& error) {
    RunDialogFunction run = nullptr;
    {
        Loaded& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        // Loading is tried on each call until the entry point has been found; after that the
        // cached pointer is reused without opening anything.
        if (state.run == nullptr) {
            const std::string path = LibraryPath();
            std::string reason;
            if (!state.library.Open(path, true, reason)) {
                error = "cannot load the dialog library " + path + ": " + reason;
                return -1;
            }
            state.run = reinterpret_cast<RunDialogFunction>(state.library.Symbol(kRunDialogSymbol));
            if (state.run == nullptr) {
                error = std::string("the dialog library has no ") + kRunDialogSymbol;
                return -1;
            }
        }
        // The pointer is copied so that the dialog runs after the lock is released, and a long
        // modal dialog does not block another thread's call here.
        run = state.run;
    }
    // The library writes its reason into this buffer, cut to 511 characters and terminated, as
    // RefuseDialog does. No listener is passed, so the request's null default stays.
    char reason[512] = {};
    DialogRequest request;
    request.title = title != nullptr ? title : "";
    request.list = list;
    request.parent = parent;
    request.trace = trace;
    request.error = reason;
    request.errorSize = sizeof(reason);
    const int result = run(&request);
    if (result < 0) {
        // A -1 that comes without a reason still gives the caller a text.
        error = reason[0] != '\0' ? reason : "the dialog could not be shown";
    }
    return result;
}

} // namespace Grid_2_3
