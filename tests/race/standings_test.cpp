/*
 * Builds small races by hand and checks the order from race_standings and the single place from
 * race_place. Finished karts come first by time, the rest follow by progress, and tied karts keep
 * their index order. Each test changes karts or active flags on the race from race_of before
 * asking.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "race/standings.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

race::Race race_of(std::size_t karts, std::size_t nodes = 200) {
    race::Race race;
    race.world = std::make_shared<const world::CollisionWorld>(support::flat_loop_world(3, nodes));
    race.karts.resize(karts);
    race.active.assign(karts, true);
    return race;
}

using Order = std::vector<std::size_t>;

TEST(Standings, FinishTimesFirstThenProgress) {
    race::Race race = race_of(3);
    race.karts[0].lap = 5;
    race.karts[1].finish = 61.2f;
    race.karts[2].finish = 59.8f;
    EXPECT_EQ(race::race_standings(race), (Order{2, 1, 0}));
    EXPECT_EQ(race::race_place(race, 2), 1u);
    EXPECT_EQ(race::race_place(race, 0), 3u);
}

TEST(Standings, GridKartsBehindTheLineCountBelowZero) {
    race::Race race = race_of(2);
    race.karts[0].node = 190;  // progress -0.05
    race.karts[1].node = 5;    // 0.025
    EXPECT_EQ(race::race_standings(race), (Order{1, 0}));
}

TEST(Standings, TiesKeepKartOrder) {
    race::Race race = race_of(4);
    for (auto& k : race.karts) k.node = 40;
    race.karts[2].node = 41;
    EXPECT_EQ(race::race_standings(race), (Order{2, 0, 1, 3}));

    // The same rule for fields too big for the insertion sort.
    race::Race big = race_of(25);
    for (auto& k : big.karts) k.node = 40;
    big.karts[24].node = 41;
    big.karts[3].finish = 10.0f;
    // Kart 3 alone has finished and kart 24 is one node ahead; the other 23 are tied.
    Order expected{3, 24};
    for (std::size_t i = 0; i < 24; ++i) {
        if (i != 3) expected.push_back(i);
    }
    EXPECT_EQ(race::race_standings(big), expected);
}

TEST(Standings, InactiveKartsAreLeftOut) {
    race::Race race = race_of(3);
    race.karts[1].node = 50;
    race.active[1] = false;
    EXPECT_EQ(race::race_standings(race), (Order{0, 2}));
    // An inactive kart and an index past the field both get place 1, the leader's number, so a
    // place alone does not prove that a kart is racing.
    EXPECT_EQ(race::race_place(race, 1), 1u);
    EXPECT_EQ(race::race_place(race, 9), 1u);
}

TEST(Standings, FloatTotalOrder) {
    race::Race race = race_of(4);
    race.karts[0].finish = std::numeric_limits<float>::quiet_NaN();
    race.karts[1].finish = 0.0f;
    race.karts[2].finish = -0.0f;
    race.karts[3].finish = -std::numeric_limits<float>::quiet_NaN();
    const Order order = race::race_standings(race);
    // Negative zero goes before positive zero, against kart order, and both NaNs come after the
    // numbers whatever their sign. A plain < on NaN would give the sort no consistent order.
    EXPECT_EQ(order, (Order{2, 1, 0, 3}));
}

}  // namespace
