// SPDX-License-Identifier: MIT
// The reopen thread on a manual clock, with camera stand-ins and a message listener of the test.
#include "SupervisionTestSupport.h"

#include "supervision/CameraEventHandler.h"

#include <gtest/gtest.h>

namespace {

using supervisiontest::FakeCamera;
using supervisiontest::gNow;
using supervisiontest::kPassBoundMs;
using Answer = FakeCamera::Answer;
using testsupport::MessageListener;

class ReopenThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mListener.Port(), 0);
        mThread.mMsgPort = mListener.Port();
        mThread.InitThread();
        // The thread's first line comes from the thread itself: let it arrive before a test looks
        // at the lines, so that no test sees it late.
        ASSERT_GE(testsupport::HostLog().WaitFor("CameraReopenThread::ThreadMain: entering", 1,
                                                 std::chrono::milliseconds(testsupport::kLogIdleMs)),
                  0);
    }
    void TearDown() override { mThread.Destroy(); }

    // The camera is lost now (at the manual clock's time).
    void Lose(FakeCamera& camera) {
        camera.SetOpen(false);
        mThread.RegisterLostCamera_(&camera);
    }
    // Moves the clock to lossTime + ms and makes one pass.
    void PassAt(uint64_t lossTime, uint64_t ms) {
        gNow = lossTime + ms;
        ASSERT_TRUE(mThread.RunPassNow(kPassBoundMs));
    }
    std::string Lost(const FakeCamera& camera) {
        return MessageListener::LogMessage(mListener.Port(), -1, "Connection lost", camera.GetName());
    }
    std::string Restored(const FakeCamera& camera) {
        return MessageListener::LogMessage(mListener.Port(), 0, "Connection restored", camera.GetName());
    }
    // Whether the listener got exactly these messages: a probe sent last must be the next one.
    bool ListenerGot(const std::vector<std::string>& expected) {
        const std::string probe = "probe-" + std::to_string(++mProbes);
        EXPECT_TRUE(SendHostMessage(mListener.Port(), probe.c_str()));
        EXPECT_TRUE(mListener.WaitFor(probe));
        auto messages = mListener.Messages();
        messages.pop_back();
        std::vector<std::string> newOnes(messages.begin() + static_cast<long>(mSeen), messages.end());
        mSeen = messages.size() + 1;
        EXPECT_EQ(newOnes, expected);
        return newOnes == expected;
    }

    supervisiontest::ReopenTime mTime;
    camtest::LogRecorder mLog;
    MessageListener mListener;
    CameraReopenThread mThread;
    FakeCamera mCamera{"Corvane QX-1300GM (21000001)", 3, &mThread};
    size_t mSeen = 0;
    int mProbes = 0;
};

TEST_F(ReopenThreadTest, LossIsAnnouncedAndRecoveryFollowsAfterTheWait) {
    mCamera.Script({Answer::Open});
    const uint64_t t = gNow;
    Lose(mCamera);
    EXPECT_TRUE(mLog.Has("#99: INFO: Will try to reconnect indefinitely for each 5.000000s camera "
                         "Corvane QX-1300GM (21000001) {CameraReopenThread::RegisterLostCamera_}"));
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(ListenerGot({Lost(mCamera)}));

    PassAt(t, 5000); // equality is not due yet
    EXPECT_EQ(mCamera.reopens, 0);
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
    PassAt(t, 5001);
    EXPECT_EQ(mCamera.reopens, 1);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(mLog.InOrder({"#99: INFO: Attempting reopen for  camera Corvane QX-1300GM (21000001)",
                              "#99: INFO: Reopen success for  camera Corvane QX-1300GM (21000001)"}));
    EXPECT_TRUE(ListenerGot({Restored(mCamera)}));
    PassAt(t, 20000);
    EXPECT_EQ(mCamera.reopens, 1);
}

// The schedule runs by whole periods from the loss, not from the attempt, and the tries are counted.
TEST_F(ReopenThreadTest, TriesRunOutOnTheScheduleOfTheLoss) {
    mThread.mTryCount = 3;
    mThread.mTryIndefinitely = false;
    const uint64_t t = gNow;
    Lose(mCamera);
    EXPECT_TRUE(mLog.Has("#99: INFO: Will try to reconnect 3 times for each 5.000000s camera "
                         "Corvane QX-1300GM (21000001)"));
    PassAt(t, 7000); // a late pass: the first try
    EXPECT_EQ(mCamera.reopens, 1);
    PassAt(t, 10000);
    EXPECT_EQ(mCamera.reopens, 1);
    PassAt(t, 10001); // due by the loss's schedule, 3 s after the first try
    EXPECT_EQ(mCamera.reopens, 2);
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
    EXPECT_FALSE(mLog.Has("No longer attempting"));
    PassAt(t, 15001);
    EXPECT_EQ(mCamera.reopens, 3);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_EQ(mLog.Count("#99: INFO: No longer attempting reopen for  camera Corvane QX-1300GM (21000001)"),
              1u);
    PassAt(t, 60000);
    EXPECT_EQ(mCamera.reopens, 3);
    EXPECT_TRUE(ListenerGot({Lost(mCamera)})) << "no restored message for a camera given up";
}

struct TriesCase {
    const char* name;
    int32_t tryCount;
    int expectedAttempts; // within ten periods
    bool stillLost;
};

class ReopenTriesTest : public ReopenThreadTest, public ::testing::WithParamInterface<TriesCase> {};

TEST_P(ReopenTriesTest, AttemptsWithinTenPeriods) {
    mThread.mTryCount = GetParam().tryCount;
    mThread.mTryIndefinitely = GetParam().tryCount <= 0;
    mThread.mWaitSeconds = 1.5;
    const uint64_t t = gNow;
    Lose(mCamera);
    for (uint64_t period = 1; period <= 10; ++period) {
        PassAt(t, period * 1500 + 1);
        if (period == 1) {
            EXPECT_EQ(mCamera.reopens, 1);
        }
    }
    EXPECT_EQ(mCamera.reopens, GetParam().expectedAttempts);
    EXPECT_EQ(mThread.IsCameraLost(&mCamera), GetParam().stillLost);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReopenTriesTest,
                         ::testing::Values(TriesCase{"One", 1, 1, false}, TriesCase{"Zero", 0, 10, true},
                                           TriesCase{"Negative", -2, 10, true}),
                         [](const ::testing::TestParamInfo<TriesCase>& info) { return info.param.name; });

// A fractional wait keeps its fraction: due after 1500 ms, not 1000 or 2000.
TEST_F(ReopenThreadTest, FractionalWaitIsKept) {
    mThread.mWaitSeconds = 1.5;
    const uint64_t t = gNow;
    Lose(mCamera);
    EXPECT_TRUE(mLog.Has("for each 1.500000s camera "));
    PassAt(t, 1500);
    EXPECT_EQ(mCamera.reopens, 0);
    PassAt(t, 1501);
    EXPECT_EQ(mCamera.reopens, 1);
    PassAt(t, 3000);
    EXPECT_EQ(mCamera.reopens, 1);
    PassAt(t, 3001);
    EXPECT_EQ(mCamera.reopens, 2);
}

TEST_F(ReopenThreadTest, CameraOpenedByTheHostIsRestoredWithoutAReopen) {
    const uint64_t t = gNow;
    Lose(mCamera);
    mCamera.SetOpen(true); // the host bound it again
    PassAt(t, 1);          // found open at the next pass, due or not
    EXPECT_EQ(mCamera.reopens, 0);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_FALSE(mLog.Has("Attempting reopen"));
    EXPECT_TRUE(ListenerGot({Lost(mCamera), Restored(mCamera)}));
}

TEST_F(ReopenThreadTest, WithoutReconnectOnLossOnlyTheLineRemains) {
    mThread.mReconnectOnLoss = false;
    Lose(mCamera);
    EXPECT_TRUE(mLog.Has("#99: INFO: Reconnect will NOT be attempted camera Corvane QX-1300GM (21000001)"));
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_FALSE(mLog.Has("Will try"));
    EXPECT_TRUE(ListenerGot({}));
}

TEST_F(ReopenThreadTest, WithoutMessagesReopeningWorksTheSameAndNothingIsSent) {
    mThread.mSendMsg = false;
    mCamera.Script({Answer::Open});
    const uint64_t t = gNow;
    Lose(mCamera);
    PassAt(t, 5001);
    EXPECT_EQ(mCamera.reopens, 1);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(ListenerGot({}));
}

// A failing attempt that throws must not end the supervision: the camera is tried again later.
TEST_F(ReopenThreadTest, ExceptionsInAnAttemptAreLoggedAndTheCameraIsTriedAgain) {
    mCamera.Script({Answer::ThrowStd, Answer::ThrowOther, Answer::Open});
    const uint64_t t = gNow;
    Lose(mCamera);
    PassAt(t, 5001);
    EXPECT_TRUE(mLog.Has("#99: ERR: Exception at CameraReopenThread: enumeration failed"));
    PassAt(t, 10001);
    EXPECT_TRUE(mLog.Has("#99: ERR: Undefined Exception at CameraReopenThread"));
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
    PassAt(t, 15001);
    EXPECT_EQ(mCamera.reopens, 3);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(ListenerGot({Lost(mCamera), Restored(mCamera)}));
}

// A loss reported while the attempt that restored the camera is still running is a new loss: it
// must stay on the list and be tried on its own schedule.
TEST_F(ReopenThreadTest, LossDuringTheRestoringAttemptIsKept) {
    mCamera.Script({Answer::OpenThenLost, Answer::Open});
    const uint64_t t = gNow;
    Lose(mCamera);
    PassAt(t, 5001); // restored, and lost again (registered at t + 5001)
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
    PassAt(t, 10002);
    EXPECT_EQ(mCamera.reopens, 2);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(ListenerGot({Lost(mCamera), Lost(mCamera), Restored(mCamera), Restored(mCamera)}));
}

// An entry removed in a pass moves the next one to an index already visited: it waits one pass.
TEST_F(ReopenThreadTest, EntryShiftedByARemovalWaitsForTheNextPass) {
    FakeCamera second("Corvane QX-1300GC (21000002)", 4, &mThread);
    mCamera.Script({Answer::Open});
    second.Script({Answer::Open});
    const uint64_t t = gNow;
    Lose(mCamera);
    Lose(second);
    PassAt(t, 5001);
    EXPECT_EQ(mCamera.reopens, 1);
    EXPECT_EQ(second.reopens, 0);
    EXPECT_TRUE(mThread.IsCameraLost(&second));
    PassAt(t, 5002);
    EXPECT_EQ(second.reopens, 1);
    EXPECT_FALSE(mThread.IsCameraLost(&second));
}

// Stopping the thread lets go of every lost camera, and nothing registered later is kept: no
// camera pointer outlives the stop (the camera list deletes its cameras right after it).
TEST_F(ReopenThreadTest, DestroyEndsTheThreadAndForgetsTheLostCameras) {
    Lose(mCamera);
    ASSERT_TRUE(mThread.IsCameraLost(&mCamera));
    mThread.Destroy();
    EXPECT_TRUE(mLog.InOrder({"#99: Info: CameraReopenThread::Destroy",
                              "#99: Info: CameraReopenThread::ThreadMain: Event received: terminate",
                              "#99: Info: CameraReopenThread::ThreadMain: leaving"}));
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_FALSE(mThread.RunPassNow(100));
    FakeCamera late("late", 5, &mThread);
    Lose(late);
    EXPECT_FALSE(mThread.IsCameraLost(&late));
    mThread.Destroy(); // again: nothing to do
}

// A camera whose reopen waits until the test lets it go (a device that does not answer its open).
class StuckCamera : public FakeCamera {
public:
    using FakeCamera::FakeCamera;
    bool ReOpen() override {
        entered.Set();
        released.Wait(platform::kWaitForever);
        return FakeCamera::ReOpen();
    }
    platform::Event entered{true, false};
    platform::Event released{true, false};
};

// A thread stuck in a reopen does not end when asked: Destroy gives up on it and says so (its
// owner must then keep it). Once the reopen returns, the thread finishes its attempt without
// touching the list that Destroy emptied, and ends.
TEST_F(ReopenThreadTest, AThreadStuckInAReopenIsGivenUpAndFinishesWithoutHarm) {
    StuckCamera stuck{"Corvane QX-1300GC (21000002)", 4, &mThread};
    stuck.Script({Answer::Open});
    const uint64_t t = gNow;
    Lose(stuck);
    gNow = t + 6000;
    EXPECT_FALSE(mThread.RunPassNow(0)); // the pass starts and stays in the reopen
    ASSERT_TRUE(stuck.entered.Wait(kPassBoundMs));
    {
        const supervisiontest::StopWait shortWait(10);
        EXPECT_FALSE(mThread.Destroy());
    }
    EXPECT_TRUE(mLog.Has("#99: ERR: CameraReopenThread::Destroy: thread did not end within 10 ms"));
    EXPECT_FALSE(mThread.IsCameraLost(&stuck));

    const int leaving = testsupport::HostLog().Count("CameraReopenThread::ThreadMain: leaving");
    stuck.released.Set();
    ASSERT_GE(testsupport::HostLog().WaitFor("CameraReopenThread::ThreadMain: leaving", leaving + 1,
                                             std::chrono::milliseconds(kPassBoundMs)),
              0);
    EXPECT_TRUE(mLog.Has("#99: INFO: Reopen success for  camera Corvane QX-1300GC (21000002)"));
    EXPECT_FALSE(mThread.IsCameraLost(&stuck));
    // The lists are sound: a thread started again serves a new loss.
    mThread.InitThread();
    Lose(mCamera);
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
}

TEST(ReopenThreadPassTest, PassesComeOnTheirOwnAtThePassPeriod) {
    supervisiontest::ReopenTime time(1); // a pass each millisecond
    camtest::LogRecorder log;
    CameraReopenThread thread;
    thread.InitThread();
    EXPECT_TRUE(log.Has("#99: Info: CameraReopenThread::CameraReopenThread: thread created:"));
    FakeCamera camera("cam", 0, &thread);
    camera.Script({Answer::Open});
    thread.mSendMsg = false;
    thread.RegisterLostCamera_(&camera);
    gNow += 5001;
    // Waits for passes that the thread makes by itself (RunPassNow is not used): two more passes
    // have certainly seen the clock moved.
    ASSERT_TRUE(thread.WaitForPasses(thread.PassCount() + 2, kPassBoundMs));
    EXPECT_FALSE(thread.IsCameraLost(&camera));
    EXPECT_EQ(camera.reopens, 1);
    EXPECT_TRUE(log.Has("#99: Info: CameraReopenThread::ThreadMain: entering, clock="));
}

// ---- Reconnect settings from a parameter list -------------------------------------------------

struct SettingsCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values; // parameter texts; nullptr: removed
    bool onLoss;
    double waitSeconds;
    int32_t tryCount;
    bool indefinitely;
    bool sendMsg;
    int32_t msgPort;
};

class ReconnectSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ReconnectSettingsTest, ReadFromTheGeneralParameters) {
    const SettingsCase& c = GetParam();
    Parameter_1_12::CameraParameters parameters(nullptr);
    CameraReopenThread thread; // defaults: wait 5 s, 0 tries, port 8700
    bool removeAll = false;
    for (const auto& [name, text] : c.values) {
        if (name == nullptr) {
            removeAll = true;
            continue;
        }
        ASSERT_NE(parameters.Find(name), nullptr) << name;
        parameters.Find(name)->SetValue(text);
    }
    if (removeAll) {
        parameters.Clear();
    }
    thread.ReadReconnectSettings(parameters);
    EXPECT_EQ(thread.mReconnectOnLoss.load(), c.onLoss);
    EXPECT_DOUBLE_EQ(thread.mWaitSeconds.load(), c.waitSeconds);
    EXPECT_EQ(thread.mTryCount.load(), c.tryCount);
    EXPECT_EQ(thread.mTryIndefinitely.load(), c.indefinitely);
    EXPECT_EQ(thread.mSendMsg.load(), c.sendMsg);
    EXPECT_EQ(thread.mMsgPort.load(), c.msgPort);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ReconnectSettingsTest,
    ::testing::Values(
        SettingsCase{"Defaults", {}, true, 10.0, 0, true, true, 8700},
        SettingsCase{
            "TooSmallWaitIsOneSecond", {{"ReconnectWaitSeconds", "0.2"}}, true, 1.0, 0, true, true, 8700},
        SettingsCase{"FractionalWait", {{"ReconnectWaitSeconds", "1.5"}}, true, 1.5, 0, true, true, 8700},
        SettingsCase{"CountedTries",
                     {{"ReconnectTryCount", "3"}, {"ReconnectOnLoss", "false"}, {"ReconnectMsgPort", "9100"}},
                     false,
                     10.0,
                     3,
                     false,
                     true,
                     9100},
        SettingsCase{"NegativeTriesForever",
                     {{"ReconnectTryCount", "-1"}, {"ReconnectSendMsg", "false"}},
                     true,
                     10.0,
                     -1,
                     true,
                     false,
                     8700},
        // Without the parameters the switches are off and the numbers keep their values.
        SettingsCase{"Missing", {{nullptr, nullptr}}, false, 5.0, 0, true, false, 8700}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// ---- Removal reports ----------------------------------------------------------------------------

class EventHandlerTest : public ReopenThreadTest {
protected:
    // The SDK object the report names; the handler does not use it.
    std::unique_ptr<sdk::IInstantCamera> mSdkCamera =
        sdk::GetSystem().CreateInstantCamera(sdk::kDeviceClassGigE);
};

TEST_F(EventHandlerTest, RemovalOfAnOpenCameraClosesItAndRegistersIt) {
    CameraEventHandler handler(&mCamera);
    mCamera.SetOpen(true);
    handler.OnCameraDeviceRemoved(*mSdkCamera);
    EXPECT_EQ(mCamera.closes, 1);
    EXPECT_TRUE(mCamera.destroyedDevice);
    EXPECT_TRUE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(mLog.InOrder({"#3: INFO: Camera removal detected:  camera Corvane QX-1300GM (21000001) "
                              "{OnCameraDeviceRemoved}",
                              "#99: INFO: Will try to reconnect indefinitely"}));
    EXPECT_TRUE(ListenerGot({Lost(mCamera)}));
}

TEST_F(EventHandlerTest, RemovalOfACameraThatIsNotOpenDoesNothing) {
    CameraEventHandler handler(&mCamera);
    mLog.Clear();
    handler.OnCameraDeviceRemoved(*mSdkCamera);
    EXPECT_EQ(mCamera.closes, 0);
    EXPECT_FALSE(mThread.IsCameraLost(&mCamera));
    EXPECT_TRUE(mLog.Lines().empty());
    EXPECT_TRUE(ListenerGot({}));
}

TEST_F(EventHandlerTest, FailureInTheReportIsLoggedAndNotPassedToTheSdk) {
    FakeCamera orphan("orphan", 7, nullptr); // its reopen thread cannot be reached
    orphan.SetOpen(true);
    CameraEventHandler handler(&orphan);
    EXPECT_NO_THROW(handler.OnCameraDeviceRemoved(*mSdkCamera));
    EXPECT_EQ(orphan.closes, 1);
    EXPECT_TRUE(mLog.Has("#7: ERR: Exception at OnCameraDeviceRemoved: CameraList instance not ready yet"));
}

} // namespace
