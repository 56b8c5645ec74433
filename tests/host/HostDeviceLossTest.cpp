// SPDX-License-Identifier: MIT
// Device loss end to end through the loaded driver: a host has two cameras grabbing continuously
// (switched on by property), one is unplugged mid-stream through the simulated platform's C
// control API, the host's listener hears "Connection lost", the other camera goes on delivering,
// and after the replug the driver reopens the camera, the listener hears "Connection restored" and
// images arrive again on the right port without the host asking.
#include "host/HostFixture.h"
#include "camsim/CamSimControl.h"
#include "support/MessageListener.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using hosttest::RecordLine;
using testsupport::MessageListener;

constexpr const char* kLostSerial = "21000001";
constexpr const char* kOtherSerial = "21000002";

// Images delivered per port, and callbacks with an unexpected grabber or port.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<int, 2> perPort{};
    int strays = 0;
};
Deliveries gDeliveries;

void CAMDRV_CALL OnComplete(int grabber, int port) {
    std::lock_guard<std::mutex> lock(gDeliveries.mutex);
    if (grabber != 0 || port < 0 || port > 1) {
        ++gDeliveries.strays;
    } else {
        ++gDeliveries.perPort[static_cast<size_t>(port)];
    }
    gDeliveries.changed.notify_all();
}

int Delivered(int port) {
    std::lock_guard<std::mutex> lock(gDeliveries.mutex);
    return gDeliveries.perPort[static_cast<size_t>(port)];
}

// Waits until port has delivered count images.
bool WaitDelivered(int port, int count) {
    std::unique_lock<std::mutex> lock(gDeliveries.mutex);
    return gDeliveries.changed.wait_for(lock, hosttest::kDeliveryBound, [&] {
        return gDeliveries.perPort[static_cast<size_t>(port)] >= count;
    });
}

class HostDeviceLossTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(CamSimResetToDefault(), 1);
        std::lock_guard<std::mutex> lock(gDeliveries.mutex);
        gDeliveries.perPort = {};
        gDeliveries.strays = 0;
    }
    void TearDown() override {
        if (mStarted) {
            EXPECT_EQ(mDriver.finalize(), 1);
        }
        HostTest::TearDown();
        CamSimResetToDefault();
    }

    // The driver's name of the camera with this serial number.
    std::string NameOf(const char* serial) {
        const char** names = mDriver.getCVLCameraConfigNames();
        for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
            if (std::string(names[i]).find(std::string("(") + serial + ")") != std::string::npos) {
                return names[i];
            }
        }
        return {};
    }

    MessageListener mListener;
    bool mStarted = false;
};

TEST_F(HostDeviceLossTest, LostCameraComesBackWhileTheOtherKeepsDelivering) {
    ASSERT_NE(mListener.Port(), 0);
    ASSERT_EQ(mDriver.initialize(mSystemFolder.Path().c_str(), RecordLine), 1);
    mStarted = true;
    const std::string lost = NameOf(kLostSerial);
    const std::string other = NameOf(kOtherSerial);
    ASSERT_FALSE(lost.empty());
    {
        std::ofstream ini(mSystemFolder.File("Orvandel.ini"));
        ini << "[Port.0.0]\n$Camera=" << lost << "\n[Port.0.1]\n$Camera=" << other << "\n[General]\n"
            << "ReconnectMsgPort=" << mListener.Port() << "\nReconnectWaitSeconds=1\n";
    }
    int size[2] = {};
    ASSERT_EQ(mDriver.openCVLPort(0, 0, lost.c_str(), size), 1);
    ASSERT_EQ(mDriver.openCVLPort(0, 1, other.c_str(), size), 1);
    ASSERT_EQ(mDriver.setCompleteCallback(0, 0, OnComplete), 1);
    ASSERT_EQ(mDriver.setCompleteCallback(0, 1, OnComplete), 1);
    ASSERT_EQ(mDriver.setProperty(0, 0, "continuous", 1), 1);
    ASSERT_EQ(mDriver.setProperty(0, 1, "continuous", 1), 1);
    ASSERT_TRUE(WaitDelivered(0, 3));
    ASSERT_TRUE(WaitDelivered(1, 3));

    ASSERT_EQ(CamSimUnplug(kLostSerial), 1);
    ASSERT_TRUE(mListener.WaitFor("Connection lost"));
    EXPECT_EQ(mListener.Messages(), std::vector<std::string>{MessageListener::LogMessage(
                                        mListener.Port(), -1, "Connection lost", lost)});
    const int otherAtLoss = Delivered(1);
    EXPECT_TRUE(WaitDelivered(1, otherAtLoss + 5)) << "the other camera keeps delivering";

    ASSERT_EQ(CamSimReplug(kLostSerial), 1);
    ASSERT_TRUE(mListener.WaitFor("Connection restored"));
    EXPECT_EQ(mListener.Messages().back(),
              MessageListener::LogMessage(mListener.Port(), 0, "Connection restored", lost));
    const int lostAtRestore = Delivered(0);
    EXPECT_TRUE(WaitDelivered(0, lostAtRestore + 3)) << "continuous acquisition runs again after the reopen";
    // The reopen thread made its line before its message, but the logger thread may not have
    // delivered it yet.
    const std::string success = "#99: INFO: Reopen success for  camera " + lost;
    EXPECT_GE(mRecorder->WaitFor(success), 0);
    EXPECT_EQ(mRecorder->Count(success), 1);
    std::lock_guard<std::mutex> lock(gDeliveries.mutex);
    EXPECT_EQ(gDeliveries.strays, 0);
    EXPECT_EQ(mListener.Size(), 2u);
}

} // namespace
