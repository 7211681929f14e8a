// Roulettes, item choice and the use of every item.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "support/worlds.hpp"
#include "item_fixtures.hpp"

namespace {

using namespace item_fixture;
namespace item = items::item;

// The karts start as computer drivers, so a test that works with button presses must first set its
// kart to Human.
race::Race loop_race(std::size_t n) {
    return parked_race(n, support::flat_loop_world(3));
}

// Standings map a place to a kart index, leader first. Here the two are equal, so kart 0 leads;
// tests about places pass their own order instead.
std::vector<std::size_t> in_order(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

// Gives kart i a decided item, ready to use after `wait` seconds (computers).
void hold(race::Race& race, std::size_t i, std::uint8_t code, std::uint8_t count = 1, float wait = 0.0f) {
    // The roulette is left as it was. A kart whose roulette is still running would not count as
    // having decided, so this helper suits karts with an empty hand.
    race.items[i].item = code;
    race.items[i].count = count;
    race.items[i].hold = wait;
}

// Buttons for n karts with only kart i pressing. Calling item_phase without buttons stands for
// letting go, which a test needs between two presses.
std::vector<ItemButtons> press(std::size_t n, std::size_t i, bool rear = false) {
    std::vector<ItemButtons> b(n);
    b[i] = {true, rear};
    return b;
}

TEST(ItemRoulette, StartsOnlyForAnEmptyHand) {
    struct Case {
        const char* name;
        network::Held held;
        bool starts;
    };
    // Each of the three filled hands sets a single field, so a failing case points to the one
    // condition that was lost: an item in hand, a running roulette or an open golden window.
    network::Held holding;
    holding.item = item::banana;
    network::Held rolling;
    rolling.roulette = 0.4f;
    network::Held golden;
    golden.golden = 2.0f;
    const Case cases[] = {{"empty", {}, true}, {"holding", holding, false}, {"rolling", rolling, false},
                          {"golden window", golden, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<network::Held> items{c.held};
        std::vector<network::ItemEvent> events;
        items::start_item_roulette(items, events, 0);
        // A refused start must leave the running time alone: the rolling hand keeps its 0.4 s and
        // is not wound back to the full time.
        EXPECT_EQ(items[0].roulette, c.starts ? items::roulette_time : c.held.roulette);
        EXPECT_EQ(events.size(), c.starts ? 1u : 0u);
        items::start_item_roulette(items, events, 5);  // no such kart: nothing
        EXPECT_EQ(events.size(), c.starts ? 1u : 0u);
    }
}

TEST(ItemRoulette, DecidesAfterOnePointSixSecondsFromTheGenerator) {
    race::Race race = loop_race(2);
    race::start_item_roulette(race, 1);
    // One second of the 1.6 s passes without a decision, and the only event is the one from the
    // start. The next step adds 0.6 s and lands on the limit, so reaching it is enough to decide.
    item_phase(race, in_order(2), {}, 1.0f);
    EXPECT_EQ(race.items[1].item, 0);
    EXPECT_EQ(race.events.size(), 1u);
    item_phase(race, in_order(2), {}, 0.6f);
    // No tables: a Mushroom. The generator's first two draws from its start
    // state are 0.52973139 (the roll) and 0.06767476 (the hold).
    EXPECT_EQ(race.items[1].item, item::mushroom);
    EXPECT_EQ(race.items[1].count, 1);
    EXPECT_EQ(race.items[1].roulette, 0.0f);
    // The hold follows from the second draw: 0.8 + 2.5 * 0.06767476 = 0.9691869.
    EXPECT_FLOAT_EQ(race.items[1].hold, 0.96918690f);
    // Pins the number of draws as well as their values: the top 24 bits, 0x115322 / 0x1000000,
    // give 0.06767476, so the second draw was the last one taken. An extra draw anywhere in the
    // phase would shift later results.
    EXPECT_EQ(race.rng, 0x115322a2u);
    ASSERT_EQ(race.events.size(), 2u);
    EXPECT_EQ(race.events[1], network::ItemEvent{(event::Decided{1, item::mushroom})});
}

TEST(ItemRoulette, RowByPlaceAndTableByDriver) {
    // Every row holds its row number + 1, except at the first roll (52),
    // where the human table holds 10 + row and the computer table 5 + row.
    const auto table = [](std::size_t rows, std::uint8_t at_roll) {
        std::vector<items::ItemRow> t(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            t[r].fill(static_cast<std::uint8_t>(r + 1));
            t[r][52] = static_cast<std::uint8_t>(at_roll + r);
        }
        return t;
    };
    struct Case {
        const char* name;
        std::size_t place;
        bool human;
        std::size_t rows;
        std::uint8_t item;
    };
    // The row is the place, held to the last row when the table is shorter. Place 3 of 3 rows
    // reads row 2 of the computer table, 5 + 2 = 7, and place 7 reads row 2 of the human table, 10
    // + 2 = 12. With 8 rows, place 5 gives 10 + 5 = 15.
    const Case cases[] = {
        {"leader, human table", 0, true, 8, 10},
        {"second, computer table", 1, false, 8, 6},
        {"place 3 of a 3-row table", 3, false, 3, 7},
        {"place 7 of a 3-row table", 7, true, 3, 12},
        {"place 5, 8 rows", 5, true, 8, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = loop_race(8);
        race.item_tables = items::ItemTables{table(c.rows, 10), table(c.rows, 5)};
        // The kart's index differs from the place in each case, so using the index as the row by
        // mistake would show. For the human leader it would give 14 instead of 10.
        const std::size_t kart = 4;
        race.karts[kart].driver = c.human ? race::DriverMode::Human : race::DriverMode::Cruise;
        std::vector<std::size_t> standings{0, 1, 2, 3, 5, 6, 7};
        // Slots the kart into its place among the other seven; for place 1 the order becomes 0, 4,
        // 1, 2, 3, 5, 6, 7.
        standings.insert(standings.begin() + static_cast<std::ptrdiff_t>(c.place), kart);
        // Less than one 0.01 s step is left, so the decision falls in the next call and uses the
        // first draw of a new race, 0.5297, which gives roll 52.
        race.items[kart].roulette = 0.005f;
        item_phase(race, standings);
        EXPECT_EQ(race.items[kart].item, c.item);
    }
}

TEST(ItemRoulette, EmptyTablesGiveTheDefault) {
    race::Race race = loop_race(2);
    // The tables are present but have no rows, so there is no last row to fall back on. The result
    // must match that of a race without tables.
    race.item_tables = items::ItemTables{};
    race.items[0].roulette = 0.005f;
    item_phase(race, in_order(2));
    EXPECT_EQ(race.items[0].item, item::mushroom);
}

TEST(ItemRoulette, UsesPerItem) {
    // The codes are spelled as numbers, so renumbering the item constants cannot carry this table
    // along unnoticed. 200 lies outside the run from 1 to 15 and still gives one use.
    const std::pair<std::uint8_t, std::uint8_t> uses[] = {
        {1, 1}, {2, 5}, {3, 1}, {4, 3}, {5, 1}, {6, 3}, {7, 1}, {8, 1}, {9, 1},
        {10, 1}, {11, 1}, {12, 1}, {13, 2}, {14, 3}, {15, 1}, {200, 1}};
    for (const auto& [code, count] : uses) {
        SCOPED_TRACE(static_cast<int>(code));
        EXPECT_EQ(items::item_uses(code), count);
    }
}

TEST(ItemUse, AHumanUsesOnThePressOnly) {
    race::Race race = loop_race(2);
    race.karts[1].driver = race::DriverMode::Human;
    hold(race, 1, item::triple_mushroom, 3);
    // Three steps with the button down are one press, so the count drops from 3 to 2 and not to 0.
    // Only after a step without the button does the next press count.
    for (int step = 0; step < 3; ++step) item_phase(race, in_order(2), press(2, 1));
    EXPECT_EQ(race.items[1].count, 2);
    item_phase(race, in_order(2));
    item_phase(race, in_order(2), press(2, 1));
    EXPECT_EQ(race.items[1].count, 1);
    // A second use sets the time to 1.1 again. Adding to the first one would leave more than 1.1.
    EXPECT_EQ(race.karts[1].mushroom, 1.1f);
    EXPECT_GE(race.karts[1].boost, 1.1f);
}

TEST(ItemUse, AComputerWaitsForItsHold) {
    race::Race race = loop_race(2);
    race.items[0].roulette = 0.005f;
    item_phase(race, in_order(2));  // decided: not used in the same step
    EXPECT_EQ(race.items[0].item, item::mushroom);
    const float hold_time = race.items[0].hold;
    int steps = 0;
    // The cap of 1000 steps, 10 s of race time, makes a computer that never uses its item fail the
    // check below instead of hanging the run.
    while (race.items[0].item != 0 && steps < 1000) {
        item_phase(race, in_order(2));
        ++steps;
    }
    // Used in the step in which its hold reached 0.
    EXPECT_EQ(steps, static_cast<int>(std::ceil(hold_time / 0.01f)));
    // The hold had just run down to 0, so a value between 0.4 and 1.9 shows that the use itself
    // set a new wait. A computer with several uses left would pause before the next one.
    EXPECT_GE(race.items[0].hold, 0.4f);
    EXPECT_LT(race.items[0].hold, 1.9f);
}

TEST(ItemUse, AComputerDropsBananasOnAKartBehindOrAfterWaiting) {
    race::Race race = loop_race(2);
    hold(race, 0, item::banana);
    race.karts[1].pos = race.karts[0].pos + glm::vec3{0.0f, 0.0f, 200.0f};  // 200 behind: too far
    item_phase(race, in_order(2));
    EXPECT_EQ(race.items[0].item, item::banana);
    // Karts face -z, so a larger z is behind. At 100 the follower is near enough, and the banana
    // goes in the same step because the hold is already 0.
    race.karts[1].pos = race.karts[0].pos + glm::vec3{0.0f, 0.0f, 100.0f};
    item_phase(race, in_order(2));
    EXPECT_EQ(race.items[0].item, 0);
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_EQ(race.shots[0].kind, network::ShotKind{kind::Banana{}});
    // Nobody behind: it lets go once it has waited past 8 s.
    race::Race alone = loop_race(2);
    hold(alone, 0, item::fake_box);
    alone.karts[1].pos = alone.karts[0].pos + glm::vec3{0.0f, 0.0f, -100.0f};
    // The hold runs on below zero and so measures the time waited. The first step starts at
    // -7.995, short of 8 s, and keeps the box; the second starts near -8.005 and drops it. The
    // other kart is ahead, so only the waiting can cause this.
    alone.items[0].hold = -7.995f;
    item_phase(alone, in_order(2));
    EXPECT_EQ(alone.items[0].item, item::fake_box);
    item_phase(alone, in_order(2));
    EXPECT_EQ(alone.items[0].item, 0);
}

TEST(ItemUse, AComputerFiresGreenShellsAtAKartAhead) {
    race::Race race = loop_race(2);
    hold(race, 0, item::green_shell);
    race.karts[1].pos = race.karts[0].pos + glm::vec3{40.0f, 0.0f, -300.0f};  // 40 off the line
    item_phase(race, in_order(2));
    EXPECT_EQ(race.items[0].item, item::green_shell);
    // Same distance ahead, but 20 to the side instead of 40: the aim allows for some sideways
    // offset, with its limit between the two.
    race.karts[1].pos = race.karts[0].pos + glm::vec3{20.0f, 0.0f, -300.0f};
    item_phase(race, in_order(2));
    EXPECT_EQ(race.items[0].item, 0);
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_FLOAT_EQ(race.shots[0].vel.z, -1300.0f);
}

TEST(ItemUse, RedShellTargets) {
    struct Case {
        const char* name;
        std::size_t karts;
        std::vector<std::size_t> standings;
        bool rear;
        network::ShotKind kind;
    };
    // A red shell chases the kart one place ahead: from third in 2, 1, 0 that is kart 1, not the
    // leader 2. The leader has nobody ahead and gets the second kart instead. With no other kart,
    // or thrown backwards, it has no target and flies straight.
    const Case cases[] = {
        {"alone", 1, {0}, false, kind::RedStraight{}},
        {"third place", 3, {2, 1, 0}, false, kind::Red{1}},
        {"leader", 3, {0, 2, 1}, false, kind::Red{2}},
        {"backwards", 3, {2, 1, 0}, true, kind::RedStraight{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = loop_race(c.karts);
        race.karts[0].driver = race::DriverMode::Human;
        hold(race, 0, item::red_shell);
        item_phase(race, c.standings, press(c.karts, 0, c.rear));
        ASSERT_EQ(race.shots.size(), 1u);
        EXPECT_EQ(race.shots[0].kind, c.kind);
        EXPECT_EQ(race.shots[0].owner, 0u);
        const float z = race.karts[0].pos.z;
        // Forward is -z, so a forward shell starts 16 in front with negative speed and a backward
        // one 18 behind with positive speed.
        EXPECT_FLOAT_EQ(race.shots[0].pos.z, c.rear ? z + 18.0f : z - 16.0f);
        EXPECT_FLOAT_EQ(race.shots[0].vel.z, c.rear ? 1300.0f : -1300.0f);
    }
}

TEST(ItemUse, BlueShellGoesForTheLeaderFromAbove) {
    race::Race race = loop_race(3);
    race.karts[2].vel = {0.0f, 0.0f, -700.0f};
    hold(race, 2, item::blue_shell);
    // Kart 2 is last and kart 1 leads. The target must be the leader, kart 1, and not kart 0,
    // which is the next one ahead.
    item_phase(race, {1, 0, 2});
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_EQ(race.shots[0].kind, network::ShotKind{kind::Blue{1}});
    EXPECT_FLOAT_EQ(race.shots[0].vel.z, -1400.0f);
    // Made 20 above the front point, then lowered onto the floor like every new shot.
    EXPECT_FLOAT_EQ(race.shots[0].pos.y, 3.0f);
}

TEST(ItemUse, TripleRedShells) {
    race::Race race = loop_race(3);
    race.karts[0].driver = race::DriverMode::Human;
    hold(race, 0, item::triple_red, 3);
    const std::vector<std::size_t> standings{1, 0, 2};
    // The first press only puts the shells into orbit. It spends no use, so the count stays 3 and
    // three more presses are needed to fire them.
    item_phase(race, standings, press(3, 0));
    ASSERT_EQ(race.shots.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // A negative age marks a shell as orbiting and also stores its slot: -1, -2 and -3 are
        // slots 0, 1 and 2. Code that reads ages must not take these for times.
        EXPECT_EQ(race.shots[p].age, -static_cast<float>(p + 1));
        EXPECT_EQ(race.shots[p].kind, network::ShotKind{kind::RedStraight{}});
        const glm::vec3 orbit = items::orbit_item_position(race.karts[0], p, race.clock);
        EXPECT_EQ(race.shots[p].pos, orbit);
    }
    EXPECT_EQ(race.items[0].count, 3);
    EXPECT_EQ(race.events.back(), network::ItemEvent{(event::Used{0, item::triple_red})});
    for (int use = 0; use < 3; ++use) {
        SCOPED_TRACE(use);
        // The step without the button is needed because a held button is not a new press.
        item_phase(race, standings);
        item_phase(race, standings, press(3, 0));
        // Shells leave in slot order and keep their index in the shot list. Release sets the age
        // to 0 and picks the target only now: kart 1, one place ahead.
        EXPECT_EQ(race.shots[static_cast<std::size_t>(use)].age, 0.0f);
        EXPECT_EQ(race.shots[static_cast<std::size_t>(use)].kind, network::ShotKind{kind::Red{1}});
    }
    EXPECT_EQ(race.items[0].item, 0);
    EXPECT_EQ(race.items[0].count, 0);
}

TEST(ItemUse, TripleGreenNeedsRoomForItsShells) {
    race::Race race = loop_race(2);
    race.karts[0].driver = race::DriverMode::Human;
    // Fills the list to its limit with two fake boxes, which may give way to new shots, and
    // otherwise green shells, which may not.
    for (std::size_t i = 0; i < items::max_shots; ++i) {
        race.shots.push_back(shot_of(i < 2 ? network::ShotKind{kind::FakeBox{}} : network::ShotKind{kind::Green{}},
                                     {0.0f, 0.0f, 0.0f}, glm::vec3{0.0f}, 1));
    }
    hold(race, 0, item::triple_green, 3);
    item_phase(race, in_order(2), press(2, 0));
    // Two fake boxes make room for two shells, not three: nothing is made.
    EXPECT_EQ(race.shots.size(), items::max_shots - 2);
    EXPECT_EQ(race.items[0].count, 3);
    EXPECT_TRUE(race.events.empty());
}

TEST(ItemUse, AtTheShotLimitABananaIsNotMadeButStillUsed) {
    race::Race race = loop_race(2);
    race.karts[0].driver = race::DriverMode::Human;
    for (std::size_t i = 0; i < items::max_shots; ++i) {
        race.shots.push_back(shot_of(kind::Green{}, {0.0f, 0.0f, 0.0f}, glm::vec3{0.0f}, 1));
    }
    hold(race, 0, item::banana);
    item_phase(race, in_order(2), press(2, 0));
    EXPECT_EQ(race.shots.size(), items::max_shots);
    // Unlike the triple shells, a single banana is spent and reported even when the full list
    // leaves no room for it.
    EXPECT_EQ(race.items[0].item, 0);
    EXPECT_EQ(race.events.back(), network::ItemEvent{(event::Used{0, item::banana})});
}

TEST(ItemUse, GhostSteals) {
    race::Race race = loop_race(4);
    race.karts[3].driver = race::DriverMode::Human;
    // The 5 s wait keeps the two computer karts from using their items before the ghost can take
    // one.
    hold(race, 0, item::star, 1, 5.0f);
    hold(race, 1, item::banana_bunch, 4, 5.0f);
    race.items[2].item = item::blue_shell;
    race.items[2].roulette = 0.5f;  // not decided yet: safe
    hold(race, 3, item::ghost);
    const std::vector<std::size_t> standings{0, 1, 2, 3};
    item_phase(race, standings, press(4, 3));
    EXPECT_EQ(race.karts[3].ghost, 6.0f);
    // Two victims; the first draw (0.5297) picks the second of them.
    EXPECT_EQ(race.items[3].item, item::banana_bunch);
    // The item moves with its whole count of 4, and the victim's hand is emptied, so no item is
    // doubled. The pick is 2 * 0.5297, cut down to index 1.
    EXPECT_EQ(race.items[3].count, 4);
    EXPECT_EQ(race.items[1].item, 0);
    EXPECT_EQ(race.items[1].count, 0);
    EXPECT_EQ(race.items[0].item, item::star);
    // The order matters to a reader of the events: the ghost leaves the hand first, and then the
    // stolen item is announced like a roulette result.
    const std::vector<network::ItemEvent> tail(race.events.end() - 2, race.events.end());
    EXPECT_EQ(tail, (std::vector<network::ItemEvent>{event::Used{3, item::ghost},
                                                      event::Decided{3, item::banana_bunch}}));
}

TEST(ItemUse, AGhostUsedByTheLeaderStealsNothing) {
    race::Race race = loop_race(3);
    race.karts[0].driver = race::DriverMode::Human;
    hold(race, 0, item::ghost);
    // This Star is decided and so could be stolen; the ghost user's place at the head is what
    // prevents it. The ghost effect still runs its 6 s, and no Decided event follows the Used one.
    hold(race, 1, item::star, 1, 5.0f);
    item_phase(race, {0, 1, 2}, press(3, 0));
    EXPECT_EQ(race.karts[0].ghost, 6.0f);
    EXPECT_EQ(race.items[0].item, 0);
    EXPECT_EQ(race.items[1].item, item::star);
    EXPECT_EQ(race.events.back(), network::ItemEvent{(event::Used{0, item::ghost})});
}

TEST(ItemUse, LightningShrinksAndSpinsTheOthers) {
    race::Race race = loop_race(5);
    race.karts[1].star = 1.0f;
    race.karts[2].spin = 0.3f;
    race.karts[3].boost = 1.0f;
    // An inactive kart is also left out of the standings below, so both describe the same four
    // racers.
    race.active[4] = false;
    hold(race, 0, item::lightning);
    item_phase(race, {0, 1, 2, 3});
    EXPECT_EQ(race.karts[0].shrink, 0.0f);
    EXPECT_EQ(race.karts[1].shrink, 0.0f);  // the Star protects
    EXPECT_EQ(race.karts[2].shrink, 6.0f);
    EXPECT_EQ(race.karts[2].spin, 0.3f);    // already spinning: the spin runs on
    EXPECT_EQ(race.karts[3].shrink, 6.0f);
    // A kart that was not spinning gets the full 1.2 s spin and loses its boost, while the kart
    // already spinning keeps its 0.3 s and is only shrunk.
    EXPECT_EQ(race.karts[3].spin, 1.2f);
    EXPECT_EQ(race.karts[3].boost, 0.0f);
    EXPECT_EQ(race.karts[4].shrink, 0.0f);  // not in the race
}

TEST(ItemUse, GoldenMushroomOpensAWindowOfBoosts) {
    race::Race race = loop_race(1);
    race.karts[0].driver = race::DriverMode::Human;
    hold(race, 0, item::golden_mushroom);
    item_phase(race, {0}, press(1, 0));
    EXPECT_EQ(race.items[0].golden, 7.5f);
    // The hand is empty at once while the window stays open, which is why starting a roulette has
    // to check the window as well as the item.
    EXPECT_EQ(race.items[0].item, 0);
    EXPECT_EQ(race.karts[0].mushroom, 1.1f);
    // Cleared by hand so that the value checked below can only come from the second press.
    race.karts[0].mushroom = 0.0f;
    item_phase(race, {0});
    item_phase(race, {0}, press(1, 0));
    EXPECT_EQ(race.karts[0].mushroom, 1.1f);
    EXPECT_EQ(race.events.back(), network::ItemEvent{(event::Used{0, item::golden_mushroom})});
    // The window closes; then a press does nothing and an item box can start a roulette.
    item_phase(race, {0}, {}, 8.0f);
    // The 8 s step is longer than what is left of the window, and the time stops at exactly 0
    // instead of going negative.
    EXPECT_EQ(race.items[0].golden, 0.0f);
    race.karts[0].mushroom = 0.0f;
    // The step before had no button down, so this is a fresh press, and only the closed window can
    // explain the missing boost.
    item_phase(race, {0}, press(1, 0));
    EXPECT_EQ(race.karts[0].mushroom, 0.0f);
}

TEST(ItemUse, StarAndTheKartsThatCannotUse) {
    race::Race race = loop_race(4);
    race.karts[0].shrink = 3.0f;
    for (std::size_t i = 0; i < 4; ++i) hold(race, i, item::star);
    // One cause per kart: spinning, respawning or finished. Each blocks the use but leaves the
    // item in hand. Being shrunk does not block it, and the Star ends the shrinking of kart 0.
    race.karts[1].spin = 0.5f;
    race.karts[2].respawning = 0.5f;
    race.karts[3].finished = true;
    item_phase(race, in_order(4));
    EXPECT_EQ(race.karts[0].star, 7.5f);
    EXPECT_EQ(race.karts[0].shrink, 0.0f);
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(race.items[i].item, item::star);
        EXPECT_EQ(race.karts[i].star, 0.0f);
    }
}

}  // namespace
