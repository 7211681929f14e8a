/*
 * Runs key presses through the race screen's key handler and checks what they change, first in a
 * local race and then with a network client present. The fixture's app has one added system,
 * handle_race_exit, over a flat loop race with kart 0 in focus. A test calls frame() to press keys
 * and run one update, then looks at the pending screen, the kart's fields, the road lock or the
 * messages that reached the server probe. Nothing steps the race, so kart state changes only when
 * a test or the handler writes it.
 */
#include "game/race/race_keys.hpp"

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "game/common/network_client.hpp"
#include "game/online/server_probe.hpp"
#include "support/client_race.hpp"
#include "support/worlds.hpp"

namespace {

using dunevar::game::Screen;
using engine::KeyCode;

class RaceKeys : public ::testing::Test {
protected:
    void SetUp() override {
        app.insert_resource(engine::ButtonInput<KeyCode>{});
        app.insert_resource(engine::Gamepads{});
        app.insert_resource(dunevar::game::RaceRequest{});
        app.insert_resource(engine::NextState<Screen>{});
        dunevar::game::ActiveRace active;
        active.race = support::flat_loop_race();
        active.race.focus = 0;
        app.insert_resource(std::move(active));
        app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::handle_race_exit));
    }

    // One frame in which `pressed` go down; keys already held stay held.
    void frame(std::initializer_list<KeyCode> pressed = {}) {
        auto keys = app.world().resource_mut<engine::ButtonInput<KeyCode>>();
        for (KeyCode k : pressed) keys->press(k);
        app.update();
        keys = app.world().resource_mut<engine::ButtonInput<KeyCode>>();
        // Drops the just-pressed marks but not the held keys, so a press counts in one update
        // only. A test must release a key before it can press it anew.
        keys->clear();
    }
    dunevar::race::Race& race() { return app.world().resource_mut<dunevar::game::ActiveRace>()->race; }
    bool road_lock() { return app.world().resource<dunevar::game::ActiveRace>()->road_lock; }
    // Takes the requested screen and clears it, so each check sees only what was asked for since
    // the last call. The value is copied out before the reset, which would otherwise wipe it.
    std::optional<Screen> next() {
        auto n = app.world().resource_mut<engine::NextState<Screen>>();
        const std::optional<Screen> out = n->pending();
        n->reset();
        return out;
    }

    engine::App app;
};

TEST_F(RaceKeys, EscapeLeavesAndEnterRestartsOnlyAfterTheFinish) {
    frame({KeyCode::Escape});
    EXPECT_EQ(next(), Screen::Menu);

    frame({KeyCode::Enter});  // held from before the finish...
    EXPECT_EQ(next(), std::nullopt);
    race().karts[0].finished = true;
    frame();  // ...and kept held across it
    EXPECT_EQ(next(), std::nullopt);
    app.world().resource_mut<engine::ButtonInput<KeyCode>>()->release(KeyCode::Enter);
    frame({KeyCode::Enter, KeyCode::Escape});
    EXPECT_EQ(next(), Screen::Restart);  // the later step wins

    // A screenshot run is never left.
    app.world().resource_mut<dunevar::game::RaceRequest>()->target = engine::RenderTarget::window();
    // Escape is still down from the first frame. Without this release the next frame would hold no
    // new press, and the check would pass without testing the screenshot rule.
    app.world().resource_mut<engine::ButtonInput<KeyCode>>()->release_all();
    frame({KeyCode::Escape});
    EXPECT_EQ(next(), std::nullopt);
}

TEST_F(RaceKeys, RescueOnceAndRoadLock) {
    frame({KeyCode::KeyR});
    app.world().resource_mut<engine::ButtonInput<KeyCode>>()->release(KeyCode::KeyR);
    frame({KeyCode::KeyR});
    // The second press comes while the first rescue is still running: the timer stands at its full
    // 1.2 because no system counts it down, and the rescue count stays at 1.
    EXPECT_FLOAT_EQ(race().karts[0].respawning, 1.2f);
    EXPECT_EQ(race().karts[0].respawns, 1u);

    EXPECT_FALSE(road_lock());
    frame({KeyCode::F8});
    EXPECT_TRUE(road_lock());

    // No path: nothing to lock onto.
    race().world = std::make_shared<const dunevar::world::CollisionWorld>(support::wall_box_world());
    app.world().resource_mut<engine::ButtonInput<KeyCode>>()->release(KeyCode::F8);
    frame({KeyCode::F8});
    // The lock was already on, so a press that finds no path must leave it as it was, not switch
    // it off.
    EXPECT_TRUE(road_lock());
}

TEST_F(RaceKeys, OnlineTheServerIsAskedAndTheLocalRaceLeftAlone) {
    game_test::ServerProbe probe;
    dunevar::game::NetworkClient client;
    client.connection.emplace(probe.connect());
    dunevar::network::ClientSession& s = client.connection->session;
    // The session is filled in by hand as if the client had joined a room and the race had been
    // launched. Slot 0 matches the lobby's host below.
    s.room = 4;
    s.slot = 0;
    s.config = dunevar::network::RaceConfig{};
    dunevar::network::LobbyState lobby;
    lobby.host = 0;  // this client hosts, so F6 may end the race
    lobby.launched = true;
    s.lobby = lobby;
    app.insert_resource(std::move(client));
    race().humans[0] = {};  // the server's race: the local kart is a human of the room
    // Taken from the stored resource after the move. A reference to the local client's connection
    // would point at the moved-from object.
    dunevar::game::ServerConnection& connection = *app.world().resource_mut<dunevar::game::NetworkClient>()->connection;

    frame({KeyCode::F6});
    frame({KeyCode::KeyR});
    // Two frames with one key each fix the order of the messages. Reading them also takes them
    // out, which is why the last check of this test can expect an empty list.
    const std::vector<dunevar::network::ClientMessage> sent = probe.sent(connection);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<dunevar::network::client::ReturnToLobby>(sent[0]));
    EXPECT_TRUE(std::holds_alternative<dunevar::network::client::Rescue>(sent[1]));
    EXPECT_EQ(race().karts[0].respawning, 0.0f) << "the server rescues the kart";
    EXPECT_EQ(race().karts[0].respawns, 0u);

    frame({KeyCode::F8});
    EXPECT_FALSE(road_lock()) << "the room decides the racing line";

    race().karts[0].finished = true;
    frame({KeyCode::Enter});
    EXPECT_EQ(next(), std::nullopt) << "the server starts the next race";
    frame({KeyCode::Escape});
    EXPECT_EQ(next(), Screen::Menu);
    // Covers F8, Enter and Escape together: none of them sends the server a message.
    EXPECT_TRUE(probe.sent(connection).empty());
}

}  // namespace
