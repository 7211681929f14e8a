#pragma once
// The Star on the cars of a race. A kart holding a Star item flashes its
// car's parts through seven rainbow colours; a kart covered by the race's
// permanent-Star rule shows the Permanent Star material instead. Each car
// part first gets its own material copy (so shared materials do not
// change) and a Tint that keeps its own colours to return to.

#include <cstdint>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/hierarchy.hpp"
#include "engine/material.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "game/common/components.hpp"
#include "game/star/star_material.hpp"
#include "game/common/active_race.hpp"
#include "race/race.hpp"

namespace dunevar::game::star {

// A car part's own colours as first seen.
struct Tint {
    std::uint64_t car = 0;  // slot of the kart owning the part
    engine::Color base_color;
    glm::vec4 emissive{0.0f, 0.0f, 0.0f, 1.0f};  // linear RGBA
};

// A part that shows the Permanent Star material.
struct Wave {
    engine::Handle<engine::StandardMaterial> standard_material;  // put back when the Star ends
    std::uint64_t car = 0;
};

inline constexpr std::size_t star_colour_count = 7;
inline constexpr std::size_t max_car_depth = 12;  // the part itself and 11 ancestors

// Star colour i (0..6): six sRGB rainbow colours and linear white.
engine::Color star_colour(std::size_t i);

// Whether the permanent Star covers `slot`: a slot of the 8-bit mask whose
// kart is active.
bool permanent_star_covers(const race::Race& race, std::uint64_t slot);

// The colour index a flashing part of `slot` shows at race time `clock`:
// twelve steps a second, neighbouring slots one colour apart.
std::size_t flash_colour_index(std::uint64_t slot, float clock);

using StarParts = engine::Query<engine::Entity, const engine::MeshMaterial3d<engine::StandardMaterial>,
                                engine::Opt<const Tint>, engine::Without<Flame>>;
using CarOwners = engine::Query<engine::Entity, const Car>;

// Every frame on the Race screen, after the wheel animation.
void create_star_materials(engine::OptRes<ActiveRace> active_race, StarParts parts, CarOwners cars,
                           engine::Query<const engine::Parent> parents,
                           engine::ResMut<engine::Assets<engine::StandardMaterial>> standard,
                           engine::ResMut<engine::Assets<StarMaterial>> stars, engine::Commands commands);

// Every frame on the Race screen, after create_star_materials.
void update_star_waves(engine::OptRes<ActiveRace> active_race,
                       engine::Query<engine::Entity, const Wave, const engine::MeshMaterial3d<StarMaterial>> waves,
                       engine::ResMut<engine::Assets<StarMaterial>> stars, engine::Commands commands);

}  // namespace dunevar::game::star
