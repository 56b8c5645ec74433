// SPDX-License-Identifier: MIT
#pragma once
// The driver on Aravis, loaded with dlopen from libcamdrv-aravis.so as the host application loads
// it, with its exports looked up by name, a recorder of its log lines and a fresh system folder.
#include "camdrv/driver_api.h"
#include "backends/aravis/PrivateNetwork.h"
#include "support/DriverExports.h"
#include "support/HostLines.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// The driver library under test: the one on Aravis unless the program names another.
#ifndef CAMDRV_DRIVER_PATH
#define CAMDRV_DRIVER_PATH CAMDRV_ARAVIS_DRIVER_PATH
#endif

namespace aravistest {

inline constexpr auto kBound = std::chrono::seconds(30);

class LineRecorder : public testsupport::HostLines {
public:
    // Waits (bound at most) until a line containing part has arrived.
    bool WaitFor(const std::string& part, std::chrono::seconds bound = kBound) {
        return HostLines::WaitFor(part, 1, bound) >= 0;
    }
};

inline LineRecorder* gLines = nullptr;
inline void CAMDRV_CALL RecordLine(const char* line) {
    if (gLines != nullptr) {
        gLines->Add(line);
    }
}

// Completion callbacks per port.
class Completions {
public:
    void Add(int port) {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCount[port];
        mChanged.notify_all();
    }
    bool WaitFor(int port, int count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kBound, [&] { return mCount[port] >= count; });
    }
    int Count(int port) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount[port];
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mCount[20] = {};
};

inline Completions* gCompletions = nullptr;
inline void CAMDRV_CALL OnComplete(int /*grabber*/, int port) {
    if (gCompletions != nullptr && port >= 0 && port < 20) {
        gCompletions->Add(port);
    }
}

// The driver library (dlopen) and its exports.
struct Driver : testsupport::DriverExports {
    void* handle = nullptr;
};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ARAVIS_REQUIRE_PRIVATE_NETWORK();
        mLines = std::make_unique<LineRecorder>();
        gLines = mLines.get();
        mCompletions = std::make_unique<Completions>();
        gCompletions = mCompletions.get();
        mSystemPath = std::filesystem::temp_directory_path() /
                      ("camdrv-aravis-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mSystemPath);
        mDriver.handle = dlopen(CAMDRV_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mDriver.handle, nullptr) << dlerror();
        ASSERT_EQ(mDriver.Bind([&](const char* name) { return dlsym(mDriver.handle, name); }),
                  std::vector<std::string>{});
    }

    void TearDown() override {
        if (mDriver.handle != nullptr) {
            mDriver.setDebugMsgProc(nullptr);
            dlclose(mDriver.handle);
        }
        gLines = nullptr;
        gCompletions = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(mSystemPath, ignored);
    }

    std::vector<std::string> CameraNames() {
        std::vector<std::string> names;
        if (const char** list = mDriver.getCVLCameraConfigNames()) {
            for (; *list != nullptr; ++list) {
                names.emplace_back(*list);
            }
        }
        return names;
    }

    // One converted row of the last image on port.
public:
    std::vector<uint8_t> RowOf(int port, int row, int width) {
        std::vector<uint8_t> bytes(static_cast<size_t>(width));
        EXPECT_EQ(mDriver.getCVLGrabRow(0, port, bytes.data(), row, 0, width - 1), 1);
        return bytes;
    }

protected:
    Driver mDriver;
    std::unique_ptr<LineRecorder> mLines;
    std::unique_ptr<Completions> mCompletions;
    std::filesystem::path mSystemPath;
};

} // namespace aravistest
