// SPDX-License-Identifier: MIT
#pragma once
// Shared helpers of the simulated platform's tests: a running runtime with the default cameras,
// an open camera by serial, and a buffer factory that records every allocation.

#include "sdk/sim/CamSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace camsim_test {

// Works like the suite's checking factory, but exposes its counts of allocations, frees,
// mismatches and the last size as public fields.
class RecordingFactory : public sdk::IBufferFactory {
public:
    void AllocateBuffer(size_t size, void** buffer, intptr_t& context) override {
        std::lock_guard lock(mMutex);
        auto* block = new uint8_t[size];
        *buffer = block;
        // Contexts start at 101 because mNextContext begins at 100 and is pre-incremented.
        context = ++mNextContext;
        mLive[block] = context;
        ++allocations;
        lastSize = size;
    }
    void FreeBuffer(void* buffer, intptr_t context) override {
        std::lock_guard lock(mMutex);
        auto it = mLive.find(buffer);
        // An unknown block or a wrong context is counted and the block is left alone.
        if (it == mLive.end() || it->second != context) {
            ++mismatches;
            return;
        }
        mLive.erase(it);
        delete[] static_cast<uint8_t*>(buffer);
        ++frees;
    }
    void DestroyBufferFactory() override {}
    size_t Live() const {
        std::lock_guard lock(mMutex);
        return mLive.size();
    }
    // Frees the blocks the runtime never returned.
    ~RecordingFactory() override {
        for (auto& [block, context] : mLive)
            delete[] static_cast<uint8_t*>(block);
    }

    size_t allocations = 0;
    size_t frees = 0;
    size_t mismatches = 0;
    size_t lastSize = 0;

private:
    // Mutable so that the const Live() can lock it.
    mutable std::mutex mMutex;
    std::map<void*, intptr_t> mLive;
    intptr_t mNextContext = 100;
};

// Waits for a condition the simulated platform reaches on its own threads; false after 5 s.
inline bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting before Initialize gives each test the default cameras.
        camsim::ResetToDefault();
        sys.Initialize();
    }
    void TearDown() override {
        // The cameras are destroyed before the system is terminated.
        cameras.clear();
        sys.Terminate(true);
        camsim::ResetToDefault();
    }

    // Creates, attaches and opens the camera of a serial number.
    sdk::IInstantCamera& Open(const std::string& serial) {
        sdk::DeviceInfo filter;
        filter.serialNumber = serial;
        sdk::DeviceInfoList devices;
        // A non-fatal check; if nothing matched, devices.at(0) throws std::out_of_range and ends
        // the test with an exception.
        EXPECT_EQ(sys.EnumerateDevices(devices, {filter}), 1);
        auto camera = sys.CreateInstantCamera(devices.at(0).deviceClass);
        camera->Attach(sys.CreateDevice(devices.at(0)));
        camera->Open();
        cameras.push_back(std::move(camera));
        // Each camera sits behind its own unique_ptr, so the returned reference stays valid across
        // later pushes until TearDown.
        return *cameras.back();
    }

    static void Set(sdk::INodeMap& map, const std::string& name, const std::string& value) {
        sdk::INode* node = map.GetNode(name);
        // A failed ASSERT returns from Set only, not from the calling test.
        ASSERT_NE(node, nullptr) << name;
        node->FromString(value);
    }
    static std::string Get(sdk::INodeMap& map, const std::string& name) {
        sdk::INode* node = map.GetNode(name);
        // An absent node reads as "<missing>" instead of failing.
        return node ? node->ToString() : "<missing>";
    }

    sdk::ISystem& sys = camsim::System();
    // Owns every camera that Open made.
    std::vector<std::unique_ptr<sdk::IInstantCamera>> cameras;
};

} // namespace camsim_test
