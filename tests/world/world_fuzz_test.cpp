// Builds collision worlds from random and mutated triangles and paths, and
// asks them random questions. Nothing may crash, hang or read out of bounds
// (the sanitizer build runs ten times more inputs); a world takes memory in
// proportion to its triangles and nodes however large or far out they are,
// and every answer keeps the shape its callers rely on.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/fuzz.hpp"
#include "support/worlds.hpp"
#include "world/collision_world.hpp"
#include "world/queries.hpp"

namespace {

using namespace dunevar::world;
using support::fuzz::AllocationMeter;
using support::fuzz::Rng;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A triangle may fill 256 cells: their index lists, the slots of a table at
// most half full that doubles as it grows, and the cursor of each slot.
constexpr std::size_t bytes_per_triangle = 48 * 1024;
constexpr std::size_t bytes_per_node = 256;  // snapped copy, side room, the scans' candidate lists
constexpr std::size_t allocation_slack = 64 * 1024;

// Coordinates on the edges of the grid: cell borders, the 16-bit range of
// cartridge vertices, the grid's own limit, and values past every range.
constexpr float edge_values[] = {0.0f,      -0.0f,      63.999f,    64.0f,     -64.0f,   -0.001f,
                                 32767.0f,  -32768.0f,  1048576.0f, -1048576.0f, 1048577.0f, 1e30f,
                                 -1e30f,    3.4e38f,    inf,        -inf,      nan,      1e-40f};

float coordinate(Rng& rng) {
    switch (rng.below(6)) {
        case 0: return edge_values[rng.below(std::size(edge_values))];
        case 1: return static_cast<float>(static_cast<int>(rng.below(65536)) - 32768);  // cartridge range
        case 2: {  // any bit pattern
            const auto bits = static_cast<std::uint32_t>(rng.next());
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: return static_cast<float>(static_cast<int>(rng.below(1024)) - 512);  // near the origin
    }
}

glm::vec3 point(Rng& rng) { return {coordinate(rng), coordinate(rng), coordinate(rng)}; }

CollisionTri random_triangle(Rng& rng) {
    CollisionTri t;
    t.a = point(rng);
    // Mostly small triangles near a corner, so they meet the queries.
    const bool small = rng.below(3) != 0;
    t.b = small ? t.a + glm::vec3(coordinate(rng) / 64.0f, 0.0f, 8.0f) : point(rng);
    t.c = small ? t.a + glm::vec3(8.0f, coordinate(rng) / 64.0f, coordinate(rng) / 64.0f) : point(rng);
    t.normal = rng.below(4) ? glm::vec3(0.0f, 1.0f, 0.0f) : point(rng);
    t.tag = static_cast<std::uint16_t>(rng.next());
    t.ground = static_cast<std::uint8_t>(rng.below(6));
    t.floor = rng.below(2) != 0;
    return t;
}

// The worlds the race rules run on, as course inputs.
struct Seed {
    std::vector<CollisionTri> triangles;
    std::vector<glm::vec3> path;
    bool open;
};

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    for (const CollisionWorld& w : {support::flat_loop_world(3, 24), support::ramp_gap_world(), support::wall_box_world()})
        out.push_back({w.triangles, w.nodes, w.point_to_point});
    return out;
}

void mutate(Seed& s, Rng& rng) {
    const std::size_t rounds = 1 + rng.below(4);
    for (std::size_t r = 0; r < rounds; ++r) {
        switch (rng.below(5)) {
            case 0:
                if (!s.triangles.empty()) {
                    CollisionTri& t = s.triangles[rng.below(s.triangles.size())];
                    glm::vec3* corner[] = {&t.a, &t.b, &t.c};
                    (*corner[rng.below(3)])[static_cast<int>(rng.below(3))] = coordinate(rng);
                }
                break;
            case 1:
                s.triangles.push_back(random_triangle(rng));
                break;
            case 2:
                if (!s.path.empty()) s.path[rng.below(s.path.size())][static_cast<int>(rng.below(3))] = coordinate(rng);
                break;
            case 3:
                s.path.push_back(point(rng));
                break;
            default:
                s.open = !s.open;
                break;
        }
    }
}

Seed random_input(Rng& rng) {
    Seed s;
    s.triangles.resize(rng.below(48));
    for (CollisionTri& t : s.triangles) t = random_triangle(rng);
    s.path.resize(rng.below(16));
    for (glm::vec3& p : s.path) p = point(rng);
    s.open = rng.below(2) != 0;
    return s;
}

// A question asked near the world's own points now and then, else anywhere.
glm::vec3 probe_point(const Seed& s, Rng& rng) {
    if (!s.triangles.empty() && rng.below(2)) {
        const CollisionTri& t = s.triangles[rng.below(s.triangles.size())];
        return t.a + glm::vec3(static_cast<float>(rng.below(17)) - 8.0f, 2.0f, static_cast<float>(rng.below(17)) - 8.0f);
    }
    return point(rng);
}

float radius(Rng& rng) {
    constexpr float radii[] = {0.0f, 4.0f, 8.0f, 32.0f, 100.0f, 5000.0f, 1e30f, inf, -5.0f, nan};
    return radii[rng.below(std::size(radii))];
}

void ask(const CollisionWorld& w, const Seed& s, Rng& rng) {
    const std::size_t tris = w.triangles.size();
    const std::size_t budget = bytes_per_triangle * tris + allocation_slack;
    for (int q = 0; q < 6; ++q) {
        const glm::vec3 p = probe_point(s, rng);
        AllocationMeter meter;
        const FloorHit floor = floor_below(w, p.x, p.z, p.y + static_cast<float>(rng.below(60)));
        // A NaN point answers NaN; a real one never gets a floor at NaN or infinity.
        if (std::isfinite(p.x) && std::isfinite(p.z) && floor.found()) {
            ASSERT_TRUE(std::isfinite(floor.height)) << "a floor at NaN or infinity under " << p.x << ", " << p.z;
        }

        const std::vector<std::uint32_t> cells = cell_triangles(w, p.x, p.z, radius(rng));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            ASSERT_LT(cells[i], tris);
            if (i > 0) {
                ASSERT_LT(cells[i - 1], cells[i]);
            }
        }

        const float r = radius(rng);
        const WallHit wall = probe_walls(w, p, r, 10.0f);
        if (wall.found() && std::isfinite(r) && std::fabs(r) < 1e6f) {
            ASSERT_TRUE(std::isfinite(wall.push.x));
            ASSERT_EQ(wall.push.y, 0.0f);
        }

        (void)sweep_floor_segment(w, p, rng.below(2) ? probe_point(s, rng) : point(rng), p.y - 5.0f, 4.0f);

        const std::size_t hint = rng.below(3) ? rng.below(w.nodes.size() + 4) : static_cast<std::size_t>(rng.next());
        if (const auto on_path = nearest_path_node(w, p, hint)) {
            ASSERT_LT(on_path->node, w.nodes.size());
        }
        const std::size_t near = nearest_path_point_in_window(w, p, hint, rng.below(12), rng.below(12));
        ASSERT_TRUE(w.nodes.empty() ? near == 0 : near < w.nodes.size());
        ASSERT_LT(wrap_path_index(w, static_cast<std::int64_t>(rng.next()), static_cast<std::int64_t>(rng.next())),
                  std::max<std::size_t>(w.nodes.size(), 1));
        ASSERT_LE(meter.bytes(), budget) << "questions about a world of " << tris << " triangles";
    }
}

TEST(WorldFuzz, WorldsAndQueriesSurviveRandomAndMutatedCourses) {
    {
        AllocationMeter meter;  // the meter must be live, or the bounds below say nothing
        std::vector<int> probe(1000);
        ASSERT_GE(meter.bytes(), 4000u);
    }
    const std::vector<Seed> pool = seeds();
    Rng rng(0x44554E4556415203ull);
    const std::size_t inputs = support::fuzz::scaled_iterations(DUNEVAR_FUZZ_ITERATIONS, 3000);
    for (std::size_t i = 0; i < inputs; ++i) {
        Seed input;
        if (rng.below(3) == 0) {
            input = random_input(rng);
        } else {
            input = pool[rng.below(pool.size())];
            mutate(input, rng);
        }
        Course course = support::course_of(input.triangles, input.path, input.open);
        CollisionWorld world;
        {
            AllocationMeter meter;
            world = build_collision_world(course);
            ASSERT_LE(meter.bytes(), bytes_per_triangle * input.triangles.size() +
                                         bytes_per_node * input.path.size() + allocation_slack)
                << input.triangles.size() << " triangles, " << input.path.size() << " nodes";
        }
        ASSERT_EQ(world.nodes.size(), input.path.size());
        ASSERT_EQ(world.side_room.size(), input.path.size());
        ask(world, input, rng);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "input " << i;
            return;
        }
    }
}

}  // namespace
