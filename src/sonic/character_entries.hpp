#pragma once
// The catalogue entries of the four imported characters. Each takes its
// model from the character's slot (loading it on first use), so every
// build of the catalogue shares the one model of a character; a character
// without a file keeps its entry, without a model.

#include "world/car_entry.hpp"

namespace dunevar::sonic {

world::CarEntry build_sonic_entry();
world::CarEntry build_shadow_entry();
world::CarEntry build_deviljin_entry();
world::CarEntry build_flash_entry();

}  // namespace dunevar::sonic
