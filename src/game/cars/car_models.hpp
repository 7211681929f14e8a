#pragma once
// The visible body of a catalogue vehicle, spawned as children of a car
// entity: a Cruis'n Exotica car from its cartridge model, one of the game's
// own vehicles from its model with turning wheels, or a placeholder car of
// boxes and cylinders in the entry's colour. Also the exhaust cones behind
// a car and the driver voice set a car uses.
//
// Models come in turned half a turn about the vertical axis (x and z
// negated) so their nose faces the car entity's forward (-Z); every car is
// scaled to 26 course units long and stands on y = 0.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/visibility.hpp"
#include "world/car_entry.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::game {

struct ModelStores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<engine::StandardMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// The course-unit length of every car model.
inline constexpr float car_length = 26.0f;
// The light the Cruis'n Exotica car colours are baked with: normalize(0.35, 0.85, 0.4).
inline constexpr glm::vec3 exotica_light{0.34912828f, 0.84788299f, 0.39900374f};

// Spawns the entry's model under `car`: the sprite kart of a Mario Kart 64
// kart; the parts of a Cruis'n Exotica car or of one of the game's own
// vehicles; an imported character's animated surfaces and, for SONIC and
// SHADOW, its spin-ball; else the placeholder. Only children are spawned;
// the car entity's own transform is the caller's. Every spawned entity gets
// the render layers when some are given.
void spawn_car_model(engine::Commands& commands, engine::Entity car, const world::CarEntry& entry,
                     ModelStores stores, const std::optional<engine::RenderLayers>& layers = std::nullopt);

// The bounds of an imported character's animation frames, which place its
// body box and halve its model's scale.
struct CharacterBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The parts of one of the game's own vehicle models, one child each, in
// part order; parts on a wheel pivot get a Wheel. With `character` the car
// also gets its sonic::Body box, the meshes stay readable for the animation
// and textures with cut-out texels are alpha-tested. Returns the children.
std::vector<engine::Entity> spawn_vehicle_parts(engine::Commands& commands, engine::Entity car,
                                                const world::VehicleModel& model,
                                                const std::optional<CharacterBounds>& character, ModelStores stores,
                                                const std::optional<engine::RenderLayers>& layers);

// The outer and inner exhaust cones behind the car, outer first.
void spawn_exhaust_flames(engine::Commands& commands, engine::Entity car, std::uint64_t kart, bool flying,
                          engine::Assets<engine::Mesh>& meshes, engine::Assets<engine::StandardMaterial>& materials);

// The cartridge driver voice set (0..7) of the car at `index`, which must
// lie within the catalogue.
std::uint8_t driver_voice_slot(std::span<const world::CarEntry> catalogue, std::size_t index);

}  // namespace dunevar::game
