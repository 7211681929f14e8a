/*
 * Drives World through spawning, component storage, resources, parent links and hooks, then reads
 * the results back. Tests build their own worlds, so no world state passes between them. Health,
 * Name and Score hold small recognisable values, so a value that lands on the wrong entity shows
 * as a wrong number or text. Hierarchy tests read links through children_of, and some tests also
 * look into find_storage for ticks, addresses and entity order.
 */
#include "engine/world.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using engine::Entity;
using engine::World;

struct Health {
    int hp = 0;
};
struct Name {
    std::string text;
};
struct Score {
    int points = 0;
};

// b takes over a's slot and index, so a lookup by index alone would hand the holder of a the value
// 9. Equality, alive, get and despawn must tell the two handles apart by more than the index.
TEST(Entities, StaleHandlesNeverReachTheSlotsNextEntity) {
    World w;
    Entity a = w.spawn(Health{3});
    EXPECT_TRUE(w.despawn(a));
    Entity b = w.spawn(Health{9});
    EXPECT_EQ(a.index, b.index);  // slot reused
    EXPECT_NE(a, b);
    EXPECT_FALSE(w.alive(a));
    EXPECT_EQ(w.get<Health>(a), nullptr);
    EXPECT_FALSE(w.despawn(a));
    EXPECT_FALSE(w.alive(Entity::null()));
    ASSERT_NE(w.get<Health>(b), nullptr);
    EXPECT_EQ(w.get<Health>(b)->hp, 9);
    EXPECT_EQ(w.entity_count(), 1u);
}

TEST(Storage, RemovalKeepsTheOtherEntitiesValues) {
    World w;
    Entity e[4];
    for (int i = 0; i < 4; ++i) e[i] = w.spawn(Health{i}, Name{"n" + std::to_string(i)});
    // Health leaves the second entity here and the first with the despawn below, so the storage
    // loses entries ahead of those still in use. Values 2 and 3 must still be found under their
    // own entities.
    EXPECT_TRUE(w.remove<Health>(e[1]));
    EXPECT_FALSE(w.remove<Health>(e[1]));  // tolerates absence
    EXPECT_FALSE(w.remove<Score>(e[0]));   // a type never stored
    w.despawn(e[0]);
    EXPECT_EQ(w.get<Health>(e[2])->hp, 2);
    EXPECT_EQ(w.get<Health>(e[3])->hp, 3);
    EXPECT_EQ(w.get<Name>(e[1])->text, "n1");
    EXPECT_EQ(w.get<Name>(e[3])->text, "n3");
    EXPECT_FALSE(w.has<Health>(e[1]));
    EXPECT_TRUE(w.has<Name>(e[1]));
}

TEST(Storage, InsertingAgainReplacesAndCountsAsAChange) {
    World w;
    Entity e = w.spawn(Health{1});
    engine::Tick added = w.find_storage<Health>()->ticks_at(0).added;
    // Without moving the tick on, both inserts could carry the same tick, and changed would not
    // come out greater than added.
    w.increment_change_tick();
    w.insert(e, Health{5});
    const auto& ticks = w.find_storage<Health>()->ticks_at(0);
    EXPECT_EQ(w.get<Health>(e)->hp, 5);
    EXPECT_EQ(ticks.added, added);
    EXPECT_GT(ticks.changed, added);
}

TEST(Resources, InsertInitAndRemove) {
    World w;
    EXPECT_EQ(w.resource<Score>(), nullptr);
    EXPECT_FALSE(w.resource_mut<Score>());
    w.insert_resource(Score{4});
    EXPECT_EQ(w.init_resource<Score>().points, 4);  // init keeps an existing value
    w.resource_mut<Score>()->points = 6;
    EXPECT_EQ(w.resource<Score>()->points, 6);
    EXPECT_TRUE(w.remove_resource<Score>());
    EXPECT_FALSE(w.remove_resource<Score>());
    EXPECT_EQ(w.init_resource<Score>().points, 0);
}

// Returns a copy in link order, or an empty vector without a Children component. A missing
// component and an empty list look alike here, so the test of link removal also asks
// has<Children>.
std::vector<Entity> children_of(const World& w, Entity e) {
    const engine::Children* c = w.get<engine::Children>(e);
    if (!c) return {};
    return {c->begin(), c->end()};
}

TEST(Hierarchy, BothSidesOfALinkStayInStep) {
    World w;
    Entity a = w.spawn(), b = w.spawn(), c = w.spawn();
    w.set_parent(c, a);
    w.set_parent(b, a);
    EXPECT_EQ(children_of(w, a), (std::vector<Entity>{c, b}));
    w.set_parent(c, b);  // moves c from a to b
    EXPECT_EQ(children_of(w, a), (std::vector<Entity>{b}));
    EXPECT_EQ(children_of(w, b), (std::vector<Entity>{c}));
    EXPECT_EQ(w.get<engine::Parent>(c)->get(), b);
    EXPECT_TRUE(w.remove_parent(c));
    EXPECT_FALSE(w.remove_parent(c));
    EXPECT_FALSE(w.has<engine::Children>(b));  // an empty list goes away
    EXPECT_FALSE(w.has<engine::Parent>(c));
}

TEST(Hierarchy, DespawnRecursiveTakesTheWholeSubtreeOnly) {
    World w;
    Entity root = w.spawn(), keep = w.spawn(), mid = w.spawn(), leaf1 = w.spawn(),
           leaf2 = w.spawn(), outside = w.spawn();
    w.set_parent(keep, root);
    w.set_parent(mid, root);
    w.set_parent(leaf1, mid);
    w.set_parent(leaf2, mid);
    EXPECT_EQ(w.despawn_recursive(mid), 3u);
    for (Entity gone : {mid, leaf1, leaf2}) EXPECT_FALSE(w.alive(gone));
    for (Entity kept : {root, keep, outside}) EXPECT_TRUE(w.alive(kept));
    EXPECT_EQ(children_of(w, root), (std::vector<Entity>{keep}));
    EXPECT_EQ(w.despawn_recursive(mid), 0u);
}

// Two worlds built alike: one loses its roots one call at a time, the other
// in one sweep; both must end with the same entities and the same storage
// orders (queries walk the storages in that order).
TEST(Hierarchy, DespawnRecursiveAllMatchesOneCallPerRoot) {
    // Trees built: 0 > 1 > 2, 3 > 4, and 9 with children 5 (parent of 6) and 7; 8 stands alone.
    // Both worlds need the same calls in the same order, because the storage orders are compared
    // by entity handle at the end.
    const auto build = [](World& w, std::vector<Entity>& e) {
        for (int i = 0; i < 10; ++i) e.push_back(w.spawn(Health{i}));
        for (int i : {0, 3, 5, 8}) w.insert(e[i], Name{std::to_string(i)});
        w.set_parent(e[1], e[0]);
        w.set_parent(e[2], e[1]);
        w.set_parent(e[4], e[3]);
        w.set_parent(e[5], e[9]);  // a root with a parent that stays
        w.set_parent(e[6], e[5]);
        w.set_parent(e[7], e[9]);
    };
    // Roots in any order, one inside an earlier root's tree, one twice, a stale one.
    World one, all;
    std::vector<Entity> a, b;
    build(one, a);
    build(all, b);
    Entity stale = one.spawn();
    one.despawn(stale);
    Entity stale_b = all.spawn();
    all.despawn(stale_b);
    // Call by call: 5 takes 5 and 6 (2), 0 takes 0, 1 and 2 (3), 2 is already gone (0), 3 takes 3
    // and 4 (2), the second 5 finds nothing (0). With 0 for the stale handle that makes 7;
    // entities 7, 8 and 9 survive.
    const std::vector<int> roots{5, 0, 2, 3, 5};
    std::size_t count_one = one.despawn_recursive(stale);
    for (int r : roots) count_one += one.despawn_recursive(a[r]);
    std::vector<Entity> roots_b{stale_b};
    for (int r : roots) roots_b.push_back(b[r]);
    EXPECT_EQ(all.despawn_recursive_all(roots_b), count_one);
    EXPECT_EQ(count_one, 7u);
    EXPECT_EQ(all.entity_count(), one.entity_count());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(all.alive(b[i]), one.alive(a[i])) << i;
    const auto order = [](const engine::StorageBase* s) {
        std::vector<Entity> out;
        if (s) out.assign(s->entities().begin(), s->entities().end());
        return out;
    };
    EXPECT_EQ(order(all.find_storage<Health>()), order(one.find_storage<Health>()));
    EXPECT_EQ(order(all.find_storage<Name>()), order(one.find_storage<Name>()));
    EXPECT_EQ(order(all.find_storage<engine::Parent>()), order(one.find_storage<engine::Parent>()));
    EXPECT_EQ(order(all.find_storage<engine::Children>()), order(one.find_storage<engine::Children>()));
    EXPECT_EQ(children_of(all, b[9]), (std::vector<Entity>{b[7]}));
    // The next screen starts from the lowest free slots, as a new world would.
    EXPECT_EQ(all.spawn().index, b[0].index);
    // The slots of b[0] to b[6] and the stale one were freed. The roots were passed as stale, 5,
    // 0, 2, 3, 5, so reuse in that order would not give 0, 1, 2.
    EXPECT_EQ(all.spawn().index, b[1].index);
    EXPECT_EQ(all.spawn().index, b[2].index);
}

TEST(Storage, ReservedRoomKeepsTheValuesInPlace) {
    World w;
    w.spawn(Health{1}, Name{"first"});
    // The room must count on top of the value already stored: 101 Health values end up here, and
    // growing for the last one could move them all and change the address compared below.
    w.reserve<Health, Name>(100);
    const Health* before = w.get<Health>(w.find_storage<Health>()->entities()[0]);
    for (int i = 0; i < 100; ++i) w.spawn(Health{i}, Name{"n"});
    EXPECT_EQ(w.get<Health>(w.find_storage<Health>()->entities()[0]), before);
    EXPECT_EQ(w.entity_count(), 101u);
}

TEST(Hierarchy, PlainDespawnLeavesTheChildrenAsRoots) {
    World w;
    Entity parent = w.spawn(), child = w.spawn();
    w.set_parent(child, parent);
    w.despawn(parent);
    EXPECT_TRUE(w.alive(child));
    EXPECT_FALSE(w.has<engine::Parent>(child));
    // Removing Children through the generic verb unlinks as well.
    Entity p2 = w.spawn();
    w.set_parent(child, p2);
    EXPECT_TRUE(w.remove<engine::Children>(p2));
    EXPECT_FALSE(w.has<engine::Parent>(child));
}

TEST(Hierarchy, OrphanHookRunsWhenAnEntityLosesItsParent) {
    // Static because the hook's lambda captures nothing yet must reach the list; cleared first
    // because a static keeps its content when the test is repeated in one process.
    static std::vector<Entity> orphaned;
    orphaned.clear();
    World w;
    w.add_orphan_hook([](World&, Entity e) { orphaned.push_back(e); });
    Entity a = w.spawn(), b = w.spawn(), c = w.spawn();
    w.set_parent(b, a);
    w.set_parent(c, a);
    w.remove_parent(b);
    w.despawn(a);  // c becomes a root
    EXPECT_EQ(orphaned, (std::vector<Entity>{b, c}));
}

TEST(Hierarchy, AddHookRunsOnFirstInsertOnly) {
    World w;
    w.on_add<Health>([](World& world, Entity e) { world.insert(e, Score{world.get<Health>(e)->hp}); });
    Entity e = w.spawn(Health{7});
    EXPECT_EQ(w.get<Score>(e)->points, 7);
    w.get_mut<Score>(e)->points = 1;
    // Had the hook run again, Score would now be 8; the 1 written by hand stays because Health is
    // only replaced.
    w.insert(e, Health{8});
    EXPECT_EQ(w.get<Score>(e)->points, 1);
}

using WorldDeathTest = ::testing::Test;

// The blocks run in child processes, so a death does not end the test run, and each builds the
// world it breaks. The strings are patterns matched against the child's standard error.
TEST_F(WorldDeathTest, ContractBreachesStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            World w;
            Entity e = w.spawn();
            w.despawn(e);
            w.insert(e, Health{1});
        },
        "entity that does not exist");
    EXPECT_DEATH(
        {
            World w;
            Entity a = w.spawn();
            Entity b = w.spawn();
            w.set_parent(b, a);
            w.set_parent(a, b);
        },
        "descends from the child");
    EXPECT_DEATH(
        {
            World w;
            Entity a = w.spawn();
            w.set_parent(a, a);
        },
        "its own parent");
}

}  // namespace
