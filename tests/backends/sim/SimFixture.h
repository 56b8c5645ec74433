// SPDX-License-Identifier: MIT
#pragma once
// Shared helpers of the simulated platform's tests: a running runtime with the default cameras,
// an open camera by serial, a buffer factory that records every allocation, and an unpacker of
// image samples written from the format descriptions.

#include "camsim/CamSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace camsim_test {

// It hands out heap blocks with contexts counting up from 101. It also checks that each free names
// a live block together with the context it was given.
class RecordingFactory : public sdk::IBufferFactory {
public:
    void AllocateBuffer(size_t size, void** buffer, intptr_t& context) override {
        std::lock_guard lock(mMutex);
        auto* block = new uint8_t[size];
        *buffer = block;
        context = ++mNextContext;
        mLive[block] = context;
        ++allocations;
        lastSize = size;
    }
    void FreeBuffer(void* buffer, intptr_t context) override {
        std::lock_guard lock(mMutex);
        auto it = mLive.find(buffer);
        // A free with an unknown pointer or the wrong context is counted and the block is kept, so
        // the destructor still releases it.
        if (it == mLive.end() || it->second != context) {
            ++mismatches;
            return;
        }
        mLive.erase(it);
        delete[] static_cast<uint8_t*>(buffer);
        ++frees;
    }
    // The test owns the factory, so nothing happens when the camera lets go of it.
    void DestroyBufferFactory() override {}
    size_t Live() const {
        std::lock_guard lock(mMutex);
        return mLive.size();
    }
    // Blocks never freed correctly are released here so a test leaves no leak behind.
    ~RecordingFactory() override {
        for (auto& [block, context] : mLive) {
            delete[] static_cast<uint8_t*>(block);
        }
    }

    size_t allocations = 0;
    size_t frees = 0;
    size_t mismatches = 0;
    size_t lastSize = 0;

private:
    mutable std::mutex mMutex;
    // Live blocks by address, each with the context it was handed out with.
    std::map<void*, intptr_t> mLive;
    intptr_t mNextContext = 100;
};

// Waits for a condition the simulated platform reaches on its own threads; false after 5 s.
inline bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one already true returns at once; otherwise it
    // polls every millisecond.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The sample at (x, y, channel) of an image as the pixel type lays it out (channels as
// camsim::PatternValue numbers them).
inline uint32_t Sample(sdk::PixelType type, const uint8_t* image, uint32_t width, uint32_t x, uint32_t y,
                       int channel) {
    // Each row starts at RowBytes(type, width) × y, so any row padding the format defines is
    // honoured.
    const uint8_t* row = image + static_cast<size_t>(sdk::RowBytes(type, width)) * y;
    const auto name = std::string(sdk::PixelTypeToName(type));
    const int bits = sdk::DataBits(type);
    // RGB, BGR and YUV are handled before the generic 8-bit case, which would otherwise read one
    // byte per pixel.
    if (type == sdk::PixelType::RGB8) {
        return row[3 * x + channel];
    }
    if (type == sdk::PixelType::BGR8) {
        return row[3 * x + 2 - channel];
    }
    if (sdk::IsYuv422(type)) {
        // Every two pixels share four bytes. UYVY orders them U, Y0, V, Y1, and the other 4:2:2
        // types are read as Y0, U, Y1, V. Channel 1 reads U and channel 2 reads V.
        const uint8_t* pair = row + 4 * (x / 2);
        const bool uyvy = type == sdk::PixelType::YUV422_UYVY;
        if (channel == 0) {
            return uyvy ? pair[1 + 2 * (x % 2)] : pair[2 * (x % 2)];
        }
        return uyvy ? pair[channel == 1 ? 0 : 2] : pair[channel == 1 ? 1 : 3];
    }
    if (bits == 8) {
        return row[x];
    }
    // Two pixels fit in three bytes. Bytes 0 and 2 hold the high eight bits of the even and odd
    // pixel, and byte 1 holds their low bits in its low and high nibble. At 12 bits, bytes AB 3C
    // 12 give 0xABC and 0x123.
    if (name.find("Packed") != std::string::npos) {
        const uint8_t* p = row + 3 * (x / 2);
        const int low = bits - 8;
        const uint32_t lowBits = (x % 2 == 0) ? (p[1] & 0x0F) : (p[1] >> 4);
        return ((x % 2 == 0 ? p[0] : p[2]) << low) | (lowBits & ((1u << low) - 1));
    }
    // Names ending in p form a continuous LSB-first bit stream where pixel x starts at bit x ×
    // bits. At 12 bits, pixel 1 takes the high nibble of byte 1 and all of byte 2.
    if (name.back() == 'p') {
        const size_t bit = static_cast<size_t>(x) * bits;
        uint32_t value = 0;
        for (int b = 0; b < bits; ++b) {
            value |= ((row[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;
        }
        return value;
    }
    // Anything else is read as a two-byte little-endian sample.
    return row[2 * x] | (row[2 * x + 1] << 8);
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from the default camera set and a freshly initialized runtime.
        camsim::ResetToDefault();
        sys.Initialize();
    }
    void TearDown() override {
        // Cameras are destroyed while the runtime still runs. The final reset drops any model a
        // test installed with SetCameras.
        cameras.clear();
        sys.Terminate(true);
        camsim::ResetToDefault();
    }

    // Creates, attaches and opens the camera of a serial number.
    sdk::IInstantCamera& Open(const std::string& serial) {
        sdk::DeviceInfo filter;
        filter.serialNumber = serial;
        sdk::DeviceInfoList devices;
        // Exactly one match is expected; with none, devices.at(0) throws and the test fails.
        EXPECT_EQ(sys.EnumerateDevices(devices, {filter}), 1);
        auto camera = sys.CreateInstantCamera(devices.at(0).deviceClass);
        camera->Attach(sys.CreateDevice(devices.at(0)));
        camera->Open();
        // The unique_ptr stays in the fixture, so the returned reference remains valid until
        // TearDown even as the vector grows.
        cameras.push_back(std::move(camera));
        return *cameras.back();
    }

    static void Set(sdk::INodeMap& map, const std::string& name, const std::string& value) {
        sdk::INode* node = map.GetNode(name);
        // On a missing node the assertion ends only this helper, not the calling test, and
        // FromString is skipped.
        ASSERT_NE(node, nullptr) << name;
        node->FromString(value);
    }
    static std::string Get(sdk::INodeMap& map, const std::string& name) {
        sdk::INode* node = map.GetNode(name);
        // An unknown name reads as "<missing>" instead of failing, so tests can check that a name
        // is not a node.
        return node ? node->ToString() : "<missing>";
    }

    sdk::ISystem& sys = camsim::System();
    std::vector<std::unique_ptr<sdk::IInstantCamera>> cameras;
};

} // namespace camsim_test
