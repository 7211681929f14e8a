/*
 * Turns a prepared course into entities a batch at a time, so that no single frame has to spawn
 * all of it. Each job resource holds its own progress: the scenery job counts through chunks and
 * then props, while the item box job takes points off the front of its queue. A system finding no
 * job returns at once, and one whose screen has been left drops the job without spawning more. The
 * helpers above the systems build the entity tree of one chunk or one box from shared mesh and
 * material handles.
 */
#include "game/loading/track_spawn.hpp"

#include <algorithm>
#include <cmath>

#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/water/water_material.hpp"
#include "world/queries.hpp"

namespace dunevar::game::loading {
namespace {

// Each part is a child with an identity transform, so it sits exactly on its parent and moves,
// turns and scales with it.
void spawn_parts(engine::Commands& commands, engine::Entity parent, const std::vector<PartAssets>& parts) {
    for (const PartAssets& part : parts) {
        commands
            .spawn(engine::Mesh3d{part.mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{part.material},
                   engine::Transform{})
            .set_parent(parent);
    }
}

void spawn_chunk(engine::Commands& commands, const PreparedChunk& chunk, Screen screen) {
    engine::EntityCommands e =
        commands.spawn(engine::Mesh3d{chunk.mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{chunk.material},
                       engine::Transform{}, CourseChunk{static_cast<std::int32_t>(chunk.chunk_id)}, engine::StateScoped<Screen>{screen});
    // setup_menu_course finds the old course by this tag and despawns it when the selection
    // changes, so a menu chunk without it would stay behind the next course.
    if (screen == Screen::Menu) e.insert(MenuCourse{});
    // Water is tested first: a water chunk carries its scroll rate in WaterSurface and gets no
    // ScrollUv, even when its rate is not zero.
    if (chunk.water) {
        // Made water (material and render layer) by the water system.
        e.insert(water::WaterSurface{chunk.scroll_rate});
    } else if (chunk.scroll_rate != 0.0f || chunk.second_scroll != 0) {  // a NaN rate scrolls too
        e.insert(ScrollUv{chunk.material, chunk.scroll_rate, chunk.texture_height,
                          static_cast<std::int16_t>(chunk.second_scroll)});
    }
}

}  // namespace

ItemBoxPlacement item_box_placement(std::uint64_t course) {
    // Both ends are included: course 24 gets offset 13 and scale 1.3, course 25 gets 20.784 and
    // 2.4.
    if (course >= 20 && course <= 24) return {13.0f, 1.3f};
    return {20.784f, 2.4f};
}

void spawn_item_box_parts(engine::Commands& commands, engine::Entity box, const ItemBoxJob& job) {
    const engine::Entity cube = commands.spawn(engine::Transform{}, engine::Visibility::Inherited, BoxCube{}).id();
    commands.entity(cube).set_parent(box);
    spawn_parts(commands, cube, job.cube_parts);
    const engine::Entity mark = commands.spawn(engine::Transform{}, engine::Visibility::Inherited, BoxMark{}).id();
    commands.entity(mark).set_parent(box);
    spawn_parts(commands, mark, job.mark_parts);
    for (std::size_t i = 0; i < job.piece_parts.size(); ++i) {
        // The index ties the entity to its list in piece_parts. Pieces start hidden, unlike the
        // cube and the mark, which follow the box's visibility.
        const engine::Entity piece =
            commands.spawn(engine::Transform{}, engine::Visibility::Hidden, BoxPiece{i}).id();
        commands.entity(piece).set_parent(box);
        spawn_parts(commands, piece, job.piece_parts[i]);
    }
}

void spawn_track_scenery(engine::Res<engine::State<Screen>> screen, engine::OptResMut<TrackSpawnJob> job,
                         engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                         engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                         engine::ResMut<engine::Assets<engine::Image>> images, engine::Commands commands) {
    if (!job) return;
    TrackSpawnJob& j = *job;
    // The job's own screen is compared, since the same system serves both the menu and the race.
    if (screen->get() != j.screen || !j.prepared) {
        commands.remove_resource<TrackSpawnJob>();
        return;
    }
    const PreparedCourse& course = *j.prepared;
    const std::uint64_t chunk_count = course.chunks.size();
    // With 500 chunks the batches are 0 to 191, 192 to 383 and 384 to 499.
    const std::uint64_t chunk_end = std::min<std::uint64_t>(j.next_chunk + chunks_per_frame, chunk_count);
    for (std::uint64_t i = j.next_chunk; i < chunk_end; ++i) spawn_chunk(commands, course.chunks[i], j.screen);
    // The maximum keeps the counter from going back should it already lie past the chunk count.
    j.next_chunk = std::max(j.next_chunk, chunk_end);
    if (j.next_chunk < chunk_count) return;

    // Reached in the same frame as the last chunk batch, or at once for a course without chunks.
    // The assets are made once and stay in the job for the later prop batches.
    if (!j.scenery) j.scenery = scenery::prepare_scenery_assets(*course.course, {*meshes, *materials, *images});
    const std::uint64_t prop_count = course.course->props.size();
    const std::uint64_t prop_end = std::min<std::uint64_t>(j.next_prop + props_per_frame, prop_count);
    // With no props the range is empty, nothing is spawned and the job ends below in this same
    // frame.
    if (j.next_prop < prop_end) {
        scenery::spawn_scenery_props(commands, *course.course, *course.collision, *j.scenery, j.next_prop, prop_end,
                                     j.screen);
    }
    j.next_prop = std::max(j.next_prop, prop_end);
    if (j.next_prop >= prop_count) commands.remove_resource<TrackSpawnJob>();
}

void spawn_item_boxes(engine::Res<engine::State<Screen>> screen, engine::OptResMut<ItemBoxJob> job,
                      engine::Commands commands) {
    if (!job) return;
    ItemBoxJob& j = *job;
    if (screen->get() != Screen::Race) {
        commands.remove_resource<ItemBoxJob>();
        return;
    }
    // The index rises with each box, so it is 0 only before the first one and the reservation is
    // made once per job.
    if (j.next_index == 0 && !j.points.empty()) {
        // The boxes of a sky course come to tens of thousands of entities:
        // room for all of them at once, so that no later batch moves the
        // storages it grows.
        std::size_t per_box = 3 + j.cube_parts.size() + j.mark_parts.size();
        // The 3 stands for the box, its cube node and its mark node; a piece adds its own node and
        // its parts. Two cube parts, one mark part and four pieces of one part give 3 + 2 + 1 + 8
        // = 14 entities a box.
        for (const auto& piece : j.piece_parts) per_box += 1 + piece.size();
        const std::size_t more = per_box * j.points.size();
        commands.add([more](engine::World& w) {
            w.reserve<engine::Transform, engine::GlobalTransform, engine::Visibility, engine::InheritedVisibility,
                      engine::Parent, engine::Children, engine::Mesh3d,
                      engine::MeshMaterial3d<engine::StandardMaterial>>(more);
        });
    }
    for (std::size_t n = 0; n < item_boxes_per_frame; ++n) {
        // Covers a job that starts empty and one that runs out inside a batch; the check after the
        // loop covers a queue that ends exactly with the batch.
        if (j.points.empty()) {
            commands.remove_resource<ItemBoxJob>();
            return;
        }
        const glm::vec3 p = j.points.front();
        j.points.pop_front();
        const std::uint64_t index = j.next_index++;
        float floor_height = p.y;
        if (j.collision) {
            // The query height is 10 above the point. Without collision data or a floor found, the
            // point's own height serves as the floor.
            const world::FloorHit hit = world::floor_below(*j.collision, p.x, p.z, p.y + 10.0f);
            if (hit.found()) floor_height = hit.height;
        }
        engine::Transform at = engine::Transform::from_xyz(p.x, floor_height + j.height_offset, p.z);
        at.scale = glm::vec3{j.scale};
        ItemBox box;
        box.id = index;
        box.floor = floor_height;
        box.height = j.height_offset;
        box.scale = j.scale;
        // The starting angles come from the position alone, so a box gets the same ones each time
        // while boxes at different places differ. Each lies between -3 and 3.
        box.angles = {3.0f * std::sin(p.x), 3.0f * std::cos(p.z), 3.0f * std::sin(p.x + p.z)};
        const engine::Entity e =
            commands.spawn(at, engine::Visibility::Inherited, box, engine::StateScoped<Screen>{Screen::Race}).id();
        spawn_item_box_parts(commands, e, j);
    }
    if (j.points.empty()) commands.remove_resource<ItemBoxJob>();
}

}  // namespace dunevar::game::loading
