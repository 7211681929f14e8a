#pragma once
// The prepared course brought into the scene over frames: the scene set-ups
// insert a job resource and these systems spawn a bounded batch a frame
// (192 chunks, then 96 props, and 32 item boxes), removing the job when it
// is done or when its screen has been left. While a job exists the course
// is still appearing.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "game/common/course_assets.hpp"
#include "game/common/rom_assets.hpp"
#include "game/common/screen.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/scenery/props.hpp"
#include "world/collision_world.hpp"

namespace dunevar::game::loading {

inline constexpr std::size_t chunks_per_frame = 192;
inline constexpr std::size_t props_per_frame = 96;
inline constexpr std::size_t item_boxes_per_frame = 32;

// Resource: the course's chunks, then its props, for the race or the menu.
struct TrackSpawnJob {
    std::optional<scenery::SceneryAssets> scenery;  // made when the last chunks go out
    std::shared_ptr<const PreparedCourse> prepared;
    std::uint64_t next_chunk = 0;
    std::uint64_t next_prop = 0;
    Screen screen = Screen::Race;
};

// Resource: the item boxes of a race.
struct ItemBoxJob {
    std::deque<glm::vec3> points;  // still to spawn, in course order
    std::vector<PartAssets> cube_parts;
    std::vector<PartAssets> mark_parts;
    std::vector<std::vector<PartAssets>> piece_parts;  // one list per piece
    std::shared_ptr<const world::CollisionWorld> collision;
    std::uint64_t next_index = 0;
    float height_offset = 0;  // above the floor
    float scale = 1;
};

// Where the boxes of a course hang and how big they are: the courses 20 to
// 24 are built at another scale than the rest.
struct ItemBoxPlacement {
    float height_offset = 0;
    float scale = 1;
};
ItemBoxPlacement item_box_placement(std::uint64_t course);

// The cube, the mark and the hidden pieces under one item box.
void spawn_item_box_parts(engine::Commands& commands, engine::Entity box, const ItemBoxJob& job);

// Every frame on every screen.
void spawn_track_scenery(engine::Res<engine::State<Screen>> screen, engine::OptResMut<TrackSpawnJob> job,
                         engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                         engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                         engine::ResMut<engine::Assets<engine::Image>> images, engine::Commands commands);

// Every frame on every screen, after spawn_track_scenery.
void spawn_item_boxes(engine::Res<engine::State<Screen>> screen, engine::OptResMut<ItemBoxJob> job,
                      engine::Commands commands);

}  // namespace dunevar::game::loading
