// SPDX-License-Identifier: MIT
#pragma once
// Aravis discovery broadcasts on every network interface, so the Aravis tests run only inside a
// private network namespace: the test program re-executes itself under `unshare -n` (root only),
// brings up the loopback interface with the addresses 127.0.0.2.. and starts Aravis's fake GigE
// cameras there. Outside such a namespace every test that would reach the network is skipped.
#include "support/GvcpDiscovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace aravistest {

inline constexpr const char* kNamespaceEnv = "CAMDRV_PRIVATE_NETNS";
inline constexpr int kAddressCount = 6; // 127.0.0.2 .. 127.0.0.7

// True when the process sees no network interface but loopback.
inline bool InPrivateNetwork() {
    if (std::getenv(kNamespaceEnv) == nullptr) {
        return false;
    }
    // The interfaces of this process's network namespace (sysfs may still show the machine's).
    struct if_nameindex* interfaces = ::if_nameindex();
    if (interfaces == nullptr) {
        return false;
    }
    bool onlyLoopback = true;
    for (struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
        onlyLoopback = onlyLoopback && std::strcmp(i->if_name, "lo") == 0;
    }
    ::if_freenameindex(interfaces);
    return onlyLoopback;
}

// Why the network tests cannot run here; empty when they can.
inline std::string NetworkSkipReason() {
    if (InPrivateNetwork()) {
        return {};
    }
    return "Aravis tests need a private network namespace (run as root so that the test can "
           "make one with unshare -n); skipped so that no discovery leaves this machine";
}

#define ARAVIS_REQUIRE_PRIVATE_NETWORK()                                                                     \
    do {                                                                                                     \
        const std::string reason = ::aravistest::NetworkSkipReason();                                        \
        if (!reason.empty())                                                                                 \
            GTEST_SKIP() << reason;                                                                          \
    } while (0)

// For main(): as root and outside a namespace, runs this program again under `unshare -n` and
// answers its exit code; answers -1 when the program should go on here (inside the namespace, or
// unable to make one: the network tests then skip). Inside, sets up the loopback addresses.
inline int EnterPrivateNetwork(int argc, char** argv) {
    if (std::getenv(kNamespaceEnv) != nullptr) {
        if (std::system("ip link set lo up") != 0) {
            return -1;
        }
        for (int i = 0; i < kAddressCount; ++i) {
            const std::string command =
                "ip addr add 127.0.0." + std::to_string(i + 2) + "/8 dev lo 2>/dev/null || true";
            if (std::system(command.c_str()) != 0) {
                return -1;
            }
        }
        return -1;
    }
    if (::geteuid() != 0) {
        return -1;
    }
    std::vector<char*> args;
    std::string unshare = "unshare";
    std::string net = "-n";
    std::string separator = "--";
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return -1;
    }
    args.push_back(unshare.data());
    args.push_back(net.data());
    args.push_back(separator.data());
    args.push_back(self);
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    ::setenv(kNamespaceEnv, "1", 1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp("unshare", args.data());
        ::_exit(127);
    }
    ::unsetenv(kNamespaceEnv);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0) {
        return -1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return -1; // unshare not available: skip here
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// One arv-fake-gv-camera process; killed when the object goes (or the test program dies).
class FakeCamera {
public:
    // lostPerThousand: stream packets the camera drops (the client must ask for them again).
    FakeCamera(std::string address, std::string serial, int lostPerThousand = 0)
        : mAddress(std::move(address)), mSerial(std::move(serial)), mLost(std::to_string(lostPerThousand)) {}
    ~FakeCamera() { Stop(SIGTERM); }
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Starts the camera and waits until it answers on the network.
    bool Start() {
        Stop(SIGTERM);
        mPid = ::fork();
        if (mPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", mAddress.c_str(), "-s",
                     mSerial.c_str(), "-r", mLost.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return mPid > 0 && GvcpAnswers(mAddress, std::chrono::seconds(10));
    }
    // Stops the camera with signal (SIGKILL: the camera vanishes as if unplugged).
    void Stop(int signal) {
        if (mPid <= 0) {
            return;
        }
        ::kill(mPid, signal);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mPid = -1;
    }
    const std::string& Address() const { return mAddress; }
    const std::string& Serial() const { return mSerial; }
    std::string Name() const { return "Aravis Fake (" + mSerial + ")"; }

private:
    std::string mAddress;
    std::string mSerial;
    std::string mLost;
    pid_t mPid = -1;
};

} // namespace aravistest
