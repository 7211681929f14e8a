#pragma once
// The game app on its menu, without a GPU, with keyboard and gamepad input
// the test drives and a client connection to a ServerProbe: what the menu's
// multiplayer panels show and send, frame by frame.

#include <memory>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/button.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"
#include "wire/messages.hpp"
#include "game/game_test_app.hpp"
#include "server_probe.hpp"
#include "support/temp_dir.hpp"

namespace game_test {

// 25 courses "C0".."C24" and two cars, CAR_A "Alpha" and CAR_B "Bravo".
dunevar::game::GameContent menu_content();

// A lobby of room 4 "Ana's room" on course 2: the members' slots, who is
// ready, and the host.
dunevar::network::LobbyState lobby_of(std::vector<std::uint64_t> slots, std::vector<bool> ready,
                                      std::optional<std::uint64_t> host);

class MenuRig {
public:
    // The game connects to `server` when given, else to the probe.
    explicit MenuRig(dunevar::game::GameContent content = menu_content(), std::optional<std::string> server = {});

    dunevar::game::NetworkClient& client();
    // Connects to the probe; the server has said nothing yet.
    dunevar::game::ServerConnection& connect();
    // Connected, in room 4 with this lobby, at this slot.
    dunevar::game::ServerConnection& join_lobby(std::uint64_t slot, dunevar::network::LobbyState lobby);

    void frame();
    // One frame with the key just pressed (and held), released after it.
    void press(engine::KeyCode key);
    void press_pad(engine::GamepadButton button);
    // Frames until the running connect attempt has answered.
    void wait_for_connect();
    // One frame in which the button entity changed to pressed.
    void click(engine::Entity button);

    engine::ButtonInput<engine::KeyCode>& keys();
    engine::World& world() { return app_->world(); }
    engine::App& app() { return *app_; }

    // The entities carrying C, in spawn order.
    template <class C>
    std::vector<engine::Entity> all() {
        std::vector<engine::Entity> out;
        for (engine::Entity e : engine::Query<engine::Entity, engine::With<C>>(world())) out.push_back(e);
        return out;
    }
    // The first entity with C for which pred(C) holds.
    template <class C, class P>
    engine::Entity find(P pred) {
        for (auto [e, c] : engine::Query<engine::Entity, const C>(world())) {
            if (pred(c)) return e;
        }
        return {};
    }
    std::string text(engine::Entity e) { return world().get<engine::Text>(e)->value; }
    bool displayed(engine::Entity e) { return world().get<engine::UiNode>(e)->display == engine::Display::Flex; }
    engine::Visibility visibility(engine::Entity e) { return *world().get<engine::Visibility>(e); }

    // The address the game shows as its server.
    std::string server_address() const;

    // What the client sent since the last call.
    std::vector<dunevar::network::ClientMessage> sent();

    ServerProbe probe;
    LogCapture log;
    support::TempDir settings;  // where a connect attempt keeps player-name.txt

private:
    std::string server_;
    std::unique_ptr<engine::App> app_;
};

}  // namespace game_test
