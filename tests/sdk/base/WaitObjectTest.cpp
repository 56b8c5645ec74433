// SPDX-License-Identifier: MIT
// Wait objects of the back ends: reset modes, waiting for any of many (more than fit in place),
// objects of other kinds, and a wake-up from another thread.
#include "sdk/base/WaitObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using sdk::WaitObject;

TEST(WaitObject, AutoResetIsTakenOnceManualResetStays) {
    WaitObject autoReset(false);
    WaitObject manualReset(true);
    EXPECT_FALSE(autoReset.Wait(0));
    autoReset.Signal();
    manualReset.Signal();
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));
    EXPECT_TRUE(manualReset.Wait(0));
    EXPECT_TRUE(manualReset.Wait(0));
    manualReset.Reset();
    EXPECT_FALSE(manualReset.Wait(0));
}

TEST(WaitObject, WaitForAnyFindsTheSignalledOneAmongMany) {
    std::vector<std::unique_ptr<WaitObject>> owned;
    std::vector<const sdk::IWaitObject*> objects{nullptr};
    for (int i = 0; i < 11; ++i) {
        owned.push_back(std::make_unique<WaitObject>(false));
        objects.push_back(owned.back().get());
    }
    EXPECT_EQ(WaitObject::WaitForAny(objects, 0), -1);
    owned[9]->Signal(); // index 10: beyond the objects that fit in place
    EXPECT_EQ(WaitObject::WaitForAny(objects, 0), 10);
    EXPECT_EQ(WaitObject::WaitForAny(objects, 0), -1) << "auto-reset object not taken";
    owned[2]->SetState(true);
    owned[5]->SetState(true);
    EXPECT_EQ(WaitObject::WaitForAny(objects, 0), 3) << "the first signalled object wins";
}

// An object of another kind (another library's) is polled rather than waited on.
class ForeignObject : public sdk::IWaitObject {
public:
    bool Wait(uint32_t) const override { return mSignalled.load(); }
    std::atomic<bool> mSignalled{false};
};

TEST(WaitObject, WaitForAnyWakesForOtherThreadsAndForeignObjects) {
    WaitObject own(false);
    ForeignObject foreign;
    const std::vector<const sdk::IWaitObject*> objects{&own, &foreign};

    std::thread signaller([&] { own.Signal(); });
    EXPECT_EQ(WaitObject::WaitForAny(objects, sdk::kInfinite), 0);
    signaller.join();

    std::thread foreignSignaller([&] { foreign.mSignalled = true; });
    EXPECT_EQ(WaitObject::WaitForAny(objects, 60000), 1);
    foreignSignaller.join();
}

} // namespace
