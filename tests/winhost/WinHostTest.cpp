// SPDX-License-Identifier: MIT
// The Windows host test: loads camdrv-sim.dll with LoadLibrary, as the host application does, and
// drives it through its exports on the simulated cameras (camsim.dll, the same instance the driver
// uses). Runs under Wine from tests/winhost/run-wine-tests.sh; prints one line per case and exits
// 0 when every case passed.
//
// usage: winhost-test DRIVER_DLL WORK_FOLDER
#include "camdrv/driver_api.h"
#include "platform/FileAccess.h"
#include "platform/ProfileFile.h"
#include "platform/TcpClient.h"
#include "sdk/sim/CamSim.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on
#undef WriteProfileString // windows.h names its own (for win.ini) so

#include <atomic>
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

constexpr auto kBound = std::chrono::seconds(20);
constexpr const char* kMonoSerial = "51000001";
constexpr const char* kColorSerial = "52000002";

int gFailures = 0;
int gCaseFailures = 0;

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::printf("  FAILED at line %d: %s\n", __LINE__, #condition);                                  \
            ++gCaseFailures;                                                                                 \
        }                                                                                                    \
    } while (false)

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
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> callbacks;

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
        callbacks.clear();
    }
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
    bool WaitForCallbacks(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return callbacks.size() >= count; });
    }
} gRecorder;

void CAMDRV_CALL OnLine(const char* line) {
    std::lock_guard<std::mutex> lock(gRecorder.mutex);
    gRecorder.lines.emplace_back(line);
    gRecorder.changed.notify_all();
}

void CAMDRV_CALL OnComplete(int grabber, int port) {
    std::lock_guard<std::mutex> lock(gRecorder.mutex);
    gRecorder.callbacks.emplace_back(grabber, port);
    gRecorder.changed.notify_all();
}

const char* const kExports[] = {"initialize",
                                "finalize",
                                "setSystemPath",
                                "setDebugMsgProc",
                                "getCVLMaxNoOfGrabbers",
                                "getCVLMaxNoOfPorts",
                                "getCVLNoOfSupportedCameras",
                                "getCVLCameraConfigNames",
                                "openCVLPort",
                                "closeCVLPort",
                                "doCVLGrab",
                                "getCVLGrabRow",
                                "setCompleteCallback",
                                "getProperty",
                                "setProperty",
                                "getPropertyRange",
                                "execCmd",
                                "configureCamera"};

struct Driver {
    HMODULE module = nullptr;
    decltype(&::initialize) initialize = nullptr;
    decltype(&::finalize) finalize = nullptr;
    decltype(&::setSystemPath) setSystemPath = nullptr;
    decltype(&::setDebugMsgProc) setDebugMsgProc = nullptr;
    decltype(&::getCVLMaxNoOfGrabbers) getCVLMaxNoOfGrabbers = nullptr;
    decltype(&::getCVLMaxNoOfPorts) getCVLMaxNoOfPorts = nullptr;
    decltype(&::getCVLNoOfSupportedCameras) getCVLNoOfSupportedCameras = nullptr;
    decltype(&::getCVLCameraConfigNames) getCVLCameraConfigNames = nullptr;
    decltype(&::openCVLPort) openCVLPort = nullptr;
    decltype(&::closeCVLPort) closeCVLPort = nullptr;
    decltype(&::doCVLGrab) doCVLGrab = nullptr;
    decltype(&::getCVLGrabRow) getCVLGrabRow = nullptr;
    decltype(&::setCompleteCallback) setCompleteCallback = nullptr;
    decltype(&::getProperty) getProperty = nullptr;
    decltype(&::setProperty) setProperty = nullptr;
    decltype(&::getPropertyRange) getPropertyRange = nullptr;
    decltype(&::execCmd) execCmd = nullptr;
    decltype(&::configureCamera) configureCamera = nullptr;

    template <typename F> bool Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
        if (function == nullptr) {
            std::printf("  no export %s\n", name);
        }
        return function != nullptr;
    }
    bool Load(const std::string& path) {
        module = ::LoadLibraryA(path.c_str());
        if (module == nullptr) {
            std::printf("  LoadLibrary %s failed, error %lu\n", path.c_str(), ::GetLastError());
            return false;
        }
        return Bind(initialize, "initialize") && Bind(finalize, "finalize") &&
               Bind(setSystemPath, "setSystemPath") && Bind(setDebugMsgProc, "setDebugMsgProc") &&
               Bind(getCVLMaxNoOfGrabbers, "getCVLMaxNoOfGrabbers") &&
               Bind(getCVLMaxNoOfPorts, "getCVLMaxNoOfPorts") &&
               Bind(getCVLNoOfSupportedCameras, "getCVLNoOfSupportedCameras") &&
               Bind(getCVLCameraConfigNames, "getCVLCameraConfigNames") && Bind(openCVLPort, "openCVLPort") &&
               Bind(closeCVLPort, "closeCVLPort") && Bind(doCVLGrab, "doCVLGrab") &&
               Bind(getCVLGrabRow, "getCVLGrabRow") && Bind(setCompleteCallback, "setCompleteCallback") &&
               Bind(getProperty, "getProperty") && Bind(setProperty, "setProperty") &&
               Bind(getPropertyRange, "getPropertyRange") && Bind(execCmd, "execCmd") &&
               Bind(configureCamera, "configureCamera");
    }
    bool Unload() {
        const bool freed = module == nullptr || ::FreeLibrary(module) != 0;
        module = nullptr;
        return freed;
    }
};

std::string gDriverPath;
std::string gWork;
Driver gDriver;

std::string Folder(const std::string& name) {
    const std::string folder = gWork + "\\" + name;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string NameOf(const std::string& serial) {
    const char** names = gDriver.getCVLCameraConfigNames();
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
        if (std::string(names[i]).find("(" + serial + ")") != std::string::npos) {
            return names[i];
        }
    }
    return {};
}

camsim::CameraSpec Mounted(camsim::CameraModel model, const char* serial, const char* pixelFormat,
                           const char* ip) {
    camsim::ModelBuilder builder(std::move(model));
    builder.Feature("PixelFormat").enumValue = pixelFormat;
    return camsim::CameraSpec{builder.Build(), serial, ip, ""};
}

// Cases ------------------------------------------------------------------------------------------

void ExportsAreTheCFunctions() {
    for (const char* name : kExports) {
        CHECK(::GetProcAddress(gDriver.module, name) != nullptr);
    }
    // Undecorated only: no "_initialize" or "initialize@8".
    CHECK(::GetProcAddress(gDriver.module, "_initialize") == nullptr);
    CHECK(::GetProcAddress(gDriver.module, "initialize@8") == nullptr);
}

void LifecycleCountsCallsAndListsTheCameras() {
    CHECK(gDriver.getCVLMaxNoOfGrabbers() == 1);
    CHECK(gDriver.getCVLMaxNoOfPorts() == 20);
    CHECK(gDriver.setSystemPath(nullptr) == 0);
    CHECK(gDriver.setSystemPath("") == 0);
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 0);
    CHECK(gDriver.getCVLCameraConfigNames() == nullptr);

    const std::string folder = Folder("lifecycle");
    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    CHECK(gRecorder.WaitForLine("#99: INFO: initialize: "));
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 2);
    const char** names = gDriver.getCVLCameraConfigNames();
    REQUIRE(names != nullptr);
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
    for (const Case& c : {Case{kMonoSerial, 2, 1}, Case{kColorSerial, 19, 3}}) {
        gRecorder.Clear();
        int size[2] = {-1, -1};
        REQUIRE(gDriver.openCVLPort(0, c.port, NameOf(c.serial).c_str(), size) == 1);
        REQUIRE(size[0] > 0 && size[1] > 0);
        CHECK(gDriver.setCompleteCallback(0, c.port, OnComplete) == 1);
        REQUIRE(gDriver.doCVLGrab(0, c.port) == 1);
        REQUIRE(camsim::AdvanceFrameClock(c.serial));
        REQUIRE(gRecorder.WaitForCallbacks(1));
        CHECK(gRecorder.callbacks.front() == std::make_pair(0, c.port));

        const int width = size[0];
        const int height = size[1];
        std::vector<uint8_t> row(static_cast<size_t>(width) * c.bytesPerPixel);
        size_t mismatches = 0;
        uint64_t frame = 0;
        for (int y = 0; y < height; ++y) {
            CHECK(gDriver.getCVLGrabRow(0, c.port, row.data(), y, 0, width - 1) == 1);
            if (y == 0) {
                frame = row[c.bytesPerPixel == 3 ? 2 : 0]; // the frame number offsets the pattern
            }
            for (int x = 0; x < width; ++x) {
                for (int channel = 0; channel < c.bytesPerPixel; ++channel) {
                    const int source = c.bytesPerPixel == 1 ? 0 : 2 - channel; // BGR
                    mismatches += row[static_cast<size_t>(x) * c.bytesPerPixel + channel] !=
                                          camsim::Pattern8(frame, x, y, source)
                                      ? 1
                                      : 0;
                }
            }
        }
        CHECK(mismatches == 0);
        CHECK(gDriver.getCVLGrabRow(0, c.port, row.data(), height, 0, width - 1) == 0); // past the last row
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
    CHECK(gDriver.getProperty(0, 4, "Width", &value) == 1 && value == size[0]);
    int minimum = -1;
    int maximum = -1;
    CHECK(gDriver.getPropertyRange(0, 4, "Width", &minimum, &maximum) == 1 && minimum > 0 &&
          maximum >= value);
    CHECK(gDriver.getProperty(0, 4, "NoSuchProperty", &value) == 0);

    REQUIRE(gDriver.setCompleteCallback(0, 4, OnComplete) == 1);
    gRecorder.Clear();
    REQUIRE(gDriver.setProperty(0, 4, "continuous", 1) == 1);
    REQUIRE(camsim::AdvanceFrameClock(kMonoSerial, 1));
    CHECK(gRecorder.WaitForCallbacks(1));
    REQUIRE(camsim::AdvanceFrameClock(kMonoSerial, 1));
    CHECK(gRecorder.WaitForCallbacks(2));
    CHECK(gDriver.setProperty(0, 4, "continuous", 0) == 1);

    char answer[64] = {};
    CHECK(gDriver.execCmd(0, 4, "get", "Width", answer, sizeof answer) == 1);
    CHECK(std::to_string(size[0]) == answer);
    CHECK(gDriver.execCmd(0, 4, "frobnicate", "", answer, 5) == 0);
    CHECK(std::strlen(answer) <= 4);
    CHECK(gDriver.setProperty(0, 4, "loglevel", 2) == 1); // Info lines reach the host
    CHECK(gDriver.execCmd(0, 4, "set", "ActionCommand={ip=127.0.0.255}", answer, sizeof answer) == 1);
    CHECK(gRecorder.WaitForLine("Info: Actual ActionCommand: "));

    CHECK(gDriver.execCmd(0, 4, "save", "file=saved.ini", answer, sizeof answer) == 1);
    const std::string saved = folder + "\\saved.ini";
    CHECK(::GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES);
    CHECK(gRecorder.WaitForLine(folder + "\\saved.ini"));

    // No dialog in this build: the negative dialog result is an ERR line and the answer 0.
    CHECK(gDriver.configureCamera(nullptr, NameOf(kMonoSerial).c_str()) == 0);
    CHECK(gRecorder.WaitForLine("ERR: Configure dialog not shown: cannot load the dialog library "));
    CHECK(gRecorder.WaitForLine("camdrv-ui.dll"));
    CHECK(gRecorder.WaitForLine("#4: ERR: Configure dialog error"));
    CHECK(gDriver.configureCamera(nullptr, "no such camera") == 0);
    CHECK(gRecorder.WaitForLine("ERR: configureCamera: cannot find camera by name: no such camera"));

    gDriver.closeCVLPort(0, 4);
    CHECK(gDriver.finalize() == 1);
}

// The profile calls on the system's own functions: read, write, remove, section names, cuts.
void ProfileFilesOnTheSystemCalls() {
    const std::string file = Folder("profile") + "\\cases.ini";
    CHECK(platform::WriteProfileString(file, "Camera", "Gain", "12"));
    CHECK(platform::WriteProfileString(file, "camera", "GAIN", "13")); // same key, other letter case
    CHECK(platform::WriteProfileString(file, "Camera", "Name", "\"  quoted  \""));
    CHECK(platform::WriteProfileString(file, "Other", "Key", "value"));
    CHECK(platform::ReadProfileString(file, "CAMERA", "gain", "x") == "13");
    CHECK(platform::ReadProfileString(file, "Camera", "Name", "x") == "  quoted  ");
    CHECK(platform::ReadProfileString(file, "Camera", "Missing", "default  ") == "default");
    CHECK(platform::ReadProfileString(file, "Camera", "Gain", "", 2) == "1");
    CHECK(platform::WriteProfileString(file, "Camera", "Gain", nullptr));
    CHECK(platform::ReadProfileString(file, "Camera", "Gain", "gone") == "gone");
    const auto names = platform::ReadProfileSectionNames(file);
    CHECK(names.size() == 2 && names[0] == "Camera" && names[1] == "Other");
    CHECK(!platform::WriteProfileString(file, "Camera", "a=b", "1")); // would not read back
    CHECK(!platform::WriteProfileString(gWork + "\\missing\\folder\\x.ini", "S", "K", "V"));
    CHECK(platform::ReadProfileString(gWork + "\\missing\\x.ini", "S", "K", "none") == "none");
    // The portable reader agrees with the system's writer.
    platform::ProfileDocument document;
    CHECK(document.Load(file));
    CHECK(document.Get("camera", "name", "x") == "  quoted  ");
    CHECK(document.Get("other", "key", "x") == "value");
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whole-file updates on Windows: the lock file is held (LockFileEx) across read, change and
// replace, another locker waits a bounded time, the holder removes the lock file; a UTF-16 file
// stays UTF-16 and the system's functions read the change.
void UpdatesHoldTheFileLock() {
    const std::string folder = Folder("lock");
    const std::string file = folder + "\\held.ini";
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        platform::UpdateProfileFile(file, [&](platform::ProfileDocument& document) {
            document.Set("S", "first", "1");
            inside.set_value();
            released.wait_for(kBound);
        });
    });
    CHECK(inside.get_future().wait_for(kBound) == std::future_status::ready);
    CHECK(Exists(file + ".lock"));
    {
        const platform::detail::FileLock probe(file, 50);
        CHECK(!probe.Locked());
        CHECK(probe.TimedOut());
    }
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
    CHECK(!Exists(file + ".lock"));
    {
        const platform::detail::FileLock again(file, 50);
        CHECK(again.Locked());
    }
    CHECK(!Exists(file + ".lock"));
    {
        const platform::detail::FileLock nowhere(folder + "\\missing\\x.ini", 5000);
        CHECK(!nowhere.Locked());
        CHECK(!nowhere.TimedOut());
    }

    const std::string wide = folder + "\\wide.ini";
    {
        std::ofstream out(wide, std::ios::binary);
        const char text[] = "\xFF\xFE[\0S\0]\0\r\0\n\0a\0=\0"
                            "1\0\r\0\n\0";
        out.write(text, sizeof text - 1);
    }
    CHECK(platform::UpdateProfileFile(wide, [](platform::ProfileDocument& document) {
              document.Set("S", "b", "2");
          }) == platform::ProfileUpdate::kWritten);
    std::ifstream in(wide, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CHECK(bytes.compare(0, 2, "\xFF\xFE") == 0);
    CHECK(platform::ReadProfileString(wide, "S", "a", "d") == "1");
    CHECK(platform::ReadProfileString(wide, "S", "b", "d") == "2");
}

// The TCP client on Winsock (started and cleaned up around each message) reaches a listener on
// the loopback address with every byte, and a refused connection is a failure with a reason.
void TcpClientReachesALocalListener() {
    int startupError = -1;
    REQUIRE(platform::NetworkStartup(startupError) && startupError == 0);
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    address.sin_port = 0;
    int length = sizeof address;
    const bool listening = listener != INVALID_SOCKET &&
                           ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                           ::listen(listener, 4) == 0;
    CHECK(listening);
    const uint16_t port = ntohs(address.sin_port);
    if (listening) {
        for (int round = 0; round < 2; ++round) { // Winsock started and cleaned up per client
            const std::string text = "camera lost " + std::to_string(round);
            {
                int error = 0;
                CHECK(platform::NetworkStartup(error)); // as the host message channel does per message
                platform::TcpClient client;
                CHECK(client.Connect("127.0.0.1", port, 5000));
                CHECK(client.SendOnce(text.c_str(), text.size() + 1) == static_cast<long>(text.size() + 1));
                client.ShutdownSend();
                client.Close();
                platform::NetworkCleanup();
            }
            const SOCKET peer = ::accept(listener, nullptr, nullptr);
            CHECK(peer != INVALID_SOCKET);
            std::string received;
            char buffer[256];
            for (int got = 1; peer != INVALID_SOCKET && got > 0;) {
                got = ::recv(peer, buffer, sizeof buffer, 0);
                received.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
            }
            CHECK(received == std::string(text.c_str(), text.size() + 1));
            ::closesocket(peer);
        }
    }
    ::closesocket(listener);
    // Nothing listens there any more.
    platform::TcpClient refused;
    CHECK(!refused.Connect("127.0.0.1", port, 5000));
    CHECK(refused.LastError().find("connect failed with error=") == 0);
    CHECK(refused.LastErrorStep() == platform::TcpStep::Connect &&
          refused.LastErrorCode() == WSAECONNREFUSED);
    CHECK(!refused.Send("x", 1));
    platform::NetworkCleanup();
}

// A loopback listener that collects one message per connection (up to the sender's end of stream).
class MessageListener {
public:
    MessageListener() {
        mSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::inet_addr("127.0.0.1");
        int length = sizeof address;
        if (mSocket == INVALID_SOCKET ||
            ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::listen(mSocket, 8) != 0) {
            return;
        }
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { Serve(); });
    }
    ~MessageListener() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        ::closesocket(mSocket);
    }
    uint16_t Port() const { return mPort; }
    bool WaitFor(const std::string& part) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kBound, [&] {
            for (const auto& message : mMessages) {
                if (message.find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    void Serve() {
        while (!mStop) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(mSocket, &readable);
            timeval wait{0, 50000}; // checks the stop flag between waits
            if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) {
                continue;
            }
            const SOCKET peer = ::accept(mSocket, nullptr, nullptr);
            if (peer == INVALID_SOCKET) {
                continue;
            }
            std::string message;
            char buffer[512];
            for (int got = 1; got > 0;) {
                got = ::recv(peer, buffer, sizeof buffer, 0);
                message.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
            }
            ::closesocket(peer);
            std::lock_guard<std::mutex> lock(mMutex);
            mMessages.push_back(message);
            mChanged.notify_all();
        }
    }

    SOCKET mSocket = INVALID_SOCKET;
    uint16_t mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mMessages;
};

// Unplugging an open camera sends "Connection lost" to the host's listener; after the replug the
// driver reopens it by itself, the listener hears "Connection restored" and grabs work again.
void UnplugAndReplugReachTheListener() {
    int startupError = -1;
    REQUIRE(platform::NetworkStartup(startupError)); // for the listener
    {
        MessageListener listener;
        REQUIRE(listener.Port() != 0);
        const std::string folder = Folder("deviceloss");
        REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
        const std::string name = NameOf(kMonoSerial);
        std::ofstream(folder + "\\Orvandel.ini")
            << "[Port.0.0]\r\n$Camera=" << name << "\r\n[General]\r\n"
            << "ReconnectMsgPort=" << listener.Port() << "\r\nReconnectWaitSeconds=1\r\n";
        int size[2] = {0, 0};
        REQUIRE(gDriver.openCVLPort(0, 0, name.c_str(), size) == 1);
        CHECK(gDriver.setCompleteCallback(0, 0, OnComplete) == 1);
        REQUIRE(camsim::Unplug(kMonoSerial));
        CHECK(listener.WaitFor("Connection lost"));
        REQUIRE(camsim::Replug(kMonoSerial));
        CHECK(listener.WaitFor("Connection restored"));
        CHECK(gRecorder.WaitForLine("Reopen success for  camera " + name));
        CHECK(gDriver.doCVLGrab(0, 0) == 1);
        CHECK(camsim::AdvanceFrameClock(kMonoSerial));
        CHECK(gRecorder.WaitForCallbacks(1));
        gDriver.closeCVLPort(0, 0);
        CHECK(gDriver.finalize() == 1);
    }
    platform::NetworkCleanup();
}

// Loading and unloading again: the logger thread ends with the library (it is terminated when it
// has not ended within a second), and a second load starts from scratch.
void UnloadAndLoadAgain() {
    const ULONGLONG before = ::GetTickCount64();
    REQUIRE(gDriver.Unload());
    std::printf("  unloaded in %llu ms\n", static_cast<unsigned long long>(::GetTickCount64() - before));
    CHECK(::GetModuleHandleA("camdrv-sim.dll") == nullptr);
    REQUIRE(gDriver.Load(gDriverPath));
    const std::string folder = Folder("reload");
    REQUIRE(gDriver.initialize(folder.c_str(), OnLine) == 1);
    CHECK(gDriver.getCVLNoOfSupportedCameras() == 2);
    CHECK(gDriver.finalize() == 1);
}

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
        return 2;
    }
    gDriverPath = argv[1];
    gWork = argv[2];
    std::printf("winhost-test: %d-bit build\n", static_cast<int>(sizeof(void*) * 8));
    camsim::SetCameras({Mounted(camsim::GigEMonoModel(), kMonoSerial, "Mono8", "127.0.0.21"),
                        Mounted(camsim::UsbColorModel(), kColorSerial, "RGB8", "")});
    camsim::SetManualFrameClock("", true);
    if (!gDriver.Load(gDriverPath)) {
        std::printf("[FAILED] load %s\n", gDriverPath.c_str());
        return 1;
    }
    Run("ExportsAreTheCFunctions", ExportsAreTheCFunctions);
    Run("LifecycleCountsCallsAndListsTheCameras", LifecycleCountsCallsAndListsTheCameras);
    Run("GrabsDeliverThePattern", GrabsDeliverThePattern);
    Run("PropertiesAndCommands", PropertiesAndCommands);
    Run("ProfileFilesOnTheSystemCalls", ProfileFilesOnTheSystemCalls);
    Run("UpdatesHoldTheFileLock", UpdatesHoldTheFileLock);
    Run("TcpClientReachesALocalListener", TcpClientReachesALocalListener);
    Run("UnplugAndReplugReachTheListener", UnplugAndReplugReachTheListener);
    Run("UnloadAndLoadAgain", UnloadAndLoadAgain);
    gDriver.Unload();
    std::printf("winhost-test: %s\n", gFailures == 0 ? "all passed" : "FAILED");
    return gFailures == 0 ? 0 : 1;
}
