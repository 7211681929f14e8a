// The menu's multiplayer panels against a real room server on the loopback
// interface: J connects, the room browser lists the rooms, N creates a
// room, the lobby shows the player, G readies up and Enter starts the race.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "engine/state.hpp"
#include "game/online/lobby.hpp"
#include "game/online/rooms.hpp"
#include "games/mk64/catalogue.hpp"
#include "menu_rig.hpp"
#include "network/rooms/room_server.hpp"
#include "network/rooms/server_tick.hpp"
#include "support/fake_sources.hpp"

namespace {

using namespace dunevar;
using engine::KeyCode;

// One frame at 60 Hz, rounded to whole nanoseconds. The server is ticked by this fixed step, so
// its clock follows the loop below and not the wall clock.
constexpr auto frame_ns = std::chrono::nanoseconds(16'666'667);
constexpr int phase_frames = 60 * 20;  // simulated frames a phase may take before the test gives up

// Port 0 lets the system pick a free port, so parallel runs don't collide. What the server prints
// while starting is captured and dropped; the capture ends before the error check, so a throw
// can't leave stdout redirected for later tests.
rooms::RoomServer start_server() {
    testing::internal::CaptureStdout();
    auto started = rooms::start_room_server(network::SocketAddress{network::IpAddress::v4(127, 0, 0, 1), 0},
                                            support::own_courses(), support::FakeCars(false), 24, 400.0f);
    testing::internal::GetCapturedStdout();
    if (!started.ok()) throw std::runtime_error(started.error().short_form());
    return std::move(started).value();
}

// The cars come from the server's own catalogue, so the menu offers the cars that this server
// knows.
game::GameContent content_of(const rooms::RoomServer& server) {
    game::GameContent content;
    content.track_names = mk64::mk64_course_names();
    content.cars = *server.tmpl.catalogue;
    return content;
}

TEST(RoomsLoopback, JoinCreateReadyAndStartThroughThePanels) {
    rooms::RoomServer server = start_server();
    game_test::MenuRig rig(content_of(server), rooms::first_listen_address(server).text());
    // Server and game share this one thread, so neither moves unless this loop runs it. Each round
    // ticks the server, runs one game frame, then asks `done`; the half-millisecond sleep gives
    // packets time to cross the loopback. After 1200 rounds it returns false.
    auto run_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < phase_frames; ++i) {
            EXPECT_TRUE(rooms::tick_room_server(server, frame_ns).ok());
            rig.frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    };
    game::NetworkClient& client = rig.client();

    rig.press(KeyCode::KeyJ);
    ASSERT_TRUE(run_until([&] { return game::browsing_rooms(client); }));
    const engine::Entity browser = rig.all<game::rooms::Panel>().at(0);
    // Waited for on its own, because the client can count as browsing before the panel has been
    // shown.
    ASSERT_TRUE(run_until([&] { return rig.visibility(browser) == engine::Visibility::Visible; }));
    // `rfind` with position 0 tests for a prefix, which leaves the room limit after the slash
    // open. The 1 is a room listed before N creates another.
    EXPECT_EQ(rig.text(rig.all<game::rooms::Heading>().at(0)).rfind("DUNEVAR | ROOMS 1/", 0), 0u);

    rig.press(KeyCode::KeyN);
    // The welcome is part of the wait because `slot` is dereferenced just below.
    ASSERT_TRUE(run_until([&] { return game::in_lobby(client) && client.welcomed(); }));
    const engine::Entity lobby = rig.all<game::LobbyPanel>().at(0);
    const std::uint64_t slot = *client.connection->session.slot;
    const engine::Entity own_row =
        rig.find<game::LobbyRosterText>([&](const game::LobbyRosterText& r) { return r.slot == slot; });
    ASSERT_TRUE(run_until([&] { return rig.displayed(own_row); }));
    EXPECT_EQ(rig.visibility(lobby), engine::Visibility::Visible);
    EXPECT_EQ(rig.visibility(browser), engine::Visibility::Hidden);
    EXPECT_NE(rig.text(own_row).find(" | YOU | HOST | Not ready"), std::string::npos) << rig.text(own_row);

    rig.press(KeyCode::KeyG);
    // A reference into the live server: the ticks inside `run_until` change this same room. The
    // size check makes `members.begin()` certain to be the player.
    const rooms::Room& room = server.rooms.at(*client.connection->session.room);
    ASSERT_EQ(room.members.size(), 1u);
    ASSERT_TRUE(run_until([&] { return room.members.begin()->second.lobby_ready; }));
    EXPECT_NE(rig.text(own_row).find(" | YOU | HOST | READY"), std::string::npos) << rig.text(own_row);

    rig.press(KeyCode::Enter);
    ASSERT_TRUE(run_until([&] { return client.launched; }));
    EXPECT_TRUE(room.launched);
    rig.frame();  // the screen changes between frames
    EXPECT_EQ(rig.world().resource<engine::State<game::Screen>>()->get(), game::Screen::Loading);
    EXPECT_TRUE(rig.all<game::LobbyPanel>().empty());  // gone with the menu
}

}  // namespace
