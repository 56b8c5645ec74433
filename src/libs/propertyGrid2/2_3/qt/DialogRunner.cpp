// SPDX-License-Identifier: MIT
#include "libs/propertyGrid2/2_3/qt/DialogRunner.h"

#include "libs/propertyGrid2/2_3/qt/ParameterDlg.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

namespace Grid_2_3 {

namespace {

std::atomic<DialogScriptHook> gHook{nullptr};
std::atomic<void*> gHookContext{nullptr};

// Copies the reason into the caller's buffer, cut to errorSize - 1 characters plus a terminator
// (errorSize 8 and a 20-character reason give 7 characters and a NUL), and always returns -1.
int Fail(const DialogRequest* request, const std::string& reason) {
    if (request != nullptr && request->error != nullptr && request->errorSize > 0) {
        const size_t n = std::min(reason.size(), request->errorSize - 1);
        std::memcpy(request->error, reason.data(), n);
        request->error[n] = '\0';
    }
    return -1;
}

} // namespace

void DialogRunner::SetScriptHook(DialogScriptHook hook, void* context) {
    // The context is stored before the hook and Run loads the hook before the context, so a run
    // that sees the new hook also sees its context.
    gHookContext = context;
    gHook = hook;
}

// An explicit QT_QPA_PLATFORM decides which variable counts: with "xcb" and only WAYLAND_DISPLAY
// set the result is false.
bool DialogRunner::DisplayAvailable(std::string& reason) {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    bool available = x11 || wayland;
    if (platform.startsWith(QStringLiteral("xcb"))) {
        available = x11;
    } else if (platform.startsWith(QStringLiteral("wayland"))) {
        available = wayland;
    } else if (!platform.isEmpty()) {
        available = true; // offscreen, minimal, vnc, linuxfb, eglfs need no display server
    }
    if (!available) {
        reason = "no display to show the dialog on (set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM, "
                 "for example offscreen)";
    }
    return available;
}

int DialogRunner::Run(const DialogRequest* request) {
    // The size check rejects a request struct whose layout differs from this library's.
    if (request == nullptr || request->size != sizeof(DialogRequest) || request->list == nullptr) {
        return Fail(request, "malformed dialog request");
    }
    try {
        std::unique_ptr<QApplication> ownApplication;
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            std::string reason;
            if (!DisplayAvailable(reason)) {
                return Fail(request, reason);
            }
            // Static because QApplication keeps references to argc and argv for its whole
            // lifetime.
            static int argc = 1;
            static char name[] = "camdrv";
            static char* argv[] = {name, nullptr};
            ownApplication = std::make_unique<QApplication>(argc, argv);
        } else if (qobject_cast<QApplication*>(application) == nullptr) {
            return Fail(request, "the host's Qt application has no widgets");
        } else if (QThread::currentThread() != application->thread()) {
            return Fail(request, "the dialog must run in the thread of the host's Qt application");
        }
        // A handle from a host without Qt is no widget of ours.
        QWidget* parent = ownApplication == nullptr ? static_cast<QWidget*>(request->parent) : nullptr;
        // Declared after ownApplication, so the dialog is destroyed before the QApplication it was
        // created under.
        ParameterDlg dialog(request->title != nullptr ? request->title : "", request->list, request->listener,
                            parent, request->trace);
        if (DialogScriptHook hook = gHook.load()) {
            void* context = gHookContext.load();
            // A zero-delay timer fires only once exec has started the dialog's event loop; with
            // the dialog as context it is dropped if the dialog goes first.
            QTimer::singleShot(0, &dialog, [hook, context, &dialog] { hook(Handle(&dialog), context); });
        }
        // The dialog's exec result is returned as is; every failure path returns -1 through Fail.
        return dialog.exec();
    } catch (const std::exception& e) {
        return Fail(request, e.what());
    } catch (...) {
        return Fail(request, "unknown failure while showing the dialog");
    }
}

} // namespace Grid_2_3
