#pragma once
// The multiplayer client system: once a frame, on every screen, it starts
// and takes in connection attempts, drives the transport, greets the server,
// stores what the server says, ends a broken connection, rejoins the
// player's room after a server restart, refuses a server of another game
// build, launches the lobby's race and keeps the status line of the panels.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "network/transport.hpp"

namespace dunevar::game {

inline constexpr std::string_view network_log_target = "dunevar::game::network";
inline constexpr float reconnect_retry = 1.0f;     // seconds between reconnect attempts
inline constexpr float reconnect_give_up = 60.0f;  // seconds before a reconnect gives up

// Marks the text entities that show the server and the status line.
struct NetworkText {};

// The server the game connects to: the build's own server, or the one the
// environment names. Tests point the client at a server of their own.
struct ServerEndpoint {
    std::string address;  // "host:port"
    // Why `address` (then the environment's text as it is) cannot be used;
    // each connect attempt fails with it.
    std::optional<std::string> address_error;
    std::optional<std::filesystem::path> settings_folder;  // holds player-name.txt; none: the user's
    network::TransportOptions options;
};

// The server of DUNEVAR_SERVER_HOST when it is set, else the build's, at
// port 5000, and the user's settings folder.
ServerEndpoint builtin_server_endpoint();

// Starts a connection attempt with the car's id, unless the client is
// connected or an attempt is running. A reconnect asks for the `resume` room
// under its name.
void spawn_connect_thread(NetworkClient& client, const world::CarEntry& car, const ServerEndpoint& endpoint);

// The catalogue position of the car configured for `slot`; none when the
// slot has no car or its id is not in the catalogue.
std::optional<std::size_t> position_of_car_id(std::span<const world::CarEntry> catalogue,
                                              std::span<const network::ConfigCar> cars, std::uint64_t slot);

// The round trip in whole milliseconds, rounded half away from zero.
std::uint32_t ping_ms(double rtt_seconds);

// One frame of the client, apart from the engine.
struct ClientFrame {
    float dt = 0;  // seconds
    const GameContent& content;
    Screen screen = Screen::Menu;
    RaceRequest& request;
    const ServerEndpoint& endpoint;
    bool hold_screenshot_lobby = false;  // a screenshot run stays in the lobby
    std::optional<Screen> next_screen;  // set by the frame
    std::string line;                   // the status line, set by the frame
};

void step_multiplayer_client(NetworkClient& client, ClientFrame& frame);

// The engine system over step_multiplayer_client. Without a ServerEndpoint
// resource the build's server is used; without the engine's clock no time
// passes.
void run_multiplayer_client(engine::ResMut<NetworkClient> client, engine::OptRes<engine::Time> time,
                            engine::Res<GameContent> content, engine::Res<engine::State<Screen>> screen,
                            engine::ResMut<engine::NextState<Screen>> next, engine::ResMut<RaceRequest> request,
                            engine::OptRes<ServerEndpoint> endpoint,
                            engine::Query<engine::Text, engine::With<NetworkText>> texts);

}  // namespace dunevar::game
