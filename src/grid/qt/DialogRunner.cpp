// SPDX-License-Identifier: MIT
#include "grid/qt/DialogRunner.h"

#include "grid/qt/ParameterDlg.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DynamicLibrary.h"

namespace Grid_2_3 {

namespace {

std::atomic<DialogScriptHook> gHook{nullptr};
std::atomic<void*> gHookContext{nullptr};

// One dialog at a time in the process: the application made for a dialog is created and destroyed
// under it, and a host that asks again meanwhile (another thread, or from inside the dialog's own
// message loop) is refused rather than left waiting on a dialog that may stay open for long.
std::mutex gDialogMutex;

#if defined(__unix__) && !defined(__APPLE__)
// Whether the X server that DISPLAY names accepts a connection. Qt's X platform aborts the process
// when it cannot connect, so the question is asked first, of the X library itself (loaded for it
// here, as Qt's X platform would load it), which reads DISPLAY and the authority as Qt does.
bool XServerReachable(std::string& reason) {
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    platform::DynamicLibrary library;
    std::string error;
    if (!library.Open("libxcb.so.1", false, error)) {
        reason = "cannot connect to the X display " + display + ": the X library cannot be loaded";
        return false;
    }
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(library.Symbol("xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(library.Symbol("xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(library.Symbol("xcb_disconnect"));
    bool reachable = false;
    if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
        void* connection = connect(nullptr, nullptr);
        reachable = connection != nullptr && hasError(connection) == 0;
        if (connection != nullptr) {
            disconnect(connection); // also for a connection in error
        }
    }
    library.Close();
    if (!reachable) {
        reason = "cannot connect to the X display " + display;
    }
    return reachable;
}
#endif

} // namespace

void DialogRunner::SetScriptHook(DialogScriptHook hook, void* context) {
    gHookContext = context;
    gHook = hook;
}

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
        return false;
    }
#if defined(__unix__) && !defined(__APPLE__)
    // Qt goes for X when told so, or by default unless the session is a Wayland one.
    const bool waylandSession =
        wayland && qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
    const bool usesX = platform.startsWith(QStringLiteral("xcb")) || (platform.isEmpty() && x11 && !waylandSession);
    if (usesX) {
        return XServerReachable(reason);
    }
#endif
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
        std::unique_ptr<QApplication> ownApplication;
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            std::string reason;
            if (!DisplayAvailable(reason)) {
                return RefuseDialog(request, reason);
            }
            static int argc = 1;
            static char name[] = "camdrv";
            static char* argv[] = {name, nullptr};
            ownApplication = std::make_unique<QApplication>(argc, argv);
        } else if (qobject_cast<QApplication*>(application) == nullptr) {
            return RefuseDialog(request, "the host's Qt application has no widgets");
        } else if (QThread::currentThread() != application->thread()) {
            return RefuseDialog(request, "the dialog must run in the thread of the host's Qt application");
        }
        // The parent is the host's native window handle (an X window, a window handle on Windows),
        // never a widget of ours, even when the host runs Qt itself: it becomes the dialog's
        // transient parent through a foreign window on the platforms that have them (X, Windows),
        // and is ignored elsewhere. Declared before the dialog, so that it outlives it.
        const QString platform = QGuiApplication::platformName();
        std::unique_ptr<QWindow> parent;
        if (request->parent != nullptr && (platform == QStringLiteral("xcb") || platform == QStringLiteral("windows"))) {
            parent.reset(QWindow::fromWinId(reinterpret_cast<WId>(request->parent)));
        }
        ParameterDlg dialog(request->title != nullptr ? request->title : "", request->list, request->listener,
                            nullptr, request->trace);
        if (parent != nullptr) {
            dialog.winId(); // the dialog's own native window, to be placed over the host's
            if (QWindow* window = dialog.windowHandle()) {
                window->setTransientParent(parent.get());
            }
        }
        if (DialogScriptHook hook = gHook.load()) {
            void* context = gHookContext.load();
            QTimer::singleShot(0, &dialog, [hook, context, &dialog] { hook(Handle(&dialog), context); });
        }
        return dialog.exec();
    } catch (const std::exception& e) {
        return RefuseDialog(request, e.what());
    } catch (...) {
        return RefuseDialog(request, "unknown failure while showing the dialog");
    }
}

} // namespace Grid_2_3
