// SPDX-License-Identifier: MIT
// The port and acquisition exports in process, with the simulated cameras on a manual frame clock:
// their log lines, continuous delivery, flush, the dialog flag, closing while grabbing, and two
// cameras delivering at once.
#include "camdrv/driver_api.h"
#include "camera/CameraList.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "camsim/CamSim.h"
#include "support/DriverFixture.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kBound = std::chrono::seconds(20);
constexpr const char* kMonoSerial = "21000001";
constexpr const char* kColorSerial = "21000002";

using testsupport::HostLog;

// Waits (bounded) until a line containing part has arrived; lines printed by other threads too.
bool WaitForLine(const std::string& part) {
    return HostLog().WaitFor(part, 1, std::chrono::seconds(20)) >= 0;
}

// What the completion callbacks saw.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int64_t>> calls; // port, the camera's current frame
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    // While set, callbacks wait until it is cleared (the delivery thread is busy meanwhile).
    bool hold = false;
    bool holding = false;
};
Deliveries* gDeliveries = nullptr;

void CAMDRV_CALL OnComplete(int grabber, int port) {
    Deliveries& d = *gDeliveries;
    if (d.inFlight.fetch_add(1) != 0) {
        d.overlapped = true;
    }
    EXPECT_EQ(grabber, 0);
    int64_t frame = -1;
    try {
        Camera* camera = CameraList::Instance().GetByPort(port);
        frame = camera != nullptr ? camera->GetCurrentFrame() : -1;
    } catch (const std::exception&) {
        // called back after the last finalize
    }
    // A little work inside the callback, so that overlapping callbacks would be seen: half a
    // millisecond of spinning. Not yields: on a busy machine each one gives away a time slice, and
    // a thousand of them made each callback take seconds while it held the callback mutex.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (std::chrono::steady_clock::now() < end) {
        if (d.inFlight.load() != 1) {
            d.overlapped = true;
        }
    }
    {
        std::unique_lock<std::mutex> lock(d.mutex);
        d.calls.emplace_back(port, frame);
        d.holding = d.hold;
        d.changed.notify_all();
        d.changed.wait_for(lock, kBound, [&] { return !d.hold; });
        d.holding = false;
    }
    d.inFlight.fetch_sub(1);
}

class PortExportsTest : public testsupport::DriverFixture {
protected:
    void PrepareCameras() override { camsim::SetManualFrameClock("", true); }

    void SetUp() override {
        gDeliveries = &mDeliveries;
        DriverFixture::SetUp();
    }

    void TearDown() override {
        DriverFixture::TearDown();
        gDeliveries = nullptr;
    }

    Camera& Open(int port, const std::string& serial) {
        int size[2] = {0, 0};
        EXPECT_EQ(openCVLPort(0, port, NameOf(serial).c_str(), size), 1);
        EXPECT_EQ(setCompleteCallback(0, port, OnComplete), 1);
        return *CameraList::Instance().GetByPort(port);
    }

    bool WaitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mDeliveries.mutex);
        return mDeliveries.changed.wait_for(lock, kBound, [&] { return mDeliveries.calls.size() >= count; });
    }
    size_t Calls(int port) {
        std::lock_guard<std::mutex> lock(mDeliveries.mutex);
        size_t n = 0;
        for (const auto& call : mDeliveries.calls) {
            n += call.first == port ? 1 : 0;
        }
        return n;
    }
    // Advances the camera's clock one frame at a time, each time waiting for its callback.
    void DeliverFrames(const std::string& serial, int port, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            const size_t before = Calls(port);
            ASSERT_TRUE(camsim::AdvanceFrameClock(serial));
            std::unique_lock<std::mutex> lock(mDeliveries.mutex);
            ASSERT_TRUE(mDeliveries.changed.wait_for(lock, kBound, [&] {
                size_t n = 0;
                for (const auto& call : mDeliveries.calls) {
                    n += call.first == port ? 1 : 0;
                }
                return n > before;
            })) << "frame " << i + 1 << " of " << frames << ": " << FrameState(serial, port);
        }
    }
    // Where a frame that did not come back stopped: made by the camera or not, waiting in the SDK,
    // handed to the delivery thread.
    static std::string FrameState(const std::string& serial, int port) {
        std::ostringstream text;
        text << "camera " << serial << " made " << camsim::FramesGenerated(serial) << " frames and skipped "
             << camsim::FramesSkipped(serial);
        if (Camera* camera = CameraList::Instance().GetByPort(port)) {
            sdk::IInstantCamera& sdkCamera = camera->GetSdkCamera();
            text << "; grabbing " << sdkCamera.IsGrabbing() << ", results waiting "
                 << sdkCamera.NumReadyBuffers() << ", buffers queued " << sdkCamera.NumQueuedBuffers()
                 << ", images delivered " << camera->GetFrameCount() << ", delivery thread running "
                 << camera->GetQueueThread().IsRunning();
        }
        // The port's last lines, as far as the logger has delivered them.
        const std::string prefix = "#" + std::to_string(port) + ": ";
        std::vector<std::string> lines;
        for (const std::string& line : HostLog().Texts()) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        text << "\nlast lines of port " << port << ":\n";
        for (size_t k = lines.size() > 20 ? lines.size() - 20 : 0; k < lines.size(); ++k) {
            text << lines[k];
        }
        return text.str();
    }
    // Bounded wait for results to queue up in the SDK (they are made on the camera's own thread).
    static bool WaitForReady(Camera& camera, size_t count) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (camera.GetSdkCamera().NumReadyBuffers() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    Deliveries mDeliveries;
};

TEST_F(PortExportsTest, OpenRefusesUndefinedAndUnknownNamesWithTheirLines) {
    int size[2] = {7, 7};
    EXPECT_EQ(openCVLPort(0, 2, "uNdEfInEd", size), 0);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    EXPECT_EQ(openCVLPort(0, 2, nullptr, size), 0);
    EXPECT_EQ(openCVLPort(0, 2, "Udefinert", size), 0);
    EXPECT_EQ(openCVLPort(0, 2, "Corvane nothing (1)", size), 0);
    EXPECT_EQ(
        CountLines("#99: ERR: openCVLPort: undefined camera, grabberNo=0, portNo=2, cameraName=uNdEfInEd "
                   "{openCVLPort}\n"),
        1);
    EXPECT_EQ(CountLines("#99: ERR: openCVLPort: undefined camera, grabberNo=0, portNo=2, cameraName="), 3);
    EXPECT_EQ(CountLines("#99: ERR: openCVLPort: cannot find camera by name:Corvane nothing (1), port=2 "
                         "{openCVLPort}\n"),
              1);
    EXPECT_EQ(
        CountLines(
            "#99: Info: openCVLPort entering grabberNo=0, portNo=2, cameraName=Udefinert {openCVLPort}\n"),
        1);

    const std::string name = NameOf(kMonoSerial);
    ASSERT_EQ(openCVLPort(0, 2, name.c_str(), size), 1);
    EXPECT_GT(size[0], 0);
    EXPECT_GT(size[1], 0);
    EXPECT_EQ(
        CountLines("#99: Info: openCVLPort leaving: Camera " + name + " OPENED on port 2 {openCVLPort}\n"),
        1);
    // A second open of the same camera opens nothing again.
    ASSERT_EQ(openCVLPort(0, 2, name.c_str(), size), 1);
    EXPECT_EQ(CountLines("Opening camera " + name), 1);

    Globals::Instance().logLevel = 3;
    EXPECT_EQ(setCompleteCallback(1, 2, OnComplete), 1);
    EXPECT_EQ(CountLines(
                  "#99: trace: setCompleteCallback entering, grabberNo=1   portNo=2 {setCompleteCallback}\n"),
              1);
    EXPECT_EQ(
        CountLines("#99: trace: setCompleteCallback leaving, grabberNo=1   portNo=2 {setCompleteCallback}\n"),
        1);
    closeCVLPort(0, 25);
    EXPECT_EQ(CountLines("#99: Info: closeCVLPort entering grabberNo=0, portNo=25 {closeCVLPort}\n"), 1);
    EXPECT_EQ(CountLines("#99: Info: closeCVLPort: leaving grabberNo=0, portNo=25 {closeCVLPort}\n"), 1);
    EXPECT_TRUE(CameraList::Instance().GetByPort(2)->IsOpen());
}

// A port the host cannot address neither opens a camera nor moves an open one off its port: the
// camera's images keep calling back with the port it is bound to.
TEST_F(PortExportsTest, OpenOnANegativePortOpensAndBindsNothing) {
    const std::string mono = NameOf(kMonoSerial);
    const std::string color = NameOf(kColorSerial);
    Camera& bound = Open(0, kMonoSerial);
    Camera& closed = *CameraList::Instance().GetByName(color.c_str());
    for (int port : {-1, -20, INT_MIN}) {
        int size[2] = {7, 7};
        EXPECT_EQ(openCVLPort(0, port, mono.c_str(), size), 0) << port;
        EXPECT_EQ(size[0], 0) << port;
        EXPECT_EQ(openCVLPort(0, port, color.c_str(), size), 0) << port;
        EXPECT_EQ(CountLines("#99: ERR: openCVLPort: port out of range, grabberNo=0, portNo=" +
                             std::to_string(static_cast<unsigned>(port)) + ", cameraName=" + color +
                             " {openCVLPort}\n"),
                  1)
            << port;
    }
    EXPECT_EQ(bound.GetPort(), 0);
    EXPECT_EQ(CameraList::Instance().GetByPort(0), &bound);
    EXPECT_EQ(closed.GetPort(), -1);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_FALSE(closed.GetQueueThread().IsRunning());

    bound.SetContinuousGrab(true);
    DeliverFrames(kMonoSerial, 0, 2);
    std::lock_guard<std::mutex> lock(mDeliveries.mutex);
    for (const auto& call : mDeliveries.calls) {
        EXPECT_EQ(call.first, 0);
    }
}

// A port of 20 or more opens the camera and answers 1, but binds nothing.
TEST_F(PortExportsTest, OpenOnAPortAboveTheTableOpensWithoutBinding) {
    const std::string color = NameOf(kColorSerial);
    Camera& camera = *CameraList::Instance().GetByName(color.c_str());
    for (int port : {20, INT_MAX}) {
        int size[2] = {0, 0};
        EXPECT_EQ(openCVLPort(0, port, color.c_str(), size), 1) << port;
        EXPECT_GT(size[0], 0) << port;
        EXPECT_TRUE(camera.IsOpen());
        for (int p = 0; p < CameraList::kPortCount; ++p) {
            EXPECT_NE(CameraList::Instance().GetByPort(p), &camera) << p;
        }
    }
}

// Every frame is delivered in order with one callback each, and the SDK's buffers are reused: the
// buffer stack stops growing once grabbing has started.
TEST_F(PortExportsTest, ContinuousAcquisitionDeliversEveryFrameWithoutNewBuffers) {
    Camera& camera = Open(4, kMonoSerial);
    camera.SetContinuousGrab(true);
    const size_t stack = camera.GetImgBuffers().GetBufferCount();
    EXPECT_GT(stack, 0u);
    DeliverFrames(kMonoSerial, 4, 30);
    EXPECT_EQ(camera.GetFrameCount(), 30u);
    EXPECT_EQ(camsim::FramesGenerated(kMonoSerial), 30u);
    EXPECT_EQ(camera.GetImgBuffers().GetBufferCount(), stack);
    std::lock_guard<std::mutex> lock(mDeliveries.mutex);
    ASSERT_EQ(mDeliveries.calls.size(), 30u);
    for (size_t i = 1; i < mDeliveries.calls.size(); ++i) {
        EXPECT_EQ(mDeliveries.calls[i].first, 4);
        EXPECT_EQ(mDeliveries.calls[i].second, mDeliveries.calls[i - 1].second + 1) << i;
    }
}

// Single grabs start the SDK for one image each; the buffers of one grab are reused by the next.
TEST_F(PortExportsTest, RepeatedSingleGrabsReuseTheBuffers) {
    Camera& camera = Open(5, kColorSerial);
    size_t stack = 0;
    for (size_t grab = 1; grab <= 5; ++grab) {
        ASSERT_EQ(doCVLGrab(0, 5), 1);
        DeliverFrames(kColorSerial, 5, 1);
        stack = grab == 1 ? camera.GetImgBuffers().GetBufferCount() : stack;
        EXPECT_EQ(camera.GetImgBuffers().GetBufferCount(), stack);
    }
    EXPECT_EQ(camera.GetFrameCount(), 5u);
}

// Results queued while the delivery thread is busy are dropped by a flush and counted; none reaches
// the host.
TEST_F(PortExportsTest, FlushDropsQueuedResults) {
    Camera& camera = Open(6, kMonoSerial);
    camera.SetContinuousGrab(true);
    {
        std::lock_guard<std::mutex> lock(mDeliveries.mutex);
        mDeliveries.hold = true;
    }
    ASSERT_TRUE(camsim::AdvanceFrameClock(kMonoSerial));
    {
        std::unique_lock<std::mutex> lock(mDeliveries.mutex);
        ASSERT_TRUE(mDeliveries.changed.wait_for(lock, kBound, [&] { return mDeliveries.holding; }));
    }
    ASSERT_TRUE(camsim::AdvanceFrameClock(kMonoSerial, 3));
    ASSERT_TRUE(WaitForReady(camera, 3));
    camera.GetQueueThread().RequestFlush();
    {
        std::lock_guard<std::mutex> lock(mDeliveries.mutex);
        mDeliveries.hold = false;
        mDeliveries.changed.notify_all();
    }
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (CountLines("ImageQueueThread clear all buffers, removed buffer count=3") == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(
        CountLines(
            "#6: Info: ImageQueueThread clear all buffers, removed buffer count=3 {ImageQueueThread}\n"),
        1);
    EXPECT_EQ(camera.GetSdkCamera().NumReadyBuffers(), 0u);
    // The next frame is delivered as usual.
    DeliverFrames(kMonoSerial, 6, 1);
    EXPECT_EQ(camera.GetFrameCount(), 2u);
    EXPECT_EQ(Calls(6), 2u);
}

TEST_F(PortExportsTest, GrabWhileTheDialogIsShownTakesNoImage) {
    Camera& camera = Open(7, kMonoSerial);
    camera.SetConfiguring(true);
    EXPECT_EQ(doCVLGrab(0, 7), 1);
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_FALSE(camsim::AdvanceFrameClock(kMonoSerial));
    EXPECT_EQ(CountLines("#7: ERR: Grab ignored: configure dialog open"), 1);
    camera.SetConfiguring(false);
    EXPECT_EQ(doCVLGrab(0, 7), 1);
    DeliverFrames(kMonoSerial, 7, 1);
    EXPECT_EQ(camera.GetFrameCount(), 1u);
}

// Closing a port while its camera grabs continuously stops delivery; the camera opens and grabs
// again afterwards, with its callback kept.
TEST_F(PortExportsTest, ClosingAPortWhileGrabbing) {
    Camera& camera = Open(8, kMonoSerial);
    camera.SetContinuousGrab(true);
    DeliverFrames(kMonoSerial, 8, 3);
    ASSERT_TRUE(camsim::AdvanceFrameClock(kMonoSerial, 2)); // in flight while the port closes
    closeCVLPort(0, 8);
    EXPECT_FALSE(camera.IsOpen());
    EXPECT_EQ(CameraList::Instance().GetByPort(8), nullptr);
    EXPECT_EQ(doCVLGrab(0, 8), 0);
    EXPECT_FALSE(camsim::AdvanceFrameClock(kMonoSerial));
    EXPECT_TRUE(camera.GetQueueThread().IsRunning());

    int size[2] = {0, 0};
    ASSERT_EQ(openCVLPort(0, 8, NameOf(kMonoSerial).c_str(), size), 1);
    const size_t before = Calls(8);
    DeliverFrames(kMonoSerial, 8, 2); // continuous grabbing comes back with the open
    EXPECT_EQ(Calls(8), before + 2);
}

// A host that frees the port from inside its completion callback while another of its threads grabs
// on that port: the port table is read and written at once (the ThreadSanitizer build sees any data
// race), and neither call waits for the other.
std::atomic<bool> gClosedInCallback{false};
void CAMDRV_CALL CloseFromCallback(int /*grabber*/, int port) {
    closeCVLPort(0, port);
    // Relaxed: the grabbing thread learns of the close without synchronising with the callback, as
    // a host thread polling the port would.
    gClosedInCallback.store(true, std::memory_order_relaxed);
}

TEST_F(PortExportsTest, ClosingFromTheCallbackWhileAnotherThreadGrabs) {
    gClosedInCallback = false;
    Camera& camera = Open(9, kMonoSerial);
    ASSERT_EQ(setCompleteCallback(0, 9, CloseFromCallback), 1);
    ASSERT_EQ(doCVLGrab(0, 9), 1);
    ASSERT_TRUE(camsim::AdvanceFrameClock(kMonoSerial));
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!gClosedInCallback.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(gClosedInCallback.load(std::memory_order_relaxed)) << "closeCVLPort did not return";
    EXPECT_EQ(doCVLGrab(0, 9), 0);
    EXPECT_TRUE(WaitForLine("#99: Info: closeCVLPort: leaving grabberNo=0, portNo=9 {closeCVLPort}\n"));
    EXPECT_FALSE(camera.IsOpen());
    EXPECT_EQ(CameraList::Instance().GetByPort(9), nullptr);
}

// Two cameras delivering at the same time: every frame of each arrives, and no two callbacks run at
// once.
TEST_F(PortExportsTest, TwoCamerasDeliverWithoutOverlappingCallbacks) {
    Camera& mono = Open(0, kMonoSerial);
    Camera& color = Open(1, kColorSerial);
    mono.SetContinuousGrab(true);
    color.SetContinuousGrab(true);
    std::thread other([&] { DeliverFrames(kColorSerial, 1, 40); });
    DeliverFrames(kMonoSerial, 0, 40);
    other.join();
    EXPECT_EQ(mono.GetFrameCount(), 40u);
    EXPECT_EQ(color.GetFrameCount(), 40u);
    EXPECT_EQ(Calls(0), 40u);
    EXPECT_EQ(Calls(1), 40u);
    EXPECT_FALSE(mDeliveries.overlapped.load());
}

// A host callback that does not return while the last finalize runs: finalize gives up on the
// delivery threads after their bound (one thread in the callback, one waiting for the callback
// mutex) and keeps their cameras, so that once the callback returns the threads find their camera,
// the callback mutex and their own state still there and end.
TEST_F(PortExportsTest, FinalizeKeepsWhatABlockedCallbackStillUses) {
    const testsupport::ScopedOverride stopWait(ImageQueueThread::sStopWaitMs, 50u);
    const std::string mono = NameOf(kMonoSerial);
    const std::string color = NameOf(kColorSerial);
    Open(0, kMonoSerial).SetContinuousGrab(true);
    Open(1, kColorSerial).SetContinuousGrab(true);
    {
        std::lock_guard<std::mutex> lock(mDeliveries.mutex);
        mDeliveries.hold = true;
    }
    DeliverFrames(kMonoSerial, 0, 1); // its callback now holds the callback mutex and waits
    ASSERT_TRUE(camsim::AdvanceFrameClock(kColorSerial));

    EXPECT_EQ(finalize(), 1);
    {
        std::lock_guard<std::mutex> lock(mDeliveries.mutex);
        mDeliveries.hold = false;
        mDeliveries.changed.notify_all();
    }
    EXPECT_TRUE(WaitForLine("#0: Info: ImageQueueThread leaving, clock="));
    EXPECT_TRUE(WaitForLine("#1: Info: ImageQueueThread leaving, clock="));
    EXPECT_TRUE(WaitForLine("#99: ERR: CameraList dtor: delivery thread of " + mono +
                            " did not end, the camera is kept {CameraList::~CameraList}\n"));
    EXPECT_TRUE(WaitForLine("#0: ERR: ImageQueueThread::Destroy: thread did not end within 50 ms"));
}

} // namespace
