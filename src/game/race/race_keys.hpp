#pragma once
// The race screen's keys besides driving, each acting on the frame it goes
// down: Esc leaves for the menu, F6 asks the server for the lobby, R asks
// for a rescue, F8 switches the road lock, Enter after the finish restarts.

#include "engine/input.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "game/common/active_race.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game {

// Puts the player's kart back on the road, unless a respawn is under way.
void rescue_kart(kart::RaceKart& kart);

void handle_race_exit(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<engine::Gamepads> pads,
                      engine::Res<RaceRequest> request, engine::OptResMut<ActiveRace> active,
                      engine::ResMut<engine::NextState<Screen>> next, engine::OptResMut<NetworkClient> client);

}  // namespace dunevar::game
