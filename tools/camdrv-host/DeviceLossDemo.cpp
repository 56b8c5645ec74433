// SPDX-License-Identifier: MIT
#include "DeviceLossDemo.h"

#include "camdrv/driver_api.h"
#include "platform/ProfileFile.h"
#include "camsim/CamSimControl.h"
#include "support/DriverExports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace camdrvhost {
namespace {

using Clock = std::chrono::steady_clock;

// Demonstrates device loss and recovery on the first camera the driver lists: RunDeviceLossDemo
// starts a loopback MessageService, writes reconnect settings naming its port into the parameter
// file, opens port kPort and starts an Acquisition, then unplugs and replugs the camera (or loses
// and restores a fake one) while counting images. The driver reports loss and restoration by
// connecting to the service, which keeps the bytes of each connection as one message for WaitFor
// to search. Images are counted in gImages under gMutex, and OnImage, the fallback grab thread and
// ImagesDuring all use the same gArrived. The demo passes only when images arrive before and after
// the loss and none while the camera is gone.
constexpr int kPort = 0;

// The host's message service: accepts each connection on 127.0.0.1, reads it to its end and
// prints what came.
class MessageService {
public:
    // Binding to port 0 lets the system choose a free port, read back with getsockname; on any
    // failure the constructor returns with mPort 0 and no thread, which RunDeviceLossDemo checks.
    MessageService() {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (mFd < 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(mFd, 16) != 0) {
            return;
        }
        socklen_t length = sizeof(address);
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { Run(); });
    }
    // Run sees mStop within one 50 ms poll, but a connection being read can hold the join for up
    // to 2 s per silent poll.
    ~MessageService() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    int Port() const { return mPort; }
    // Waits (bounded) for a message containing text.
    bool WaitFor(const std::string& text, std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mArrived.wait_for(lock, bound, [&] {
            for (const auto& message : mMessages) {
                if (message.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages.size();
    }

private:
    // Serves one connection at a time and reads it until the peer closes, an error, or 2 s without
    // data, so each message is the whole content of one connection.
    void Run() {
        while (!mStop) {
            pollfd p{mFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int peer = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            std::string data;
            char buffer[512];
            for (;;) {
                pollfd q{peer, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) {
                    break;
                }
                const ssize_t got = ::recv(peer, buffer, sizeof(buffer), 0);
                if (got <= 0) {
                    break;
                }
                data.append(buffer, static_cast<size_t>(got));
            }
            ::close(peer);
            // The message ends with a NUL byte: show it as such.
            std::string shown = data;
            if (!shown.empty() && shown.back() == '\0') {
                shown.pop_back();
                shown += "<NUL>";
            }
            std::printf(">>> host message service received %zu bytes: %s\n", data.size(), shown.c_str());
            std::fflush(stdout);
            std::lock_guard<std::mutex> lock(mMutex);
            // Stored with its NUL byte; only the printed copy replaces it.
            mMessages.push_back(std::move(data));
            mArrived.notify_all();
        }
    }

    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mArrived;
    std::vector<std::string> mMessages;
};

// Images the driver delivered on the demo's port.
std::mutex gMutex;
std::condition_variable gArrived;
int gImages = 0;

// Registered only for port kPort, but callbacks for other ports are ignored anyway.
void CAMDRV_CALL OnImage(int /*grabberNo*/, int portNo) {
    if (portNo != kPort) {
        return;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    ++gImages;
    gArrived.notify_all();
}

int Images() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gImages;
}

// Continuous acquisition: the driver's "continuous" property when it has one; otherwise the host
// grabs again as soon as each image has arrived (and keeps asking while the camera is lost).
class Acquisition {
public:
    // Keeps a reference, so api must outlive the Acquisition.
    explicit Acquisition(const testsupport::DriverExports& api) : mApi(api) {}
    ~Acquisition() { Stop(); }
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // When the driver accepts the "continuous" property no thread is started; otherwise a thread
    // grabs, waits up to 200 ms for a new image and grabs again, so while the camera is lost it
    // keeps asking every 200 ms.
    void Start() {
        if (mApi.setProperty(0, kPort, "continuous", 1) == 1) {
            std::printf("continuous acquisition switched on through the \"continuous\" property\n");
            mByProperty = true;
            return;
        }
        std::printf("continuous acquisition by repeated grabs of the host\n");
        mThread = std::thread([this] {
            while (!mStop) {
                const int before = Images();
                mApi.doCVLGrab(0, kPort);
                // The same mutex OnImage takes, so the comparison with before cannot miss an
                // increment.
                std::unique_lock<std::mutex> lock(gMutex);
                gArrived.wait_for(lock, std::chrono::milliseconds(200),
                                  [&] { return mStop || gImages > before; });
            }
        });
    }
    // Also called from the destructor; a second call finds the property flag cleared and the
    // thread already joined.
    void Stop() {
        if (mByProperty) {
            mApi.setProperty(0, kPort, "continuous", 0);
            mByProperty = false;
        }
        mStop = true;
        gArrived.notify_all();
        if (mThread.joinable()) {
            mThread.join();
        }
    }

private:
    const testsupport::DriverExports& mApi;
    bool mByProperty = false;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// Lets acquisition run for a while and answers the images delivered meanwhile.
int ImagesDuring(std::chrono::milliseconds span) {
    const int before = Images();
    std::unique_lock<std::mutex> lock(gMutex);
    gArrived.wait_for(lock, span, [] { return false; });
    return gImages - before;
}

// "vendor model (serial)" -> serial
std::string SerialOf(const std::string& name) {
    const size_t open = name.rfind('(');
    const size_t close = name.rfind(')');
    return open != std::string::npos && close != std::string::npos && close > open
               ? name.substr(open + 1, close - open - 1)
               : std::string();
}

} // namespace

// The driver must already list its cameras; the first name is used, and fakes decides whether loss
// goes through a fake camera or the simulated platform.
bool RunDeviceLossDemo(const testsupport::DriverExports& api, const std::string& systemPath,
                       FakeCameras& fakes) {
    const char** names = api.getCVLCameraConfigNames();
    if (names == nullptr || names[0] == nullptr) {
        std::fprintf(stderr, "camdrv-host: no camera for the device-loss demo\n");
        return false;
    }
    const std::string name = names[0];
    const std::string serial = SerialOf(name);

    std::printf("\n=== device loss and recovery: %s on port %d ===\n", name.c_str(), kPort);
    MessageService service;
    if (service.Port() == 0) {
        std::fprintf(stderr, "camdrv-host: cannot listen on 127.0.0.1\n");
        return false;
    }
    // The driver reads its reconnect settings from the parameter file when the camera opens. They
    // are written in place: a file left by an earlier run keeps one section of each name.
    const std::string iniPath = (std::filesystem::path(systemPath) / "Orvandel.ini").string();
    // ReconnectWaitSeconds 1 matches the one-second wait named in the recovery message printed
    // below.
    const auto written = platform::UpdateProfileFile(iniPath, [&](platform::ProfileDocument& ini) {
        ini.Set("Port.0." + std::to_string(kPort), "$Camera", name);
        ini.Set("General", "ReconnectOnLoss", "1");
        ini.Set("General", "ReconnectSendMsg", "1");
        ini.Set("General", "ReconnectMsgPort", std::to_string(service.Port()));
        ini.Set("General", "ReconnectWaitSeconds", "1");
        ini.Set("General", "ReconnectTryCount", "0");
    });
    // kUnchanged is accepted because a file from an earlier run may already hold the same values.
    if (written != platform::ProfileUpdate::kWritten && written != platform::ProfileUpdate::kUnchanged) {
        std::fprintf(stderr, "camdrv-host: cannot write %s\n", iniPath.c_str());
        return false;
    }
    std::printf("host message service listening on 127.0.0.1:%d (ReconnectMsgPort in %s)\n", service.Port(),
                iniPath.c_str());

    int size[2] = {0, 0};
    if (api.openCVLPort(0, kPort, name.c_str(), size) != 1) {
        std::fprintf(stderr, "camdrv-host: cannot open %s\n", name.c_str());
        return false;
    }
    // Set after the port is open so OnImage counts images of this port only.
    api.setCompleteCallback(0, kPort, OnImage);
    bool ok = true;
    {
        // Scoped so acquisition stops before the port is closed.
        Acquisition acquisition(api);
        acquisition.Start();
        const int before = ImagesDuring(std::chrono::seconds(1));
        std::printf("before the loss: %d images in 1 s\n", before);

        // A simulated camera is unplugged through the simulated platform; a fake GigE camera on
        // Aravis is lost by killing its process and restored by starting it again.
        const bool fake = fakes.Has(serial);
        std::printf(fake ? "losing %s (killing its fake camera)\n" : "unplugging %s (CamSimUnplug)\n",
                    serial.c_str());
        std::fflush(stdout);
        const auto unplugged = Clock::now();
        const bool lost = fake ? fakes.Lose(serial) : CamSimUnplug(serial.c_str()) == 1;
        // The loss counts as reported only when the driver's message reaches the service within 60
        // s.
        ok = lost && service.WaitFor("Connection lost", std::chrono::seconds(60));
        std::printf("loss reported after %.0f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - unplugged).count());
        // Measured while the camera is gone; the check at the end expects zero.
        const int during = ImagesDuring(std::chrono::milliseconds(500));
        std::printf("while unplugged: %d images in 0.5 s\n", during);

        std::printf(fake ? "restoring %s (starting its fake camera again)\n"
                         : "replugging %s (CamSimReplug)\n",
                    serial.c_str());
        std::fflush(stdout);
        const auto replugged = Clock::now();
        const bool back = fake ? fakes.Restore(serial) : CamSimReplug(serial.c_str()) == 1;
        // Once an earlier step failed, the short-circuit skips waiting for the restoration
        // message.
        ok = ok && back && service.WaitFor("Connection restored", std::chrono::seconds(60));
        std::printf("recovery reported %.0f ms after the replug (wait 1 s, passes once a second)\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - replugged).count());
        const int after = ImagesDuring(std::chrono::seconds(1));
        std::printf("after the recovery: %d images in 1 s\n", after);
        // Images must flow before and after, and none while the camera was lost.
        ok = ok && before > 0 && after > 0 && during == 0;
        acquisition.Stop();
    }
    api.closeCVLPort(0, kPort);
    // Shows how many connections the driver made to the service during the demo.
    std::printf("host messages received: %zu\n", service.Count());
    std::printf("=== device loss and recovery: %s ===\n\n", ok ? "OK" : "FAILED");
    std::fflush(stdout);
    return ok;
}

} // namespace camdrvhost
