// SPDX-License-Identifier: MIT
#pragma once
// Runs the configuration dialog from the dialog library, which is loaded on first use from the
// folder of the driver library and then stays loaded. A host without the GUI toolkit installed
// thus runs everything but the dialog.
//
// Thread use: any thread; loading is serialised by an internal mutex. The dialog itself runs in
// the calling thread.

#include "grid/DialogRequest.h"

#include <string>

namespace Grid_2_3 {

class ParameterDlgLibrary {
public:
    // The dialog's end code (1 OK, 2 Cancel), or -1 with the reason in error when the library
    // cannot be loaded or the dialog cannot be shown.
    static int Run(const char* title, Parameter_1_12::AllParametersList* list, void* parent, bool trace,
                   std::string& error);
    // The library's path: beside the module that holds this code.
    static std::string LibraryPath();
};

} // namespace Grid_2_3
