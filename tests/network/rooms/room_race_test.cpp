// Whole rounds through the mailbox: eight computer drivers finish on the
// Test course and the room returns to its lobby 12 s later; and two rooms
// with the same seeds and the same messages send the same bytes.

#include <gtest/gtest.h>

#include "network/rooms/membership.hpp"
#include "network/rooms/session.hpp"
#include "room_harness.hpp"
#include "support/item_tables.hpp"

namespace {

using namespace dunevar;
using namespace harness;
namespace cm = network::client;
namespace sm = network::server;

TEST(RoomRace, EightComputerDriversFinishTheTestCourseAndTheRoomGoesBackToItsLobby) {
    RoomHarness h(24);
    h.join(1, hello(31, "CAR_A", "Host"));
    h.launch_and_start(1);
    // A second member joins the running race and never loads, so the room
    // stays open; the host leaves, and all eight karts are the computer's.
    h.join(2, hello(31, "CAR_B", "Watcher"));
    rooms::remove_room_member(h.room, 1);
    ASSERT_EQ(h.room.members.size(), 1u);
    for (const race::RaceKart& k : h.room.race.karts) EXPECT_NE(k.driver, race::DriverMode::Human);
    const std::uint64_t round = h.room.round;

    std::size_t roulettes = 0;
    ASSERT_TRUE(h.run_until(
        [&] {
            for (const sm::Events& e : only<sm::Events>(h.take(2))) {
                for (const network::ItemEvent& ev : e.events) {
                    roulettes += std::holds_alternative<network::item_event::RouletteStart>(ev) ? 1 : 0;
                }
            }
            return race::all_finished(h.room.race);
        },
        600.0f));
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(h.room.race.karts[k].finish.has_value());
    }
    EXPECT_GT(roulettes, 0u);  // the karts drove through the course's item boxes
    EXPECT_EQ(h.room.round, round);

    // Twelve seconds after the last finish, the lobby.
    const double finished_at = h.room.room_clock;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(h.run_until([&] { return !h.room.launched; }, 13.0f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fmt::format("Returned to lobby for race {}\n", round + 2));
    EXPECT_NEAR(h.room.room_clock - finished_at, 12.0f, 0.02f);
    EXPECT_EQ(h.room.round, round + 1);
    EXPECT_FALSE(h.room.started);
    EXPECT_EQ(h.room.race.clock, -3.0f);
}

// The same template, seeds and messages: the same bytes out, to the last snapshot.
TEST(RoomRace, RoomsWithEqualSeedsSendEqualBytes) {
    const race::ServerRaceWorld tmpl = room_template(1);
    auto run = [&tmpl] {
        auto made = rooms::new_room_race(tmpl);
        EXPECT_TRUE(made.ok());
        rooms::Room room = std::move(*made);
        room.next_seed = counting_seeds();
        room.race.item_tables = support::every_item();
        auto deliver = [&room](rooms::ClientId c, const network::ClientMessage& m) {
            rooms::mailbox_deliver(room.mailbox, c, 1, *network::encode_message(m));
        };
        std::vector<rooms::OutboxEntry> out;
        auto step = [&] {
            rooms::update_room_session(room, tick);
            std::move(room.mailbox.outbox.begin(), room.mailbox.outbox.end(), std::back_inserter(out));
            room.mailbox.outbox.clear();
        };
        for (rooms::ClientId c : {1, 2}) {
            room.mailbox.client_set.insert(c);
            deliver(c, hello(31, c == 1 ? "CAR_A" : "MARIO", "P"));
        }
        step();
        for (rooms::ClientId c : {1, 2}) deliver(c, cm::LobbyReady{true});
        step();
        deliver(1, cm::Launch{});
        step();
        for (rooms::ClientId c : {1, 2}) deliver(c, cm::Ready{});
        for (std::uint32_t t = 0; t < 120 * 40; ++t) {
            if (t % 2 == 0) deliver(1, cm::Drive{t + 1, network::Controls{1.0f, 0.0f, 0.1f, t % 300 < 100, false, true}});
            if (t % 240 == 0) deliver(2, cm::Item{t % 480 == 0});
            step();
        }
        return out;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    std::size_t snapshots = 0;
    for (const rooms::OutboxEntry& e : a) snapshots += e.channel == 0 ? 1 : 0;
    EXPECT_GT(snapshots, 2u * 30u * 40u - 10u);
}

}  // namespace
