#pragma once
// The race view: the chase camera behind the player's kart (with its
// cinematic after the finish), the sky kept on the camera, and the course
// chunks shown for the viewer's track section and facing quadrant.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/camera.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/resources.hpp"

namespace dunevar::game {

// What the chase camera remembers between frames.
struct ChaseCameraState {
    std::optional<glm::vec3> direction;   // smoothed view direction
    float finish_timer = 0.0f;            // seconds into the finish cinematic
    std::optional<glm::vec3> trackside;   // fixed point of the trackside shot
};

// The camera pose and field of view for one frame. `fov` is the current
// field of view (eased towards its target and returned in place).
struct ChasePose {
    glm::vec3 eye{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
};
ChasePose chase_camera_pose(ChaseCameraState& state, const kart::RaceKart& kart, const world::CollisionWorld& world,
                            float dt, float& fov);

void move_chase_camera(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot, engine::OptRes<ActiveRace> active,
                       engine::Query<engine::Transform, engine::Opt<engine::Projection>, engine::With<ChaseCam>> cameras,
                       engine::Local<ChaseCameraState> state);

void center_sky_on_camera(engine::Query<const engine::Transform, engine::With<ChaseCam>> race_cameras,
                          engine::Query<const engine::Transform, engine::With<MenuCam>> menu_cameras,
                          engine::Query<engine::Transform, engine::With<SkyDome>, engine::Without<ChaseCam>,
                                        engine::Without<MenuCam>>
                              domes);

// The facing quadrant of a look direction: 0 towards -Z, 1 towards +X, 2
// towards +Z, 3 towards -X.
std::uint64_t facing_quadrant(glm::vec3 look);

// The chunk selection for a viewer: the track section under it (or under the
// fallback point; else the last one applied; else 1) and its quadrant.
std::pair<std::uint64_t, std::uint64_t> chunk_selection(const world::CollisionWorld& world,
                                                        const engine::Transform& viewer,
                                                        std::optional<glm::vec3> fallback,
                                                        const CourseChunkTable& table);

using CourseChunks = engine::Query<const CourseChunk, engine::Visibility>;

// Shows the chunks seen from the viewer's selection and hides the others,
// rewriting visibilities only when the selection changed.
void show_course_chunks(std::span<const std::vector<std::uint32_t>> chunk_lists, const world::CollisionWorld& world,
                        const engine::Transform& viewer, std::optional<glm::vec3> fallback, CourseChunkTable& table,
                        const CourseChunks& chunks);

void follow_player_section(engine::OptRes<ActiveRace> active, engine::ResMut<CourseChunkTable> table,
                           engine::Query<const engine::Transform, engine::With<ChaseCam>> cameras, CourseChunks chunks);

}  // namespace dunevar::game
