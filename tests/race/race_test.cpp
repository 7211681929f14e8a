/*
 * Checks how a race is built from a world and a roster, and how its slots, stars and finish state
 * answer to changes, without running a single step. The helpers feed each other: entries make a
 * roster, a loop world goes behind a shared pointer, and both go to new_race with a three-second
 * countdown. The tests then set kart fields by hand and call the free functions that read or
 * change them. Roster order matters, since on a full grid the eighth entry goes to the human.
 */
#include <gtest/gtest.h>

#include "kart/grid.hpp"
#include "kart/progress.hpp"
#include "race/race.hpp"
#include "support/kart_stats.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

race::RaceEntry entry(std::uint64_t car, bool flying = false) {
    return race::RaceEntry{car, support::kart_stats(300.0f, 450.0f, flying)};
}

// Car ids start at 100, so a kart's car number tells which roster position it came from: 107 is
// index 7.
std::vector<race::RaceEntry> roster(std::size_t n, bool flying = false) {
    std::vector<race::RaceEntry> r;
    for (std::size_t i = 0; i < n; ++i) r.push_back(entry(100 + i, flying));
    return r;
}

// Two calls give two separate worlds, even with equal geometry. Zero laps keeps the path but
// leaves nothing to race.
std::shared_ptr<const world::CollisionWorld> loop(std::uint32_t laps = 3) {
    return std::make_shared<const world::CollisionWorld>(support::flat_loop_world(laps));
}

race::Race make(std::shared_ptr<const world::CollisionWorld> world, const std::vector<race::RaceEntry>& r) {
    auto made = race::new_race(std::move(world), r, race::Class::Cc100, 3.0f);
    // EXPECT rather than ASSERT, because the ASSERT_ macros leave with a bare return, which a
    // function returning a Race can't have.
    EXPECT_TRUE(made.ok());
    return std::move(*made);
}

TEST(NewRace, FullFieldOfEight) {
    const race::Race race = make(loop(), roster(8));
    ASSERT_EQ(race.karts.size(), 8u);
    // Stops before slot 7, the human's. For i = 2 the expected values are phase 3.4, boost timer
    // -5 and car 102.
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const race::RaceKart& k = race.karts[i];
        EXPECT_EQ(k.driver, race::DriverMode::Cruise);
        EXPECT_FLOAT_EQ(k.phase, static_cast<float>(i) * 1.7f);
        EXPECT_EQ(k.boost_timer, -(static_cast<float>(i) + 3.0f));
        // Multiplied in 64 bits, then cut to the low 32: slot 1 gets 0x13C6EF362 reduced to
        // 0x3C6EF362.
        EXPECT_EQ(k.seed, static_cast<std::uint32_t>((i + 1) * 0x9E3779B1ull));
        EXPECT_EQ(k.entry.car, 100 + i);
    }
    EXPECT_EQ(race.karts[7].driver, race::DriverMode::Human);
    EXPECT_EQ(race.karts[3].lane, 0.25f);
    EXPECT_EQ(race.active, std::vector<bool>(8, true));
    EXPECT_EQ(race.items.size(), 8u);
    EXPECT_TRUE(race.shots.empty() && race.events.empty() && race.humans.empty());
    EXPECT_FALSE(race.item_tables);
    EXPECT_EQ(race.lap_target, 3u);
    EXPECT_EQ(race.clock, -3.0f);
    EXPECT_EQ(race.drift, 1.0f);
    EXPECT_EQ(race.stunt, 1.0f);
    EXPECT_EQ(race.class_, race::Class::Cc100);
    EXPECT_EQ(race.difficulty, race::AiDifficulty::Normal);
    EXPECT_EQ(race.rng, 0x12345679u);
    EXPECT_EQ(race.next_shot, 0u);
    EXPECT_FALSE(race.focus);
    EXPECT_EQ(race::focus_kart(race), 7u);
    // Karts stand on their grid slots.
    EXPECT_NE(race.karts[0].pos, race.karts[1].pos);
}

TEST(NewRace, FlyingEntries) {
    const race::Race race = make(loop(), roster(8, true));
    // On the ground the same slot has lane 0.25, so the lane depends on flying as well as on the
    // slot.
    EXPECT_FLOAT_EQ(race.karts[3].lane, -0.10f);
    const race::RaceKart& k = race.karts[0];
    EXPECT_TRUE(k.flying);
    EXPECT_FALSE(k.grounded);
    EXPECT_FALSE(k.car);
    EXPECT_EQ(k.flight_ground, 0.0f);
    EXPECT_EQ(k.pos.y, 44.0f);
}

TEST(NewRace, ArenasAndFreeDrivingHoldOneKart) {
    struct Case {
        const char* name;
        std::shared_ptr<const world::CollisionWorld> world;
        std::size_t entries;
        std::uint64_t car;
    };
    // The entry kept is the last one, but no further than the eighth: ten entries give index 7,
    // car 107, and three give index 2, car 102.
    const Case cases[] = {
        {"no path", std::make_shared<const world::CollisionWorld>(support::wall_box_world()), 10, 107},
        {"no laps", loop(0), 3, 102},
        {"one entry", loop(0), 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const race::Race race = make(c.world, roster(c.entries));
        ASSERT_EQ(race.karts.size(), 1u);
        EXPECT_EQ(race.karts[0].entry.car, c.car);
        EXPECT_EQ(race.karts[0].driver, race::DriverMode::Human);
        EXPECT_EQ(race.karts[0].pos, kart::new_grid_kart(*c.world, 0).pos);
    }
}

TEST(NewRace, RefusesAnEmptyRoster) {
    const auto made = race::new_race(loop(), {}, race::Class::Cc150, 3.0f);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().short_form(), "a race needs at least one roster entry");
}

TEST(NewRace, TestRaceTakesItsWorld) {
    auto made = race::new_test_race(support::flat_loop_world(2), roster(2), race::Class::Cc50, 1.5f);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->lap_target, 2u);
    EXPECT_EQ(made->clock, -1.5f);
    // A count of one shows that nothing besides the race holds the world.
    EXPECT_EQ(made->world.use_count(), 1);
}

TEST(RaceSlots, HumansAndComputers) {
    race::Race race = make(loop(), roster(8));
    kart::KartInput in;
    in.throttle = 0.5f;
    race::set_kart_input(race, 2, in, true);
    EXPECT_EQ(race.karts[2].driver, race::DriverMode::Human);
    ASSERT_EQ(race.humans.count(2), 1u);
    EXPECT_EQ(race.humans.at(2).input, in);
    EXPECT_TRUE(race.humans.at(2).lock);
    EXPECT_EQ(race::focus_kart(race), 2u);  // the first human-driven kart

    race.karts[2].cpu_memory = 9.0f;
    race::hand_kart_to_computer(race, 2);
    EXPECT_EQ(race.humans.count(2), 0u);
    const race::RaceKart& k = race.karts[2];
    EXPECT_EQ(k.driver, race::DriverMode::Cruise);
    EXPECT_EQ(k.lane, -0.20f);
    EXPECT_EQ(k.cpu_memory, 0.0f);
    // Not the -5 that new_race gives slot 2, while phase and seed do match their new_race values.
    EXPECT_EQ(k.boost_timer, -3.0f);
    EXPECT_FLOAT_EQ(k.phase, 3.4f);
    EXPECT_EQ(k.seed, static_cast<std::uint32_t>(3 * 0x9E3779B1ull));

    race::hand_kart_to_computer(race, 7);
    EXPECT_EQ(race::focus_kart(race), 0u);  // nobody human: kart 0
    // A focus set by hand wins over the search for a human, even on a computer's kart.
    race.focus = 5;
    EXPECT_EQ(race::focus_kart(race), 5u);
}

TEST(RaceStar, MaskHoldsAStarOpen) {
    race::Race race = make(loop(), roster(4));
    race.karts[1].star = 0.0f;
    // Bit i stands for kart i, so 0b101 picks karts 0 and 2.
    race::set_star_mask(race, 0b101);
    EXPECT_TRUE(race.star_on);
    EXPECT_EQ(race.karts[0].star, 2.0f);
    EXPECT_EQ(race.karts[1].star, 0.0f);
    EXPECT_EQ(race.karts[2].star, 2.0f);

    race.karts[0].star = 1.5f;  // the held-open Star, partly run down
    race.karts[2].star = 5.0f;  // a Star item picked up since
    // Ending the mask clears 1.5, which is under the 2.0 the mask gives, but keeps 5.0, which is
    // over it.
    race::set_star_mask(race, 0);
    EXPECT_FALSE(race.star_on);
    EXPECT_EQ(race.karts[0].star, 0.0f);
    EXPECT_EQ(race.karts[2].star, 5.0f);

    // Inactive karts get no Star from the mask.
    race.active[1] = false;
    race::set_star_mask(race, 0b10);
    EXPECT_EQ(race.karts[1].star, 0.0f);
}

TEST(RaceFinish, AllFinished) {
    race::Race race = make(loop(), roster(3));
    EXPECT_FALSE(race::all_finished(race));
    race.karts[0].finish = 60.0f;
    race.karts[1].finish = 61.0f;
    EXPECT_FALSE(race::all_finished(race));
    // Kart 2 has no finish time, but once inactive it no longer holds the race open.
    race.active[2] = false;
    EXPECT_TRUE(race::all_finished(race));
    race.lap_target = kart::endless_laps;
    EXPECT_FALSE(race::all_finished(race));
    race.lap_target = 3;
    // With nobody active there is no kart to wait for, so the answer is yes although kart 2 never
    // finished.
    race.active.assign(3, false);
    EXPECT_TRUE(race::all_finished(race));
}

}  // namespace

namespace {

TEST(RacePathMemo, RacesOnOneWorldShareItsPathShape) {
    const auto world = loop();
    race::Race a = make(world, roster(8));
    race::Race b = make(world, roster(8));
    race::Race other = make(loop(), roster(8));
    // The shapes are compared by pointer: a and b stand on one world object, other on its own.
    const auto shape = race::path_memo(a).shape;
    ASSERT_TRUE(shape);
    EXPECT_EQ(race::path_memo(b).shape, shape);
    EXPECT_NE(race::path_memo(other).shape, shape);
    EXPECT_EQ(shape->length.size(), world->nodes.size());
    EXPECT_EQ(race::path_memo(other).shape->length, shape->length);  // the same loop, built apart
}

}  // namespace
