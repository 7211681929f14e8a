#pragma once
// What ties scene entities to the race: item boxes break when a kart drives
// through them, burst into pieces and rise back; every car's blob shadow
// lies on the floor under its kart.

#include <cstdint>
#include <optional>
#include <span>

#include <glm/vec3.hpp>

#include "engine/camera.hpp"
#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/network_client.hpp"

namespace dunevar::game {

// The first kart (in race order) touching a box at `position` resting over
// `floor`: not respawning, within 18 horizontally and within 30 (64 for a
// flier) of the floor height.
std::optional<std::size_t> kart_touching_box(std::span<const kart::RaceKart> karts, glm::vec3 position, float floor);

// One step of a box's motion by k frames (30 per second). `broken`: the
// server still lists the box as broken (online only); `touched`: a kart broke
// it this frame (offline). The box's translation moves as it drops and rises.
void advance_item_box(ItemBox& box, glm::vec3& translation, float k, bool online, bool broken, bool touched);

// A burst piece's offset (local units) after `timer` frames and its scale.
glm::vec3 box_piece_offset(std::uint64_t piece, float timer);
float box_piece_scale(float timer);

void touch_item_boxes(
    engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot, engine::OptResMut<ActiveRace> active,
    engine::OptRes<NetworkClient> client,
    engine::Query<const engine::GlobalTransform, engine::With<engine::Camera>> cameras,
    engine::Query<engine::Transform, ItemBox, const engine::Children> boxes,
    engine::Query<engine::Transform, engine::Visibility, engine::Has<BoxCube>, engine::Has<BoxMark>,
                  engine::Opt<const BoxPiece>, engine::Without<ItemBox>>
        parts);

// Where a kart's shadow lies, or nothing when it is hidden.
std::optional<engine::Transform> car_shadow_pose(const race::Race& race, std::size_t kart);

void place_car_shadows(engine::OptRes<ActiveRace> active,
                       engine::Query<const CarShadow, engine::Transform, engine::Visibility> shadows);

}  // namespace dunevar::game
