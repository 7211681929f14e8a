/*
 * Tests changes to a World that are recorded first and carried out later. Commands writes into a
 * CommandQueue, and apply() then runs what was recorded in order; inside an App this happens after
 * the system that recorded it and before the next one in the chain. Entity ids are handed out
 * while recording, so later commands can refer to an entity that has no components yet.
 */
#include "engine/commands.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.hpp"

namespace {

using namespace engine;

struct Tag {
    int id = 0;
};
struct Note {
    std::string text;
};

TEST(Commands, TakeEffectRightAfterTheirSystem) {
    App app;
    std::vector<std::size_t> seen_by_spawner, seen_after;
    Entity spawned;
    app.add_systems(Update, chain(
        [&](Commands cmd, Query<const Tag> q) {
            seen_by_spawner.push_back(q.count());
            if (seen_by_spawner.size() == 1) spawned = cmd.spawn(Tag{1}, Note{"x"}).id();
            seen_by_spawner.push_back(q.count());  // still nothing: deferred
        },
        [&](Query<const Tag> q) { seen_after.push_back(q.count()); }));
    app.update();
    EXPECT_EQ(seen_by_spawner, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(seen_after, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(app.world().alive(spawned));
    EXPECT_EQ(app.world().get<Note>(spawned)->text, "x");
}

TEST(Commands, ApplyInTheOrderRecorded) {
    World w;
    CommandQueue queue;
    Commands cmd(w, queue);
    Entity e = cmd.spawn(Tag{1}).id();
    // One command each for insert, remove and insert, after the spawn; with the resource and the
    // closure below that makes 6.
    cmd.entity(e).insert(Tag{2}).remove<Tag>().insert(Note{"last"});
    cmd.insert_resource(Tag{5});
    // Runs after the resource went in as 5, so it ends at 6; the other way round there would be no
    // resource to add to.
    cmd.add([](World& world) { world.resource_mut<Tag>()->id += 1; });
    EXPECT_EQ(queue.size(), 6u);
    queue.apply(w);
    EXPECT_FALSE(w.has<Tag>(e));
    EXPECT_EQ(w.get<Note>(e)->text, "last");
    EXPECT_EQ(w.resource<Tag>()->id, 6);
    EXPECT_TRUE(queue.empty());
}

TEST(Commands, SkipEntitiesThatAreGoneByThen) {
    World w;
    CommandQueue queue;
    Commands cmd(w, queue);
    Entity e = w.spawn(Tag{1});
    // Recorded first, so the three commands below meet a dead entity when the queue is applied.
    cmd.entity(e).despawn();
    cmd.entity(e).insert(Note{"late"});  // skipped with a warning, no crash
    cmd.entity(e).remove<Tag>();
    cmd.entity(e).despawn_recursive();
    queue.apply(w);
    EXPECT_FALSE(w.alive(e));
    EXPECT_EQ(w.entity_count(), 0u);
}

TEST(Commands, BuildHierarchies) {
    World w;
    CommandQueue queue;
    Commands cmd(w, queue);
    // Filled in while recording, before these entities have their components.
    Entity child_a, child_b, grandchild;
    Entity root = cmd.spawn(Tag{0})
                      .with_children([&](ChildBuilder& b) {
                          child_a = b.spawn(Tag{1}).id();
                          child_b = b.spawn(Tag{2})
                                        .with_children([&](ChildBuilder& bb) {
                                            grandchild = bb.spawn(Tag{3}).id();
                                        })
                                        .id();
                      })
                      .id();
    queue.apply(w);
    const Children* kids = w.get<Children>(root);
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(std::vector<Entity>(kids->begin(), kids->end()), (std::vector<Entity>{child_a, child_b}));
    EXPECT_EQ(w.get<Parent>(grandchild)->get(), child_b);
    cmd.entity(root).despawn_recursive();
    queue.apply(w);
    EXPECT_EQ(w.entity_count(), 0u);
}

TEST(Commands, LargeCommandsAndManyFramesReuseTheQueue) {
    World w;
    CommandQueue queue;
    struct Big {
        char bytes[40000];
    };
    for (int frame = 0; frame < 3; ++frame) {
        Commands cmd(w, queue);
        // A 40-character string normally lives on the heap, so the queue carries commands that own
        // memory, not just plain bytes.
        for (int i = 0; i < 2000; ++i) cmd.spawn(Tag{i}, Note{std::string(40, 'n')});
        // Big{} zeroes the array, so the resource becomes 0 + 7; the 40000 bytes travel inside the
        // queued closure.
        cmd.add([big = Big{}](World& world) { world.insert_resource(Tag{big.bytes[0] + 7}); });
        queue.apply(w);
    }
    EXPECT_EQ(w.entity_count(), 6000u);
    EXPECT_EQ(w.resource<Tag>()->id, 7);
}

}  // namespace
