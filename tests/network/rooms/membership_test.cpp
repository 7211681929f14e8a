// Admission to slots, names, the kart's car, repeated greetings, a full
// room, departures, remembered slots and the host's succession.

#include "network/rooms/membership.hpp"

#include <gtest/gtest.h>

#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"
#include "room_harness.hpp"
#include "world/queries.hpp"

namespace {

using namespace dunevar;
using namespace harness;
namespace cm = network::client;
namespace sm = network::server;

TEST(RoomMembership, AGreetingSeatsTheClient) {
    RoomHarness h;
    // The capture has to surround the join, because the line is printed during the step that
    // handles the greeting.
    testing::internal::CaptureStdout();
    h.join(4, hello(31, "MARIO", "  Jo*hn!! "));
    // The printed slot counts from one, while the member's slot counts from zero: slot 0 is
    // announced as slot 1.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Slot 1 joined with MARIO\n");

    ASSERT_EQ(h.room.members.size(), 1u);
    const rooms::RoomMember& m = h.room.members.at(4);
    // The filter drops the star and the exclamation marks, and the outer spaces are trimmed: "
    // Jo*hn!! " becomes "John".
    EXPECT_EQ(m.name, std::optional<std::string>{"John"});
    EXPECT_EQ(m.slot, 0u);
    EXPECT_EQ(m.controls, (network::Controls{.lock = true}));
    EXPECT_EQ(m.last_seq, 0u);
    EXPECT_EQ(m.last_input_at, h.room.room_clock);
    EXPECT_EQ(m.can, *rooms::greeting_capabilities(31));
    EXPECT_FALSE(m.loaded || m.lobby_ready || m.rescue || m.item_request);
    EXPECT_EQ(h.room.host, std::optional<rooms::ClientId>{4});

    // The slot races the member's car, human-driven.
    const std::size_t mario = *rooms::catalogue_index(*h.room.catalogue, "MARIO");
    // The expected stats are worked out from the catalogue entry at the harness's 400 MPH. The
    // configuration and the kart's race entry each hold a copy, and both must match.
    const network::Stats stats = rooms::room_car_stats((*h.room.catalogue)[mario], 400.0f);
    EXPECT_EQ(h.room.config.cars[0], (network::ConfigCar{"MARIO", stats}));
    EXPECT_EQ(h.room.race.karts[0].entry, (race::RaceEntry{mario, stats}));
    EXPECT_EQ(h.room.race.karts[0].driver, race::DriverMode::Human);
    EXPECT_TRUE(h.room.race.humans.contains(0));

    // Taking removes the client's entries from the outbox, so one saved list serves the checks on
    // each kind of message below.
    const auto sent = h.take(4);
    const auto welcome = only<sm::Welcome>(sent);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_EQ(welcome[0].slot, 0u);
    EXPECT_EQ(welcome[0].config, h.room.config);
    ASSERT_FALSE(only<sm::Lobby>(sent).empty());
    // More than one lobby message may have been queued during the join; the last one shows the
    // state the client ends up with.
    EXPECT_EQ(only<sm::Lobby>(sent).back().state.members,
              (std::vector<network::LobbyMember>{{0, "MARIO", false}}));
    EXPECT_EQ(only<sm::Identities>(sent).back().players, (std::vector<sm::Identity>{{0, "John"}}));
}

TEST(RoomMembership, ARepeatedGreetingIsWelcomedAgain) {
    RoomHarness h;
    h.join(4, hello(31, "MARIO", "Ann"));
    h.take(4);
    // A full copy of the room, taken before the second greeting, to compare members and
    // configuration with afterwards.
    const rooms::Room before = h.room;
    // This greeting differs from the first in kind, car and name, so anything the room took over
    // from it would show in the comparison. The one effect expected is another Welcome with the
    // old slot.
    h.send(4, hello(0, "LUIGI", "Bob"));
    h.step();
    EXPECT_EQ(h.room.members, before.members);
    EXPECT_EQ(h.room.config, before.config);
    const auto welcome = only<sm::Welcome>(h.take(4));
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_EQ(welcome[0].slot, 0u);
}

TEST(RoomMembership, NamesAreUniqueInTheRoom) {
    RoomHarness h;
    // An empty name becomes "Racer". The nameless greetings in between fill slots 1, 2 and 4, so
    // the two clashing names land in slots 3 and 5. The number added to a clash is the slot plus
    // one: "Racer-4" and "Racer-6".
    h.join(1, hello(19, "CAR_A", ""));
    h.join(2, hello(0, "CAR_A"));
    h.join(3, hello(0, "CAR_A"));
    h.join(4, hello(19, "CAR_A", "**"));
    h.join(5, hello(0, "CAR_A"));
    h.join(6, hello(19, "CAR_A", " Racer "));
    EXPECT_EQ(h.room.members.at(1).name, std::optional<std::string>{"Racer"});
    EXPECT_EQ(h.room.members.at(4).slot, 3u);
    EXPECT_EQ(h.room.members.at(4).name, std::optional<std::string>{"Racer-4"});
    EXPECT_EQ(h.room.members.at(6).slot, 5u);
    EXPECT_EQ(h.room.members.at(6).name, std::optional<std::string>{"Racer-6"});

    // A long clashing name keeps its first 20 characters before the number;
    // a taken suffix moves on by eight.
    RoomHarness g;
    const std::string longname(24, 'x');
    g.join(1, hello(19, "CAR_A", longname));
    // Client 2 already ends in "-2", and its 22 characters fit. Client 3 then clashes with the
    // 24-character name from slot 2, so it is cut to 20 characters and gets "-3".
    g.join(2, hello(19, "CAR_A", std::string(20, 'x') + "-2"));
    g.join(3, hello(19, "CAR_A", longname));
    EXPECT_EQ(g.room.members.at(3).slot, 2u);
    EXPECT_EQ(g.room.members.at(3).name, std::optional<std::string>{std::string(20, 'x') + "-3"});
    // This takes the suffix that slot 5 would give, 5 + 1 = 6, ahead of time. Client 6 then finds
    // "-6" in use and moves on to 6 + 8 = 14.
    g.join(4, hello(19, "CAR_A", std::string(20, 'x') + "-6"));
    g.join(5, hello(19, "CAR_A", "Other"));
    g.join(6, hello(19, "CAR_A", longname));
    EXPECT_EQ(g.room.members.at(6).slot, 5u);
    EXPECT_EQ(g.room.members.at(6).name, std::optional<std::string>{std::string(20, 'x') + "-14"});
}

TEST(RoomMembership, ANinthClientIsKicked) {
    RoomHarness h;
    for (rooms::ClientId id = 1; id <= 8; ++id) h.join(id, hello(0, "CAR_A"));
    EXPECT_EQ(rooms::member_slots(h.room.members), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(h.room.mailbox.kicks.empty());
    // The ninth client is routed to the room but finds no free slot. The room only puts it on the
    // kick list and leaves the eight members as they are.
    h.join(9, hello(0, "CAR_A"));
    EXPECT_EQ(h.room.members.size(), 8u);
    EXPECT_EQ(h.room.mailbox.kicks, (std::vector<rooms::ClientId>{9}));
}

TEST(RoomMembership, ANamedPlayerGetsItsSlotBackWhenFree) {
    RoomHarness h;
    h.join(1, hello(0, "CAR_A"));
    h.join(2, hello(0, "CAR_A"));
    h.join(3, hello(19, "CAR_B", "Ann"));
    ASSERT_EQ(h.room.members.at(3).slot, 2u);
    // The departure of a named member records its slot under the name and hands the kart to a
    // cruising driver.
    rooms::remove_room_member(h.room, 3);
    EXPECT_EQ(h.room.humans, (std::map<std::string, std::uint64_t>{{"Ann", 2}}));
    EXPECT_EQ(h.room.race.karts[2].driver, race::DriverMode::Cruise);
    EXPECT_FALSE(h.room.race.humans.contains(2));
    EXPECT_FALSE(h.room.mailbox.client_set.contains(3));

    h.join(4, hello(0, "CAR_A"));                 // takes slot 2
    h.join(5, hello(19, "CAR_B", "Ann"));
    // Ann's recorded slot 2 is held by client 4, so her reservation cannot be met and she gets
    // slot 3.
    EXPECT_EQ(h.room.members.at(5).slot, 3u);      // the lowest free one
    rooms::remove_room_member(h.room, 5);
    // Client 4 has no name, so its departure records nothing, and the map still holds just Ann
    // with slot 3 from her own last departure.
    rooms::remove_room_member(h.room, 4);          // slot 2 is free again
    EXPECT_EQ(h.room.humans, (std::map<std::string, std::uint64_t>{{"Ann", 3}}));
    // The reservation is put back on slot 2 by hand, since leaving slot 3 had overwritten it.
    h.room.humans["Ann"] = 2;
    h.join(6, hello(19, "CAR_B", "Ann"));
    EXPECT_EQ(h.room.members.at(6).slot, 2u);

    // Another named member leaving slot 2 takes its reservation over.
    rooms::remove_room_member(h.room, 6);
    // A reservation does not keep others out: Bob gets slot 2 although Ann's entry names it. When
    // he leaves, his entry replaces hers, so a slot is remembered for one name at a time.
    h.join(7, hello(19, "CAR_C", "Bob"));
    ASSERT_EQ(h.room.members.at(7).slot, 2u);
    rooms::remove_room_member(h.room, 7);
    EXPECT_EQ(h.room.humans, (std::map<std::string, std::uint64_t>{{"Bob", 2}}));
    // A reserved slot past the room's eight is never used.
    h.room.humans = {{"Cy", 12}};
    h.join(8, hello(19, "CAR_C", "Cy"));
    EXPECT_EQ(h.room.members.at(8).slot, 2u);
}

TEST(RoomMembership, TheHostRolePassesToTheLowestSlot) {
    RoomHarness h;
    // Clients 1 to 6 get slots 0 to 5 in order, so removing 2, 3 and 5 leaves clients 1, 4 and 6.
    for (rooms::ClientId id = 1; id <= 6; ++id) h.join(id, hello(0, "CAR_A"));
    for (rooms::ClientId id : {2, 3, 5}) rooms::remove_room_member(h.room, id);
    // Members in slots 0 (host), 3 and 5.
    ASSERT_EQ(rooms::member_slots(h.room.members), (std::vector<std::uint64_t>{0, 3, 5}));
    // Before the swap client order and slot order agree, and a succession by client id would pass
    // unnoticed. Afterwards client 4 has slot 5 and client 6 has slot 3, so the role must go to
    // client 6.
    std::swap(h.room.members.at(4).slot, h.room.members.at(6).slot);  // slot 5 now comes first in client order
    // Emptied so that the single lobby message counted below can only come from the host's
    // departure.
    h.clear_outbox();
    rooms::remove_room_member(h.room, 1);
    EXPECT_EQ(h.room.host, std::optional<rooms::ClientId>{6});
    const auto lobby = only<sm::Lobby>(h.take(4));
    ASSERT_EQ(lobby.size(), 1u);
    // The lobby names the host by slot, 3, whereas the room stores it by client id, 6.
    EXPECT_EQ(lobby[0].state.host, std::optional<std::uint64_t>{3});

    rooms::remove_room_member(h.room, 4);
    rooms::remove_room_member(h.room, 6);
    EXPECT_FALSE(h.room.host);
    // Removing a client that is no member only takes it out of the mailbox.
    h.connect(9);
    rooms::remove_room_member(h.room, 9);
    EXPECT_FALSE(h.room.mailbox.client_set.contains(9));
}

TEST(RoomMembership, AKartChangesBetweenFlightAndFloorWithItsCar) {
    // Fliers have to be in the catalogue for the Arwing greeting to be accepted as such, and
    // plain_cars then puts known ground cars in the slots before anyone joins.
    RoomHarness h(1, true);
    h.plain_cars();
    h.join(1, hello(31, "ARWING", "Pilot"));
    const race::RaceKart& kart = h.room.race.karts[0];
    ASSERT_TRUE(kart.flying);
    EXPECT_FALSE(kart.grounded);
    EXPECT_EQ(kart.pos.y, kart.flight_ground + kart.flight_altitude);
    EXPECT_FALSE(kart.car);

    rooms::remove_room_member(h.room, 1);
    // Vertical speed and a tilted up vector are planted here, so that the landing has something to
    // reset. Without them the checks on vel and up could pass without any work being done.
    h.room.race.karts[0].vel.y = 12.0f;
    h.room.race.karts[0].up = {0.3f, 0.9f, 0.0f};
    h.join(2, hello(31, "CAR_A", "Driver"));
    const race::RaceKart& landed = h.room.race.karts[0];
    EXPECT_FALSE(landed.flying);
    EXPECT_TRUE(landed.grounded);
    // The floor is looked up again at the kart's own x and z, so its height is checked against the
    // world and not against a value stored in the kart.
    const world::FloorHit floor = world::floor_below(*h.room.world, landed.pos.x, landed.pos.z, 100.0f);
    ASSERT_TRUE(floor.found());
    EXPECT_EQ(landed.pos.y, floor.height);
    EXPECT_EQ(landed.vel.y, 0.0f);
    EXPECT_EQ(landed.up, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(landed.flight_pitch, 0.0f);
    EXPECT_EQ(landed.flight_bank, 0.0f);
}

TEST(RoomMembership, AMemberJoiningARunningComputerRaceWaitsForItsKart) {
    RoomHarness h;
    h.join(1, hello(0, "CAR_A"));
    h.launch_and_start(1);
    // Client 2 joins after the start. Its slot is still driven by the computer, so membership
    // alone does not make the kart human.
    h.join(2, hello(0, "CAR_B"));
    EXPECT_NE(h.room.race.karts[1].driver, race::DriverMode::Human);
    // Without computer drivers the kart is the member's at once.
    RoomHarness g;
    // Switched off before anyone joins, so the whole round runs without computer drivers and slot
    // 1 has no driver to wait for.
    g.room.config.ai = false;
    g.join(1, hello(0, "CAR_A"));
    g.launch_and_start(1);
    g.join(2, hello(0, "CAR_B"));
    EXPECT_EQ(g.room.race.karts[1].driver, race::DriverMode::Human);
    EXPECT_TRUE(g.room.race.active[1]);
}

}  // namespace
