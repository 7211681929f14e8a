/*
 * Tests for queries over a World and for the change detection that systems rely on. The query
 * tests spawn a few entities and compare which ones come back, and with what data. The change
 * tests put systems into an App, let them note what they saw in a resource or a vector, and check
 * the notes after a known number of updates.
 */
#include "engine/query.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.hpp"

namespace {

using namespace engine;

struct Pos {
    int x = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
};
struct Vel {
    int dx = 0;
};
struct Kart {};
struct Ghost {};

// Makes comparisons independent of the order in which a query walks its entities. The vector is
// taken by value, so the caller's own stays as it was.
std::vector<Entity> sorted(std::vector<Entity> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Query, FiltersAndOptionalTerms) {
    World w;
    Entity plain = w.spawn(Pos{1});
    Entity kart = w.spawn(Pos{2}, Vel{1}, Kart{});
    Entity ghost = w.spawn(Pos{3}, Vel{2}, Kart{}, Ghost{});
    // Has no Pos, so it must stay out of every case below, yet it counts among the four live
    // entities at the end.
    w.spawn(Vel{5});

    struct Case {
        const char* name;
        std::vector<Entity> got;
        std::vector<Entity> want;
    };
    // The trailing pack accepts whatever data terms a query passes after the entity, even none, so
    // one helper serves all the cases.
    auto collect = [](auto&& q) {
        std::vector<Entity> out;
        q.each([&](Entity e, auto&&...) { out.push_back(e); });
        return sorted(out);
    };
    // No entity here ever held a double, so Without<double> must let everything through rather
    // than fail on a missing storage.
    const Case cases[] = {
        {"all with Pos", collect(Query<Entity, const Pos>(w)), sorted({plain, kart, ghost})},
        {"With", collect(Query<Entity, const Pos, With<Kart>>(w)), sorted({kart, ghost})},
        {"Without", collect(Query<Entity, const Pos, Without<Ghost>>(w)), sorted({plain, kart})},
        {"two data terms", collect(Query<Entity, const Pos, const Vel>(w)), sorted({kart, ghost})},
        {"filter on a type never stored", collect(Query<Entity, With<Pos>, Without<double>>(w)),
         sorted({plain, kart, ghost})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }

    // Opt gives a pointer, null where the component is absent, and Has gives a bool; neither
    // narrows the result. With<Pos> does narrow it but yields no value, hence three names for four
    // terms.
    Query<Entity, Opt<const Vel>, Has<Ghost>, With<Pos>> q(w);
    for (auto [e, vel, is_ghost] : q) {
        EXPECT_EQ(vel != nullptr, e != plain);
        EXPECT_EQ(is_ghost, e == ghost);
    }
    // Only Entity and optional terms: every live entity.
    EXPECT_EQ(Query<Entity>(w).count(), 4u);
}

TEST(Query, SingleAndGet) {
    World w;
    // single() answers only for exactly one match: none and two both give an empty result.
    Query<const Pos, With<Kart>> karts(w);
    EXPECT_FALSE(karts.single());  // none
    Entity a = w.spawn(Pos{7}, Kart{});
    auto one = Query<const Pos, With<Kart>>(w).single();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->x, 7);
    w.spawn(Pos{8}, Kart{});
    EXPECT_FALSE((Query<const Pos, With<Kart>>(w).single()));  // two

    Query<Pos, Opt<Vel>> q(w);
    auto got = q.get(a);
    ASSERT_TRUE(got);
    // The parts refer to the stored components, so the write to x shows up in the world itself.
    auto [pos, vel] = *got;
    pos->x = 70;
    EXPECT_FALSE(vel);
    EXPECT_EQ(w.get<Pos>(a)->x, 70);
    Entity bare = w.spawn(Vel{});
    // Vel is optional but Pos is required, so an entity with Vel alone does not match.
    EXPECT_FALSE(q.get(bare));
    // The query was made before the despawn and must still notice it.
    w.despawn(a);
    EXPECT_FALSE(q.get(a));
    EXPECT_FALSE(q.contains(a));
}

TEST(Query, WalksTheSmallestRequiredStorage) {
    World w;
    std::vector<Entity> both;
    // Ten entities get a Vel, at i = 0, 10 and so on to 90, which makes the expected sum 450.
    for (int i = 0; i < 100; ++i) {
        Entity e = w.spawn(Pos{i});
        if (i % 10 == 0) {
            w.insert(e, Vel{i});
            both.push_back(e);
        }
    }
    int sum = 0;
    std::vector<Entity> seen;
    for (auto [e, p, v] : Query<Entity, const Pos, const Vel>(w)) {
        // Both were set from the same i, so a mismatch would mean that the terms came from
        // different entities.
        EXPECT_EQ(p.x, v.dx);
        sum += p.x;
        seen.push_back(e);
    }
    // seen keeps repeats, so an entity visited twice would fail here as well.
    EXPECT_EQ(sorted(seen), sorted(both));
    EXPECT_EQ(sum, 450);
}

// Change detection as systems see it: each system compares against its own
// previous run.
struct Seen {
    // Adds up over all runs, so a kart reported twice would show.
    int added = 0;
    // Overwritten by each run, so it holds the result of the latest update only.
    int changed = 0;
};

TEST(ChangeDetection, AddedFiresOncePerReader) {
    App app;
    app.init_resource<Seen>();
    app.add_systems(Update, [](Query<Entity, Added<Kart>> q, ResMut<Seen> seen) {
        seen->added += static_cast<int>(q.count());
    });
    // A run with no karts, so that the first spawn falls between two runs of the system.
    app.update();
    app.world().spawn(Kart{});
    // Only the first of these four updates may count the kart.
    for (int i = 0; i < 4; ++i) app.update();
    EXPECT_EQ(app.world().resource<Seen>()->added, 1);
    app.world().spawn(Kart{});
    app.world().spawn(Kart{});
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Seen>()->added, 3);
}

TEST(ChangeDetection, OnlyWritesCountAsChanges) {
    App app;
    app.init_resource<Seen>();
    Entity e = app.world().spawn(Pos{1});
    int mode = 0;  // 0 read through Mut::get, 1 write, 2 set_if_neq same, 3 set_if_neq new
    // The chain runs the writer before the reader, so a change shows up in the same update.
    app.add_systems(Update, chain(
        [&mode](Query<Pos> q) {
            // Going through Mut marks nothing by itself: get() only reads, -> marks the component
            // as changed, and set_if_neq marks it only when the value differs.
            for (Mut<Pos> p : q) {
                if (mode == 0) (void)p.get().x;
                if (mode == 1) p->x += 1;
                if (mode == 2) p.set_if_neq(Pos{p.get().x});
                if (mode == 3) p.set_if_neq(Pos{p.get().x + 1});
            }
        },
        [](Query<Entity, Changed<Pos>> q, ResMut<Seen> seen) {
            seen->changed = static_cast<int>(q.count());
        }));
    app.update();  // first run: everything is new
    EXPECT_EQ(app.world().resource<Seen>()->changed, 1);
    const int expected[] = {0, 1, 0, 1};
    // The loop counts with the outer variable because the system holds a reference to it; a new
    // one declared here would leave the system at its old mode.
    for (mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        app.update();
        EXPECT_EQ(app.world().resource<Seen>()->changed, expected[mode]);
    }
    // Starting from 1, only modes 1 and 3 add to x.
    EXPECT_EQ(app.world().get<Pos>(e)->x, 3);
}

TEST(ChangeDetection, ResourcesTooAndAWriterDoesNotSeeItsOwnWrite) {
    App app;
    app.insert_resource(Pos{0});
    std::vector<bool> writer_saw, reader_saw;
    app.add_systems(Update, chain(
        [&](ResMut<Pos> p) {
            // Asked before this run's own write. The first run sees the new resource; later ones
            // must not report what this same system wrote the time before.
            writer_saw.push_back(p.is_changed());
            if (p.get().x < 2) p->x += 1;
        },
        [&](Res<Pos> p) { reader_saw.push_back(p.is_changed()); }));
    for (int i = 0; i < 4; ++i) app.update();
    // The value goes from 0 to 1 to 2 in the first two runs and then rests, so the reader sees two
    // changes and the writer only the insertion.
    EXPECT_EQ(writer_saw, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(reader_saw, (std::vector<bool>{true, true, false, false}));
}

}  // namespace
