#pragma once
// The race HUD: five text nodes over the 3-D view, each marked with the
// kind of text it shows. The race set-up spawns the root; the HUD text
// system finds the nodes by their Hud component and fills them every frame.

#include <cstdint>

#include "engine/commands.hpp"
#include "engine/text.hpp"

namespace dunevar::game {

enum class HudKind : std::uint8_t {
    Status = 0,      // top left: laps, clock, road mode, class and course, car, lap times, journey
    PlaceSpeed = 1,  // top right
    Centre = 2,      // countdown, "GO!", finish, stunts, final lap
    Result = 3,      // under the centre message after the finish
    Banner = 4,      // bottom: nitro and drift
};

struct Hud {
    HudKind kind = HudKind::Status;
};

// Under the HUD root (a full-window row with space between its children,
// which puts the two flowing corner texts at the left and right edges):
// the top-left text; the centre strip with the centre message and the
// sub-message; the top-right text; the bottom strip with the banner. Every
// text starts empty and carries `shadow`.
void spawn_race_hud(engine::ChildBuilder& root, const engine::TextShadow& shadow);

}  // namespace dunevar::game
