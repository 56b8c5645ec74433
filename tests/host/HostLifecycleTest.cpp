// SPDX-License-Identifier: MIT
// Loads libcamdrv-sim.so with dlopen as the host application does, and checks the driver's
// lifecycle through the lines its debug-message procedure receives.
// test_host links no driver target, so the public header is taken from the source tree.
#include "../../include/camdrv/driver_api.h"
#include "sdk/sim/CamSim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr auto kDeliveryBound = std::chrono::seconds(20);

// Every line the driver delivers to the host.
class LineRecorder {
public:
    void Add(const char* line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.emplace_back(line);
        mChanged.notify_all();
    }
    // Waits until the count-th line (from 1) containing part has arrived; answers the line's index.
    long WaitFor(const std::string& part, int count = 1) {
        std::unique_lock<std::mutex> lock(mMutex);
        long index = -1;
        mChanged.wait_for(lock, kDeliveryBound, [&] {
            int seen = 0;
            for (size_t i = 0; i < mLines.size(); ++i) {
                if (mLines[i].find(part) != std::string::npos && ++seen == count) {
                    index = static_cast<long>(i);
                    return true;
                }
            }
            return false;
        });
        return index;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
};

LineRecorder* gRecorder = nullptr;
void RecordLine(const char* line) {
    if (gRecorder != nullptr) {
        gRecorder->Add(line);
    }
}

// The exports, looked up by name as a host does.
struct Driver {
    void* handle = nullptr;
    decltype(&::initialize) initialize = nullptr;
    decltype(&::finalize) finalize = nullptr;
    decltype(&::setSystemPath) setSystemPath = nullptr;
    decltype(&::setDebugMsgProc) setDebugMsgProc = nullptr;
    decltype(&::getCVLMaxNoOfGrabbers) getCVLMaxNoOfGrabbers = nullptr;
    decltype(&::getCVLMaxNoOfPorts) getCVLMaxNoOfPorts = nullptr;
    decltype(&::getCVLNoOfSupportedCameras) getCVLNoOfSupportedCameras = nullptr;
    decltype(&::getCVLCameraConfigNames) getCVLCameraConfigNames = nullptr;
};

template <typename F>
void Bind(void* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

class HostLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRecorder = std::make_unique<LineRecorder>();
        gRecorder = mRecorder.get();
        mDriver.handle = dlopen(CAMDRV_SIM_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mDriver.handle, nullptr) << dlerror();
        Bind(mDriver.handle, mDriver.initialize, "initialize");
        Bind(mDriver.handle, mDriver.finalize, "finalize");
        Bind(mDriver.handle, mDriver.setSystemPath, "setSystemPath");
        Bind(mDriver.handle, mDriver.setDebugMsgProc, "setDebugMsgProc");
        Bind(mDriver.handle, mDriver.getCVLMaxNoOfGrabbers, "getCVLMaxNoOfGrabbers");
        Bind(mDriver.handle, mDriver.getCVLMaxNoOfPorts, "getCVLMaxNoOfPorts");
        Bind(mDriver.handle, mDriver.getCVLNoOfSupportedCameras, "getCVLNoOfSupportedCameras");
        Bind(mDriver.handle, mDriver.getCVLCameraConfigNames, "getCVLCameraConfigNames");
        mSystemPath = std::filesystem::temp_directory_path() /
                      ("camdrv-host-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mSystemPath);
    }

    void TearDown() override {
        if (mDriver.handle != nullptr) {
            mDriver.setDebugMsgProc(nullptr);
            dlclose(mDriver.handle);
            // Unloaded for real: the next test starts with a fresh driver, as after a host restart.
            void* still = dlopen(CAMDRV_SIM_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
            EXPECT_EQ(still, nullptr);
            if (still != nullptr) {
                dlclose(still);
            }
        }
        gRecorder = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(mSystemPath, ignored);
    }

    // The names of the simulated devices in enumeration order, as the SDK reports them.
    static std::vector<std::string> SimulatedCameraNames() {
        sdk::DeviceInfoList devices;
        sdk::DeviceInfoList filter(2);
        filter[0].deviceClass = sdk::kDeviceClassGigE;
        filter[1].deviceClass = sdk::kDeviceClassUsb;
        camsim::System().EnumerateDevices(devices, filter);
        std::vector<std::string> names;
        for (const auto& device : devices) {
            names.push_back(device.friendlyName);
        }
        return names;
    }

    Driver mDriver;
    std::unique_ptr<LineRecorder> mRecorder;
    std::filesystem::path mSystemPath;
};

constexpr const char* kNotReady =
    "#99: ERR: Exception at getCVLNoOfSupportedCameras: CameraList instance not ready yet "
    "{getCVLNoOfSupportedCameras}\n";

TEST_F(HostLifecycleTest, CountsInitializeCallsAndTearsDownOnTheLastFinalize) {
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.getCVLMaxNoOfPorts(), 20);
    EXPECT_EQ(mDriver.getCVLMaxNoOfGrabbers(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    EXPECT_GE(mRecorder->WaitFor(kNotReady), 0);

    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    const long version1 = mRecorder->WaitFor(": #99: INFO: initialize: Basler camera driver V2.7.5.63, refcount=1, ");
    ASSERT_GE(version1, 0);

    // The camera-found lines come in enumeration order, before the version line.
    const std::vector<std::string> names = SimulatedCameraNames();
    ASSERT_EQ(names.size(), 3u);
    const auto lines = mRecorder->Lines();
    std::vector<std::string> found;
    for (long i = 0; i < version1; ++i) {
        const auto at = lines[i].find(" camera found: ");
        if (at != std::string::npos) {
            found.push_back(lines[i].substr(lines[i].find("INFO: ") + 6));
        }
    }
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "gigE camera found: " + names[0] + " {CameraList::DoInit}\n");
    EXPECT_EQ(found[1], "gigE camera found: " + names[1] + " {CameraList::DoInit}\n");
    EXPECT_EQ(found[2], "Usb camera found: " + names[2] + " {CameraList::DoInit}\n");

    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    const char** configNames = mDriver.getCVLCameraConfigNames();
    ASSERT_NE(configNames, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_NE(configNames[i], nullptr);
        EXPECT_EQ(names[i], configNames[i]);
    }
    EXPECT_EQ(configNames[3], nullptr);

    // A second initialize only counts.
    ASSERT_EQ(mDriver.initialize(nullptr, RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("#99: INFO: subsequent call to initialize() rejected. {initialize}\n"), 0);
    EXPECT_GE(mRecorder->WaitFor("initialize: Basler camera driver V2.7.5.63, refcount=2, "), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);

    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    EXPECT_GE(mRecorder->WaitFor(kNotReady, 2), 0);
    EXPECT_EQ(mDriver.getCVLMaxNoOfPorts(), 20);

    // The next initialize builds everything again.
    ASSERT_EQ(mDriver.initialize(nullptr, RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("initialize: Basler camera driver V2.7.5.63, refcount=1, ", 2), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    EXPECT_EQ(mDriver.finalize(), 1);
}

TEST_F(HostLifecycleTest, FinalizeWithoutInitializeBlocksTheNextStart) {
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.finalize(), 1);
    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    EXPECT_GE(mRecorder->WaitFor("subsequent call to initialize() rejected."), 0);
    EXPECT_GE(mRecorder->WaitFor("initialize: Basler camera driver V2.7.5.63, refcount=0, "), 0);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_GE(mRecorder->WaitFor(kNotReady), 0);
}

TEST_F(HostLifecycleTest, SystemPathRefusesNullAndEmpty) {
    EXPECT_EQ(mDriver.setSystemPath(nullptr), 0);
    EXPECT_EQ(mDriver.setSystemPath(""), 0);
    EXPECT_EQ(mDriver.setSystemPath(mSystemPath.c_str()), 1);
}

// A null procedure stops delivery: the lines logged meanwhile never reach the host.
TEST_F(HostLifecycleTest, NullDebugProcedureStopsDelivery) {
    mDriver.setDebugMsgProc(nullptr);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    ASSERT_GE(mRecorder->WaitFor("Exception at getCVLCameraConfigNames: CameraList instance not ready yet"), 0);
    for (const auto& line : mRecorder->Lines()) {
        EXPECT_EQ(line.find("getCVLNoOfSupportedCameras"), std::string::npos) << line;
    }
}

// The library's dynamic symbols are exactly the exported C functions.
TEST(DriverLibraryTest, ExportsOnlyTheCFunctions) {
    const std::set<std::string> api = {
        "initialize", "finalize", "setSystemPath", "setDebugMsgProc", "getCVLMaxNoOfGrabbers",
        "getCVLMaxNoOfPorts", "getCVLNoOfSupportedCameras", "getCVLCameraConfigNames", "openCVLPort",
        "closeCVLPort", "doCVLGrab", "getCVLGrabRow", "setCompleteCallback", "getProperty", "setProperty",
        "getPropertyRange", "execCmd", "configureCamera"};
    const std::string command = std::string("nm -D --defined-only --format=posix '") + CAMDRV_SIM_DRIVER_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        defined.insert(text.substr(0, text.find(' ')));
    }
    ASSERT_EQ(pclose(pipe), 0);
    for (const auto& symbol : defined) {
        EXPECT_TRUE(api.count(symbol) == 1) << "unexpected dynamic symbol " << symbol;
    }
    for (const char* name : {"initialize", "finalize", "setSystemPath", "setDebugMsgProc", "getCVLMaxNoOfGrabbers",
                             "getCVLMaxNoOfPorts", "getCVLNoOfSupportedCameras", "getCVLCameraConfigNames"}) {
        EXPECT_EQ(defined.count(name), 1u) << name;
    }
}

} // namespace
