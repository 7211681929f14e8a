#pragma once
// The shots after the item phase of a race step: orbiting shells follow
// their owner, straight shells fly and bounce off walls, red and blue shells
// home in along the racing path, then shots that meet each other break and
// shots that meet karts spin them, bounce off curled karts or break on a
// Star. Every meeting is swept over the whole step, so a fast shell cannot
// pass through a kart between two positions.

#include <optional>
#include <span>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "items/item_race.hpp"

namespace dunevar::items {

// The moment (0..1 of the step) at which two bodies moving linearly over the
// step first come within horizontal radius `r` and height band `h` of each
// other, given their relative horizontal position and height at the start
// (p0, h0) and at the end (p1, h1); nothing when they never do.
std::optional<float> swept_meeting(glm::vec2 p0, glm::vec2 p1, float h0, float h1, float r, float h);

// Motion, shot-to-shot and shot-to-kart meetings and removal for one step.
// `kart_starts` holds each kart's position at the start of the step (a kart
// past its end counts as not recorded).
void run_shot_phase(const ItemRace& race, std::span<const glm::vec3> kart_starts, float dt);

}  // namespace dunevar::items
