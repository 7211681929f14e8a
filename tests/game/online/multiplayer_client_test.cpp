/*
 * Drives the multiplayer client one frame at a time from hand-built states and checks the screen
 * it asks for, its status and the line it shows. Rig::step packs the rig's content, request and
 * endpoint into a ClientFrame, runs the client on it and hands back the outputs. Most tests need
 * no server: they fill in the session of a quiet connection, or let a connect attempt fail and
 * wait for its answer. One test uses a ServerProbe, because it depends on a message and a close
 * arriving together.
 */
#include "game/online/multiplayer_client.hpp"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game/online/server_probe.hpp"
#include "network/server_address.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;
using game::Screen;

// Compared with client.status as a whole, so a change of wording in the client has to be repeated
// here.
constexpr std::string_view reconnect_text = "Server reconnecting\u2026 Your room will resume automatically.";

struct Rig {
    game::GameContent content;
    game::RaceRequest request;
    game::ServerEndpoint endpoint;  // no address: a connect attempt fails at once

    Rig() {
        content.track_names = {"Zero", "One", "Two"};
        content.cars = {support::fake_car("CAR_A", 560.0f), support::fake_car("CAR_B", 580.0f)};
        // Starts at 1 so that the launch test can see the client overwrite it with 0.
        request.car = 1;
    }

    // One frame of the client system: the screen it asks for and the status line.
    struct Outcome {
        std::optional<Screen> next_screen;
        std::string line;
    };
    // The rig outlives the step, so what the client writes into the request is still there for the
    // next step and for the test to read. The screen is passed in each time: a screen the client
    // asks for is only reported, not entered.
    Outcome step(game::NetworkClient& client, Screen screen, float dt = 1.0f / 60.0f) {
        game::ClientFrame f{.dt = dt,
                            .content = content,
                            .screen = screen,
                            .request = request,
                            .endpoint = endpoint,
                            .hold_screenshot_lobby = true,
                            .next_screen = std::nullopt,
                            .line = {}};
        game::step_multiplayer_client(client, f);
        return {f.next_screen, f.line};
    }
};

// A connection whose transport is bound but never connects: nothing arrives
// and nothing fails, so each test decides what the server said.
game::ServerConnection quiet_connection() {
    auto transport = network::ClientTransport::bind();
    // Throws because a gtest ASSERT cannot be used in a function that returns a value; gtest
    // reports the exception as a failure of the running test.
    if (!transport.ok()) throw std::runtime_error(transport.error().short_form());
    network::ClientSession s(std::move(transport).value());
    s.name = "Racer-1";
    return game::ServerConnection(std::move(s));
}

// The ids are moved out of the function's own copy of the list. A car's position in it is the slot
// that drives it, so order matters to callers.
network::RaceConfig config(std::uint64_t course, std::vector<std::string> cars) {
    network::RaceConfig c;
    c.course = course;
    c.class_ = network::Class::Cc100;
    for (std::string& id : cars) c.cars.push_back({std::move(id), {}});
    return c;
}

// The state after the server has answered a join: room, slot, config and lobby are all present,
// and the player hosts the room. The config is copied into the session first and moved into the
// lobby last. Tests remove or change single parts of this to reach their own case.
game::NetworkClient welcomed_client(std::uint64_t slot, network::RaceConfig cfg, bool launched) {
    game::NetworkClient client;
    client.connection.emplace(quiet_connection());
    network::ClientSession& s = client.connection->session;
    s.room = 4;
    s.slot = slot;
    s.config = cfg;
    network::LobbyState lobby;
    lobby.host = slot;
    lobby.config = std::move(cfg);
    lobby.launched = launched;
    s.lobby = std::move(lobby);
    return client;
}

// Steps with a dt of zero, so waiting adds nothing to the client's retry and reconnect times,
// however many frames the answer takes. It stops quietly after 2000 frames, so the caller's checks
// on the status have to catch an attempt that never ended.
void wait_for_answer(game::NetworkClient& client, Rig& rig) {
    for (int i = 0; i < 2000 && client.connect_result; ++i) {
        rig.step(client, Screen::Menu, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(MultiplayerClient, AutoConnectWaitsForTheMenu) {
    Rig rig;
    game::NetworkClient client;
    client.auto_connect = true;
    // On the loading screen the request stays pending; the first menu frame uses it up and starts
    // the attempt.
    Rig::Outcome loading = rig.step(client, Screen::Loading);
    EXPECT_TRUE(client.auto_connect);
    EXPECT_FALSE(client.connect_result);

    Rig::Outcome menu = rig.step(client, Screen::Menu);
    EXPECT_FALSE(client.auto_connect);
    EXPECT_TRUE(client.connect_result);
    // Nothing stands before the ellipsis because the rig's endpoint has no address.
    EXPECT_EQ(menu.line, "Connecting to \u2026");
    wait_for_answer(client, rig);
    EXPECT_EQ(client.status, "Could not connect: enter a server hostname or IP address");
}

// DUNEVAR_SERVER_HOST replaces the build's server; a value that is no host
// name or IPv4 address is reported as a failed connection attempt is.
TEST(MultiplayerClient, TheEnvironmentNamesTheServer) {
    {
        // A host without a port gets port 5000. The blocks end each override before the next one
        // begins.
        support::EnvOverride env("DUNEVAR_SERVER_HOST", "127.0.0.1");
        const game::ServerEndpoint e = game::builtin_server_endpoint();
        EXPECT_EQ(e.address, "127.0.0.1:5000");
        EXPECT_FALSE(e.address_error);
    }
    {
        support::EnvOverride env("DUNEVAR_SERVER_HOST", std::nullopt);
        EXPECT_EQ(game::builtin_server_endpoint().address, network::default_server_address());
    }
    // The port makes this neither a plain host name nor an IPv4 address. The address is still kept
    // as given for the connecting line, and the error only shows once the attempt is answered.
    support::EnvOverride env("DUNEVAR_SERVER_HOST", "race.example.org:6000");
    Rig rig;
    rig.endpoint = game::builtin_server_endpoint();
    EXPECT_EQ(rig.endpoint.address, "race.example.org:6000");
    game::NetworkClient client;
    client.auto_connect = true;
    EXPECT_EQ(rig.step(client, Screen::Menu).line, "Connecting to race.example.org:6000\u2026");
    wait_for_answer(client, rig);
    EXPECT_EQ(client.status, "Could not connect: DUNEVAR_SERVER_HOST must be a host name or an IPv4 address");
    EXPECT_FALSE(client.connected());
}

TEST(MultiplayerClient, ReconnectRetriesEverySecondAndGivesUpAfterAMinute) {
    Rig rig;
    game::NetworkClient client;
    client.reconnecting = true;
    client.resume = game::ResumeTarget{4, "Ana"};
    client.status = std::string(reconnect_text);

    Rig::Outcome f = rig.step(client, Screen::Race, 0.6f);
    EXPECT_FALSE(client.connect_result);  // 0.6 s: not yet
    f = rig.step(client, Screen::Race, 0.6f);
    EXPECT_TRUE(client.connect_result);  // 1.2 s: an attempt
    // The timer restarts from zero; the 0.2 s beyond the full second are not carried over.
    EXPECT_EQ(client.retry_timer, 0.0f);
    EXPECT_TRUE(client.launched == false);
    wait_for_answer(client, rig);
    // A failed attempt keeps both the reconnecting state and the resume target, so the next retry
    // can still ask for the same room.
    EXPECT_TRUE(client.reconnecting);
    ASSERT_TRUE(client.resume);

    // Set by hand to skip the minute. The two steps then land on either side of the limit: 59.95 s
    // goes on, 60.05 s gives up, drops the resume target and asks for the menu.
    client.reconnect_elapsed = 59.9f;
    f = rig.step(client, Screen::Race, 0.05f);
    EXPECT_TRUE(client.reconnecting);  // 59.95 s
    EXPECT_FALSE(f.next_screen);
    f = rig.step(client, Screen::Race, 0.1f);
    EXPECT_FALSE(client.reconnecting);
    EXPECT_FALSE(client.resume);
    EXPECT_EQ(client.status, "Server unavailable. Please rejoin.");
    EXPECT_EQ(f.next_screen, std::optional<Screen>(Screen::Menu));
}

TEST(MultiplayerClient, LostConnectionInARoomReconnectsOtherErrorsEndIt) {
    struct Case {
        const char* name;
        const char* error;
        bool in_room;
        Screen screen;
        bool reconnects;
        std::optional<Screen> next;
    };
    // Only a lost transport inside a room leads to a reconnect, which stays on the race screen.
    // The other errors become the status and lead to the menu, except when the menu is already
    // showing, where no screen is asked for.
    const Case cases[] = {
        {"transport lost in a room", "Disconnected: connection timed out", true, Screen::Race, true, std::nullopt},
        {"transport lost outside a room", "Disconnected: connection timed out", false, Screen::Race, false,
         Screen::Menu},
        {"server error in a room", "room is full", true, Screen::Race, false, Screen::Menu},
        {"server error on the menu", "room is full", true, Screen::Menu, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        game::NetworkClient client = welcomed_client(2, config(1, {}), true);
        // Refers into the connection that the step below drops, so it must not be used after that
        // step.
        network::ClientSession& s = client.connection->session;
        if (!c.in_room) s.room.reset();
        // The player sits in slot 2, so the resume name has to come from the second entry, not
        // from the first or from the session's own name, "Racer-1".
        client.connection->identities = {{1, "Bob"}, {2, "Ana B"}};
        client.connection->error = c.error;
        Rig::Outcome f = rig.step(client, c.screen);
        EXPECT_FALSE(client.connected());
        EXPECT_EQ(client.reconnecting, c.reconnects);
        EXPECT_EQ(f.next_screen, c.next);
        if (c.reconnects) {
            EXPECT_EQ(client.status, reconnect_text);
            ASSERT_TRUE(client.resume);
            EXPECT_EQ(client.resume->room, 4u);
            EXPECT_EQ(client.resume->name, "Ana B");  // the name the room knew
        } else {
            EXPECT_EQ(client.status, c.error);
            EXPECT_FALSE(client.resume);
        }
    }
}

TEST(MultiplayerClient, AServerErrorLetsTheFrameSeeTheLostTransportARefusedMessageDoesNot) {
    struct Case {
        const char* name;
        network::ServerMessage last_word;
        bool reconnects;
        const char* status;
    };
    // A server error does not end the frame's reading, so the close behind it is seen too and
    // counts as a lost transport in a room. A refused message ends the connection with its own
    // error, and the close no longer matters.
    const Case cases[] = {
        {"server error", network::server::Error{"room is full"}, true, "Server reconnecting\u2026 Your room will resume automatically."},
        {"refused directory", network::server::Directory{{}, 33}, false, "invalid room directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_test::ServerProbe probe;
        Rig rig;
        game::NetworkClient client;
        client.connection.emplace(probe.connect());
        // Set by hand because the probe has sent no welcome. Without a room, a lost transport
        // would not lead to a reconnect.
        client.connection->session.room = 4;
        // Both arrive in one frame: the message, then the end of the connection.
        probe.send_then_close(*client.connection, c.last_word, "server restarting");
        const Rig::Outcome f = rig.step(client, Screen::Race);
        EXPECT_FALSE(client.connected());
        EXPECT_EQ(client.reconnecting, c.reconnects);
        EXPECT_EQ(client.status, c.status);
        EXPECT_EQ(f.next_screen, c.reconnects ? std::nullopt : std::optional<Screen>(Screen::Menu));
    }
}

TEST(MultiplayerClient, ResumeCompletesWithWelcomeAndLobby) {
    Rig rig;
    game::NetworkClient client = welcomed_client(0, config(1, {"CAR_A"}), true);
    client.reconnecting = true;
    // The race was already launched before the loss, so the launched lobby does not send the
    // player through loading again.
    client.launched = true;
    client.resume = game::ResumeTarget{4, "Ana"};
    Rig::Outcome f = rig.step(client, Screen::Race);
    EXPECT_FALSE(client.reconnecting);
    EXPECT_FALSE(client.resume);
    EXPECT_TRUE(client.connection->session.ready_sent);  // Ready went out again on the race screen
    EXPECT_FALSE(f.next_screen);
    // Players are shown counting from one, so slot 0 is player 1.
    EXPECT_EQ(f.line, "Connected | player 1 | 0 ms");
}

TEST(MultiplayerClient, ServerOfAnotherBuildIsLeft) {
    struct Case {
        const char* name;
        network::RaceConfig config;
        bool other;
    };
    // The rig has three tracks, so course 2 is the last valid index and 3 the first beyond it. One
    // unknown id is enough to reject the config, and ids must match in case; their order does not
    // matter.
    const Case cases[] = {
        {"course beyond the list", config(3, {"CAR_A"}), true},
        {"unknown car", config(1, {"CAR_A", "CAR_Z"}), true},
        {"car id differs in case", config(1, {"car_a"}), true},
        {"known course and cars", config(2, {"CAR_B", "CAR_A"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        game::NetworkClient client = welcomed_client(0, c.config, false);
        Rig::Outcome f = rig.step(client, Screen::Race);
        EXPECT_EQ(client.connected(), !c.other);
        if (c.other) {
            EXPECT_EQ(client.status, "Server uses a different game build.");
        }
        // Holds for both outcomes: unlike the server errors above, leaving over a different build
        // asks for no screen, even during a race.
        EXPECT_FALSE(f.next_screen);
    }
}

TEST(MultiplayerClient, LaunchGoesToLoadingAndTheLobbyBringsTheMenuBack) {
    Rig rig;
    game::NetworkClient client = welcomed_client(1, config(2, {"CAR_B", "CAR_A"}), true);
    Rig::Outcome race_screen = rig.step(client, Screen::Race);
    EXPECT_FALSE(client.launched);  // only from the menu

    // The same launched lobby that was ignored on the race screen now starts the race and fills in
    // the request. Slot 1 of {CAR_B, CAR_A} is CAR_A, which is index 0 in the rig's cars, and
    // Cc100 becomes engine class 1.
    Rig::Outcome f = rig.step(client, Screen::Menu);
    EXPECT_TRUE(client.launched);
    EXPECT_EQ(f.next_screen, std::optional<Screen>(Screen::Loading));
    EXPECT_EQ(rig.request.course, 2u);
    EXPECT_EQ(rig.request.car, 0u);  // CAR_A, the car of slot 1
    EXPECT_EQ(rig.request.engine_class, 1);

    // The lobby is no longer launched while the client still is, which is what brings the menu
    // back.
    client.connection->session.lobby->launched = false;
    f = rig.step(client, Screen::Race);
    EXPECT_FALSE(client.launched);
    EXPECT_EQ(f.next_screen, std::optional<Screen>(Screen::Menu));
}

TEST(MultiplayerClient, CarPositionsComeFromTheConfiguredSlot) {
    Rig rig;
    const network::RaceConfig cfg = config(0, {"CAR_B", "CAR_A", "CAR_Q"});
    struct Case {
        std::uint64_t slot;
        std::optional<std::size_t> position;
    };
    // Slot 0 names CAR_B, at index 1 of the rig's cars, and slot 1 names CAR_A, at index 0. Slot 2
    // names a car the game lacks, and slot 3 is past the end. The largest slot value catches a
    // bounds check that adds one and wraps to zero.
    const Case cases[] = {{0, 1}, {1, 0}, {2, std::nullopt}, {3, std::nullopt}, {~std::uint64_t{0}, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(game::position_of_car_id(rig.content.cars, cfg.cars, c.slot), c.position);
    }
}

TEST(MultiplayerClient, PingRoundsHalfAwayFromZero) {
    struct Case {
        double rtt;
        std::uint32_t ms;
    };
    // Times are in seconds: 0.0125 is 12.5 ms and gives 13, where rounding half to even would give
    // 12. Negative and NaN times give 0. 1.0e12 s is 1e15 ms, too large for 32 bits, so it stops
    // at the maximum; converting it directly would be undefined behaviour.
    const Case cases[] = {{0.0125, 13}, {0.0124, 12}, {0.0005, 1}, {0.0, 0}, {-1.0, 0}, {std::nan(""), 0},
                          {1.0e12, 4294967295u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtt);
        EXPECT_EQ(game::ping_ms(c.rtt), c.ms);
    }
}

}  // namespace
