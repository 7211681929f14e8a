#pragma once
// Items on the course: making a shot under the 48-shot limit, where the
// orbiting shells of a triple item sit, and the display text of a shot kind.

#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "items/item_race.hpp"

namespace dunevar::items {

inline constexpr std::uint64_t deflected_flag = 1ull << 31;  // in a shot's `node`: it bounced off a curled kart

// Appends a shot of age 0 with the next shot id, lowered onto a floor found
// within 20 above `pos` (3 above it). At the limit the oldest banana or fake
// box makes room; with none to remove nothing is added and false comes back.
bool spawn_shot(const ItemRace& race, const ShotKind& kind, glm::vec3 pos, glm::vec3 vel, std::uint64_t owner,
                std::uint64_t node);

// Removes the first banana or fake box; false when there is none.
bool remove_first_dropped(std::vector<Shot>& shots);

// Orbit place `place` (0..2) of a triple item at race time `time`: 120
// degrees apart on a circle of radius 26, 9 above the kart, turning at 3.4
// radians per second, starting on the kart's left.
glm::vec3 orbit_item_position(const kart::RaceKart& kart, std::size_t place, float time);

// "Banana", "FakeBox", "Green", "RedStraight", "Red(3)", "Blue(0)".
std::string format_shot_kind(const ShotKind& kind);

// Bananas and fake boxes lie where they were dropped.
bool is_dropped(const ShotKind& kind);

// A shell orbiting its owner (negative age) rather than flying.
inline bool is_orbiting(const Shot& shot) {
    return shot.age < 0.0f;
}

inline bool is_deflected(const Shot& shot) {
    return (shot.node & deflected_flag) != 0;
}

}  // namespace dunevar::items
