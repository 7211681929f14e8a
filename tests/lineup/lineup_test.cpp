/*
 * Checks the draw of a line-up: build_lineup takes car ids, the positions to leave out, a count
 * and a seed, and returns positions in the list of ids. Fixed seeds pin exact orders, while a run
 * over 200 seeds checks the limits on Arwings and repeats. The positions to leave out come from
 * character_car_indices, which looks at the ids alone.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "lineup/lineup.hpp"

namespace {

using namespace dunevar;
using Ids = std::vector<std::string_view>;
using Order = std::vector<std::size_t>;

// Positions matter: the Arwings are 5 and 7 and FLASH is 8, so moving an entry changes the orders
// expected below.
const Ids catalogue{"M1", "M2", "M3", "M4", "M5", "ARWING", "SONIC", "ARWING_RED_BLACK", "FLASH", "K1"};

bool is_arwing(std::string_view id) {
    return id == "ARWING" || id == "ARWING_BLUE_RED" || id == "ARWING_RED_BLACK";
}

TEST(Lineup, WorkedDraws) {
    struct Case {
        Ids ids;
        Order excluded;
        std::size_t count;
        std::uint64_t seed;
        Order expected;
    };
    const Case cases[] = {
        {catalogue, {8}, 7, 12345, {2, 6, 3, 1, 7, 4, 5}},
        {catalogue, {8}, 7, 0, {6, 4, 7, 5, 2, 0, 3}},  // seed 0 draws as seed 1
        {catalogue, {8}, 7, 1, {6, 4, 7, 5, 2, 0, 3}},
        {{"A", "B", "C"}, {}, 5, 99, {0, 2, 2, 2, 1}},  // repeats once the cars run out
        {{"A", "B"}, {0, 1}, 4, 7, {0, 0, 0, 0}},       // all excluded: the whole catalogue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(lineup::build_lineup(c.ids, c.excluded, c.count, c.seed), c.expected);
    }
}

TEST(Lineup, EmptyCatalogueOrCount) {
    EXPECT_TRUE(lineup::build_lineup({}, {}, 7, 5).empty());
    EXPECT_TRUE(lineup::build_lineup(catalogue, {}, 0, 5).empty());
}

TEST(Lineup, ArwingsAndRepeats) {
    const Order excluded = lineup::character_car_indices(catalogue);
    EXPECT_EQ(excluded, (Order{8}));
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        const Order order = lineup::build_lineup(catalogue, excluded, 7, seed);
        ASSERT_EQ(order.size(), 7u);
        const auto arwings =
            std::count_if(order.begin(), order.end(), [](std::size_t i) { return is_arwing(catalogue[i]); });
        EXPECT_GE(arwings, 1);
        // Three Arwings in one order means that one of the two was drawn twice.
        EXPECT_LE(arwings, 3);
        EXPECT_EQ(std::count(order.begin(), order.end(), 8u), 0);
        // Repeats only among the two Arwings; the seven ground cars suffice.
        std::set<std::size_t> ground;
        for (std::size_t i : order) {
            if (!is_arwing(catalogue[i])) {
                EXPECT_TRUE(ground.insert(i).second);
            }
        }
    }
    const Ids no_arwings{"A", "B", "C", "D"};
    for (std::size_t i : lineup::build_lineup(no_arwings, {}, 3, 42)) EXPECT_LT(i, 4u);
}

TEST(Lineup, CatalogueEntries) {
    struct Entry {
        std::string id;
        int other = 0;
    };
    // The ids are string views, so the entries that own the strings must outlive them.
    const std::vector<Entry> entries{{"A"}, {"FLASH"}, {"SHADOW"}};
    const Ids ids = lineup::catalogue_ids(std::span<const Entry>(entries));
    EXPECT_EQ(lineup::character_car_indices(ids), (Order{1, 2}));
}

TEST(Lineup, SeedsDifferWithinOneNanosecond) {
    EXPECT_EQ(lineup::lineup_seed(1000, 1), 1000u ^ 0x9E3779B97F4A7C15ull);
    const std::uint64_t a = lineup::next_lineup_seed(777);
    // The same argument again must give another seed, so the result cannot depend on the argument
    // alone.
    const std::uint64_t b = lineup::next_lineup_seed(777);
    EXPECT_NE(a, b);
}

}  // namespace
