#include "world/collision_world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/parallel.hpp"
#include "world/queries.hpp"
#include "world/test_track.hpp"

namespace dunevar::world {

namespace {

// Unit horizontal (-dz, dx) of a direction, or the fallback when it has no length.
glm::vec2 side_of(float dx, float dz, glm::vec2 fallback) {
    const float r = 1.0f / std::sqrt(dx * dx + dz * dz);
    if (std::isfinite(r) && r > 0.0f) return glm::vec2{-dz * r, dx * r};
    return fallback;
}

// Moves the nodes of an open path onto the road within 24 units to either
// side and 8 units of height, preferring little height change and little
// sideways move. Nodes are settled in order, each from its settled neighbours.
void snap_open_path(CollisionWorld& world, std::vector<glm::vec3>& path) {
    std::vector<glm::vec3>& nodes = world.nodes;
    const std::size_t n = nodes.size();
    constexpr float offsets[] = {0.0f, -8.0f, 8.0f, -16.0f, 16.0f, -24.0f, 24.0f};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t prev = i == 0 ? 0 : std::min(i - 1, n - 1);
        const std::size_t next = std::min(i + 1, n - 1);
        const glm::vec2 s = side_of(nodes[next].x - nodes[prev].x, nodes[next].z - nodes[prev].z, {-1.0f, 0.0f});
        const glm::vec3 node = nodes[i];
        bool accepted = false;
        float best_cost = 0.0f;
        glm::vec3 best{0.0f};
        for (float o : offsets) {
            const float cx = node.x + s.x * o;
            const float cz = node.z + s.y * o;
            const FloorHit hit = floor_below(world, cx, cz, node.y + 8.0f);
            if (hit.ground != class_road) continue;
            const float rise = std::fabs(hit.height - node.y);
            if (!(rise < 8.0f)) continue;
            const float cost = 0.25f * rise + std::fabs(o);
            if (!accepted || cost < best_cost) {
                accepted = true;
                best_cost = cost;
                best = glm::vec3{cx, hit.height, cz};
            }
        }
        if (accepted) {
            nodes[i] = best;
            path[i] = best;
        }
    }
}

// Free floor beside a node toward one side: samples every 4 units up to 64
// until the floor ends, turns to off-road or out of bounds, or steps 12 in
// height; the room is the last good distance less 8.
float step_floor_scan(const CollisionWorld& world, glm::vec3 node, glm::vec3 s, float sigma) {
    float good = 0.0f;
    for (int k = 1; k <= 16; ++k) {
        const float d = 4.0f * static_cast<float>(k);
        const FloorHit hit = floor_below(world, node.x + s.x * d * sigma, node.z + s.z * d * sigma, node.y + 20.0f);
        if (!hit.found() || hit.ground == class_offroad || hit.ground == class_out_of_bounds) break;
        if (!(std::fabs(node.y - hit.height) < 12.0f)) break;
        good = d;
    }
    return std::max(good - 8.0f, 0.0f);
}

// Nodes per piece of the side-room scan: each node reads only the finished
// grid, so the pieces run on every core.
constexpr std::size_t side_room_block = 2048;

void measure_side_room(CollisionWorld& world) {
    const std::size_t n = world.nodes.size();
    if (!world.frames.empty()) {
        // Guided track: karts follow the frames, not the floor.
        world.side_room.assign(n, glm::vec2{60.0f, 60.0f});
        world.roomy.assign(n, true);
        return;
    }
    world.side_room.resize(n);
    std::vector<std::uint8_t> roomy(n);  // bytes: pieces must not share a word of a vector<bool>
    base::parallel_blocks(n, side_room_block, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            const std::size_t k = world.point_to_point ? std::min(j + 3, n - 1) : (j + 3) % n;
            const glm::vec3 node = world.nodes[j];
            const glm::vec2 s2 = side_of(world.nodes[k].x - node.x, world.nodes[k].z - node.z, {1.0f, 0.0f});
            const glm::vec3 s{s2.x, 0.0f, s2.y};
            const float toward_minus = step_floor_scan(world, node, s, -1.0f);
            const float toward_plus = step_floor_scan(world, node, s, 1.0f);
            const FloorHit own = floor_below(world, node.x, node.z, node.y + 20.0f);
            world.side_room[j] = glm::vec2{toward_minus, toward_plus};
            roomy[j] = toward_minus >= 16.0f && toward_plus >= 16.0f && own.found() && own.ground != class_boost;
        }
    });
    world.roomy.assign(roomy.begin(), roomy.end());
}

}  // namespace

namespace {

CollisionWorld build_world(Course& course, bool take_triangles) {
    CollisionWorld world;
    // The grid and the copy of the triangles are independent: side by side.
    base::parallel_for(take_triangles ? 1 : 2, [&](std::size_t piece) {
        if (piece == 0) {
            world.grid = CellGrid::build(course.collision);
        } else if (!take_triangles) {
            world.triangles = course.collision;
        }
    });
    if (course.name == "Test") world.frames = build_test_track_layout().frames;
    world.sections = std::exchange(course.sections, {});
    world.fall_out = std::exchange(course.fall_out, FallOutRule::none());
    if (take_triangles) world.triangles = std::move(course.collision);
    world.nodes = course.path;
    world.laps = course.laps;
    world.point_to_point = course.point_to_point;
    if (world.point_to_point && !world.nodes.empty()) {
        // The floor queries here already see the finished grid and triangles.
        snap_open_path(world, course.path);
    }
    measure_side_room(world);
    return world;
}

}  // namespace

CollisionWorld build_collision_world(Course& course) {
    return build_world(course, false);
}

CollisionWorld build_collision_world(Course&& course) {
    return build_world(course, true);
}

}  // namespace dunevar::world
