// SPDX-License-Identifier: MIT
#include "SimFixture.h"

#include <atomic>
#include <condition_variable>

namespace {

using camsim_test::RecordingFactory;
using camsim_test::SimTest;

// Passed as the time-out wherever a result must arrive; checks that expect nothing use 0, 1 or 50
// instead, so they fail fast rather than waiting out this bound.
constexpr uint32_t kWait = 5000; // generous bound for results that must come

// Opens each camera through OpenWithFactory, so every buffer allocation and free goes through the
// recording factory and can be counted.
class Grab : public SimTest {
protected:
    // The factory and the buffer count are set before any StartGrabbing, since the buffers are
    // allocated when grabbing starts; the default of 3 is what the first test expects as its
    // allocation count.
    sdk::IInstantCamera& OpenWithFactory(const std::string& serial, size_t buffers = 3) {
        auto& camera = Open(serial);
        camera.SetBufferFactory(&factory);
        camera.SetMaxNumBuffer(buffers);
        return camera;
    }
    RecordingFactory factory;
};

TEST_F(Grab, SingleImageStopsByItselfAndGivesEveryBufferBack) {
    auto& camera = OpenWithFactory("21000001");
    // With the manual clock no frame comes until AdvanceFrameClock, which is why the wait object
    // is still unsignalled right after StartGrabbing.
    camsim::SetManualFrameClock("21000001", true);
    camera.StartGrabbing(1);
    EXPECT_TRUE(camera.IsGrabbing());
    // Every buffer is allocated when grabbing starts, and each is sized for one full image: 1296 ×
    // 966 = 1,251,936 bytes for Mono8 at one byte per pixel.
    EXPECT_EQ(factory.allocations, 3u);
    EXPECT_EQ(factory.lastSize, 1296u * 966u);
    EXPECT_FALSE(camera.GetGrabResultWaitObject().Wait(0));
    // Five ticks pass, yet a single grab must deliver only one image, hence the check of
    // NumReadyBuffers below.
    ASSERT_TRUE(camsim::AdvanceFrameClock("21000001", 5));
    ASSERT_TRUE(camera.GetGrabResultWaitObject().Wait(kWait));
    EXPECT_EQ(camera.NumReadyBuffers(), 1u) << "at most one image for a single grab";
    sdk::GrabResultPtr result;
    ASSERT_TRUE(camera.RetrieveResult(0, result));
    EXPECT_TRUE(result->GrabSucceeded());
    EXPECT_EQ(result->GetBlockID(), 1u);
    EXPECT_EQ(result->GetImageNumber(), 1u);
    EXPECT_GE(result->GetBufferContext(), 101);
    EXPECT_EQ(result->GetPixelType(), sdk::PixelType::Mono8);
    EXPECT_FALSE(camera.IsGrabbing());
    // The grab ended with its one image, so RetrieveResult answers false and also empties the
    // pointer; that drops the only held buffer.
    EXPECT_FALSE(camera.RetrieveResult(0, result)) << "no result once the grab stopped";
    EXPECT_EQ(result, nullptr);
    // With the result released and grabbing stopped, all three buffers have been given back to the
    // factory.
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.frees, 3u);
    EXPECT_EQ(factory.mismatches, 0u);
}

// A delivery thread lets go of the last image of one single grab only after it has converted it;
// by then the host may have started the next grab, whose image already waits. Letting go of the old
// grab's result must leave the wait object signalled for the new one: a cleared signal would leave
// that image waiting unseen and the camera grabbing for ever.
TEST_F(Grab, ResultOfAFinishedGrabLeavesTheNextGrabsSignalAlone) {
    auto& camera = OpenWithFactory("21000001");
    camsim::SetManualFrameClock("21000001", true);
    const sdk::IWaitObject& ready = camera.GetGrabResultWaitObject();
    camera.StartGrabbing(1);
    ASSERT_TRUE(camsim::AdvanceFrameClock("21000001", 1));
    ASSERT_TRUE(ready.Wait(kWait));
    sdk::GrabResultPtr first;
    ASSERT_TRUE(camera.RetrieveResult(0, first));
    ASSERT_FALSE(camera.IsGrabbing());

    // The finished grab's buffer is still held by `first` when the next single grab starts and its
    // image arrives.
    camera.StartGrabbing(1);
    ASSERT_TRUE(camsim::AdvanceFrameClock("21000001", 1));
    ASSERT_TRUE(ready.Wait(kWait));
    first.reset(); // the last holder of the finished grab
    EXPECT_TRUE(ready.Wait(0)) << "the waiting image of the running grab is still signalled";
    sdk::GrabResultPtr second;
    ASSERT_TRUE(camera.RetrieveResult(0, second));
    // Block IDs continue across grabs on this camera, so the second grab's image is block 2, not
    // 1.
    EXPECT_EQ(second->GetBlockID(), 2u);
    EXPECT_FALSE(camera.IsGrabbing());
    second.reset();
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.mismatches, 0u);
}

TEST_F(Grab, HeldResultKeepsItsBufferUntilReleased) {
    auto& camera = OpenWithFactory("21000001");
    camsim::SetManualFrameClock("21000001", true);
    camera.StartGrabbing();
    camsim::AdvanceFrameClock("21000001", 1);
    sdk::GrabResultPtr held;
    ASSERT_TRUE(camera.RetrieveResult(kWait, held));
    // Stopping the grab does not take back the buffer of a result the host still holds.
    camera.StopGrabbing();
    EXPECT_EQ(factory.Live(), 1u);
    // The buffer's contents stay valid after StopGrabbing; its first byte still matches the
    // simulator's pattern for that block ID.
    EXPECT_EQ(static_cast<const uint8_t*>(held->GetBuffer())[0],
              camsim::Pattern8(held->GetBlockID(), 0, 0, 0));
    held.reset();
    EXPECT_EQ(factory.Live(), 0u);
    EXPECT_EQ(factory.mismatches, 0u);
}

TEST_F(Grab, ContinuousResultsInOrderAndFullQueueSkipsNewFrames) {
    auto& camera = OpenWithFactory("21000001", 2);
    camsim::SetManualFrameClock("21000001", true);
    camera.StartGrabbing();
    // Five ticks against two buffers: the first two frames fill both buffers and the other three
    // have nowhere to go.
    camsim::AdvanceFrameClock("21000001", 5);
    // Two buffers: frames 1 and 2 wait, frames 3 to 5 find no buffer and are lost.
    ASSERT_TRUE(camsim_test::WaitFor([] { return camsim::FramesSkipped("21000001") == 3; }));
    EXPECT_EQ(camsim::FramesSkipped("21000001"), 3u);
    EXPECT_EQ(camera.NumReadyBuffers(), 2u);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(camera.RetrieveResult(0, result));
    EXPECT_EQ(result->GetBlockID(), 1u);
    // Retrieving into the same pointer releases the block it held, which returns that buffer to
    // the queue.
    ASSERT_TRUE(camera.RetrieveResult(0, result)); // releases block 1
    EXPECT_EQ(result->GetBlockID(), 2u);
    result.reset();
    // Both buffers are free again, so this frame is kept; it gets block 6 because the skipped
    // frames 3 to 5 still used up their IDs.
    camsim::AdvanceFrameClock("21000001", 1);
    ASSERT_TRUE(camera.RetrieveResult(kWait, result));
    EXPECT_EQ(result->GetBlockID(), 6u) << "lost frames leave a gap in the block IDs";
    result.reset();
    // No frame is pending, so a 1 time-out answers false by default and throws only when
    // ThrowException is asked for.
    EXPECT_FALSE(camera.RetrieveResult(1, result)) << "time-out answers false";
    EXPECT_THROW(camera.RetrieveResult(1, result, sdk::TimeoutHandling::ThrowException),
                 sdk::TimeoutException);
    camera.StopGrabbing();
    EXPECT_EQ(factory.Live(), 0u);
}

TEST_F(Grab, FreeRunningAtTheFrameRate) {
    auto& camera = OpenWithFactory("22000003", 4);
    // No manual clock here: the camera runs free, and the grab ends by itself after three images.
    camera.StartGrabbing(3);
    sdk::GrabResultPtr result;
    for (uint64_t expected = 0; expected < 3; ++expected) {
        ASSERT_TRUE(camera.RetrieveResult(kWait, result));
        EXPECT_EQ(result->GetBlockID(), expected) << "USB block IDs start at 0";
    }
    EXPECT_FALSE(camera.IsGrabbing());
}

TEST_F(Grab, SoftwareTriggerMakesOneFrameEach) {
    // The GigE colour camera is switched to software triggering, so frames come only on
    // ExecuteSoftwareTrigger.
    auto& camera = OpenWithFactory("21000002", 5);
    auto& map = camera.GetNodeMap();
    Set(map, "TriggerSelector", "FrameStart");
    Set(map, "TriggerMode", "On");
    Set(map, "TriggerSource", "Software");
    camera.StartGrabbing();
    sdk::GrabResultPtr result;
    EXPECT_FALSE(camera.RetrieveResult(50, result)) << "no frame without a trigger";
    for (uint64_t n = 1; n <= 3; ++n) {
        camera.ExecuteSoftwareTrigger();
        ASSERT_TRUE(camera.RetrieveResult(kWait, result));
        EXPECT_EQ(result->GetBlockID(), n);
        // Each trigger yields exactly one frame and nothing extra waits behind it.
        EXPECT_EQ(camera.NumReadyBuffers(), 0u);
    }
    EXPECT_EQ(camsim::FramesGenerated("21000002"), 3u);

    // A hardware line nobody drives gives nothing; an edge on it gives one frame.
    Set(map, "TriggerSource", "Line1");
    // Once the source is Line1, a software trigger is ignored.
    camera.ExecuteSoftwareTrigger();
    EXPECT_FALSE(camera.RetrieveResult(50, result));
    ASSERT_TRUE(camsim::FireLine("21000002", "Line1"));
    ASSERT_TRUE(camera.RetrieveResult(kWait, result));
    // The block ID continues from the three software-triggered frames.
    EXPECT_EQ(result->GetBlockID(), 4u);
}

TEST_F(Grab, FeaturesLockWhileGrabbingAndChunksDescribeEachImage) {
    auto& camera = OpenWithFactory("21000001");
    auto& map = camera.GetNodeMap();
    // Chunks are enabled per selector entry; ChunkHeight is never enabled, so its node is NA in
    // each result's chunk map.
    Set(map, "ChunkModeActive", "1");
    for (const char* chunk : {"Timestamp", "Framecounter", "Width"}) {
        Set(map, "ChunkSelector", chunk);
        Set(map, "ChunkEnable", "1");
    }
    Set(map, "Width", "640");
    camsim::SetManualFrameClock("21000001", true);
    camera.StartGrabbing();
    // While grabbing, the locked features turn read-only, so Width reads RO and a PixelFormat
    // write throws AccessException.
    EXPECT_EQ(map.GetNode("Width")->GetAccessMode(), sdk::AccessMode::RO);
    EXPECT_THROW(Set(map, "PixelFormat", "Mono16"), sdk::AccessException);
    camsim::AdvanceFrameClock("21000001", 2);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(camera.RetrieveResult(kWait, result));
    auto* chunks = result->GetChunkDataNodeMap();
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(Get(*chunks, "ChunkWidth"), "640");
    // Two ticks pass, but the first retrieved result carries frame counter 1.
    EXPECT_EQ(Get(*chunks, "ChunkFramecounter"), "1");
    EXPECT_EQ(chunks->GetNode("ChunkTimestamp")->AsInteger()->GetValue(),
              static_cast<int64_t>(result->GetTimeStamp()));
    EXPECT_EQ(chunks->GetNode("ChunkHeight")->GetAccessMode(), sdk::AccessMode::NA);
    camera.StopGrabbing();
    // Stopping the grab makes Width writable again.
    EXPECT_EQ(map.GetNode("Width")->GetAccessMode(), sdk::AccessMode::RW);
}

TEST_F(Grab, ImageHandlersAndWaitForAny) {
    struct Handler : sdk::IImageEventHandler {
        void OnImageGrabbed(sdk::IInstantCamera&, const sdk::GrabResultPtr& r) override {
            ids.push_back(r->GetBlockID());
        }
        std::vector<uint64_t> ids;
    } handler;
    auto& camera = OpenWithFactory("21000001");
    camera.RegisterImageEventHandler(&handler, sdk::RegistrationMode::Append, sdk::Cleanup::None);
    // WaitForAny gives the index of a signalled object in the list it is handed (here wake is 0
    // and the camera's result signal is 1), or -1 on time-out.
    auto wake = sys.CreateWaitObjectEx(false);
    camsim::SetManualFrameClock("21000001", true);
    camera.StartGrabbing();
    EXPECT_EQ(sys.WaitForAny({wake.get(), &camera.GetGrabResultWaitObject()}, 0), -1);
    wake->Signal();
    EXPECT_EQ(sys.WaitForAny({wake.get(), &camera.GetGrabResultWaitObject()}, kWait), 0);
    EXPECT_EQ(sys.WaitForAny({wake.get(), &camera.GetGrabResultWaitObject()}, 0), -1) << "auto-reset";
    camsim::AdvanceFrameClock("21000001", 1);
    EXPECT_EQ(sys.WaitForAny({wake.get(), &camera.GetGrabResultWaitObject()}, kWait), 1);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(camera.RetrieveResult(0, result));
    // By the time the result is retrieved, the handler has been called once, with block 1.
    EXPECT_EQ(handler.ids, std::vector<uint64_t>{1});
    EXPECT_TRUE(camera.DeregisterImageEventHandler(&handler));
}

TEST_F(Grab, CameraRunsItsOwnGrabLoopWhenAsked) {
    struct Handler : sdk::IImageEventHandler {
        void OnImageGrabbed(sdk::IInstantCamera&, const sdk::GrabResultPtr&) override { ++grabbed; }
        std::atomic<size_t> grabbed{0};
    } handler;
    // A single buffer, so the second frame can only be kept after the loop has let go of the first
    // result.
    auto& camera = OpenWithFactory("21000001", 1);
    camera.RegisterImageEventHandler(&handler, sdk::RegistrationMode::Append, sdk::Cleanup::None);
    camsim::SetManualFrameClock("21000001", true);
    // The camera's own thread runs the grab loop and calls the handler, hence the atomic counter;
    // the grab stops after two images.
    camera.StartGrabbing(2, sdk::GrabStrategy::OneByOne, sdk::GrabLoop::ProvidedByInstantCamera);
    camsim::AdvanceFrameClock("21000001", 1);
    ASSERT_TRUE(camsim_test::WaitFor([&] { return handler.grabbed == 1; }));
    // The one buffer is queued again once the loop has let go of the first result; a frame before
    // that finds no buffer and is dropped.
    ASSERT_TRUE(camsim_test::WaitFor([&] { return camera.NumQueuedBuffers() == 1; }));
    camsim::AdvanceFrameClock("21000001", 1);
    ASSERT_TRUE(camsim_test::WaitFor([&] { return !camera.IsGrabbing(); }));
    EXPECT_EQ(handler.grabbed, 2u);
    // The loop lets go of its last result just after grabbing has stopped.
    EXPECT_TRUE(camsim_test::WaitFor([&] { return factory.Live() == 0u; }));
}

TEST_F(Grab, BadCallsThrowClearly) {
    // A camera object with no device attached: Open and StartGrabbing throw LogicalErrorException,
    // while RetrieveResult just answers false.
    auto camera = sys.CreateInstantCamera("GigE");
    EXPECT_THROW(camera->Open(), sdk::LogicalErrorException);
    EXPECT_THROW(camera->StartGrabbing(), sdk::LogicalErrorException);
    sdk::GrabResultPtr result;
    EXPECT_FALSE(camera->RetrieveResult(0, result));
    auto& open = Open("21000001");
    open.StartGrabbing();
    EXPECT_THROW(open.StartGrabbing(), sdk::LogicalErrorException);
    // A zero count is refused as out of range even on a camera that is already grabbing.
    EXPECT_THROW(open.StartGrabbing(0), sdk::OutOfRangeException);
    // Another camera object cannot open a device in use.
    sdk::DeviceInfo filter;
    filter.serialNumber = "21000001";
    sdk::DeviceInfoList devices;
    sys.EnumerateDevices(devices, {filter});
    // The same device is attached to the second camera object, and opening it fails while the
    // first object has it open.
    camera->Attach(sys.CreateDevice(devices[0]));
    EXPECT_THROW(camera->Open(), sdk::RuntimeException);
    // Destroying the device in the middle of acquisition stops everything.
    open.DestroyDevice();
    EXPECT_FALSE(open.IsGrabbing());
    EXPECT_FALSE(open.IsOpen());
    // Once the first object has destroyed its device, the second object can open the device
    // without an exception.
    camera->Open();
}

} // namespace
