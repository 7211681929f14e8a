/*
 * Runs the game app one update at a time, with input and server state written straight into its
 * world. The constructor builds the app, inserts the endpoint and input resources and runs a first
 * frame. The input helpers then set one press, run frame() and undo the press. connect() and
 * join_lobby() put a probe connection into the client, and sent() reads from the probe what went
 * out over it.
 */
#include "menu_rig.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "game/app/game_app.hpp"
#include "game/game_test_app.hpp"
#include "game/online/multiplayer_client.hpp"

namespace game_test {

namespace game = dunevar::game;
namespace net = dunevar::network;

game::GameContent menu_content() {
    game::GameContent content;
    for (int i = 0; i < 25; ++i) content.track_names.push_back(fmt::format("C{}", i));
    content.cars.resize(2);
    content.cars[0].id = "CAR_A";
    content.cars[0].display_name = "Alpha";
    content.cars[1].id = "CAR_B";
    content.cars[1].display_name = "Bravo";
    return content;
}

net::LobbyState lobby_of(std::vector<std::uint64_t> slots, std::vector<bool> ready, std::optional<std::uint64_t> host) {
    net::LobbyState lobby;
    lobby.host = host;
    lobby.config.course = 2;
    lobby.config.speed = 400.0f;
    lobby.config.drift = 1.0f;
    lobby.config.stunt = 1.0f;
    lobby.config.ai = true;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Cars alternate by position in the list, not by slot number: slots {5, 7} get CAR_A and
        // CAR_B. Members past the end of a shorter ready list count as not ready.
        lobby.members.push_back({slots[i], i % 2 ? "CAR_B" : "CAR_A", i < ready.size() && ready[i]});
    }
    return lobby;
}

// The probe is declared before server_, so it already exists when its address is read here, which
// happens even when a server is given.
MenuRig::MenuRig(game::GameContent content, std::optional<std::string> server)
    : server_(server.value_or(probe.address())) {
    game::GameSetup setup;
    setup.content = std::move(content);
    app_ = make_game_app(std::move(setup), true);
    game::ServerEndpoint endpoint;
    endpoint.address = server_address();
    endpoint.settings_folder = settings.path();
    app_->insert_resource(std::move(endpoint));
    app_->insert_resource(engine::ButtonInput<engine::KeyCode>{});
    app_->insert_resource(engine::Gamepads{});
    app_->world().resource_mut<engine::Gamepads>()->connect(1, "pad");
    frame();  // enters the menu
}

std::string MenuRig::server_address() const { return server_; }

game::NetworkClient& MenuRig::client() { return *world().resource_mut<game::NetworkClient>(); }

game::ServerConnection& MenuRig::connect() {
    client().connection.emplace(probe.connect());
    return *client().connection;
}

game::ServerConnection& MenuRig::join_lobby(std::uint64_t slot, net::LobbyState lobby) {
    game::ServerConnection& c = connect();
    c.session.room = 4;
    c.session.slot = slot;
    // Copied before the lobby is moved from, so the session and its lobby hold the same config.
    c.session.config = lobby.config;
    c.session.lobby = std::move(lobby);
    c.room_name = "Ana's room";
    return c;
}

engine::ButtonInput<engine::KeyCode>& MenuRig::keys() {
    return *world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
}

void MenuRig::frame() {
    app_->update();
    keys().clear();
    world().resource_mut<engine::Gamepads>()->clear();
}

void MenuRig::wait_for_connect() {
    // connect_result stays set while an attempt runs. After 5000 frames with a 1 ms sleep each the
    // loop ends quietly, so returning does not prove that an answer came.
    for (int i = 0; i < 5000 && client().connect_result; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void MenuRig::press(engine::KeyCode key) {
    keys().press(key);
    frame();
    // frame() has cleared the input before this release, so a second clear is needed to keep the
    // release out of the next frame.
    keys().release(key);
    keys().clear();
}

void MenuRig::press_pad(engine::GamepadButton button) {
    engine::Gamepad& pad = *world().resource_mut<engine::Gamepads>()->find(1);
    pad.buttons.press(button);
    frame();
    pad.buttons.release(button);
    pad.buttons.clear();
}

void MenuRig::click(engine::Entity button) {
    *world().get_mut<engine::Interaction>(button) = engine::Interaction::Pressed;
    frame();
    *world().get_mut<engine::Interaction>(button) = engine::Interaction::None;
}

std::vector<net::ClientMessage> MenuRig::sent() { return probe.sent(*client().connection); }

}  // namespace game_test
