// SPDX-License-Identifier: MIT
// Enumeration and instant cameras of the Aravis back end against a fake GigE camera in a private
// network: device identity and filters, grabbing into the driver's buffers without copies, limited
// grabs, software trigger, statistics, and a device that is lost and comes back.
#include "backends/aravis/AravisInstantCamera.h"
#include "backends/aravis/AravisSystem.h"
#include "backends/aravis/PrivateNetwork.h"

#include "sdk/SdkError.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace aravistest {
namespace {

// Hands out blocks it owns and records what comes back.
class RecordingFactory : public sdk::IBufferFactory {
public:
    ~RecordingFactory() override {
        for (auto& block : mBlocks) {
            delete[] block.first;
        }
    }
    void AllocateBuffer(size_t size, void** buffer, intptr_t& context) override {
        std::lock_guard lock(mMutex);
        auto* block = new uint8_t[size];
        mBlocks.emplace_back(block, size);
        *buffer = block;
        // context is the block's position in mBlocks plus one, so it is never 0 and FreeBuffer can
        // map it back to its block.
        context = static_cast<intptr_t>(mBlocks.size());
        mOut.insert(block);
    }
    // Only marks the block as returned; its memory is kept until the factory is destroyed, so Owns
    // still answers for freed blocks and a second free is caught.
    void FreeBuffer(void* buffer, intptr_t context) override {
        std::lock_guard lock(mMutex);
        EXPECT_EQ(mBlocks.at(static_cast<size_t>(context) - 1).first, buffer) << "context of another buffer";
        EXPECT_EQ(mOut.erase(static_cast<uint8_t*>(buffer)), 1u) << "freed twice or never allocated";
    }
    void DestroyBufferFactory() override {}

    // Is [data, data + size) inside one of our blocks?
    bool Owns(const void* data, size_t size) {
        std::lock_guard lock(mMutex);
        for (auto& [block, length] : mBlocks) {
            // A range counts only when it lies wholly inside one block; e.g. 100 bytes at offset
            // 10 of a 64-byte block do not.
            if (data >= block && static_cast<const uint8_t*>(data) + size <= block + length) {
                return true;
            }
        }
        return false;
    }
    size_t Outstanding() {
        std::lock_guard lock(mMutex);
        return mOut.size();
    }
    size_t Allocated() {
        std::lock_guard lock(mMutex);
        return mBlocks.size();
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<uint8_t*, size_t>> mBlocks;
    // Blocks handed out and not yet freed.
    std::set<uint8_t*> mOut;
};

class RemovalRecorder : public sdk::IConfigurationEventHandler {
public:
    void OnCameraDeviceRemoved(sdk::IInstantCamera& camera) override {
        std::lock_guard lock(mMutex);
        mRemoved = true;
        mOnCamera = &camera;
        // Recorded so the test can check that the handler ran off the test's thread.
        mThread = std::this_thread::get_id();
        mChanged.notify_all();
    }
    // Waits up to 30 seconds; false when no removal was reported by then.
    bool WaitForRemoval() {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mRemoved; });
    }
    std::thread::id Thread() {
        std::lock_guard lock(mMutex);
        return mThread;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mRemoved = false;
    sdk::IInstantCamera* mOnCamera = nullptr;
    std::thread::id mThread;
};

// pixel(x, y) = (x + y + k) mod 255 on the fake camera (Mono8, no padding).
bool ShowsFakePattern(const sdk::IGrabResult& result) {
    const auto* pixels = static_cast<const uint8_t*>(result.GetBuffer());
    const uint32_t width = result.GetWidth();
    // At (0,0) the pattern is k mod 255, so the first pixel gives k; e.g. with k 3, pixel (2,1)
    // must be 6.
    const int k = pixels[0];
    for (uint32_t y = 0; y < result.GetHeight(); ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Uses width as the row stride, which holds only because the fake sends rows without
            // padding.
            if (pixels[y * width + x] != (x + y + k) % 255) {
                return false;
            }
        }
    }
    return true;
}

class InstantCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ARAVIS_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(mFake.Start());
        mSystem.Initialize();
        sdk::DeviceInfoList filter(1);
        filter[0].deviceClass = sdk::kDeviceClassGigE;
        filter[0].serialNumber = mFake.Serial();
        // Filtering by the fake's serial must find exactly one device, so no other camera can be
        // picked.
        ASSERT_EQ(mSystem.EnumerateDevices(mDevices, filter), 1);
        mCamera = mSystem.CreateInstantCamera(sdk::kDeviceClassGigE);
        mCamera->Attach(mSystem.CreateDevice(mDevices.front()));
        // The fixture owns the factory and the handler, so both are registered with Cleanup::None.
        mCamera->SetBufferFactory(&mFactory, sdk::Cleanup::None);
        mCamera->RegisterConfiguration(&mRemoval, sdk::RegistrationMode::Append, sdk::Cleanup::None);
        // Limits the stream to 4 buffers; the grabbing test expects the factory to have allocated
        // exactly that many.
        mCamera->SetMaxNumBuffer(4);
        mCamera->Open();
    }
    void TearDown() override {
        // The camera goes first, while the system it came from is still initialised.
        mCamera.reset();
        mSystem.Terminate(true);
    }

    FakeCamera mFake{"127.0.0.6", "SDK0001"};
    camdrv_aravis::AravisSystem mSystem;
    sdk::DeviceInfoList mDevices;
    RecordingFactory mFactory;
    RemovalRecorder mRemoval;
    std::unique_ptr<sdk::IInstantCamera> mCamera;
};

TEST_F(InstantCameraTest, EnumerationNamesTheDeviceAndFiltersByClassAndSerial) {
    const sdk::DeviceInfo& info = mDevices.front();
    // The friendly name is vendor, model and serial in parentheses.
    EXPECT_EQ(info.friendlyName, "Aravis Fake (SDK0001)");
    EXPECT_EQ(info.deviceClass, sdk::kDeviceClassGigE);
    EXPECT_EQ(info.vendorName, "Aravis");
    EXPECT_EQ(info.modelName, "Fake");
    EXPECT_EQ(info.serialNumber, "SDK0001");
    EXPECT_EQ(info.ipAddress, "127.0.0.6");
    EXPECT_FALSE(info.fullName.empty());

    sdk::DeviceInfoList devices;
    sdk::DeviceInfoList usb(1);
    usb[0].deviceClass = sdk::kDeviceClassUsb;
    // A USB-only filter and a GigE filter with another serial both find nothing.
    EXPECT_EQ(mSystem.EnumerateDevices(devices, usb), 0);
    sdk::DeviceInfoList otherSerial(1);
    otherSerial[0].deviceClass = sdk::kDeviceClassGigE;
    otherSerial[0].serialNumber = "SDK9999";
    EXPECT_EQ(mSystem.EnumerateDevices(devices, otherSerial), 0);
    EXPECT_EQ(mSystem.CreateTl(sdk::kDeviceClassGigE)->GetDeviceClass(), sdk::kDeviceClassGigE);
}

// The stream fills the driver's buffers in place, every image in order, and every buffer goes back.
TEST_F(InstantCameraTest, ContinuousGrabbingFillsTheFactoryBuffersInOrder) {
    mCamera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    ASSERT_TRUE(mCamera->IsGrabbing());
    uint64_t lastBlock = 0;
    for (uint64_t i = 1; i <= 20; ++i) {
        // The wait object signals a ready result, so retrieving with timeout 0 must then succeed.
        ASSERT_TRUE(mCamera->GetGrabResultWaitObject().Wait(10000));
        sdk::GrabResultPtr result;
        ASSERT_TRUE(mCamera->RetrieveResult(0, result, sdk::TimeoutHandling::Return));
        ASSERT_TRUE(result->GrabSucceeded()) << result->GetErrorDescription();
        // Image numbers run 1, 2, 3 and on without gaps, while block ids only have to increase.
        EXPECT_EQ(result->GetImageNumber(), i);
        EXPECT_GT(result->GetBlockID(), lastBlock);
        lastBlock = result->GetBlockID();
        EXPECT_EQ(result->GetPixelType(), sdk::PixelType::Mono8);
        EXPECT_EQ(result->GetPayloadSize(), size_t(result->GetWidth()) * result->GetHeight());
        EXPECT_TRUE(mFactory.Owns(result->GetBuffer(), result->GetPayloadSize())) << "the image was copied";
        EXPECT_NE(result->GetBufferContext(), 0);
        EXPECT_TRUE(ShowsFakePattern(*result));
    }
    // Twenty images through 4 buffers with no further allocation means buffers were handed back
    // and reused.
    EXPECT_EQ(mFactory.Allocated(), 4u);
    const auto statistics = static_cast<camdrv_aravis::AravisInstantCamera&>(*mCamera).GetStreamStatistics();
    // At least 20, since the camera keeps streaming while results are checked.
    EXPECT_GE(statistics.completed, 20u);
    EXPECT_EQ(statistics.failed, 0u);

    sdk::GrabResultPtr held;
    // This result is held across StopGrabbing: stopping must free every other buffer but not this
    // one.
    ASSERT_TRUE(mCamera->RetrieveResult(10000, held, sdk::TimeoutHandling::Return));
    mCamera->StopGrabbing();
    EXPECT_FALSE(mCamera->IsGrabbing());
    EXPECT_EQ(mFactory.Outstanding(), 1u) << "a buffer a result still holds was freed, or others were kept";
    held.reset();
    EXPECT_EQ(mFactory.Outstanding(), 0u);
    sdk::GrabResultPtr none;
    // After stopping no result is left, and the pointer is set to null.
    EXPECT_FALSE(mCamera->RetrieveResult(0, none, sdk::TimeoutHandling::Return));
    EXPECT_EQ(none, nullptr);
}

TEST_F(InstantCameraTest, LimitedGrabStopsByItselfAfterItsImages) {
    // Asks for one image only; taking it ends grabbing without a StopGrabbing call.
    mCamera->StartGrabbing(1, sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(mCamera->RetrieveResult(10000, result, sdk::TimeoutHandling::Return));
    EXPECT_TRUE(result->GrabSucceeded());
    EXPECT_FALSE(mCamera->IsGrabbing());
    result.reset();
    EXPECT_EQ(mFactory.Outstanding(), 0u);
    // Not grabbing any more: nothing to wait for, and no time-out to report.
    EXPECT_FALSE(mCamera->RetrieveResult(0, result, sdk::TimeoutHandling::ThrowException));
}

TEST_F(InstantCameraTest, SoftwareTriggerReleasesOneFrame) {
    sdk::INodeMap& nodes = mCamera->GetNodeMap();
    nodes.GetNode("TriggerSelector")->FromString("FrameStart");
    nodes.GetNode("TriggerMode")->FromString("On");
    nodes.GetNode("TriggerSource")->FromString("Software");
    mCamera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    sdk::GrabResultPtr result;
    EXPECT_FALSE(mCamera->RetrieveResult(300, result, sdk::TimeoutHandling::Return))
        << "a frame came untriggered";
    // Exactly one trigger, after which one frame must arrive within 10 seconds.
    mCamera->ExecuteSoftwareTrigger();
    ASSERT_TRUE(mCamera->RetrieveResult(10000, result, sdk::TimeoutHandling::Return));
    EXPECT_TRUE(result->GrabSucceeded());
}

// The heartbeat notices the loss; the handler runs on a thread of the back end, where it may close.
TEST_F(InstantCameraTest, LostDeviceReachesTheRemovalHandlerAndReturnsWithItsSerial) {
    mCamera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    mFake.Stop(SIGKILL);
    ASSERT_TRUE(mRemoval.WaitForRemoval());
    EXPECT_TRUE(mCamera->IsCameraDeviceRemoved());
    EXPECT_NE(mRemoval.Thread(), std::this_thread::get_id());
    mCamera->Close();
    // Closing after the loss still gives every buffer back to the factory.
    EXPECT_EQ(mFactory.Outstanding(), 0u);
    mCamera->DestroyDevice();

    // The fake restarts with the same address and serial, so enumeration with the serial filter
    // finds it again.
    ASSERT_TRUE(mFake.Start());
    sdk::DeviceInfoList devices;
    sdk::DeviceInfoList filter(1);
    filter[0].deviceClass = sdk::kDeviceClassGigE;
    filter[0].serialNumber = mFake.Serial();
    ASSERT_EQ(mSystem.EnumerateDevices(devices, filter), 1);
    // A fresh device is attached, which clears the removed state before Open.
    mCamera->Attach(mSystem.CreateDevice(devices.front()));
    EXPECT_FALSE(mCamera->IsCameraDeviceRemoved());
    mCamera->Open();
    mCamera->StartGrabbing(1, sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(mCamera->RetrieveResult(10000, result, sdk::TimeoutHandling::Return));
    EXPECT_TRUE(ShowsFakePattern(*result));
}

// A camera that drops stream packets: Aravis asks for them again; what cannot be completed arrives
// as a failed result with its reason, never as a wrong image.
TEST(LossyStreamTest, DroppedPacketsAreResentOrReportedAsFailedImages) {
    ARAVIS_REQUIRE_PRIVATE_NETWORK();
    FakeCamera fake("127.0.0.7", "SDK0002", 5);
    ASSERT_TRUE(fake.Start());
    camdrv_aravis::AravisSystem system;
    system.Initialize();
    sdk::DeviceInfoList devices;
    sdk::DeviceInfoList filter(1);
    // Only the serial is filtered here; no device class is set and the fake is still found.
    filter[0].serialNumber = fake.Serial();
    ASSERT_EQ(system.EnumerateDevices(devices, filter), 1);
    auto camera = system.CreateInstantCamera(sdk::kDeviceClassGigE);
    camera->Attach(system.CreateDevice(devices.front()));
    camera->Open();
    camera->StartGrabbing(sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByUser);
    int good = 0;
    for (int i = 0; i < 20; ++i) {
        sdk::GrabResultPtr result;
        // Every one of 20 results must arrive; lost packets may only turn a result into a failure,
        // not hold it back.
        ASSERT_TRUE(camera->RetrieveResult(10000, result, sdk::TimeoutHandling::Return));
        if (result->GrabSucceeded()) {
            EXPECT_TRUE(ShowsFakePattern(*result));
            ++good;
        } else {
            EXPECT_NE(result->GetErrorCode(), 0u);
            EXPECT_FALSE(result->GetErrorDescription().empty());
        }
    }
    const auto statistics = static_cast<camdrv_aravis::AravisInstantCamera&>(*camera).GetStreamStatistics();
    // Shows that packets were lost: some were asked for again or counted missing.
    EXPECT_GT(statistics.resent + statistics.missing, 0u);
    // Resends must still bring at least one image through whole.
    EXPECT_GT(good, 0);
    camera->StopGrabbing();
    system.Terminate(true);
}

} // namespace
} // namespace aravistest
