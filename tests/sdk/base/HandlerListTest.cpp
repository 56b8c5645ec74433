// SPDX-License-Identifier: MIT
// The instant cameras' handler lists: registration order, ReplaceAll, and who deletes a handler.
#include "sdk/base/HandlerList.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Records its own deletion, so a test sees exactly which handlers the list deleted.
class Handler : public sdk::IConfigurationEventHandler {
public:
    Handler(int id, std::set<int>& deleted) : mId(id), mDeleted(deleted) {}
    ~Handler() override { mDeleted.insert(mId); }

private:
    int mId;
    std::set<int>& mDeleted;
};

using List = sdk::HandlerList<sdk::IConfigurationEventHandler>;

} // namespace

TEST(HandlerList, KeepsRegistrationOrderAndRemovesWithoutDeleting) {
    std::set<int> deleted;
    Handler kept(1, deleted);
    auto* owned = new Handler(2, deleted);
    Handler removed(3, deleted);
    {
        List list;
        list.Add(&kept, sdk::RegistrationMode::Append, sdk::Cleanup::None);
        list.Add(owned, sdk::RegistrationMode::Append, sdk::Cleanup::Delete);
        list.Add(&removed, sdk::RegistrationMode::Append, sdk::Cleanup::Delete);
        list.Add(nullptr, sdk::RegistrationMode::Append, sdk::Cleanup::Delete);
        EXPECT_EQ(list.Snapshot(), (std::vector<sdk::IConfigurationEventHandler*>{&kept, owned, &removed}));

        // A removed handler goes back to its owner, even one registered for deletion.
        EXPECT_TRUE(list.Remove(&removed));
        EXPECT_FALSE(list.Remove(&removed));
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].handler, &kept);
        EXPECT_EQ(list[1].handler, owned);
        EXPECT_TRUE(deleted.empty());
    }
    // The list deletes only what it owns when it goes.
    EXPECT_EQ(deleted, (std::set<int>{2}));
}

TEST(HandlerList, ReplaceAllDeletesTheOwnedHandlersButNotTheNewOne) {
    std::set<int> deleted;
    Handler borrowed(1, deleted);
    auto* owned = new Handler(2, deleted);
    auto* again = new Handler(3, deleted);
    List list;
    list.Add(&borrowed, sdk::RegistrationMode::Append, sdk::Cleanup::None);
    list.Add(owned, sdk::RegistrationMode::Append, sdk::Cleanup::Delete);
    list.Add(again, sdk::RegistrationMode::Append, sdk::Cleanup::Delete);

    // Registering an owned handler again with ReplaceAll keeps it alive.
    list.Add(again, sdk::RegistrationMode::ReplaceAll, sdk::Cleanup::Delete);
    EXPECT_EQ(deleted, (std::set<int>{2}));
    EXPECT_EQ(list.Snapshot(), (std::vector<sdk::IConfigurationEventHandler*>{again}));

    // ReplaceAll with no handler only empties the list.
    list.Add(nullptr, sdk::RegistrationMode::ReplaceAll, sdk::Cleanup::None);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(deleted, (std::set<int>{2, 3}));
}
