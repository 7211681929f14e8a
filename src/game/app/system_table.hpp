#pragma once
// Every system of the game, registered in one place with its schedule, run
// condition and ordering.

#include "engine/app.hpp"

namespace dunevar::game {

// `shot_run`: also the screenshot run's systems.
void register_game_systems(engine::App& app, bool shot_run);

}  // namespace dunevar::game
