#pragma once
// Which of the cartridge's eight driver voice sets a catalogue car speaks
// with: the race audio and the item sounds add it to the cartridge's voice
// ids (set x 16).

#include <cstddef>
#include <cstdint>
#include <span>

#include "world/car_entry.hpp"

namespace dunevar::game {

// The voice set 0..7 of the car at `index`, which must be a valid index. Ids
// are matched byte for byte here: a kart's name in another letter case is
// not that kart's voice.
std::uint8_t driver_voice_slot(std::span<const world::CarEntry> cars, std::size_t index);

}  // namespace dunevar::game
