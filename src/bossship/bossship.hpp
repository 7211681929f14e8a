#pragma once
// BOSSSHIP, "Evil Boss Ship": a flying vehicle generated when the catalogue
// is built. Thirty-two copies of the Arwing hull, each placed, turned,
// scaled and tinted dark grey or dark red, around a dark lofted core
// bristling with small glowing spikes; the Arwing textures turned grey.

#include <vector>

#include <glm/vec3.hpp>

#include "world/car_entry.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::bossship {

inline constexpr glm::vec3 grey_tint{0.16f, 0.15f, 0.16f};
inline constexpr glm::vec3 red_tint{0.6f, 0.025f, 0.025f};

// Where one copy of the hull goes.
struct HullPlacement {
    glm::vec3 base{0.0f};       // where the hull's centre goes
    glm::vec3 direction{0.0f};  // where its nose (+z) points; any length, never vertical
    float roll = 0;             // about the direction, radians
    float scale = 0;            // the hull's length, model units
    glm::vec3 tint{0.0f};       // grey_tint or red_tint
};

// The thirty-two placements in their fixed order.
std::vector<HullPlacement> hull_placements();

// The axes a placement turns the hull's x, y and z (its nose) onto.
struct HullAxes {
    glm::vec3 a, b, f;
};
HullAxes hull_axes(const HullPlacement& p);

// The ship built from an Arwing model: six parts (grey hulls of Arwing part
// 0, of part 1, red hulls of part 0, of part 1, the core, the spikes), the
// Arwing's two textures in grey, no wheels; resting on y = 0, centred
// along z, `size` its length along z.
world::VehicleModel build_bossship_model(const world::VehicleModel& arwing);

// The entry with a model built from a freshly unpacked Arwing.
world::CarEntry build_bossship_entry();

// The entry with a model built from an Arwing model the caller unpacked.
world::CarEntry bossship_entry(const world::VehicleModel& arwing);

}  // namespace dunevar::bossship
