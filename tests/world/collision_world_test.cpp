#include "world/collision_world.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/worlds.hpp"
#include "world/queries.hpp"
#include "world/test_track.hpp"

namespace {

using namespace dunevar::world;
using support::floor_tri;
using support::push_floor_rect;
using support::straight_path;
using support::world_of;

TEST(CellGrid, CellNumbersSaturate) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(cell_of(-1.0f), -1);
    EXPECT_EQ(cell_of(-0.0f), 0);
    EXPECT_EQ(cell_of(63.99f), 0);
    EXPECT_EQ(cell_of(64.0f), 1);
    EXPECT_EQ(cell_of(-64.0f), -1);
    EXPECT_EQ(cell_of(-64.01f), -2);
    EXPECT_EQ(cell_of(3e38f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(cell_of(-inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(cell_of(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(CellGrid, BucketsByHorizontalBounds) {
    std::vector<CollisionTri> tris{
        floor_tri({-1, 0, 0}, {1, 0, 0}, {0, 0, 1}),
        floor_tri({0, 0, 0}, {63.9f, 0, 0}, {0, 0, 1}),
        floor_tri({0, 0, 0}, {64, 0, 0}, {0, 0, 1}),
    };
    CollisionTri wall = floor_tri({200, 0, 200}, {210, 0, 200}, {200, 0, 300});
    wall.floor = false;  // walls are bucketed too
    tris.push_back(wall);
    const CellGrid g = CellGrid::build(tris);
    EXPECT_EQ(g.cell_count(), 5u);
    EXPECT_EQ(std::vector<std::uint32_t>(g.cell(-1, 0).begin(), g.cell(-1, 0).end()), std::vector<std::uint32_t>{0});
    EXPECT_EQ(std::vector<std::uint32_t>(g.cell(0, 0).begin(), g.cell(0, 0).end()),
              (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(std::vector<std::uint32_t>(g.cell(1, 0).begin(), g.cell(1, 0).end()), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(g.contains(3, 3));
    EXPECT_TRUE(g.contains(3, 4));
    EXPECT_FALSE(g.contains(2, 0));
    EXPECT_TRUE(g.cell(2, 0).empty());
    EXPECT_TRUE(CellGrid::build({}).empty());
}

TEST(CellGrid, FloorsAndWallsOfACellAreKeptApart) {
    // In cell (0, 0): a floor, a wall, a floor facing down, a floor with no
    // horizontal area, a floor wound the other way; then a wall and a floor
    // that reach it from far enough to be wide.
    std::vector<CollisionTri> tris{
        floor_tri({0, 0, 0}, {10, 0, 0}, {0, 0, 10}),
        floor_tri({5, 0, 5}, {6, 10, 5}, {5, 10, 6}),
        floor_tri({1, 0, 1}, {2, 0, 1}, {1, 0, 2}),
        floor_tri({3, 0, 3}, {3, 5, 3}, {3, 0, 3}),
        floor_tri({20, 0, 20}, {20, 0, 30}, {30, 0, 20}),
        floor_tri({0, 0, 0}, {2000, 0, 0}, {0, 0, 2000}),
        floor_tri({-10, 0, -10}, {2000, 0, -10}, {-10, 0, 2000}),
    };
    tris[1].floor = false;
    tris[2].normal = {0, -1, 0};
    tris[5].floor = false;
    const CellGrid g = CellGrid::build(tris);
    const auto listed = [](std::span<const std::uint32_t> s) { return std::vector<std::uint32_t>(s.begin(), s.end()); };
    EXPECT_EQ(listed(g.cell(0, 0)), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(listed(g.cell_walls(0, 0)), std::vector<std::uint32_t>{1});
    std::vector<std::uint32_t> faces;
    for (const std::uint32_t k : g.cell_faces(0, 0)) {
        const FloorFace& f = g.face(k);
        faces.push_back(f.index);
        const CollisionTri& t = tris[f.index];
        EXPECT_EQ(f, (FloorFace{t.a.x, t.a.z, t.b.x, t.b.z, t.c.x, t.c.z, floor_determinant(t), f.index}));
    }
    EXPECT_EQ(faces, (std::vector<std::uint32_t>{0, 4}));
    EXPECT_TRUE(g.cell_walls(0, 1).empty());
    EXPECT_TRUE(g.cell_faces(7, 7).empty());
    ASSERT_EQ(g.wide().size(), 2u);
    EXPECT_FALSE(g.wide()[0].floor);
    EXPECT_TRUE(g.wide()[1].floor);
    EXPECT_FALSE(g.wall_free());

    tris.erase(tris.begin() + 5);
    tris.erase(tris.begin() + 1);
    EXPECT_TRUE(CellGrid::build(tris).wall_free());
    EXPECT_TRUE(CellGrid::build({}).wall_free());
}

TEST(CellGrid, ManyCellsStayAscending) {
    std::vector<CollisionTri> tris;
    for (int i = 0; i < 400; ++i) {
        const float x = static_cast<float>((i * 37) % 1000 - 500);
        const float z = static_cast<float>((i * 91) % 1000 - 500);
        push_floor_rect(tris, x, z, x + 150, z + 90, 0);
    }
    const CellGrid g = CellGrid::build(tris);
    std::size_t entries = 0;
    for (std::int32_t x = -10; x <= 10; ++x) {
        for (std::int32_t z = -10; z <= 10; ++z) {
            const auto list = g.cell(x, z);
            entries += list.size();
            for (std::size_t i = 0; i < list.size(); ++i) {
                ASSERT_LT(list[i], tris.size());
                if (i > 0) {
                    ASSERT_LT(list[i - 1], list[i]);
                }
            }
        }
    }
    EXPECT_GT(entries, tris.size());
    EXPECT_EQ(g, CellGrid::build(tris));
}

// Enough triangles for the build to split its work into pieces: every cell
// holds exactly what bucketing each triangle in turn gives, on both sides
// of the origin and out to the ends of the grid's range.
TEST(CellGrid, ALargeGridMatchesBucketingEachTriangleInTurn) {
    std::uint32_t seed = 12345u;
    const auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<CollisionTri> tris;
    for (int i = 0; i < 40000; ++i) {
        // Most near the origin, some at the far ends of the range.
        const float reach = i % 97 == 0 ? max_grid_coordinate - 300.0f : 3000.0f;
        const float x = next(-reach, reach), z = next(-reach, reach), y = next(-50, 50);
        const float size = i % 13 == 0 ? 400.0f : 40.0f;
        CollisionTri t = floor_tri({x, y, z}, {x + next(0, size), y, z + next(-size, size)},
                                   {x + next(-size, size), y + 5, z + next(0, size)});
        t.floor = i % 5 != 0;
        if (i % 7 == 0) t.normal = {0, -1, 0};
        tris.push_back(t);
    }
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>> cells;
    for (std::uint32_t i = 0; i < tris.size(); ++i) {
        const auto r = cells_touched(tris[i]);
        ASSERT_TRUE(r.has_value());
        for (std::int32_t x = r->x0; x <= r->x1; ++x) {
            for (std::int32_t z = r->z0; z <= r->z1; ++z) cells[{x, z}].push_back(i);
        }
    }
    const CellGrid g = CellGrid::build(tris);
    ASSERT_TRUE(g.wide().empty());
    EXPECT_EQ(g.cell_count(), cells.size());
    const auto listed = [](std::span<const std::uint32_t> s) { return std::vector<std::uint32_t>(s.begin(), s.end()); };
    for (const auto& [cell, list] : cells) {
        SCOPED_TRACE(testing::Message() << "cell " << cell.first << ", " << cell.second);
        ASSERT_EQ(listed(g.cell(cell.first, cell.second)), list);
        std::vector<std::uint32_t> floors, walls, faces;
        for (std::uint32_t i : list) {
            if (standing_floor(tris[i])) floors.push_back(i);
            if (!tris[i].floor) walls.push_back(i);
        }
        for (std::uint32_t k : g.cell_faces(cell.first, cell.second)) faces.push_back(g.face(k).index);
        ASSERT_EQ(faces, floors);
        ASSERT_EQ(listed(g.cell_walls(cell.first, cell.second)), walls);
    }
}

TEST(CellGrid, NonFiniteCornersAreLeftOut) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, 0, 0, 10, 10, 0);
    CollisionTri far = tris[0];
    far.b.x = inf;  // would span every cell up to the i32 end
    CollisionTri lost = tris[0];
    lost.c.z = -inf;
    CollisionTri hole = tris[0];
    hole.a.y = nan;  // a NaN height would answer every floor query with NaN
    tris.insert(tris.end(), {far, lost, hole});
    const CollisionWorld w = world_of(tris);
    EXPECT_EQ(w.triangles.size(), 5u);
    EXPECT_EQ(w.grid.cell_count(), 1u);
    EXPECT_EQ(cell_triangles(w, 5, 5, 0), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(floor_below(w, 2, 3, 10).height, 0.0f);
}

// Corners beyond the grid's coordinate range are left out like infinite
// ones: a single triangle at 1e30 would otherwise span every cell there is.
TEST(CellGrid, CornersBeyondTheRangeAreLeftOut) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, 0, 0, 10, 10, 0);
    const CollisionTri huge = floor_tri({-1e30f, 0, -1e30f}, {1e30f, 0, -1e30f}, {-1e30f, 0, 1e30f});
    CollisionTri beyond = tris[0];
    beyond.c.x = 2 * max_grid_coordinate;
    CollisionTri high = tris[0];
    high.b.y = -2 * max_grid_coordinate;  // heights too: the floor arithmetic would overflow
    CollisionTri edge = tris[0];
    edge.c.x = max_grid_coordinate;  // on the limit: kept
    tris.insert(tris.end(), {huge, beyond, high, edge});
    const CollisionWorld w = world_of(tris);
    EXPECT_EQ(w.triangles.size(), 6u);
    EXPECT_EQ(cell_triangles(w, 5, 5, 0), (std::vector<std::uint32_t>{0, 1, 5}));
    EXPECT_EQ(floor_below(w, 2, 3, 10).height, 0.0f);
    EXPECT_EQ(cell_triangles(w, 1e6f, 5, 0), std::vector<std::uint32_t>{5});
}

// Triangles touching more than max_listed_cells cells are kept once with
// their range, and every query answers as if they sat in each cell: checked
// against the plain definition over small, wide and huge triangles.
TEST(CellGrid, WideTrianglesAnswerAsIfListedInEveryCell) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -30, -30, 30, 30, 0, 1);              // 0, 1: one to four cells
    push_floor_rect(tris, -32768, -32768, 32767, 32767, 0);    // 2, 3: the whole 16-bit range
    push_floor_rect(tris, 0, -2000, 64 * 16, -1000, 1, 2);      // 4, 5: 17 x 17 cells
    push_floor_rect(tris, 500, 500, 520, 520, 0, 3);            // 6, 7
    tris.push_back(floor_tri({-1e6f, 5, 0}, {1e6f, 5, 0}, {0, 5, 64}));  // 8: a long sliver
    const CollisionWorld w = world_of(tris);
    EXPECT_LT(w.grid.cell_count(), 20u);
    EXPECT_EQ(w.grid.wide().size(), 5u);

    const auto expected = [&](float x, float z, float r) {
        const CellRange square{cell_of(x - r), cell_of(x + r), cell_of(z - r), cell_of(z + r)};
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < tris.size(); ++i) {
            const CollisionTri& t = tris[i];
            const CellRange cells{cell_of(std::min({t.a.x, t.b.x, t.c.x})), cell_of(std::max({t.a.x, t.b.x, t.c.x})),
                                  cell_of(std::min({t.a.z, t.b.z, t.c.z})), cell_of(std::max({t.a.z, t.b.z, t.c.z}))};
            if (!square.empty() && cells.overlaps(square)) out.push_back(i);
        }
        return out;
    };
    const float places[] = {0, 5, -31, 40, 510, 900, -1500, 33000, -32768, 1e5f};
    for (float x : places) {
        for (float z : places) {
            for (float r : {0.0f, 16.0f, 100.0f, 2000.0f, 1e9f}) {
                SCOPED_TRACE(testing::Message() << x << ", " << z << " r " << r);
                ASSERT_EQ(cell_triangles(w, x, z, r), expected(x, z, r));
            }
        }
    }
    // The floor query sees the wide floors too, with its usual tie rule.
    EXPECT_EQ(floor_below(w, 0, -10, 10).ground, 1);       // the small floor comes first
    EXPECT_EQ(floor_below(w, 10000, 10000, 10).ground, 0);
    EXPECT_EQ(floor_below(w, 100, -1500, 10).ground, 2);   // 1 above the wide floor: higher by more than 0.5
    EXPECT_EQ(floor_below(w, 100, 10, 10).height, 5.0f);
}

TEST(BuildCollisionWorld, TakesSectionsAndRule) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -100, -100, 100, 100, 0);
    Course c = support::course_of(tris, straight_path({0, 0, 0}, {10, 0, 0}, 5));
    c.sections = {{"One", 0}, {"Two", 3}};
    c.fall_out = FallOutRule::constant(-5);
    c.laps = 3;
    const CollisionWorld w = build_collision_world(c);
    EXPECT_TRUE(c.sections.empty());
    EXPECT_EQ(c.fall_out.kind(), FallOutRule::Kind::None);
    EXPECT_EQ(w.sections.size(), 2u);
    EXPECT_EQ(w.fall_out.constant_height(), -5.0f);
    EXPECT_EQ(w.laps, 3u);
    EXPECT_FALSE(w.point_to_point);
    EXPECT_EQ(w.triangles, c.collision);
    EXPECT_EQ(w.nodes, c.path);
    EXPECT_TRUE(w.frames.empty());
    EXPECT_EQ(w.side_room.size(), 5u);
    EXPECT_EQ(w.roomy.size(), 5u);
}

TEST(BuildCollisionWorld, OnlyTheTestTrackGetsFrames) {
    const TestTrackLayout layout = build_test_track_layout();
    for (const char* name : {"Test", "test", "Test "}) {
        SCOPED_TRACE(name);
        Course c = support::course_of({}, layout.points, false, name);
        const CollisionWorld w = build_collision_world(c);
        const bool test = std::string(name) == "Test";
        EXPECT_EQ(w.frames.size(), test ? layout.points.size() : 0u);
        if (test) {
            for (std::size_t j = 0; j < w.nodes.size(); ++j) {
                ASSERT_EQ(w.side_room[j], glm::vec2(60, 60));
                ASSERT_TRUE(w.roomy[j]);
            }
        } else {
            EXPECT_EQ(w.side_room[0], glm::vec2(0, 0));  // no floor anywhere
        }
    }
}

TEST(BuildCollisionWorld, SnapsOnlyOpenPaths) {
    struct Case {
        const char* name;
        float node_height;
        bool open;
        float want;
    };
    const Case cases[] = {
        {"7.9 above the road", 7.9f, true, 0.0f},
        {"8.0 above the road", 8.0f, true, 8.0f},
        {"7.9 below the road", -7.9f, true, 0.0f},    // the ceiling y + 8 still reaches it
        {"road above the ceiling", -8.5f, true, -8.5f},
        {"closed loop floats", 7.9f, false, 7.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CollisionTri> tris;
        push_floor_rect(tris, -100, -100, 100, 100, 0);
        Course course = support::course_of(tris, straight_path({-40, c.node_height, 0}, {10, 0, 0}, 9), c.open);
        const CollisionWorld w = build_collision_world(course);
        for (std::size_t i = 0; i < w.nodes.size(); ++i) {
            EXPECT_EQ(w.nodes[i].y, c.want);
            EXPECT_EQ(course.path[i], w.nodes[i]);
        }
    }
}

TEST(BuildCollisionWorld, SnappingPrefersTheNodesOwnFloor) {
    // Path along +x, so the side offsets run along z. Under the node a road
    // 2 below (cost 0.5); 8 to the side a road level with it (cost 8).
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -100, -4, 100, 4, 0);
    push_floor_rect(tris, -100, 4.5f, 100, 12, 2);
    Course course = support::course_of(tris, straight_path({-20, 2, 0}, {10, 0, 0}, 5), true);
    const CollisionWorld w = build_collision_world(course);
    for (const glm::vec3& n : w.nodes) {
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 0.0f);
    }

    // Off-road under the node: the road 8 to the side wins.
    std::vector<CollisionTri> grass;
    push_floor_rect(grass, -100, -4, 100, 4, 0, class_offroad);
    push_floor_rect(grass, -100, 4.5f, 100, 12, 2);
    Course moved = support::course_of(grass, straight_path({-20, 2, 0}, {10, 0, 0}, 5), true);
    const CollisionWorld m = build_collision_world(moved);
    EXPECT_EQ(m.nodes[0], glm::vec3(-20, 2, 8));
    // Later nodes take their side from the neighbours already settled.
    EXPECT_GT(m.nodes[1].x, -10.0f);
}

TEST(BuildCollisionWorld, SideRoom) {
    struct Case {
        const char* name;
        float z_min, z_max;  // road extent across the path (path along +x at z = 0)
        std::uint8_t beyond;  // class of a strip from z_max to 100, or class_none for no strip
        std::uint8_t under;  // class under the node
        glm::vec2 room;
        bool roomy;
    };
    const Case cases[] = {
        {"floor everywhere", -100, 100, class_none, class_road, {56, 56}, true},
        {"no floor at the first sample", -3, 100, class_none, class_road, {0, 56}, false},
        {"off-road from 22", -100, 22, class_offroad, class_road, {56, 12}, false},
        {"out of bounds from 22", -100, 22, class_out_of_bounds, class_road, {56, 12}, false},
        {"snow is floor", -100, 22, class_snow, class_road, {56, 56}, true},
        {"boost pad under the node", -100, 100, class_none, class_boost, {56, 56}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CollisionTri> tris;
        push_floor_rect(tris, -1, -1, 1, 1, 0, c.under);
        push_floor_rect(tris, -200, c.z_min, 200, c.z_max, 0);
        if (c.beyond != class_none) push_floor_rect(tris, -200, c.z_max, 200, 100, 0, c.beyond);
        // A loop of nodes far apart so every node sees the same floor.
        const CollisionWorld w = world_of(tris, straight_path({0, 0, 0}, {1, 0, 0}, 4));
        EXPECT_EQ(w.side_room[0], c.room);
        EXPECT_EQ(w.roomy[0], c.roomy);
    }
}

TEST(BuildCollisionWorld, SideRoomStopsAtASteps) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -200, -100, 200, 30, 0);
    push_floor_rect(tris, -200, 30, 200, 100, -11.9f);   // still within 12
    push_floor_rect(tris, -200, -100, 200, -30, 15);     // a step of 15
    const CollisionWorld w = world_of(tris, straight_path({0, 0, 0}, {1, 0, 0}, 4));
    // Toward +z the lower floor still counts; toward -z the floor at 15
    // (lower-indexed floor at 0 loses to it: 15 is more than 0.5 higher) stops the scan.
    EXPECT_EQ(w.side_room[0], glm::vec2(20, 56));
}

TEST(BuildCollisionWorld, LastNodesOfAnOpenPath) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -100, -100, 130, 100, 0);
    const CollisionWorld w = world_of(tris, straight_path({60, 0, 0}, {10, 0, 0}, 5), true);
    // Node 2 still looks toward the last node; the last one has no direction
    // and scans along x: 128 is the last floor sample toward +x.
    EXPECT_EQ(w.side_room[2], glm::vec2(56, 56));
    EXPECT_EQ(w.side_room[4], glm::vec2(56, 20));
}

// A road with a raised off-road patch and an open path across both.
std::vector<CollisionTri> road_and_patch() {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -100, -100, 100, 100, 0);
    push_floor_rect(tris, -50, -50, 50, 0, 3, class_offroad);
    return tris;
}

Course road_and_patch_course() {
    return support::course_of(road_and_patch(), straight_path({-40, 3, 1}, {7, 0.5f, 2}, 12), true);
}

TEST(BuildCollisionWorld, RepeatsExactly) {
    Course a = road_and_patch_course();
    Course b = a;
    EXPECT_EQ(build_collision_world(a), build_collision_world(b));
    EXPECT_EQ(a, b);
}

// A course dropped once its world is built gives the world its triangles:
// the same world, and the course's list is taken.
TEST(BuildCollisionWorld, ACourseDroppedAfterGivesItsTriangles) {
    Course kept = road_and_patch_course();
    Course dropped = kept;
    const CollisionWorld copied = build_collision_world(kept);
    const CollisionWorld taken = build_collision_world(std::move(dropped));
    EXPECT_EQ(taken, copied);
    EXPECT_EQ(kept.collision, road_and_patch());
}

}  // namespace
