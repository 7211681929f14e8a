#pragma once
// The menu's multiplayer panels: the status panel at the right edge with
// its join and disconnect buttons, and the spawning of the lobby and room
// browser panels beside it; the flag through which the panels take the
// menu's keys; and leaving the room when the player quits an online race.

#include <cstdint>

#include "engine/button.hpp"
#include "engine/commands.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/online/multiplayer_client.hpp"

namespace dunevar::game {

enum class NetworkButton : std::uint8_t { Join = 0, Disconnect = 1 };

// The lobby panel and the room browser (both gone when the menu is left),
// then the status panel, gone when `scope` is left.
void spawn_network_panel(engine::Commands& commands, Screen scope);

// The frame's clicks and keys of the status panel.
struct NetworkPanelInput {
    bool join = false;        // J or the join button
    bool escape = false;      // Esc just pressed
    bool disconnect = false;  // the disconnect button
};

// Whether a multiplayer panel owns the menu keys: while connecting, in the
// room browser, and in a lobby whose race has not started.
bool network_panel_active(const NetworkClient& client);

// One frame of the status panel's buttons; true when the panel owns the
// menu keys this frame (the caller marks them handled).
bool step_network_buttons(NetworkClient& client, const NetworkPanelInput& input, bool settings_open,
                          const world::CarEntry* car, const ServerEndpoint& endpoint);

void handle_network_buttons(engine::ResMut<NetworkClient> client, engine::Res<GameContent> content,
                            engine::Res<RaceRequest> request, engine::OptRes<GameSettings> settings,
                            engine::OptRes<ServerEndpoint> endpoint,
                            engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                            engine::OptResMut<engine::Gamepads> pads,
                            engine::Query<engine::Ref<engine::Interaction>, const NetworkButton> buttons);

// On leaving the race screen: a player who quits a running online race
// goes back to the room browser.
void leave_room_on_race_exit(engine::ResMut<NetworkClient> client);

}  // namespace dunevar::game
