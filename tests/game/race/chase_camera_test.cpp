#include "game/race/chase_camera.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/world.hpp"
#include "support/worlds.hpp"

namespace {

using Selection = std::pair<std::uint64_t, std::uint64_t>;
using dunevar::game::ChaseCameraState;
using dunevar::game::chase_camera_pose;

constexpr float dt = 1.0f / 60.0f;

// A flat floor at height 0 around the origin, with a 20-high block under the
// spot 40 behind a kart at the origin facing -z (yaw 0).
dunevar::world::CollisionWorld floor_world(bool block_behind = false) {
    std::vector<dunevar::world::CollisionTri> tris;
    support::push_floor_rect(tris, -500, -500, 500, 500, 0.0f, 0, 0x0300);
    if (block_behind) support::push_floor_rect(tris, -10, 30, 10, 50, 20.0f, 0, 0x0300);
    return support::world_of(std::move(tris), support::straight_path({0, 0, 0}, {0, 0, -16}, 20));
}

dunevar::kart::RaceKart kart_at_origin() {
    dunevar::kart::RaceKart k;
    k.up = {0, 1, 0};
    return k;
}

TEST(ChaseCamera, SitsBehindAndAboveTheKart) {
    const auto world = floor_world();
    ChaseCameraState state;
    float fov = 1.0471976f;
    const auto pose = chase_camera_pose(state, kart_at_origin(), world, dt, fov);
    EXPECT_NEAR(pose.eye.x, 0.0f, 1e-4f);
    EXPECT_NEAR(pose.eye.y, 15.0f, 1e-4f);
    EXPECT_NEAR(pose.eye.z, 40.0f, 1e-4f);
    EXPECT_NEAR(pose.target.z, -20.0f, 1e-4f);
    EXPECT_NEAR(pose.target.y, 5.0f, 1e-4f);

    // A floor under the eye lifts it to 6 above that floor.
    const auto raised = floor_world(true);
    ChaseCameraState fresh;
    EXPECT_NEAR(chase_camera_pose(fresh, kart_at_origin(), raised, dt, fov).eye.y, 26.0f, 1e-4f);
}

TEST(ChaseCamera, NitroWidensAndDriftSwingsTheView) {
    const auto world = floor_world();
    ChaseCameraState state;
    auto k = kart_at_origin();
    k.nitro = true;
    float fov = 1.0471976f;
    for (int i = 0; i < 12; ++i) chase_camera_pose(state, k, world, dt, fov);  // 0.2 s
    const float share = (fov - 1.0471976f) / (1.3264502f - 1.0471976f);
    EXPECT_NEAR(share, 1.0f - std::exp(-1.0f), 0.01f);

    // Sliding sideways while drifting: the wanted direction is 65% travel.
    ChaseCameraState drift_state;
    auto d = kart_at_origin();
    d.drifting = true;
    d.vel = {100, 0, 0};
    chase_camera_pose(drift_state, d, world, dt, fov);
    const glm::vec3 wanted = glm::normalize(0.35f * glm::vec3(0, 0, -1) + 0.65f * glm::vec3(1, 0, 0));
    EXPECT_NEAR(drift_state.direction->x, wanted.x, 1e-5f);
    EXPECT_NEAR(drift_state.direction->z, wanted.z, 1e-5f);
}

TEST(ChaseCamera, FinishCinematicCutsEveryFourSeconds) {
    const auto world = floor_world();
    ChaseCameraState state;
    auto k = kart_at_origin();
    k.finished = true;
    k.node = 3;
    float fov = 1.0471976f;
    std::vector<glm::vec3> eyes;
    for (int frame = 1; frame <= 60 * 21; ++frame) eyes.push_back(chase_camera_pose(state, k, world, dt, fov).eye);
    // Facing -z: the front shot stands ahead (negative z), the side shot to the right (+x... R = (-F.z, 0, F.x)).
    EXPECT_NEAR(eyes[60 * 2].z, -55.0f, 1e-3f);
    EXPECT_NEAR(eyes[60 * 6].x, 42.0f, 1e-3f);
    EXPECT_NEAR(eyes[60 * 14].y, 55.0f, 1e-3f);
    // The trackside shot stands still at node 17 + 45 R for its whole segment.
    const glm::vec3 side = world.nodes[17] + glm::vec3(45, 10, 0);
    for (int f : {60 * 16 + 5, 60 * 18, 60 * 20 - 5}) {
        EXPECT_NEAR(eyes[f].x, side.x, 1e-3f);
        EXPECT_NEAR(eyes[f].z, side.z, 1e-3f);
    }
    // After 20 s the cycle begins again with the front shot.
    EXPECT_NEAR(eyes[60 * 20 + 30].z, -55.0f, 1e-3f);
    EXPECT_NEAR(fov, 0.9599311f, 1e-4f);
}

TEST(ChunkView, QuadrantsAndSections) {
    using dunevar::game::facing_quadrant;
    const auto dir = [](double degrees) {
        const double r = degrees * 3.14159265358979323846 / 180.0;
        return glm::vec3(static_cast<float>(std::sin(r)), 0.0f, static_cast<float>(std::cos(r)));
    };
    const std::pair<double, std::uint64_t> cases[] = {{0, 2}, {44, 2}, {46, 1}, {134, 1}, {136, 0}, {224, 0},
                                                       {226, 3}, {314, 3}, {316, 2}, {-10, 2}, {-60, 3}};
    for (auto [degrees, quadrant] : cases) {
        SCOPED_TRACE(degrees);
        EXPECT_EQ(facing_quadrant(dir(degrees)), quadrant);
    }

    const auto world = floor_world();
    dunevar::game::CourseChunkTable table;
    const auto viewer = engine::Transform::from_xyz(0, 10, 0).looking_at({10, 10, 0}, {0, 1, 0});
    EXPECT_EQ(dunevar::game::chunk_selection(world, viewer, std::nullopt, table), Selection(3, 1));
    // Off the course: the fallback point, else the last section, else 1.
    const auto away = engine::Transform::from_xyz(5000, 10, 0).looking_at({5000, 10, 10}, {0, 1, 0});
    EXPECT_EQ(dunevar::game::chunk_selection(world, away, glm::vec3(0, 0, 0), table).first, 3u);
    EXPECT_EQ(dunevar::game::chunk_selection(world, away, std::nullopt, table).first, 1u);
    table.applied = Selection(7, 0);
    EXPECT_EQ(dunevar::game::chunk_selection(world, away, std::nullopt, table).first, 7u);
}

TEST(ChunkView, ShowsTheListedChunksAndRewritesOnlyOnChange) {
    engine::World ecs;
    std::vector<engine::Entity> chunks;
    for (std::int32_t id : {-1, 0, 1, 2})
        chunks.push_back(ecs.spawn(dunevar::game::CourseChunk{id}, engine::Visibility::Inherited));
    const auto visible = [&] {
        std::vector<bool> out;
        for (engine::Entity e : chunks) out.push_back(*ecs.get<engine::Visibility>(e) != engine::Visibility::Hidden);
        return out;
    };
    const auto world = floor_world();
    std::vector<std::vector<std::uint32_t>> lists(12);
    lists[9] = {1};   // section 3 facing +x
    lists[10] = {2};  // section 3 facing +z
    dunevar::game::CourseChunkTable table;
    const auto show = [&](glm::vec3 look) {
        const auto viewer = engine::Transform::from_xyz(0, 10, 0).looking_at(glm::vec3(0, 10, 0) + look, {0, 1, 0});
        dunevar::game::show_course_chunks(lists, world, viewer, std::nullopt, table,
                                          dunevar::game::CourseChunks(ecs));
    };
    show({1, 0, 0});
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(table.applied, Selection(3, 1));

    // Same selection: nothing is rewritten, even a chunk changed by hand.
    *ecs.get_mut<engine::Visibility>(chunks[3]) = engine::Visibility::Inherited;
    show({1, 0, 0.2f});
    EXPECT_TRUE(visible()[3]);

    show({0, 0, 1});
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false, true}));

    // A list index beyond the lists shows every chunk.
    lists.resize(9);
    table.applied.reset();
    show({0, 0, 1});
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, true}));
}

}  // namespace
