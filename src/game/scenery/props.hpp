#pragma once
// Scenery props: the course's prop models placed at its placements. The
// meshes and materials are made once per course; the props are spawned in
// batches while the track goes up, each with an optional soft shadow on the
// ground, and every frame far props hide, billboards face the camera,
// spinners and orbiters turn and flip-books step their frames.

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/course_assets.hpp"
#include "game/common/rom_assets.hpp"
#include "game/common/screen.hpp"
#include "world/collision_world.hpp"
#include "world/course.hpp"

namespace dunevar::race {
struct Race;
}

namespace dunevar::game::scenery {

inline constexpr float near_animation_distance = 300.0f;
inline constexpr std::uint32_t shadow_texture_size = 64;

struct SceneryAssets {
    std::vector<std::vector<PartAssets>> models;  // per course prop model, its parts
    engine::Handle<engine::StandardMaterial> shadow_material;
    engine::Handle<engine::Mesh> shadow_mesh;  // 2 x 2, facing up
};

// On a prop's root: the placement and the prop's run-time state.
struct SceneProp {
    std::vector<std::uint64_t> models;  // one model, or the frames of a flip-book
    world::PropMotion motion;
    glm::vec3 scale{1.0f};
    float draw_distance = 0;  // hidden from this distance; 0 or less: always shown
    float frame_time = 1;     // seconds per flip-book frame
    glm::vec3 position{0.0f};
    float yaw = 0;
    float shadow_radius = 0;  // 0 or less: no shadow
    bool near_only = false;   // animate only while a kart or the camera is near
    bool on_floor = false;

    std::vector<engine::Entity> frames;  // one per entry of `models`
    glm::vec3 base{0.0f};                // on the floor; the centre of an orbit
    float frame_clock = 0;               // seconds
    float orbit_angle = 0;               // radians
    float spin_angle = 0;                // radians; starts at `yaw`
};

// The parts of every prop model (fog on), the shadow blob material and the
// shadow plane.
SceneryAssets prepare_scenery_assets(const world::Course& course, loading::AssetStores stores);

// Spawns placements first <= i < end (the caller keeps first <= end <= the
// placement count), scoped to `screen`; on the menu also `MenuCourse`.
// A placement naming a model the course lacks gets no frame for it.
void spawn_scenery_props(engine::Commands& commands, const world::Course& course,
                         const world::CollisionWorld& collision, const SceneryAssets& assets, std::size_t first,
                         std::size_t end, Screen screen);

// The flip-book frame a clock shows: clock / frame_time as an unsigned
// count (negative and NaN give 0, too large the largest) modulo the frames.
std::size_t flip_book_frame(float clock, float frame_time, std::size_t frames);

// Every frame on every screen.
void update_scenery_props(
    engine::OptRes<engine::Time> time, engine::OptRes<ActiveRace> active_race,
    engine::Query<const engine::GlobalTransform, engine::With<ChaseCam>> chase_cameras,
    engine::Query<const engine::GlobalTransform, engine::With<MenuCam>> menu_cameras,
    engine::Query<SceneProp, engine::Transform, engine::Visibility> props,
    engine::Query<engine::Visibility, engine::Without<SceneProp>> frames);

}  // namespace dunevar::game::scenery
