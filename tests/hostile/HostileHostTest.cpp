// SPDX-License-Identifier: MIT
// A careless and hostile host: loads libcamdrv-sim.so (dlopen) and calls every export with null
// pointers, ports and grabbers far outside their range, rows and pixel ranges outside the image,
// unknown, empty, very long and non-UTF-8 names, before initialize, after finalize and twice
// finalized; runs many lifecycle and load/unload cycles (resident memory must stay flat); and grabs
// and reads rows from several threads while another opens and closes ports. Every answer must be a
// plain 0 or 1 (or null), nothing may crash, and a watchdog ends the program with a clear line when
// a call does not return.
#include "host/HostFixture.h"
#include "hostile/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using hosttest::RecordLine;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr auto kTestBound = std::chrono::seconds(240);
#else
constexpr bool kSanitized = false;
constexpr auto kTestBound = std::chrono::seconds(90);
#endif

// Owned by GoogleTest's listener list once appended.
hostile::Watchdog* const gWatchdog = [] {
    auto* watchdog = new hostile::Watchdog(kTestBound);
    ::testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    return watchdog;
}();

// Resident set size of this process in bytes.
long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The first simulated camera (monochrome, GigE).
constexpr const char* kFirstSerial = "21000001";

// A small monochrome camera with that serial: cycles spend their time in the driver, not in making
// large frames.
camsim::CameraSpec SmallCamera(const char* serial) {
    camsim::ModelBuilder builder(camsim::GigEMonoModel());
    for (const char* name : {"Width", "WidthMax"}) {
        auto& f = builder.Feature(name);
        f.intValue = f.intMax = 64;
        f.intMin = std::min<int64_t>(f.intMin, 64);
    }
    for (const char* name : {"Height", "HeightMax"}) {
        auto& f = builder.Feature(name);
        f.intValue = f.intMax = 48;
        f.intMin = std::min<int64_t>(f.intMin, 48);
    }
    builder.Feature("OffsetX").intMax = 0;
    builder.Feature("OffsetY").intMax = 0;
    builder.Feature("PixelFormat").enumValue = "Mono8";
    return camsim::CameraSpec{builder.Build(), serial, "", ""};
}

// Growth allowed between the measurement after the warm-up cycles and the one after the last cycle.
constexpr long kMemoryMargin = 24L * 1024 * 1024;

// Debug-message procedure that keeps nothing (cycles would otherwise fill the recorder).
std::atomic<long> gLinesSeen{0};
void CAMDRV_CALL CountLine(const char*) {
    gLinesSeen.fetch_add(1, std::memory_order_relaxed);
}

// Completion callbacks, per port.
struct Callbacks {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<int, 32> perPort{};
    int other = 0; // calls with a port outside 0..31
};
Callbacks gCallbacks;

void CAMDRV_CALL OnComplete(int, int port) {
    std::lock_guard<std::mutex> lock(gCallbacks.mutex);
    if (port >= 0 && port < static_cast<int>(gCallbacks.perPort.size())) {
        ++gCallbacks.perPort[static_cast<size_t>(port)];
    } else {
        ++gCallbacks.other;
    }
    gCallbacks.changed.notify_all();
}

int CallbacksOn(int port) {
    std::lock_guard<std::mutex> lock(gCallbacks.mutex);
    return gCallbacks.perPort[static_cast<size_t>(port)];
}

bool IsAnswer(int result) {
    return result == 0 || result == 1;
}

class HostileHostTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        camsim::ResetToDefault();
        std::lock_guard<std::mutex> lock(gCallbacks.mutex);
        gCallbacks.perPort.fill(0);
        gCallbacks.other = 0;
    }
    void TearDown() override {
        HostTest::TearDown();
        camsim::ResetToDefault();
    }

    // Names no camera has: empty, unknown, 1 MB long, bytes that are not UTF-8.
    static std::vector<std::string> BadNames() {
        return {"", "no such camera", std::string(1 << 20, 'x'), "\xff\xfe\xc3\x28 \x80\xbf",
                std::string("Corvane\0hidden", 13)};
    }
    static std::vector<int> BadPorts() { return {INT_MIN, -1000, -1, 20, 21, 1000, INT_MAX}; }
    static std::vector<int> Grabbers() { return {INT_MIN, -1, 0, 1, INT_MAX}; }

    // Waits (bounded) for the callback count of port to exceed count.
    static bool WaitForCallback(int port, int count) {
        std::unique_lock<std::mutex> lock(gCallbacks.mutex);
        return gCallbacks.changed.wait_for(lock, hosttest::kDeliveryBound, [&] {
            return gCallbacks.perPort[static_cast<size_t>(port)] > count;
        });
    }

    // Grabs one image on port and waits for its callback; answers whether it came. With serial, the
    // camera runs on a manual frame clock, which is advanced by one frame.
    bool GrabOne(int port, const char* serial = nullptr) {
        const int before = CallbacksOn(port);
        if (mDriver.doCVLGrab(0, port) != 1) {
            return false;
        }
        return (serial == nullptr || camsim::AdvanceFrameClock(serial)) && WaitForCallback(port, before);
    }

    // Every property, command and dialog export with hostile arguments; answers must be plain.
    void HammerPropertyExports(int goodPort) {
        const std::vector<std::string> names = BadNames();
        std::vector<const char*> texts = {nullptr};
        for (const auto& name : names) {
            texts.push_back(name.c_str());
        }
        for (const char* text : {"Width", "logLevel", "=", "a=b=c", "ActionCommand", "ActionCommand{",
                                 "ActionCommand{1,2,x", "ActionCommand{0xFFFFFFFFFF,-1,,,}"}) {
            texts.push_back(text);
        }
        std::vector<int> ports = BadPorts();
        ports.push_back(goodPort);
        int value = 0;
        int minimum = 0;
        int maximum = 0;
        char answer[64];
        // Commands that write no file (save and load would write or read where the text says).
        const std::vector<const char*> commands = {nullptr, "", "get", "set", "bogus"};
        for (int port : ports) {
            gWatchdog->Progress();
            for (const char* text : texts) {
                EXPECT_TRUE(IsAnswer(mDriver.getProperty(0, port, text, nullptr)));
                EXPECT_TRUE(IsAnswer(mDriver.getProperty(INT_MAX, port, text, &value)));
                if (port != goodPort) {
                    EXPECT_TRUE(IsAnswer(mDriver.setProperty(-1, port, text, INT_MIN)));
                }
                EXPECT_TRUE(IsAnswer(mDriver.getPropertyRange(0, port, text, nullptr, nullptr)));
                EXPECT_TRUE(IsAnswer(mDriver.getPropertyRange(0, port, text, &minimum, &maximum)));
                for (const char* command : commands) {
                    if (port == goodPort && command != nullptr && std::string(command) == "set") {
                        continue; // would change the camera the test goes on using
                    }
                    for (int size : {0, -5, 1, static_cast<int>(sizeof answer)}) {
                        EXPECT_TRUE(IsAnswer(mDriver.execCmd(0, port, command, text, answer, size)));
                    }
                    EXPECT_TRUE(IsAnswer(mDriver.execCmd(0, port, command, text, nullptr, 100)));
                }
            }
        }
        EXPECT_EQ(mDriver.configureCamera(nullptr, nullptr), 0);
        for (const auto& name : names) {
            EXPECT_EQ(mDriver.configureCamera(nullptr, name.c_str()), 0);
        }
    }

    // Every port and image export with hostile arguments. With a camera open on goodPort, its
    // image of width x height (bytes per pixel bpp) stays readable.
    void HammerPortExports(int goodPort, const std::string& goodName, int width, int height, int bpp) {
        const std::vector<std::string> names = BadNames();
        int size[2] = {7, 7};
        for (int grabber : Grabbers()) {
            gWatchdog->Progress();
            EXPECT_EQ(mDriver.openCVLPort(grabber, 5, nullptr, size), 0);
            EXPECT_EQ(mDriver.openCVLPort(grabber, 5, nullptr, nullptr), 0);
            for (const auto& name : names) {
                size[0] = size[1] = 7;
                EXPECT_EQ(mDriver.openCVLPort(grabber, 5, name.c_str(), size), 0);
                EXPECT_EQ(size[0], 0);
                EXPECT_EQ(size[1], 0);
            }
            for (int port : BadPorts()) {
                // A port of 20 or more opens a camera without binding it (and makes it the camera's
                // port): only negative ones are tried with the open camera's name.
                const bool named = !goodName.empty() && port < 0;
                EXPECT_EQ(mDriver.openCVLPort(grabber, port, named ? goodName.c_str() : "x", size), 0);
                EXPECT_EQ(mDriver.doCVLGrab(grabber, port), 0);
                uint8_t pixel = 0;
                EXPECT_EQ(mDriver.getCVLGrabRow(grabber, port, &pixel, 0, 0, 0), 0);
                EXPECT_TRUE(IsAnswer(mDriver.setCompleteCallback(grabber, port, nullptr)));
                mDriver.closeCVLPort(grabber, port);
            }
        }
        if (goodName.empty()) {
            return;
        }
        // Rows and pixel ranges outside the image, and a null destination.
        std::vector<uint8_t> row(static_cast<size_t>(width) * bpp + 64);
        for (int r : {INT_MIN, -1, height, height + 1, INT_MAX}) {
            EXPECT_EQ(mDriver.getCVLGrabRow(0, goodPort, row.data(), r, 0, width - 1), 0) << r;
        }
        const std::vector<std::pair<int, int>> ranges = {{-1, 0},
                                                         {0, width},
                                                         {5, 4},
                                                         {width, width},
                                                         {INT_MIN, 0},
                                                         {0, INT_MAX},
                                                         {INT_MAX, INT_MAX},
                                                         {INT_MIN, INT_MIN}};
        for (const auto& [first, last] : ranges) {
            EXPECT_EQ(mDriver.getCVLGrabRow(0, goodPort, row.data(), 0, first, last), 0)
                << first << ".." << last;
        }
        EXPECT_EQ(mDriver.getCVLGrabRow(0, goodPort, nullptr, 0, 0, 0), 0);
        EXPECT_EQ(mDriver.getCVLGrabRow(INT_MIN, goodPort, row.data(), height - 1, 0, width - 1), 1);
        // A valid name with a null size opens (the size has nowhere to go).
        EXPECT_EQ(mDriver.openCVLPort(INT_MAX, goodPort, goodName.c_str(), nullptr), 1);
    }
};

TEST_F(HostileHostTest, EveryExportBeforeInitializeAnswersPlainly) {
    mDriver.setDebugMsgProc(RecordLine);
    EXPECT_EQ(mDriver.getCVLMaxNoOfPorts(), 20);
    EXPECT_EQ(mDriver.getCVLMaxNoOfGrabbers(), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    HammerPortExports(0, "", 0, 0, 1);
    EXPECT_EQ(mDriver.doCVLGrab(0, 0), 0);
    EXPECT_EQ(mDriver.setCompleteCallback(0, 0, OnComplete), 0);
    HammerPropertyExports(0);
    EXPECT_EQ(mDriver.setSystemPath(nullptr), 0);
    EXPECT_EQ(mDriver.setSystemPath(""), 0);
    mDriver.setDebugMsgProc(nullptr);
}

TEST_F(HostileHostTest, EveryExportWhileRunningAnswersPlainlyAndTheCameraKeepsWorking) {
    ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
    const char** names = mDriver.getCVLCameraConfigNames();
    ASSERT_NE(names, nullptr);
    ASSERT_NE(names[0], nullptr);
    const std::string name = names[0];
    int size[2] = {0, 0};
    ASSERT_EQ(mDriver.openCVLPort(0, 0, name.c_str(), size), 1);
    ASSERT_EQ(mDriver.setCompleteCallback(0, 0, OnComplete), 1);
    ASSERT_TRUE(GrabOne(0));
    const int bpp = 1; // the first simulated camera is monochrome
    HammerPortExports(0, name, size[0], size[1], bpp);
    HammerPropertyExports(0);
    // Long and odd system paths are taken or refused, never a crash; the camera goes on.
    EXPECT_EQ(mDriver.initialize(std::string(1 << 20, 'q').c_str(), RecordLine), 1); // only counts
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_TRUE(IsAnswer(mDriver.setSystemPath(std::string(1 << 20, 'p').c_str())));
    EXPECT_TRUE(IsAnswer(mDriver.setSystemPath("\xff\xfe/\x80")));
    EXPECT_EQ(mDriver.setSystemPath(mSystemFolder.Path().c_str()), 1);

    // The camera still delivers on its own port, and only there.
    ASSERT_TRUE(GrabOne(0));
    std::vector<uint8_t> row(static_cast<size_t>(size[0]) * bpp);
    EXPECT_EQ(mDriver.getCVLGrabRow(0, 0, row.data(), size[1] - 1, 0, size[0] - 1), 1);
    {
        std::lock_guard<std::mutex> lock(gCallbacks.mutex);
        EXPECT_EQ(gCallbacks.other, 0);
        for (size_t port = 1; port < gCallbacks.perPort.size(); ++port) {
            EXPECT_EQ(gCallbacks.perPort[port], 0) << port;
        }
    }
    mDriver.closeCVLPort(0, 0);
    EXPECT_EQ(mDriver.finalize(), 1);
}

TEST_F(HostileHostTest, CallsAfterFinalizeAndADoubleFinalizeAnswerPlainly) {
    ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
    const std::string name = mDriver.getCVLCameraConfigNames()[0];
    int size[2] = {0, 0};
    ASSERT_EQ(mDriver.openCVLPort(0, 0, name.c_str(), size), 1);
    ASSERT_EQ(mDriver.setCompleteCallback(0, 0, OnComplete), 1);
    ASSERT_TRUE(GrabOne(0));
    EXPECT_EQ(mDriver.finalize(), 1);

    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 0);
    EXPECT_EQ(mDriver.getCVLCameraConfigNames(), nullptr);
    EXPECT_EQ(mDriver.openCVLPort(0, 0, name.c_str(), size), 0);
    EXPECT_EQ(mDriver.doCVLGrab(0, 0), 0);
    uint8_t pixel = 0;
    EXPECT_EQ(mDriver.getCVLGrabRow(0, 0, &pixel, 0, 0, 0), 0);
    EXPECT_EQ(mDriver.setCompleteCallback(0, 0, OnComplete), 0);
    mDriver.closeCVLPort(0, 0);
    HammerPortExports(0, "", 0, 0, 1);
    HammerPropertyExports(0);

    // Further finalize calls change nothing; the next initialize starts the driver again.
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.finalize(), 1);
    EXPECT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    EXPECT_EQ(mDriver.openCVLPort(0, 0, name.c_str(), size), 1);
    mDriver.closeCVLPort(0, 0);
    EXPECT_EQ(mDriver.finalize(), 1);
}

// initialize, open, grab, read, close and finalize, over and over: every cycle works, and the
// process does not grow per cycle.
TEST_F(HostileHostTest, LifecycleCyclesKeepMemoryFlat) {
    constexpr int kCycles = 200;
    constexpr int kWarmUp = 5;
    camsim::SetCameras({SmallCamera(kFirstSerial)});
    camsim::SetManualFrameClock(kFirstSerial, true); // a frame at once for each grab
    long afterWarmUp = 0;
    std::vector<uint8_t> row;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        gWatchdog->Progress();
        ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), CountLine), 1) << cycle;
        const char** names = mDriver.getCVLCameraConfigNames();
        ASSERT_TRUE(names != nullptr && names[0] != nullptr) << cycle;
        int size[2] = {0, 0};
        ASSERT_EQ(mDriver.openCVLPort(0, 0, names[0], size), 1) << cycle;
        ASSERT_EQ(mDriver.setCompleteCallback(0, 0, OnComplete), 1);
        ASSERT_TRUE(GrabOne(0, kFirstSerial)) << cycle;
        row.resize(static_cast<size_t>(size[0]));
        EXPECT_EQ(mDriver.getCVLGrabRow(0, 0, row.data(), size[1] / 2, 0, size[0] - 1), 1) << cycle;
        mDriver.closeCVLPort(0, 0);
        ASSERT_EQ(mDriver.finalize(), 1) << cycle;
        if (cycle == kWarmUp) {
            afterWarmUp = ResidentBytes();
        }
    }
    const long atEnd = ResidentBytes();
    RecordProperty("resident_after_warm_up", std::to_string(afterWarmUp));
    RecordProperty("resident_at_end", std::to_string(atEnd));
    if (!kSanitized) {
        EXPECT_LT(atEnd - afterWarmUp, kMemoryMargin) << "after cycle " << kWarmUp << ": " << afterWarmUp
                                                      << " bytes, after cycle " << kCycles << ": " << atEnd;
    }
}

// The library loaded, used and unloaded again and again, as a host that restarts its camera
// module does.
TEST_F(HostileHostTest, LoadUnloadCyclesKeepMemoryFlat) {
    mDriver.setDebugMsgProc(nullptr);
    mDriver.library.Close();
    constexpr int kCycles = 20;
    constexpr int kWarmUp = 5;
    camsim::SetCameras({SmallCamera(kFirstSerial)});
    camsim::SetManualFrameClock(kFirstSerial, true);
    long afterWarmUp = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        gWatchdog->Progress();
        hosttest::Driver driver;
        platform::DynamicLibrary& handle = driver.library;
        std::string error;
        ASSERT_TRUE(handle.Open(CAMDRV_SIM_DRIVER_PATH, false, error)) << error;
        ASSERT_EQ(hosttest::BindExports(driver), std::vector<std::string>{}) << cycle;
        ASSERT_EQ(driver.initialize(mSystemFolder.Path().c_str(), CountLine), 1) << cycle;
        const char** names = driver.getCVLCameraConfigNames();
        ASSERT_TRUE(names != nullptr && names[0] != nullptr) << cycle;
        int size[2] = {0, 0};
        ASSERT_EQ(driver.openCVLPort(0, 0, names[0], size), 1) << cycle;
        ASSERT_EQ(driver.setCompleteCallback(0, 0, OnComplete), 1);
        const int before = CallbacksOn(0);
        ASSERT_EQ(driver.doCVLGrab(0, 0), 1);
        ASSERT_TRUE(camsim::AdvanceFrameClock(kFirstSerial));
        ASSERT_TRUE(WaitForCallback(0, before)) << cycle;
        driver.closeCVLPort(0, 0);
        ASSERT_EQ(driver.finalize(), 1);
        driver.setDebugMsgProc(nullptr);
        handle.Close();
        EXPECT_FALSE(platform::DynamicLibrary::IsLoaded(CAMDRV_SIM_DRIVER_PATH))
            << "cycle " << cycle << ": the library stays loaded";
        if (cycle == kWarmUp) {
            afterWarmUp = ResidentBytes();
        }
    }
    const long atEnd = ResidentBytes();
    RecordProperty("resident_after_warm_up", std::to_string(afterWarmUp));
    RecordProperty("resident_at_end", std::to_string(atEnd));
    if (!kSanitized) {
        EXPECT_LT(atEnd - afterWarmUp, kMemoryMargin) << "after cycle " << kWarmUp << ": " << afterWarmUp
                                                      << " bytes, after cycle " << kCycles << ": " << atEnd;
    }
}

// Two host threads open the same camera on two ports at the same moment, on a fresh driver each
// time (the camera's delivery thread is started by the first open): both calls return.
TEST_F(HostileHostTest, TwoThreadsOpenOneCameraOnTwoPortsAtOnce) {
    for (int cycle = 1; cycle <= 10; ++cycle) {
        gWatchdog->Progress();
        ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), CountLine), 1);
        const std::string name = mDriver.getCVLCameraConfigNames()[0];
        std::atomic<int> ready{0};
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        for (int port : {0, 1}) {
            threads.emplace_back([&, port] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                    std::this_thread::yield();
                }
                int size[2] = {0, 0};
                opened.fetch_add(mDriver.openCVLPort(0, port, name.c_str(), size));
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(opened.load(), 2) << cycle;
        mDriver.closeCVLPort(0, 0);
        mDriver.closeCVLPort(0, 1);
        ASSERT_EQ(mDriver.finalize(), 1);
    }
}

// Several threads grab and read rows on one port and on another while a further thread opens and
// closes a third camera on other ports and others ask for the camera list; afterwards both ports
// still deliver.
TEST_F(HostileHostTest, ThreadsGrabAndReadWhilePortsOpenAndClose) {
    ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), CountLine), 1);
    const char** names = mDriver.getCVLCameraConfigNames();
    ASSERT_EQ(mDriver.getCVLNoOfSupportedCameras(), 3);
    const std::vector<std::string> cameras = {names[0], names[1], names[2]};
    std::array<std::array<int, 2>, 2> sizes{};
    for (int port : {0, 1}) {
        ASSERT_EQ(mDriver.openCVLPort(0, port, cameras[static_cast<size_t>(port)].c_str(),
                                      sizes[static_cast<size_t>(port)].data()),
                  1);
        ASSERT_EQ(mDriver.setCompleteCallback(0, port, OnComplete), 1);
    }
    constexpr int kRounds = 60;
    std::atomic<int> badAnswers{0};
    std::vector<std::thread> threads;
    // Two threads on port 0, one on port 1: grab, then read rows (of that image or the next).
    for (int port : {0, 0, 1}) {
        threads.emplace_back([&, port] {
            const auto& size = sizes[static_cast<size_t>(port)];
            const int bpp = port == 0 ? 1 : 3;
            std::vector<uint8_t> row(static_cast<size_t>(size[0]) * bpp);
            for (int round = 0; round < kRounds; ++round) {
                gWatchdog->Progress();
                badAnswers += IsAnswer(mDriver.doCVLGrab(0, port)) ? 0 : 1;
                for (int r = 0; r < size[1]; r += size[1] / 8 + 1) {
                    badAnswers +=
                        IsAnswer(mDriver.getCVLGrabRow(0, port, row.data(), r, 0, size[0] - 1)) ? 0 : 1;
                }
            }
        });
    }
    // Opens and closes the third camera on ports 2 to 5.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds / 4; ++round) {
            const int port = 2 + round % 4;
            int size[2] = {0, 0};
            badAnswers += mDriver.openCVLPort(0, port, cameras[2].c_str(), size) == 1 ? 0 : 1;
            badAnswers += IsAnswer(mDriver.doCVLGrab(0, port)) ? 0 : 1;
            mDriver.closeCVLPort(0, port);
        }
    });
    // Asks for the camera list.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds * 20; ++round) {
            const char** again = mDriver.getCVLCameraConfigNames();
            badAnswers += again == names && mDriver.getCVLNoOfSupportedCameras() == 3 ? 0 : 1;
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(badAnswers.load(), 0);

    // Both ports still deliver, on their own port numbers.
    for (int port : {0, 1}) {
        // A grab may still be pending from the threads: wait for a callback after a fresh grab.
        EXPECT_TRUE(GrabOne(port) || GrabOne(port)) << port;
    }
    {
        std::lock_guard<std::mutex> lock(gCallbacks.mutex);
        EXPECT_EQ(gCallbacks.other, 0);
    }
    for (int port : {0, 1}) {
        mDriver.closeCVLPort(0, port);
    }
    EXPECT_EQ(mDriver.finalize(), 1);
}

} // namespace
