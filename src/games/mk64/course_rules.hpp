#pragma once
// The fall-out rules of the cartridge courses: the height below which a kart
// at a position, over a collision triangle with a given tag (section * 256 +
// surface code), counts as fallen. Most courses use one height; a few carve
// out a box or depend on the surface or the section under the kart.

#include <cstdint>

#include "world/course.hpp"

namespace dunevar::mk64 {

// 20 inside a box of Rurero'v Ezezed, else the base height.
world::FallOutRule box_override_20(float base);
// 0.8 inside a box of Koopa Troopa Beach, else the base height.
world::FallOutRule box_override_08(float base);
// Sherbet Land: over surface 5 the lowest collision height - 10, else the base height.
world::FallOutRule surface_drop_rule(float lowest, float base);
// D.K.'s Jungle Parkway: by track section, surface and position.
world::FallOutRule surface_height_table_rule();
world::FallOutRule captured_height_rule(float base);

// The rule of course `index` (0 to 19) from its base height (its own fall
// height, or the lowest collision height - 10) and its lowest collision height.
world::FallOutRule mk64_fall_out_rule(std::uint64_t index, float base, float lowest);

}  // namespace dunevar::mk64
