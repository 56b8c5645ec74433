// SPDX-License-Identifier: MIT
#include "SimFixture.h"

namespace {

using camsim_test::SimTest;

class ActionCommand : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The dynamic_cast gives null unless the layer made for "GigE" implements
        // IGigETransportLayer, so the ASSERT stops the test before any action command is issued
        // through a null pointer.
        tl = dynamic_cast<sdk::IGigETransportLayer*>(sys.CreateTl("GigE"));
        ASSERT_NE(tl, nullptr);
    }
    void TearDown() override {
        // The layer is released before the base fixture tears down, the reverse of the order SetUp
        // used.
        sys.ReleaseTl(tl);
        SimTest::TearDown();
    }
    // Keys sets the device key, then selects action 1 and sets its group key and mask. Values are
    // written as text, so hex forms such as "0x10" are accepted.
    void Keys(sdk::IInstantCamera& camera, const char* device, const char* group, const char* mask) {
        auto& map = camera.GetNodeMap();
        Set(map, "ActionDeviceKey", device);
        Set(map, "ActionSelector", "1");
        Set(map, "ActionGroupKey", group);
        Set(map, "ActionGroupMask", mask);
    }
    // Issue sends one action command with a timeout argument of 500. n goes in as the room in
    // results and comes back as the number of answers, and the vector is cut to that count.
    // EXPECT_TRUE lets a failed call still return its answers.
    std::vector<sdk::ActionCommandResult> Issue(uint32_t device, uint32_t group, uint32_t mask,
                                                const std::string& address = "255.255.255.255",
                                                uint32_t room = 20) {
        std::vector<sdk::ActionCommandResult> results(room);
        uint32_t n = room;
        EXPECT_TRUE(tl->IssueActionCommand(device, group, mask, address, 500, &n, results.data()));
        results.resize(n);
        return results;
    }
    sdk::IGigETransportLayer* tl = nullptr;
};

// The mono mask 0x3 holds bits 0 and 1, and the color mask 0x4 holds bit 2. Mask 1 meets only
// mono, so one camera answers. Mask 6 (0b110) meets bit 1 of mono and bit 2 of color, so both
// answer. Mask 8 meets neither.
TEST_F(ActionCommand, CamerasAnswerWhenKeysMatchAndMasksOverlap) {
    auto& mono = Open("21000001");
    auto& color = Open("21000002");
    Keys(mono, "0x10", "0x5", "0x3");
    Keys(color, "0x10", "0x5", "0x4");
    EXPECT_EQ(Issue(0x10, 5, 1).size(), 1u);
    EXPECT_EQ(Issue(0x10, 5, 6).size(), 2u);
    EXPECT_EQ(Issue(0x11, 5, 7).size(), 0u) << "device key differs";
    EXPECT_EQ(Issue(0x10, 6, 7).size(), 0u) << "group key differs";
    EXPECT_EQ(Issue(0x10, 5, 8).size(), 0u) << "masks do not overlap";
    // A unicast address reaches only the camera at that address, and the answer carries it back.
    // The subnet broadcast on the next line reaches both cameras.
    auto direct = Issue(0x10, 5, 7, "192.168.10.102");
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].deviceAddress, "192.168.10.102");
    EXPECT_EQ(Issue(0x10, 5, 7, "192.168.10.255").size(), 2u);
    // With room for one answer, only one comes back even though two cameras match.
    EXPECT_EQ(Issue(0x10, 5, 7, "255.255.255.255", 1).size(), 1u) << "room for one answer only";
    uint32_t n = 20;
    std::vector<sdk::ActionCommandResult> results(20);
    // An address that cannot be parsed makes the call return false instead of sending.
    EXPECT_FALSE(tl->IssueActionCommand(0x10, 5, 7, "not an address", 500, &n, results.data()));
}

TEST_F(ActionCommand, StatusesAndTriggerOnAction) {
    auto& mono = Open("21000001");
    auto& color = Open("21000002");
    Keys(mono, "1", "1", "1");
    Keys(color, "1", "1", "1");
    // Giving the color camera its own answer status tells the two answers apart. The checks below
    // rely on the answers arriving in the order mono, then color.
    camsim::SetActionStatus("21000002", 0xE1018015u);
    auto answers = Issue(1, 1, 1);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 0u);
    EXPECT_EQ(answers[1].status, 0xE1018015u);

    // Mono starts frames on action 1, so the command issued after StartGrabbing produces its first
    // frame, with block ID 1.
    auto& map = mono.GetNodeMap();
    Set(map, "TriggerSelector", "FrameStart");
    Set(map, "TriggerMode", "On");
    Set(map, "TriggerSource", "Action1");
    mono.StartGrabbing();
    Issue(1, 1, 1);
    sdk::GrabResultPtr result;
    ASSERT_TRUE(mono.RetrieveResult(5000, result));
    EXPECT_EQ(result->GetBlockID(), 1u);
    uint32_t n = 20;
    std::vector<sdk::ActionCommandResult> scheduled(20);
    // The scheduled command carries a time argument of 1. The first answer's status is the one the
    // message calls a time in the past.
    ASSERT_TRUE(tl->IssueScheduledActionCommand(1, 1, 1, 1, "255.255.255.255", 500, &n, scheduled.data()));
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(scheduled[0].status, 0xE1018016u) << "a time in the past";
    // Only "GigE" names a transport layer here; any other name gives null.
    EXPECT_EQ(sys.CreateTl("Other"), nullptr);
}

} // namespace
