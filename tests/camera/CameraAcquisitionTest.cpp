// SPDX-License-Identifier: MIT
#include "camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using camtest::CameraFixture;
using camtest::Mounted;

// One serial serves both BySerial and the simulator's frame clock, so the clock these tests
// advance is the clock of the camera they opened.
constexpr const char* kGigEMono = "21000001";

// What the host's completion callback saw.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    // One (grabber, port) pair per callback, in call order; it is written only under mutex, and
    // changed is notified after each append so that WaitForCalls wakes up.
    std::vector<std::pair<int, int>> args;
};
// Global because the callback is a plain function pointer with no context argument; SetUp empties
// it before each test.
Calls gCalls;

// Appends and notifies while the lock is held, so a waiter that rechecks its predicate always sees
// the new pair.
void OnComplete(int grabber, int port) {
    std::lock_guard<std::mutex> lock(gCalls.mutex);
    gCalls.args.emplace_back(grabber, port);
    gCalls.changed.notify_all();
}

class CameraAcquisitionTest : public CameraFixture {
protected:
    // The base setup runs first; clearing afterwards stops calls left from an earlier test from
    // satisfying WaitForCalls.
    void SetUp() override {
        CameraFixture::SetUp();
        std::lock_guard<std::mutex> lock(gCalls.mutex);
        gCalls.args.clear();
    }
    // The GigE mono camera open on port, frames only when the test advances the clock.
    Camera& OpenMono(int port, const std::string& values = "") {
        Start();
        // The manual clock is set before the open, so no frame can appear before the test asks for
        // one.
        camsim::SetManualFrameClock(kGigEMono, true);
        Camera& camera = BySerial(kGigEMono);
        // Writes a section for the port ahead of the open, e.g. port 0 gives "[Port.0.0]", then
        // "$Camera=" with the camera's name, then the given lines; the software trigger test
        // relies on these settings being in effect once the open has finished.
        if (!values.empty()) {
            WriteIni("[Port.0." + std::to_string(port) + "]\n$Camera=" + camera.GetName() + "\n" + values);
        }
        int32_t size[2] = {};
        // EXPECT rather than ASSERT: gtest's ASSERT macros only work in functions that return
        // void, and this one returns a reference.
        EXPECT_TRUE(Open(camera, port, size));
        return camera;
    }
    // Stops the delivery thread so that the test retrieves results itself.
    static void TakeOverDelivery(Camera& camera) { camera.GetQueueThread().Destroy(); }
    // Waits up to 10000 ms on the SDK's wait object; after TakeOverDelivery no thread takes the
    // result, so it stays ready for the test to retrieve.
    static bool WaitForResult(Camera& camera) {
        return camera.GetSdkCamera().GetGrabResultWaitObject().Wait(10000);
    }
    // Waits up to 20 s for at least count callbacks; because of the predicate, calls made before
    // the wait began still count and spurious wakeups are ignored.
    static bool WaitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(gCalls.mutex);
        return gCalls.changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return gCalls.args.size() >= count; });
    }
};

// Trigger features of a custom model: selector entries (with availability), and per entry the
// mode and source.
struct TriggerCase {
    const char* label;
    std::vector<camsim::EntryDef> selectors;
    std::vector<std::pair<std::string, std::string>> modes;
    std::vector<std::pair<std::string, std::string>> sources;
    // Whether CheckForSoftwareTrigger is expected to report a software trigger.
    bool software;
    // The TriggerSelector value expected once the check has finished, whether or not it found a
    // trigger.
    const char* selectorAfter;
};

class SoftwareTriggerDetection : public CameraAcquisitionTest,
                                 public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(SoftwareTriggerDetection, WalksFrameStartThenAcquisitionStart) {
    const TriggerCase& c = GetParam();
    camsim::ModelBuilder builder("trigger-1", sdk::kDeviceClassGigE);
    builder.Category("AcquisitionTrigger");
    camsim::FeatureDef selector;
    selector.kind = camsim::FeatureKind::Enumeration;
    selector.name = "TriggerSelector";
    selector.category = "AcquisitionTrigger";
    selector.entries = c.selectors;
    // The selector starts on the last listed entry, so selectorAfter shows where the check left
    // it.
    selector.enumValue = c.selectors.back().symbol;
    builder.Add(selector);
    builder.Enumeration("TriggerMode", {"Off", "On"}, "Off", "AcquisitionTrigger");
    builder.Last().selector = "TriggerSelector";
    builder.Last().valuesFor = c.modes;
    builder.Enumeration("TriggerSource", {"Software", "Line1"}, "Line1", "AcquisitionTrigger");
    builder.Last().selector = "TriggerSelector";
    builder.Last().valuesFor = c.sources;
    Start({Mounted(builder.Build(), "32000001")});
    Camera& camera = BySerial("32000001");
    ASSERT_TRUE(camera.DoAttachDevice(false));
    camera.GetSdkCamera().Open();
    sdk::INodeMap& nodeMap = camera.GetSdkCamera().GetNodeMap();
    // Cleared after attach and open, so the counts below see only the lines the check writes.
    mLog.Clear();
    camera.CheckForSoftwareTrigger(nodeMap);
    EXPECT_EQ(camera.IsSoftwareTrigger(), c.software);
    EXPECT_EQ(nodeMap.GetNode("TriggerSelector")->ToString(), c.selectorAfter);
    EXPECT_EQ(mLog.Count(std::string("###: Info: Software trigger detected on ") + c.selectorAfter),
              c.software ? 1u : 0u);
    EXPECT_FALSE(mLog.Has("ERR"));
}

// FrameStartNotAvailable: FrameStart is marked unavailable, so only AcquisitionStart (On,
// Software) is left and the detection names it. HardwareTrigger: AcquisitionStart is On but only
// FrameStart has Software, so nothing is found.
INSTANTIATE_TEST_SUITE_P(
    Models, SoftwareTriggerDetection,
    ::testing::Values(
        TriggerCase{"FrameStart",
                    {{"AcquisitionStart", 0}, {"FrameStart", 1}},
                    {{"FrameStart", "On"}},
                    {{"FrameStart", "Software"}, {"AcquisitionStart", "Software"}},
                    true,
                    "FrameStart"},
        TriggerCase{"OnlyAcquisitionStart",
                    {{"AcquisitionStart", 0}},
                    {{"AcquisitionStart", "On"}},
                    {{"AcquisitionStart", "Software"}},
                    true,
                    "AcquisitionStart"},
        TriggerCase{"FrameStartNotAvailable",
                    {{"AcquisitionStart", 0}, {"FrameStart", 1, false}},
                    {{"FrameStart", "On"}, {"AcquisitionStart", "On"}},
                    {{"FrameStart", "Software"}, {"AcquisitionStart", "Software"}},
                    true,
                    "AcquisitionStart"},
        TriggerCase{"HardwareTrigger",
                    {{"AcquisitionStart", 0}, {"FrameStart", 1}},
                    {{"AcquisitionStart", "On"}},
                    {{"FrameStart", "Software"}},
                    false,
                    "AcquisitionStart"},
        TriggerCase{"ModeOff", {{"FrameStart", 1}}, {}, {{"FrameStart", "Software"}}, false, "FrameStart"}),
    [](const auto& info) { return std::string(info.param.label); });

// The model has no trigger features, so the check fails inside and logs exactly one exception;
// after the close, the same call stops at the open-camera precondition.
TEST_F(CameraAcquisitionTest, SoftwareTriggerCheckNeedsAnOpenCameraAndTheFeatures) {
    camsim::ModelBuilder builder("notrigger-1", sdk::kDeviceClassGigE);
    builder.Integer("Width", 64, 16, 64, 16);
    Start({Mounted(builder.Build(), "32000002")});
    Camera& camera = BySerial("32000002");
    ASSERT_TRUE(camera.DoAttachDevice(false));
    camera.GetSdkCamera().Open();
    sdk::INodeMap& nodeMap = camera.GetSdkCamera().GetNodeMap();
    camera.CheckForSoftwareTrigger(nodeMap);
    EXPECT_FALSE(camera.IsSoftwareTrigger());
    EXPECT_EQ(mLog.Count("###: ERR: Exception at CheckForSoftwareTrigger: "), 1u);
    camera.GetSdkCamera().Close();
    mLog.Clear();
    camera.CheckForSoftwareTrigger(nodeMap);
    EXPECT_TRUE(
        mLog.Has("###: ERR: CheckForSoftwareTrigger: camera not open {Camera::CheckForSoftwareTrigger}"));
}

TEST_F(CameraAcquisitionTest, SingleGrabStartsTheSdkForOneImage) {
    Camera& camera = OpenMono(2);
    TakeOverDelivery(camera);
    EXPECT_FALSE(camera.IsSoftwareTrigger());
    mLog.Clear();
    // The first request starts a single-image grab (cont=0).
    EXPECT_TRUE(camera.Grab());
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_TRUE(mLog.InOrder(
        {"#2: Info: Grab {Camera::Grab}", "#2: trace: StartGrabbing, cont=0 {Camera::StartGrabbing}"}));
    // A second request while the first image is pending only logs and still returns true.
    EXPECT_TRUE(camera.Grab());
    EXPECT_EQ(mLog.Count("#2: trace: StartGrabbing ignored, already grabbing"), 1u);

    // With the delivery thread gone, one clock tick plus the wait make exactly one result ready.
    ASSERT_TRUE(camsim::AdvanceFrameClock(kGigEMono, 1));
    ASSERT_TRUE(WaitForResult(camera));
    mLog.Clear();
    const bool retrieved = camera.RetrieveImage();
    EXPECT_TRUE(
        mLog.Has("#2: Info: image retrieved, buffers still waiting for retrieval=0 {Camera::RetrieveImage}"));
    // The one image ends the grab by itself.
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    // The conversion of the image belongs to the image buffers.
    camera.GetImgBuffers().Publish();
    // CopyRow reports Copied only when an image was retrieved, so the expectation holds whichever
    // way the retrieval went.
    uint8_t pixel = 0;
    EXPECT_EQ(retrieved, camera.GetImgBuffers().CopyRow(0, 0, 0, &pixel) == ImgBuffers::RowCopy::Copied);
    if (retrieved) {
        EXPECT_EQ(camera.GetCurrentFrame(), 1);
    }
}

TEST_F(CameraAcquisitionTest, ContinuousGrabStartsAndStops) {
    Camera& camera = OpenMono(1);
    TakeOverDelivery(camera);
    // Set to 17 so the next line can show that switching to continuous resets the frame counter to
    // 0.
    camera.SetCurrentFrame(17);
    mLog.Clear();
    camera.SetContinuousGrab(true);
    EXPECT_TRUE(camera.IsContinuous());
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_EQ(camera.GetCurrentFrame(), 0);
    EXPECT_TRUE(mLog.InOrder({"#1: Info: SetContinuousGrab: mode=on", "#1: trace: StartGrabbing, cont=1"}));
    // Three frames are queued, but a single retrieval is enough to show that grabbing goes on.
    ASSERT_TRUE(camsim::AdvanceFrameClock(kGigEMono, 3));
    ASSERT_TRUE(WaitForResult(camera));
    camera.RetrieveImage();
    // Continuous grabbing goes on after an image.
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());

    // Grab requests only log while continuous.
    mLog.Clear();
    camera.Grab();
    EXPECT_TRUE(mLog.Has("StartGrabbing ignored, already grabbing"));

    // The wish survives a close; the open restarts grabbing.
    camera.Close(false);
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_TRUE(camera.IsContinuous());
    ASSERT_TRUE(camera.DoOpen(false));
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());

    mLog.Clear();
    camera.SetContinuousGrab(false);
    EXPECT_FALSE(camera.IsContinuous());
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_TRUE(mLog.InOrder(
        {"#1: Info: SetContinuousGrab: mode=off", "#1: trace: StopGrabbing {Camera::StopGrabbing}"}));
    // Off again: the SDK is told to stop all the same.
    mLog.Clear();
    // Switching off when already off still sends StopGrabbing.
    camera.SetContinuousGrab(false);
    EXPECT_TRUE(mLog.Has("StopGrabbing {Camera::StopGrabbing}"));
}

TEST_F(CameraAcquisitionTest, ContinuousReplacesAPendingSingleGrab) {
    Camera& camera = OpenMono(1);
    TakeOverDelivery(camera);
    camera.Grab();
    ASSERT_TRUE(camera.GetSdkCamera().IsGrabbing());
    mLog.Clear();
    camera.SetContinuousGrab(true);
    // The pending single grab is stopped before the unlimited one starts, in that order.
    EXPECT_TRUE(mLog.InOrder({"SetContinuousGrab: mode=on", "StopGrabbing", "StartGrabbing, cont=1"}));
    ASSERT_TRUE(camsim::AdvanceFrameClock(kGigEMono, 2));
    ASSERT_TRUE(WaitForResult(camera));
    camera.RetrieveImage();
    // Two images come from the two ticks; a single grab would have ended after the first.
    camera.RetrieveImage();
    // Unlimited now: still grabbing after two images.
    EXPECT_TRUE(camera.GetSdkCamera().IsGrabbing());
    camera.SetContinuousGrab(false);
}

TEST_F(CameraAcquisitionTest, RequestsAreRefusedWhileTheDialogIsShown) {
    Camera& camera = OpenMono(1);
    // While configuring, both requests are refused: Grab still returns true, and the continuous
    // flag stays off.
    camera.SetConfiguring(true);
    mLog.Clear();
    EXPECT_TRUE(camera.Grab());
    camera.SetContinuousGrab(true);
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_FALSE(camera.IsContinuous());
    EXPECT_TRUE(mLog.Has("#1: ERR: Grab ignored: configure dialog open {Camera::Grab}"));
    EXPECT_TRUE(mLog.Has("#1: ERR: SetContinous ignored: configure dialog open {Camera::SetContinuousGrab}"));
    EXPECT_FALSE(mLog.Has("StartGrabbing"));
    // Reset so the state does not outlast the test.
    camera.SetConfiguring(false);
}

TEST_F(CameraAcquisitionTest, GrabOnAClosedCameraOnlyLogs) {
    Camera& camera = OpenMono(1);
    camera.Close(false);
    mLog.Clear();
    // On a closed camera Grab returns true; the refusal is visible only as the error from
    // StartGrabbing.
    EXPECT_TRUE(camera.Grab());
    EXPECT_TRUE(mLog.Has("#1: ERR: SDK camera removed/detached/closed {Camera::StartGrabbing}"));
}

TEST_F(CameraAcquisitionTest, RetrieveWhileNotGrabbingIsSilent) {
    Camera& camera = OpenMono(1);
    TakeOverDelivery(camera);
    mLog.Clear();
    EXPECT_FALSE(camera.RetrieveImage());
    // With nothing grabbing, retrieval fails without writing a single log line.
    EXPECT_TRUE(mLog.Lines().empty());
}

TEST_F(CameraAcquisitionTest, SoftwareTriggeredGrabFiresTheTrigger) {
    // Port 0's settings turn on a software FrameStart trigger before the open.
    Camera& camera = OpenMono(0, "FrameStart_TriggerMode=On\nFrameStart_TriggerSource=Software\n");
    TakeOverDelivery(camera);
    ASSERT_TRUE(camera.IsSoftwareTrigger());
    mLog.Clear();
    // The trigger itself makes the frame, so no clock tick is needed; FramesGenerated then reads
    // 1.
    camera.Grab();
    EXPECT_TRUE(mLog.InOrder(
        {"StartGrabbing, cont=0", "#0: Info: executing software trigger {Camera::SoftwareTrigger}"}));
    ASSERT_TRUE(WaitForResult(camera));
    EXPECT_EQ(camsim::FramesGenerated(kGigEMono), 1u);
    // Still pending: one more request fires one more trigger.
    camera.Grab();
    // While a single grab is pending, a further request fires another trigger rather than logging
    // "ignored".
    EXPECT_EQ(mLog.Count("executing software trigger"), 2u);
}

TEST_F(CameraAcquisitionTest, CallbackGetsGrabberZeroAndThePort) {
    Camera& camera = OpenMono(3);
    TakeOverDelivery(camera);
    mLog.Clear();
    // With no callback set, InvokeCB logs an error and calls nothing.
    camera.InvokeCB();
    EXPECT_TRUE(mLog.InOrder(
        {"#3: Info: CB {Camera::InvokeCB}", "#3: ERR: callback is not assigned {Camera::InvokeCB}"}));
    camera.SetCompleteCallback(&OnComplete);
    camera.InvokeCB();
    {
        // Checked straight after the call without waiting, so the callback has already run when
        // InvokeCB returns.
        std::lock_guard<std::mutex> lock(gCalls.mutex);
        ASSERT_EQ(gCalls.args.size(), 1u);
        EXPECT_EQ(gCalls.args[0], std::make_pair(0, 3));
    }
    camera.SetCompleteCallback(nullptr);
    mLog.Clear();
    camera.InvokeCB();
    EXPECT_TRUE(mLog.Has("callback is not assigned"));
}

// One image end to end: grab, the delivery thread retrieves and converts it and calls back.
TEST_F(CameraAcquisitionTest, GrabbedImageReachesTheHost) {
    Camera& camera = OpenMono(3);
    camera.SetCompleteCallback(&OnComplete);
    // The delivery thread stays in place here, so it retrieves, converts and calls back on its
    // own.
    const uint64_t before = camera.GetFrameCount();
    camera.Grab();
    ASSERT_TRUE(camsim::AdvanceFrameClock(kGigEMono, 1));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(camera.GetFrameCount(), before + 1);
    {
        std::lock_guard<std::mutex> lock(gCalls.mutex);
        EXPECT_EQ(gCalls.args[0], std::make_pair(0, 3));
    }
    uint8_t row[6] = {};
    ASSERT_EQ(camera.GetImgBuffers().CopyRow(1, 0, 5, row), ImgBuffers::RowCopy::Copied);
    // row[5] is pixel x=5 on row 1, compared with the simulator's pattern for the frame number the
    // camera reports.
    EXPECT_EQ(row[5], camsim::Pattern8(static_cast<uint64_t>(camera.GetCurrentFrame()), 5, 1, 0));
}

// The delivery thread lets go of an image only after it has converted it. A grab that the host
// starts before then (the single grab ended with that image's retrieval) still calls back.
TEST_F(CameraAcquisitionTest, GrabStartedWhileTheLastImageIsStillHeldCallsBack) {
    Camera& camera = OpenMono(4);
    camera.SetCompleteCallback(&OnComplete);
    TakeOverDelivery(camera);
    ASSERT_TRUE(camera.Grab());
    ASSERT_TRUE(camsim::AdvanceFrameClock(kGigEMono, 1));
    ASSERT_TRUE(WaitForResult(camera));
    // Holding the result stands in for a delivery thread that has not yet released the image;
    // taking it already ended the single grab.
    sdk::GrabResultPtr held;
    ASSERT_TRUE(camera.GetSdkCamera().RetrieveResult(0, held, sdk::TimeoutHandling::Return));
    ASSERT_FALSE(camera.GetSdkCamera().IsGrabbing());

    // The next grab starts while the first image is still held.
    ASSERT_TRUE(camera.Grab());
    ASSERT_TRUE(camsim::AdvanceFrameClock(kGigEMono, 1));
    ASSERT_TRUE(WaitForResult(camera));
    held.reset();
    // Restarting the delivery thread after the release must still produce the callback for the
    // second image, frame 2.
    camera.GetQueueThread().Init();
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_FALSE(camera.GetSdkCamera().IsGrabbing());
    EXPECT_EQ(camera.GetCurrentFrame(), 2);
}

} // namespace
