// SPDX-License-Identifier: MIT
// The Windows host test: loads camdrv-sim.dll by its file name with LoadLibrary, as the host
// application does, from a folder that holds it with camsim.dll and nothing else, and drives it
// through its exports on the simulated cameras (camsim.dll, the same instance the driver uses).
// What the GoogleTest programs of the Windows build cover (the host scenarios, the profile
// functions, the Winsock client, unplug and replug) is not repeated here. Runs under Wine from
// tests/winhost/run-wine-tests.sh; prints one line per case and exits 0 when every case passed.
//
// usage: winhost-test DRIVER_DLL WORK_FOLDER
#include "camdrv/driver_api.h"
#include "platform/FileAccess.h"
#include "platform/ProfileFile.h"
#include "camsim/CamSim.h"
#include "support/DriverExports.h"
#include "grid/DialogRequest.h"
#include "grid/ParameterDlgModel.h"

#include <windows.h>
#undef WriteProfileString // windows.h names its own (for win.ini) so

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Loads the driver DLL named on the command line, binds its exports by name as the host does, and
// runs seven cases against two simulated cameras that main registers in camsim before the load.
// The driver cases call initialize and finalize themselves, so each starts the driver from its
// uninitialized state. Debug lines and completion callbacks from the driver land in the shared
// gRecorder, and cases wait on it for at most kBound rather than sleeping. CHECK counts a failure
// and goes on, REQUIRE counts and leaves the case, and Run turns each case's count into an OK or
// FAILED line and adds it to the total that decides the exit code. The frame clock is manual, so a
// grab completes only after a case calls AdvanceFrameClock.
constexpr auto kBound = std::chrono::seconds(20);
constexpr const char* kMonoSerial = "51000001";
constexpr const char* kColorSerial = "52000002";

// Total over all cases; main answers 0 only when it is still zero at the end.
int gFailures = 0;
// Failures of the running case; Run resets it before each case and adds it to gFailures
// afterwards.
int gCaseFailures = 0;

// Prints the source line and the condition's text, counts the failure and lets the case continue.
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::printf("  FAILED at line %d: %s\n", __LINE__, #condition);                                  \
            ++gCaseFailures;                                                                                 \
        }                                                                                                    \
    } while (false)

// Like CHECK, but returns from the enclosing case function, so the steps after it, including any
// finalize, do not run; usable only in functions returning void.
#define REQUIRE(condition)                                                                                   \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::printf("  FAILED at line %d: %s\n", __LINE__, #condition);                                  \
            ++gCaseFailures;                                                                                 \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

// Lines from the debug-message procedure, and completion callbacks.
struct Recorder {
    // Guards lines and callbacks, which OnLine and OnComplete fill from inside driver calls while
    // a case reads or waits on them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    // One (grabber, port) pair per completion callback, in arrival order.
    std::vector<std::pair<int, int>> callbacks;

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
        callbacks.clear();
    }
    // Matches part as a substring of any line recorded since the last Clear, so a line logged
    // earlier in the same case also counts; false once kBound passes without a match.
    bool WaitForLine(const std::string& part) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] {
            for (const auto& line : lines) {
                if (line.find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }
    // Counts every callback since the last Clear, whatever its port; false after kBound.
    bool WaitForCallbacks(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return callbacks.size() >= count; });
    }
} gRecorder;

// Debug-message procedure handed to initialize; the line is copied into a std::string, so the
// driver's buffer need not outlive the call.
void CAMDRV_CALL OnLine(const char* line) {
    std::lock_guard<std::mutex> lock(gRecorder.mutex);
    gRecorder.lines.emplace_back(line);
    gRecorder.changed.notify_all();
}

// Completion callback registered with setCompleteCallback; records which grabber and port finished
// and wakes any waiter.
void CAMDRV_CALL OnComplete(int grabber, int port) {
    std::lock_guard<std::mutex> lock(gRecorder.mutex);
    gRecorder.callbacks.emplace_back(grabber, port);
    gRecorder.changed.notify_all();
}

// The driver DLL and its exports, looked up with GetProcAddress as the host does.
struct Driver : testsupport::DriverExports {
    // Null while the DLL is not loaded; Unload resets it.
    HMODULE module = nullptr;

    // Bind is given a resolver over this module and answers the names it could not resolve; each
    // missing one is printed and Load succeeds only when none is missing, though the module stays
    // loaded either way.
    bool Load(const std::string& path) {
        module = ::LoadLibraryA(path.c_str());
        if (module == nullptr) {
            std::printf("  LoadLibrary %s failed, error %lu\n", path.c_str(), ::GetLastError());
            return false;
        }
        const auto missing =
            Bind([&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(module, name)); });
        for (const std::string& name : missing) {
            std::printf("  no export %s\n", name.c_str());
        }
        return missing.empty();
    }
    // Answers true when nothing was loaded; the handle is cleared even if FreeLibrary fails, so a
    // later Load starts over.
    bool Unload() {
        const bool freed = module == nullptr || ::FreeLibrary(module) != 0;
        module = nullptr;
        return freed;
    }
};

// argv[1]; used again to reload the driver and to find its folder for camdrv-ui.dll.
std::string gDriverPath;
std::string gWork;
Driver gDriver;

// The result of CreateDirectoryA is not checked, so a folder left by an earlier run is reused;
// e.g. gWork "C:\w" and name "grabs" give "C:\w\grabs".
std::string Folder(const std::string& name) {
    const std::string folder = gWork + "\\" + name;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Finds the configuration name that contains "(serial)", e.g. "(51000001)" for the mono camera;
// answers an empty string when the driver lists no names (before initialize) or none matches.
std::string NameOf(const std::string& serial) {
    const char** names = gDriver.getCVLCameraConfigNames();
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
        if (std::string(names[i]).find("(" + serial + ")") != std::string::npos) {
            return names[i];
        }
    }
    return {};
}

// Copies the model with its PixelFormat feature set to the given enum value and pairs it with the
// serial and IP address.
camsim::CameraSpec Mounted(camsim::CameraModel model, const char* serial, const char* pixelFormat,
                           const char* ip) {
    camsim::ModelBuilder builder(std::move(model));
    builder.Feature("PixelFormat").enumValue = pixelFormat;
    return camsim::CameraSpec{builder.Build(), serial, ip, ""};
}

// Cases ------------------------------------------------------------------------------------------

void ExportsAreTheCFunctions() {
    for (const char* name : testsupport::kDriverExports) {
        CHECK(::GetProcAddress(gDriver.module, name) != nullptr);
    }
    // Undecorated only: no "_initialize" or "initialize@8".
    CHECK(::GetProcAddress(gDriver.module, "_initialize") == nullptr);
    CHECK(::GetProcAddress(gDriver.module, "initialize@8") == nullptr);
}

// Before initialize the fixed limits are already answered (1 grabber, 20 ports), an empty or null
// system path is refused, and the camera queries report nothing.
void LifecycleCountsCallsAndListsTheCameras() {
    CHECK(gDriver.getCVLMaxNoOfGrabbers() == 1);
    CHECK(gDriver.getCVLMaxNoOfPorts() == 20);
    CHECK(gDriver.setSystemPath(nullptr) == 0);
    CHECK(gDriver.setSystemPath("") == 0);
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 0);
    CHECK(gDriver.getCVLCameraConfigNames() == nullptr);

    const std::string folder = Folder("lifecycle");
    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    // WaitForLine is needed because lines may arrive after initialize has returned.
    CHECK(gRecorder.WaitForLine("#99: INFO: initialize: "));
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 2);
    const char** names = gDriver.getCVLCameraConfigNames();
    REQUIRE(names != nullptr);
    // Exactly two names followed by the null terminator, one per simulated camera.
    CHECK(names[0] != nullptr && names[1] != nullptr && names[2] == nullptr);
    CHECK(!NameOf(kMonoSerial).empty());
    CHECK(!NameOf(kColorSerial).empty());
    // Lines are whole, end with a line feed and stay within 255 characters.
    {
        std::lock_guard<std::mutex> lock(gRecorder.mutex);
        for (const auto& line : gRecorder.lines) {
            CHECK(!line.empty() && line.back() == '\n' && line.size() <= 255);
        }
    }
    // A second initialize still answers 1 but logs that it was rejected; the calls are counted, so
    // the first finalize below leaves the cameras listed (count 2) and only the second brings the
    // count to 0.
    REQUIRE(gDriver.initialize(nullptr, OnLine) == 1);
    CHECK(gRecorder.WaitForLine("subsequent call to initialize() rejected."));
    CHECK(gDriver.finalize() == 1);
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 2);
    CHECK(gDriver.finalize() == 1);
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 0);
}

// Grabs on a mono and a colour camera: every row equals the published pattern, the callback names
// grabber 0 and the port, colour rows are BGR by default.
void GrabsDeliverThePattern() {
    const std::string folder = Folder("grabs");
    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    struct Case {
        const char* serial;
        int port;
        int bytesPerPixel;
    };
    // Mono gives one byte per pixel, the RGB8 colour camera three.
    for (const Case& c : {Case{kMonoSerial, 2, 1}, Case{kColorSerial, 19, 3}}) {
        // Cleared per camera so that callbacks.front() below is this port's callback.
        gRecorder.Clear();
        // openCVLPort writes width and height into size; starting at -1 shows that it did.
        int size[2] = {-1, -1};
        REQUIRE(gDriver.openCVLPort(0, c.port, NameOf(c.serial).c_str(), size) == 1);
        REQUIRE(size[0] > 0 && size[1] > 0);
        CHECK(gDriver.setCompleteCallback(0, c.port, OnComplete) == 1);
        REQUIRE(gDriver.doCVLGrab(0, c.port) == 1);
        // With the manual frame clock the grab stays pending until the clock is advanced.
        REQUIRE(camsim::AdvanceFrameClock(c.serial));
        REQUIRE(gRecorder.WaitForCallbacks(1));
        CHECK(gRecorder.callbacks.front() == std::make_pair(0, c.port));

        const int width = size[0];
        const int height = size[1];
        // One row of pixels, e.g. a width of 640 on the colour camera takes 1920 bytes.
        std::vector<uint8_t> row(static_cast<size_t>(width) * c.bytesPerPixel);
        size_t mismatches = 0;
        uint64_t frame = 0;
        for (int y = 0; y < height; ++y) {
            // The last two arguments are the first and last column, both included.
            CHECK(gDriver.getCVLGrabRow(0, c.port, row.data(), y, 0, width - 1) == 1);
            if (y == 0) {
                // The frame number is taken from the first pixel's source channel 0, which sits at
                // byte 2 in BGR order and byte 0 in mono, and then used for every comparison of
                // this frame.
                frame = row[c.bytesPerPixel == 3 ? 2 : 0]; // the frame number offsets the pattern
            }
            for (int x = 0; x < width; ++x) {
                for (int channel = 0; channel < c.bytesPerPixel; ++channel) {
                    // Byte 0 of a colour pixel holds source channel 2 and byte 2 holds source
                    // channel 0, i.e. B, G, R in memory.
                    const int source = c.bytesPerPixel == 1 ? 0 : 2 - channel; // BGR
                    mismatches += row[static_cast<size_t>(x) * c.bytesPerPixel + channel] !=
                                          camsim::Pattern8(frame, x, y, source)
                                      ? 1
                                      : 0;
                }
            }
        }
        CHECK(mismatches == 0);
        // Row index height is one past the last row, so the call must fail.
        CHECK(gDriver.getCVLGrabRow(0, c.port, row.data(), height, 0, width - 1) == 0); // past the last row
        // Closed before the next camera so that the recorder only sees the next port's callbacks.
        gDriver.closeCVLPort(0, c.port);
    }
    CHECK(gDriver.finalize() == 1);
}

// Properties, text commands, an action command through the simulated GigE transport layer, and the
// configuration dialog, which this build does not have.
void PropertiesAndCommands() {
    const std::string folder = Folder("properties");
    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    int size[2] = {0, 0};
    REQUIRE(gDriver.openCVLPort(0, 4, NameOf(kMonoSerial).c_str(), size) == 1);
    int value = -1;
    // The Width property agrees with the width openCVLPort reported.
    CHECK(gDriver.getProperty(0, 4, "Width", &value) == 1 && value == size[0]);
    int minimum = -1;
    int maximum = -1;
    CHECK(gDriver.getPropertyRange(0, 4, "Width", &minimum, &maximum) == 1 && minimum > 0 &&
          maximum >= value);
    CHECK(gDriver.getProperty(0, 4, "NoSuchProperty", &value) == 0);

    REQUIRE(gDriver.setCompleteCallback(0, 4, OnComplete) == 1);
    gRecorder.Clear();
    // With continuous acquisition each single clock step yields one callback without another
    // doCVLGrab: two steps give two callbacks.
    REQUIRE(gDriver.setProperty(0, 4, "continuous", 1) == 1);
    REQUIRE(camsim::AdvanceFrameClock(kMonoSerial, 1));
    CHECK(gRecorder.WaitForCallbacks(1));
    REQUIRE(camsim::AdvanceFrameClock(kMonoSerial, 1));
    CHECK(gRecorder.WaitForCallbacks(2));
    // Switched off before the commands below so no further frames are pending.
    CHECK(gDriver.setProperty(0, 4, "continuous", 0) == 1);

    char answer[64] = {};
    // The answer is the value as decimal text, compared with the width from openCVLPort.
    CHECK(gDriver.execCmd(0, 4, "get", "Width", answer, sizeof answer) == 1);
    CHECK(std::to_string(size[0]) == answer);
    // An unknown command fails; with a buffer of 5 bytes the answer must fit in 4 characters plus
    // its terminator.
    CHECK(gDriver.execCmd(0, 4, "frobnicate", "", answer, 5) == 0);
    CHECK(std::strlen(answer) <= 4);
    // Level 2 lets Info lines through, which the ActionCommand check below waits for.
    CHECK(gDriver.setProperty(0, 4, "loglevel", 2) == 1); // Info lines reach the host
    // Sends an action command to a loopback broadcast address through the simulated GigE transport
    // layer.
    CHECK(gDriver.execCmd(0, 4, "set", "ActionCommand={ip=127.0.0.255}", answer, sizeof answer) == 1);
    CHECK(gRecorder.WaitForLine("Info: Actual ActionCommand: "));

    // A relative file name lands in the system folder given to initialize, and the full path is
    // logged.
    CHECK(gDriver.execCmd(0, 4, "save", "file=saved.ini", answer, sizeof answer) == 1);
    const std::string saved = folder + "\\saved.ini";
    CHECK(::GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES);
    CHECK(gRecorder.WaitForLine(folder + "\\saved.ini"));

    // An unknown camera name answers 0 and logs the reason.
    CHECK(gDriver.configureCamera(nullptr, "no such camera") == 0);
    CHECK(gRecorder.WaitForLine("ERR: configureCamera: cannot find camera by name: no such camera"));

    gDriver.closeCVLPort(0, 4);
    CHECK(gDriver.finalize() == 1);
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The dialog library's script interface, loaded from the driver's folder as the driver loads it.
struct DialogScript {
    // The three script functions come from camdrv-ui.dll through GetProcAddress; edited and saved
    // hold their return values.
    Grid_2_3::EditValueFunction edit = nullptr;
    Grid_2_3::SaveImageFunction save = nullptr;
    Grid_2_3::PressFunction press = nullptr;
    std::string picture;
    int edited = 0;
    int saved = 0;
    // Set when the hook runs, to report how long the dialog took to appear.
    ULONGLONG shownAt = 0;
};

// Script hook the dialog calls once it is up: edits a value, saves a picture of the dialog, and
// presses OK last, after the edit and the save.
void EditSaveAndOk(Grid_2_3::DialogHandle* dialog, void* context) {
    auto* script = static_cast<DialogScript*>(context);
    script->shownAt = ::GetTickCount64();
    script->edited = script->edit(dialog, "All_BlackLevelRaw", "77");
    script->saved = script->save(dialog, script->picture.c_str());
    script->press(dialog, Grid_2_3::kCmdOk);
}

// Creates and at once destroys a 10 by 10 popup window; a null handle means no display is
// available, which decides which outcome the configure case expects.
bool CanMakeWindows() {
    HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (probe != nullptr) {
        ::DestroyWindow(probe);
    }
    return probe != nullptr;
}

// configureCamera loads camdrv-ui.dll from the driver's folder. With a display the dialog comes up
// (driven here by its script hook: a value edited, a picture saved, OK) and the value lands in the
// INI file; without one the dialog is refused at once with the reason, and the answer is 0.
void ConfigureShowsTheDialog() {
    const std::string folder = Folder("configure");
    // Everything up to and including the last backslash, e.g. "C:\t\camdrv-sim.dll" gives "C:\t\";
    // without a backslash the DLL is looked up by its bare name.
    const std::string driverFolder = gDriverPath.find('\\') != std::string::npos
                                         ? gDriverPath.substr(0, gDriverPath.rfind('\\') + 1)
                                         : std::string();
    // Loading the same DLL the driver loads returns the same module, so the script hook set here
    // is the one the driver's dialog sees.
    HMODULE ui = ::LoadLibraryA((driverFolder + "camdrv-ui.dll").c_str());
    REQUIRE(ui != nullptr);
    const auto setHook = reinterpret_cast<Grid_2_3::SetScriptHookFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ui, Grid_2_3::kSetScriptHookSymbol)));
    DialogScript script;
    script.edit = reinterpret_cast<Grid_2_3::EditValueFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ui, Grid_2_3::kEditValueSymbol)));
    script.save = reinterpret_cast<Grid_2_3::SaveImageFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ui, Grid_2_3::kSaveImageSymbol)));
    script.press = reinterpret_cast<Grid_2_3::PressFunction>(
        reinterpret_cast<void*>(::GetProcAddress(ui, Grid_2_3::kPressSymbol)));
    REQUIRE(setHook != nullptr && script.edit != nullptr && script.save != nullptr && script.press != nullptr);
    script.picture = gWork + "\\dialog.png";
    ::DeleteFileA(script.picture.c_str());

    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    int size[2] = {0, 0};
    REQUIRE(gDriver.openCVLPort(0, 4, NameOf(kMonoSerial).c_str(), size) == 1);
    // The hook is set only around configureCamera and cleared right after, so later dialogs are
    // not scripted.
    setHook(&EditSaveAndOk, &script);
    const ULONGLONG before = ::GetTickCount64();
    const int result = gDriver.configureCamera(nullptr, NameOf(kMonoSerial).c_str());
    setHook(nullptr, nullptr);
    if (CanMakeWindows()) {
        std::printf("  dialog shown %llu ms after configureCamera was called\n",
                    static_cast<unsigned long long>(script.shownAt - before));
        CHECK(result == 1);
        CHECK(script.edited == 1);
        CHECK(script.saved == 1 && Exists(script.picture));
        // The parameter file in the system folder; the edit is stored under the section of grabber
        // 0, port 4.
        std::ifstream in(folder + "\\Orvandel.ini");
        const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CHECK(ini.find("[Port.0.4]") != std::string::npos);
        CHECK(ini.find("All_BlackLevelRaw=77") != std::string::npos);
    } else {
        std::printf("  no display: the dialog is refused\n");
        CHECK(result == 0);
        // Without a display no hook runs, so edited stays 0 and only the logged reason shows what
        // happened.
        CHECK(gRecorder.WaitForLine("ERR: Configure dialog not shown: no display to show the dialog on"));
        CHECK(gRecorder.WaitForLine("#4: ERR: Configure dialog error"));
        CHECK(script.edited == 0);
    }
    gDriver.closeCVLPort(0, 4);
    CHECK(gDriver.finalize() == 1);
    ::FreeLibrary(ui);
}

// Whole-file updates on Windows: the lock file is held (LockFileEx) across read, change and
// replace, another locker waits a bounded time, the holder removes the lock file; a UTF-16 file
// stays UTF-16 and the system's functions read the change.
void UpdatesHoldTheFileLock() {
    const std::string folder = Folder("lock");
    const std::string file = folder + "\\held.ini";
    // inside tells the main thread the holder is within the update; release lets the holder
    // finish.
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        platform::UpdateProfileFile(file, [&](platform::ProfileDocument& document) {
            document.Set("S", "first", "1");
            inside.set_value();
            // Bounded, so a failing case cannot hang the holder thread.
            released.wait_for(kBound);
        });
    });
    CHECK(inside.get_future().wait_for(kBound) == std::future_status::ready);
    // The lock file beside the INI file exists for as long as the update holds it.
    CHECK(Exists(file + ".lock"));
    {
        // A second locker with a bound of 50 gives up: not locked, and timed out rather than
        // failed.
        const platform::detail::FileLock probe(file, 50);
        CHECK(!probe.Locked());
        CHECK(probe.TimedOut());
    }
    // Started while the first update still holds the lock, so it can meet the held lock and wait
    // for it; it writes its own key after the first replace, so both keys survive.
    std::thread second([&] {
        CHECK(platform::UpdateProfileFile(file, [](platform::ProfileDocument& document) {
                  document.Set("S", "second", "2");
              }) == platform::ProfileUpdate::kWritten);
    });
    release.set_value();
    holder.join();
    second.join();
    CHECK(platform::ReadProfileString(file, "S", "first", "d") == "1");
    CHECK(platform::ReadProfileString(file, "S", "second", "d") == "2");
    // The holder removes its lock file once done.
    CHECK(!Exists(file + ".lock"));
    {
        // Uncontended, the lock is taken at once and its file removed again when the lock leaves
        // scope.
        const platform::detail::FileLock again(file, 50);
        CHECK(again.Locked());
    }
    CHECK(!Exists(file + ".lock"));
    {
        // A folder that does not exist fails at once even with a bound of 5000: neither locked nor
        // timed out.
        const platform::detail::FileLock nowhere(folder + "\\missing\\x.ini", 5000);
        CHECK(!nowhere.Locked());
        CHECK(!nowhere.TimedOut());
    }

    const std::string wide = folder + "\\wide.ini";
    {
        std::ofstream out(wide, std::ios::binary);
        // UTF-16LE with byte order mark holding the lines "[S]" and "a=1", each ending CR LF; the
        // literal is split before "1" so that "\0" and "1" do not merge into one octal escape.
        const char text[] = "\xFF\xFE[\0S\0]\0\r\0\n\0a\0=\0"
                            "1\0\r\0\n\0";
        // sizeof counts the literal's own terminating NUL; dropping it leaves the final "\0" as
        // the high byte of the last line feed.
        out.write(text, sizeof text - 1);
    }
    CHECK(platform::UpdateProfileFile(wide, [](platform::ProfileDocument& document) {
              document.Set("S", "b", "2");
          }) == platform::ProfileUpdate::kWritten);
    std::ifstream in(wide, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The byte order mark is still there after the update, so the file stayed UTF-16.
    CHECK(bytes.compare(0, 2, "\xFF\xFE") == 0);
    CHECK(platform::ReadProfileString(wide, "S", "a", "d") == "1");
    CHECK(platform::ReadProfileString(wide, "S", "b", "d") == "2");
}

// Loading and unloading again: the logger thread ends with the library (it is terminated when it
// has not ended within a second), and a second load starts from scratch.
void UnloadAndLoadAgain() {
    // Unloading waits for the driver's logger thread; the time is printed to show how long that
    // takes.
    const ULONGLONG before = ::GetTickCount64();
    REQUIRE(gDriver.Unload());
    std::printf("  unloaded in %llu ms\n", static_cast<unsigned long long>(::GetTickCount64() - before));
    // A null handle means no reference to the driver module remains in the process.
    CHECK(::GetModuleHandleA("camdrv-sim.dll") == nullptr);
    // Reloaded from the same path; camsim keeps the cameras set in main, so the fresh driver lists
    // both again.
    REQUIRE(gDriver.Load(gDriverPath));
    const std::string folder = Folder("reload");
    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 2);
    CHECK(gDriver.finalize() == 1);
}

// Each case starts with a zero failure count and an empty recorder; the printed line is flushed so
// a crash in the next case still leaves it in the output.
void Run(const char* name, const std::function<void()>& body) {
    gCaseFailures = 0;
    gRecorder.Clear();
    body();
    std::printf("%s %s\n", gCaseFailures == 0 ? "[  OK  ]" : "[FAILED]", name);
    std::fflush(stdout);
    gFailures += gCaseFailures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: winhost-test DRIVER_DLL WORK_FOLDER\n");
        // 2 for a usage error, 1 when the driver cannot be loaded or any case failed.
        return 2;
    }
    // Unbuffered, so that the output shows how far a run got even when the process does not end normally.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    gDriverPath = argv[1];
    gWork = argv[2];
    std::printf("winhost-test: %d-bit build\n", static_cast<int>(sizeof(void*) * 8));
    // Registered before the driver is loaded: a GigE mono camera with a loopback address and a USB
    // colour camera without one.
    camsim::SetCameras({Mounted(camsim::GigEMonoModel(), kMonoSerial, "Mono8", "127.0.0.21"),
                        Mounted(camsim::UsbColorModel(), kColorSerial, "RGB8", "")});
    // Frames come only from AdvanceFrameClock calls, which lets the cases decide exactly when a
    // grab completes.
    camsim::SetManualFrameClock("", true);
    if (!gDriver.Load(gDriverPath)) {
        std::printf("[FAILED] load %s\n", gDriverPath.c_str());
        return 1;
    }
    Run("ExportsAreTheCFunctions", ExportsAreTheCFunctions);
    Run("LifecycleCountsCallsAndListsTheCameras", LifecycleCountsCallsAndListsTheCameras);
    Run("GrabsDeliverThePattern", GrabsDeliverThePattern);
    Run("PropertiesAndCommands", PropertiesAndCommands);
    Run("ConfigureShowsTheDialog", ConfigureShowsTheDialog);
    Run("UpdatesHoldTheFileLock", UpdatesHoldTheFileLock);
    Run("UnloadAndLoadAgain", UnloadAndLoadAgain);
    // The result is not checked here; UnloadAndLoadAgain already tested unloading.
    gDriver.Unload();
    std::printf("winhost-test: %s\n", gFailures == 0 ? "all passed" : "FAILED");
    return gFailures == 0 ? 0 : 1;
}
