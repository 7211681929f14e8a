/*
 * Exercises a store of reference-counted assets through handles, which keep an asset alive, and
 * ids, which just name it. Dropping the last handle removes nothing by itself: flush() does that,
 * on the thread that calls it, and removed() then lists what that flush took out. The tests
 * therefore go in the order drop, flush, look. Ids of removed assets must keep failing quietly
 * even after their slot has gone to a new asset.
 */
#include "engine/asset.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace engine;

struct Note {
    std::string text;
};

TEST(Assets, LiveWhileAnyHandleIsHeld) {
    Assets<Note> store;
    Handle<Note> a = store.add({"a"});
    Handle<Note> copy = a;
    EXPECT_EQ(a.use_count(), 2);
    ASSERT_NE(store.get(a), nullptr);
    EXPECT_EQ(store.get(copy)->text, "a");

    a = {};
    store.flush();
    EXPECT_TRUE(store.removed().empty());
    ASSERT_NE(store.get(copy), nullptr);

    // An id holds no reference, so it can still ask about the asset after the last handle is gone
    // without keeping it alive.
    const AssetId<Note> id = copy.id();
    copy = {};
    EXPECT_NE(store.get(id), nullptr) << "the asset stays until the flush";
    store.flush();
    EXPECT_EQ(store.get(id), nullptr);
    ASSERT_EQ(store.removed().size(), 1u);
    EXPECT_EQ(store.removed()[0], id);
    store.flush();
    EXPECT_TRUE(store.removed().empty()) << "each removal is reported by one flush";
    EXPECT_EQ(store.size(), 0u);
}

TEST(Assets, StaleIdsNeverReachAReusedSlot) {
    Assets<Note> store;
    // The handle is a temporary that dies at the end of this statement, so the flush below already
    // finds the asset unheld and frees its slot.
    AssetId<Note> old_id = store.add({"old"}).id();
    store.flush();
    Handle<Note> fresh = store.add({"fresh"});
    EXPECT_EQ(fresh.id().index, old_id.index) << "the slot is reused";
    EXPECT_EQ(store.get(old_id), nullptr);
    EXPECT_EQ(store.get_mut(old_id), nullptr);
    EXPECT_FALSE(store.set(old_id, {"x"}));
    // Version 0 means no such asset; a live one starts above 0.
    EXPECT_EQ(store.version(old_id), 0u);
    EXPECT_TRUE(store.handle(old_id).is_null());
    EXPECT_EQ(store.get(fresh)->text, "fresh");
    EXPECT_EQ(store.get(AssetId<Note>::null()), nullptr);
    EXPECT_EQ(store.get(Handle<Note>()), nullptr);
}

TEST(Assets, WritesGiveNewVersions) {
    Assets<Note> store;
    Handle<Note> h = store.add({"a"});
    const std::uint64_t v0 = store.version(h.id());
    EXPECT_GT(v0, 0u);
    (void)store.get(h);
    EXPECT_EQ(store.version(h.id()), v0) << "reading is not a change";
    store.get_mut(h)->text = "b";
    const std::uint64_t v1 = store.version(h.id());
    EXPECT_GT(v1, v0);
    ASSERT_TRUE(store.set(h.id(), {"c"}));
    EXPECT_GT(store.version(h.id()), v1);
    store.get_untracked(h.id())->text = "d";
    EXPECT_EQ(store.get(h)->text, "d");
    EXPECT_GT(store.version(h.id()), v1);
    // Taken after the untracked write, so the next check covers a get_untracked call alone.
    const std::uint64_t v2 = store.version(h.id());
    store.get_untracked(h.id());
    EXPECT_EQ(store.version(h.id()), v2);
}

TEST(Assets, HandleFromIdAndRemovalByHand) {
    Assets<Note> store;
    Handle<Note> h = store.add({"a"});
    Handle<Note> again = store.handle(h.id());
    EXPECT_EQ(again, h);
    EXPECT_EQ(h.use_count(), 2);

    ASSERT_TRUE(store.remove(h.id()));
    EXPECT_EQ(store.get(h), nullptr) << "handles may outlive a removed asset";
    EXPECT_FALSE(store.remove(h.id()));
    store.flush();
    ASSERT_EQ(store.removed().size(), 1u);
    // The count reaches zero here for an asset already taken out by hand; the flush must not
    // report it twice.
    h = {};
    again = {};
    store.flush();
    EXPECT_TRUE(store.removed().empty()) << "dropping the last handle later reports nothing again";
}

TEST(Assets, LastHandleDroppedOnAWorkerIsRemovedByTheOwner) {
    Assets<Note> store;
    std::vector<AssetId<Note>> ids;
    std::vector<Handle<Note>> handles;
    for (int i = 0; i < 64; ++i) {
        handles.push_back(store.add({std::to_string(i)}));
        ids.push_back(handles.back().id());
    }
    // Moving the vector into the lambda gives the worker the sole references; a copy would leave
    // the assets held here.
    std::thread worker([moved = std::move(handles)]() mutable { moved.clear(); });
    worker.join();
    EXPECT_EQ(store.size(), 64u) << "nothing is removed off the owner's thread";
    store.flush();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.removed().size(), 64u);
    for (AssetId<Note> id : ids) EXPECT_EQ(store.get(id), nullptr);
}

TEST(Assets, HandlesMayOutliveTheStore) {
    // Declared outside the block so that it is destroyed after the store.
    Handle<Note> survivor;
    {
        Assets<Note> store;
        survivor = store.add({"a"});
    }
    EXPECT_FALSE(survivor.is_null());
    survivor = {};  // pushes into the queue the store no longer reads
}

}  // namespace
