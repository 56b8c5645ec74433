// SPDX-License-Identifier: MIT
#pragma once
// Runs the configuration dialog for the driver: makes sure a QApplication exists (one of the
// host's, or one of its own for the time of the dialog when a display can be opened), shows the
// dialog modally and answers its end code. Also the script hook that lets a test or demo program
// drive the shown dialog.
//
// Thread use: the thread of the host's QApplication, or any thread when the host has none. One
// dialog at a time in the process: a run asked for while another one is open is refused.

#include "grid/DialogRequest.h"

#include <string>

namespace Grid_2_3 {

class ParameterDlg;

class DialogRunner {
public:
    // 1 (OK) or 2 (Cancel), or -1 with the reason in request->error when the dialog cannot be
    // shown: no display and no Qt platform, an X display that cannot be reached, another dialog
    // still open, a host application without widgets or in another thread, a malformed request,
    // or a failure while the dialog was built. request->parent is the host's native window handle
    // (or null): the dialog is kept above that window where the platform allows. Never throws.
    static int Run(const DialogRequest* request);
    // Whether a QApplication could be made here without aborting the process (for X: whether the
    // server DISPLAY names accepts a connection); why not in reason.
    static bool DisplayAvailable(std::string& reason);

    static void SetScriptHook(DialogScriptHook hook, void* context);
    static DialogHandle* Handle(ParameterDlg* dialog) { return reinterpret_cast<DialogHandle*>(dialog); }
    static ParameterDlg* Dialog(DialogHandle* handle) { return reinterpret_cast<ParameterDlg*>(handle); }
};

} // namespace Grid_2_3
