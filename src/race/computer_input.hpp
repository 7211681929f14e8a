#pragma once
// The computer opponents inside the race step: each weaves about its own
// lane, swerves around the nearest kart ahead, keeps to the racing line where
// the road ahead drops away, fires its nitro in timed bursts and has its
// speed scaled by the class, the difficulty and a rubber band toward the
// focus kart. The path following itself is the kart layer's lane driver.

#include <cstddef>
#include <cstdint>
#include <span>

#include <glm/vec3.hpp>

#include "race/race.hpp"

namespace dunevar::race {

// The field as it stood at the start of the step, one entry per kart.
struct FieldStart {
    std::span<const glm::vec3> pos;
    std::span<const glm::vec3> vel;
};

// The input of computer kart i for this step; updates its dodge state,
// nitro timer and lane memory. `time` is the race time at the start of the step.
KartInput computer_kart_input(Race& race, std::size_t i, FieldStart field, float time, float dt);

// The kart's stats with top speed and acceleration scaled by class,
// difficulty and its distance in progress from the focus kart.
Stats computer_kart_stats(const Race& race, std::size_t i, float focus_progress);

// The 16-bit hash that spaces a computer kart's nitro bursts 3 to 8 s apart.
std::uint16_t nitro_hash(std::uint32_t seed, float time);

}  // namespace dunevar::race
