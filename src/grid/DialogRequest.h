// SPDX-License-Identifier: MIT
#pragma once
// What the driver hands the dialog library to run the modal configuration dialog, and the
// library's exported entry points. The library is a separate shared object (it links the GUI
// toolkit); both sides are built from the same headers, so the parameter list crosses as a
// pointer. The entry points are C names so that the driver can look them up.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace Parameter_1_12 {
class AllParametersList;
}

namespace Grid_2_3 {

class ParameterDlgListener;

struct DialogRequest {
    size_t size = sizeof(DialogRequest); // checked by the library
    const char* title = "";
    Parameter_1_12::AllParametersList* list = nullptr; // the edited list; not owned
    ParameterDlgListener* listener = nullptr;          // may be null
    void* parent = nullptr;                            // the host's native window handle, or null
    bool trace = false;
    char* error = nullptr; // receives why the dialog could not be shown (may be null)
    size_t errorSize = 0;  // size of error in characters
};

// The dialog's end code: 1 (OK), 2 (Cancel or the close box), or -1 when it cannot be shown.
using RunDialogFunction = int (*)(const DialogRequest* request);

// For the libraries: writes why the dialog cannot be shown into the request's error buffer (cut to
// fit, always terminated) and answers -1, the end code of a dialog that was not shown.
inline int RefuseDialog(const DialogRequest* request, std::string_view reason) {
    if (request != nullptr && request->error != nullptr && request->errorSize > 0) {
        const size_t n = std::min(reason.size(), request->errorSize - 1);
        std::memcpy(request->error, reason.data(), n);
        request->error[n] = '\0';
    }
    return -1;
}

// A test or demo program may drive a shown dialog: the hook is called once, in the dialog's
// thread, as soon as the dialog is on screen. DialogHandle is opaque.
struct DialogHandle;
using DialogScriptHook = void (*)(DialogHandle* dialog, void* context);

// The library file, looked for beside the driver library (grid/qt/ on Linux, grid/win32/ on Windows).
#if defined(_WIN32)
inline constexpr const char* kDialogLibraryFile = "camdrv-ui.dll";
#else
inline constexpr const char* kDialogLibraryFile = "libcamdrv-ui.so";
#endif

// Entry points of the library (extern "C" names).
inline constexpr const char* kRunDialogSymbol = "camdrv_ui_run_dialog";
// void (DialogScriptHook hook, void* context): set (or with null, remove) the script hook.
inline constexpr const char* kSetScriptHookSymbol = "camdrv_ui_set_script_hook";
// int (DialogHandle*, const char* name, const char* text): selects the parameter's row and
// commits text as its edit box does; 1 when the row exists.
inline constexpr const char* kEditValueSymbol = "camdrv_ui_edit_value";
// int (DialogHandle*, const char* file): saves a picture of the dialog as PNG; 1 when written.
inline constexpr const char* kSaveImageSymbol = "camdrv_ui_save_image";
// void (DialogHandle*, int command): presses a toolbar button (ParameterDlgModel.h command ids).
inline constexpr const char* kPressSymbol = "camdrv_ui_press";

using SetScriptHookFunction = void (*)(DialogScriptHook hook, void* context);
using EditValueFunction = int (*)(DialogHandle* dialog, const char* name, const char* text);
using SaveImageFunction = int (*)(DialogHandle* dialog, const char* file);
using PressFunction = void (*)(DialogHandle* dialog, int command);

} // namespace Grid_2_3
