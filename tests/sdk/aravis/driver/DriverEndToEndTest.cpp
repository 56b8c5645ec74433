// SPDX-License-Identifier: MIT
// The driver on Aravis end to end, against Aravis's fake GigE cameras in a private network.
#include "sdk/aravis/driver/DriverFixture.h"

#include <fstream>

namespace aravistest {
namespace {

TEST_F(DriverTest, Explore) {
    FakeCamera a("127.0.0.2", "E2E0001");
    ASSERT_TRUE(a.Start());
    // initialize and openCVLPort return 1 on success; RecordLine takes the driver's output lines.
    ASSERT_EQ(mDriver.initialize(mSystemPath.c_str(), RecordLine), 1);
    EXPECT_EQ(mDriver.getCVLNoOfSupportedCameras(), 1);
    for (auto& n : CameraNames())
        std::printf("name %s\n", n.c_str());
    int size[2] = {};
    // openCVLPort fills both elements of size; size[0] is then used as the row length for Row.
    ASSERT_EQ(mDriver.openCVLPort(0, 0, a.Name().c_str(), size), 1);
    std::printf("size %d %d\n", size[0], size[1]);
    mDriver.setCompleteCallback(0, 0, OnComplete);
    ASSERT_EQ(mDriver.doCVLGrab(0, 0), 1);
    // WaitFor(0, 1) waits until port 0 has one completion, and the second grab waits for a count
    // of two.
    ASSERT_TRUE(mCompletions->WaitFor(0, 1));
    for (int r : {0, 1, 2, 300}) {
        auto row = Row(0, r, size[0]);
        std::printf("row %d:", r);
        for (int i = 0; i < 12; ++i)
            std::printf(" %d", row[i]);
        // Prints elements 254 and 255, so rows must be at least 256 wide.
        std::printf(" ... %d %d\n", row[254], row[255]);
    }
    ASSERT_EQ(mDriver.doCVLGrab(0, 0), 1);
    ASSERT_TRUE(mCompletions->WaitFor(0, 2));
    auto row = Row(0, 0, size[0]);
    std::printf("2nd row 0:");
    for (int i = 0; i < 12; ++i)
        std::printf(" %d", row[i]);
    std::printf("\n");
    mDriver.closeCVLPort(0, 0);
    EXPECT_EQ(mDriver.finalize(), 1);
}

} // namespace
} // namespace aravistest
