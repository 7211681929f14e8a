// The roster helpers: ids and catalogue indices, members' slots and names,
// per-kart lists, remembered slots and player names.

#include "network/rooms/roster.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "support/fake_sources.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::rooms;

// Feeds the roster helpers small hand-built inputs and compares whole results, so a change in
// order, in what is dropped or in fallback text shows up. Both fixtures return fresh values, and
// the tests share no state. Two orders run through the expectations: member results follow the
// client ids that key the map, while car results follow the order of the list passed in. Slots
// count from 0, but the names made up for unnamed members count from 1.
RoomMember member(std::uint64_t slot, std::optional<std::string> name = std::nullopt) {
    RoomMember m;
    m.slot = slot;
    m.name = std::move(name);
    return m;
}

// Order matters here: CAR_A is index 0, CAR_B is 1 and MARIO is 2, and the expected indices below
// depend on it.
std::vector<world::CarEntry> catalogue() {
    return {support::fake_car("CAR_A", 500.0f), support::fake_car("CAR_B", 520.0f), support::fake_car("MARIO", 540.0f)};
}

TEST(Roster, CarIdsResolveExactly) {
    const auto cat = catalogue();
    const network::Stats s{false, 1.0f, 2.0f, 3.0f, 4.0f};
    const std::vector<ConfigCar> cars{{"MARIO", s}, {"CAR_A", s}};
    auto entries = resolve_car_ids(cars, cat);
    ASSERT_TRUE(entries.ok());
    // Entries keep the configured order and carry the stats along: MARIO gives index 2, then CAR_A
    // gives 0.
    EXPECT_EQ(*entries, (std::vector<race::RaceEntry>{{2, s}, {0, s}}));
    EXPECT_EQ(select_catalogue_cars(*entries, cat), cars);

    // Ids match byte for byte: another letter case is another car.
    for (const char* id : {"mario", "CAR_A ", ""}) {
        SCOPED_TRACE(id);
        // A known car comes first, so this also shows that one bad id fails the whole list instead
        // of returning a partial one.
        auto refused = resolve_car_ids(std::vector<ConfigCar>{{"CAR_B", s}, {id, s}}, cat);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().short_form(), fmt::format("unknown car {}", id));
    }
    // Slots past the list and unknown ids are left out.
    const std::vector<ConfigCar> slots{{"CAR_B", s}, {"nope", s}, {"MARIO", s}};
    // Traced: slot 2 is MARIO, index 2; slot 1 is unknown; slot 9 is past the end; slot 0 is
    // CAR_B, index 1.
    EXPECT_EQ(resolve_slot_cars(std::vector<std::uint64_t>{2, 1, 9, 0}, slots, cat),
              (std::vector<std::size_t>{2, 1}));
    // No catalogue is consulted, so "nope" stays.
    EXPECT_EQ(configured_car_ids(slots), (std::vector<std::string>{"CAR_B", "nope", "MARIO"}));
}

TEST(Roster, MembersAndSlots) {
    // Slots deliberately run against the client ids: the map walks 10, 11, 12, so results come out
    // as slots 2, 5, 0.
    std::map<ClientId, RoomMember> members{{10, member(2)}, {11, member(5, "Ann")}, {12, member(0)}};
    members[11].lobby_ready = true;
    members[12].loaded = true;
    EXPECT_EQ(member_identities(members),
              (std::vector<std::pair<std::uint64_t, std::string>>{{2, "PLAYER 3"}, {5, "Ann"}, {0, "PLAYER 1"}}));
    EXPECT_EQ(member_slots(members), (std::vector<std::uint64_t>{2, 5, 0}));
    EXPECT_EQ(held_slots(members, 0, 8), (std::vector<bool>{true, false, true, false, false, true, false, false}));
    // The range is half open and the result starts at its first slot: 2 to 4 covers slots 2 and 3.
    EXPECT_EQ(held_slots(members, 2, 4), (std::vector<bool>{true, false}));

    std::vector<ConfigCar> cars(8);
    for (std::size_t i = 0; i < 8; ++i) cars[i].id = "CAR" + std::to_string(i);
    const auto lobby = lobby_members(members, cars, false);
    ASSERT_EQ(lobby.size(), 3u);
    EXPECT_EQ(lobby[0], (LobbyMember{2, "CAR2", false}));
    EXPECT_EQ(lobby[1], (LobbyMember{5, "CAR5", true}));   // lobby-ready counts before the launch
    EXPECT_EQ(lobby_members(members, cars, true)[2], (LobbyMember{0, "CAR0", true}));  // loaded after it
    EXPECT_FALSE(lobby_members(members, cars, true)[1].ready);
}

TEST(Roster, PositiveIndices) {
    EXPECT_EQ(positive_indices(std::vector<float>{0.0f, 2.5f, 0.0f, 0.1f}), (std::vector<std::uint64_t>{1, 3}));
    // A test for greater than zero is false for NaN and for negative zero.
    EXPECT_EQ(positive_indices(std::vector<float>{-1.0f, NAN, -0.0f}), (std::vector<std::uint64_t>{}));
}

TEST(Roster, RememberedHumans) {
    using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;
    struct Case {
        const char* name;
        std::map<std::string, std::uint64_t> humans;
        std::map<ClientId, RoomMember> members;
        Pairs expected;
    };
    const Case cases[] = {
        {"member wins its slot", {{"Ann", 1}}, {{4, member(1, "Bob")}}, {{"Bob", 1}}},
        {"by slot", {{"Zed", 6}, {"Ann", 3}}, {{4, member(0, "Cy")}, {5, member(2)}}, {{"Cy", 0}, {"Ann", 3}, {"Zed", 6}}},
        {"unnamed members are not remembered", {}, {{1, member(4)}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remembered_humans(c.humans, c.members), c.expected);
    }
}

TEST(Roster, PlayerNames) {
    struct Case {
        std::string in;
        std::size_t limit;
        std::string filtered;
        std::string cleaned;
    };
    // The limit applies to filtering alone: "abc" with limit 2 filters to "ab" but cleans to
    // "abc". Cleaning also trims outer spaces and falls back to "Racer" when nothing is left.
    const Case cases[] = {
        {"Jo-Ann_\xC3\x9Cnal!", 24, "Jo-Ann_nal", "Jo-Ann_nal"},
        {std::string(30, 'a'), 24, std::string(24, 'a'), std::string(24, 'a')},
        // Dropped characters do not use up the budget.
        {"*!*" + std::string(26, 'b'), 24, std::string(24, 'b'), std::string(24, 'b')},
        {"  Ra ce*r!! 9 ", 24, "  Ra cer 9 ", "Ra cer 9"},
        {"***!!!", 24, "", "Racer"},
        {"   ", 24, "   ", "Racer"},
        {"abc", 2, "ab", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(filter_player_name(c.in, c.limit), c.filtered);
        EXPECT_EQ(clean_player_name(c.in), c.cleaned);
    }
    EXPECT_EQ(first_chars("abcdef", 3), "abc");
    EXPECT_EQ(first_chars("ab", 20), "ab");
    EXPECT_EQ(first_chars("\xC3\x9C\xC3\xA9z", 2), "\xC3\x9C\xC3\xA9");  // whole characters, not bytes
}

TEST(Roster, SidesFollowTheDriver) {
    std::vector<race::RaceKart> karts(3);
    for (auto& k : karts) {
        // Different values reveal which of the two fields a kart's side was read from.
        k.cpu_memory = 1.0f;
        k.assist_memory = 2.0f;
    }
    karts[0].driver = race::DriverMode::Cruise;
    karts[1].driver = race::DriverMode::Human;
    karts[2].driver = race::DriverMode::Cruise;
    karts[2].finished = true;  // a finished kart rolls on under the road assist
    EXPECT_EQ(kart_sides(karts), (std::vector<float>{1.0f, 2.0f, 2.0f}));
    // Writing must pick the same field as reading, or the values would not come back below.
    apply_kart_side(karts[0], 5.0f);
    apply_kart_side(karts[1], 6.0f);
    EXPECT_EQ(kart_sides(karts), (std::vector<float>{5.0f, 6.0f, 2.0f}));
    EXPECT_EQ(kart_snapshots(karts).size(), 3u);
}

}  // namespace
