/*
 * Checks the geometry derived from a track's route: resampling it into an evenly spaced path,
 * trimming the stretch at the start grid, placing rows of item boxes and finding the lowest road
 * height. The functions are called directly on small hand-made routes and collision triangles, so
 * expected positions can be worked out by hand. Resampling and trimming shape the path, and the
 * box placement then counts along its points and probes the collision floors beneath them.
 */
#include "games/cruisn/track_path.hpp"

#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "support/worlds.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::cruisn;

using Points = std::vector<glm::vec3>;

void expect_points(const Points& got, const Points& want) {
    // The sizes must agree before the loop indexes `want`; the assertion leaves only this helper,
    // not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4f);
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4f);
        EXPECT_NEAR(got[i].z, want[i].z, 1e-4f);
    }
}

TEST(ExoticaRacingPath, ResamplesAtMostTwentyApartOnTheGround) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Points route;
        Points path;
    };
    // The number of steps between two route points is their horizontal distance divided by 20,
    // rounded up, and at least one: 45 gives 3 steps of 15, exactly 20 gives 1, and 20.5 gives 2.
    // For (30, 9, 40) the height is left out, so the length is 50 and there are 3 steps, though
    // the height is still interpolated. Each pair adds its first point and the points between; the
    // route's last point closes the path.
    const Case cases[] = {
        {"45 apart: three points from the first", {{0, 0, 0}, {45, 0, 0}}, {{0, 0, 0}, {15, 0, 0}, {30, 0, 0}, {45, 0, 0}}},
        {"all three components interpolated", {{0, 0, 0}, {30, 9, 40}},
         {{0, 0, 0}, {10, 3, 40.0f / 3}, {20, 6, 80.0f / 3}, {30, 9, 40}}},
        {"exactly 20 apart: one", {{0, 0, 0}, {0, 0, 20}}, {{0, 0, 0}, {0, 0, 20}}},
        {"20.5 apart: two", {{0, 0, 0}, {0, 0, 20.5f}}, {{0, 0, 0}, {0, 0, 10.25f}, {0, 0, 20.5f}}},
        {"height alone: only the first of the pair", {{0, 0, 0}, {0, 50, 0}, {40, 50, 0}},
         {{0, 0, 0}, {0, 50, 0}, {20, 50, 0}, {40, 50, 0}}},
        {"one point", {{1, 2, 3}}, {{1, 2, 3}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = resample_exotica_route(c.route);
        ASSERT_TRUE(path.ok());
        expect_points(*path, c.path);
    }

    // A point without a position still counts once.
    auto broken = resample_exotica_route(Points{{0, 0, 0}, {nan, 0, 0}, {0, 0, 1}});
    ASSERT_TRUE(broken.ok());
    // Two pairs add one point each and the last point makes three.
    EXPECT_EQ(broken->size(), 3u);
}

TEST(ExoticaRacingPath, RefusesARouteTooLongToResample) {
    const float infinite = std::numeric_limits<float>::infinity();
    // The size has to be refused before the step count becomes an integer, because converting an
    // infinite or far too large float is undefined in C++. The last case spreads its length over
    // two pairs.
    const Points cases[] = {
        {{0, 0, 0}, {1e30f, 0, 0}},
        {{0, 0, 0}, {0, 0, infinite}},
        {{0, 0, 0}, {3e7f, 0, 0}},                   // 1.5 million points
        {{0, 0, 0}, {2e7f, 0, 0}, {4e7f, 0, 0}},     // a million each
    };
    for (const Points& route : cases) {
        // These cases have no names. Each route runs along x or z alone, so this sum is its length
        // and serves as the label.
        SCOPED_TRACE(route.back().x + route.back().z);
        auto path = resample_exotica_route(route);
        ASSERT_FALSE(path.ok());
        EXPECT_EQ(path.error().short_form(), "Exotica racing route too long");
    }
    // 1e7 / 20 is 500000 steps, plus the closing point.
    EXPECT_EQ(resample_exotica_route(Points{{0, 0, 0}, {1e7f, 0, 0}})->size(), 500001u);
}

Points line(std::size_t n, float step) {
    Points p;
    for (std::size_t i = 0; i < n; ++i) p.push_back({0, 0, step * static_cast<float>(i)});
    return p;
}

TEST(ExoticaRacingPath, TrimsTheStartGridStretch) {
    struct Case {
        const char* name;
        Points path;
        std::size_t dropped;
    };
    // The path is cut at its first point more than 180 away from the origin, where these paths
    // begin. At 20 apart, point 9 lies at exactly 180 and point 10 at 200, so ten are dropped. If
    // no point is that far, eight go, or the whole path when it is shorter than that, leaving it
    // empty. In the height case the point after the far one is near again, yet it stays.
    const Case cases[] = {
        {"all within 180: the first 8", line(20, 5), 8},
        {"first beyond 180 starts the path", line(20, 20), 10},  // 180 itself is not beyond
        {"height counts", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 181, 3}, {0, 0, 4}}, 3},
        {"fewer than 8 points, none far", line(5, 1), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trimming works in place, so the case's own path is copied and kept for the comparison.
        Points path = c.path;
        trim_exotica_path(path);
        EXPECT_EQ(path, Points(c.path.begin() + static_cast<std::ptrdiff_t>(c.dropped), c.path.end()));
    }
}

// A path along +x at height 0, points 10 apart.
Points along_x(std::size_t n) {
    Points p;
    // Point i lies at x = 10 * i, so an expected x of 500 means path point 50.
    for (std::size_t i = 0; i < n; ++i) p.push_back({10.0f * static_cast<float>(i), 0, 0});
    return p;
}

TEST(ExoticaItemBoxes, RowsEveryHundredPointsFromTheFifty) {
    std::vector<world::CollisionTri> road;
    support::push_floor_rect(road, -100, -100, 3000, 100, 0);
    struct Case {
        std::size_t length;
        std::vector<float> rows;  // x of each row
    };
    // Rows sit at points 50, 150, 250 and so on, and their number is (length - 1) / 100 in whole
    // numbers: 100 points give 0, 101 give 1, 300 give 2 and 301 give 3.
    const Case cases[] = {{100, {}}, {101, {500}}, {250, {500, 1500}}, {300, {500, 1500}}, {301, {500, 1500, 2500}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Points want;
        for (float x : c.rows)
            for (float z : {-20.0f, 0.0f, 20.0f}) want.push_back({x, 0, z});
        EXPECT_EQ(exotica_item_boxes(along_x(c.length), road), want);
    }
}

TEST(ExoticaItemBoxes, SitOnTheHighestRoadFloorWithinReach) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, std::uint8_t>> floors;  // height, ground class
        std::optional<float> height;
    };
    // Ground class 0 is road and the only class that carries boxes. A floor counts when it is less
    // than 12 above or below the path, with 12 itself excluded, and the highest one that counts
    // wins. Off-road ground lying higher does not hide the road beneath it.
    const Case cases[] = {
        {"road 11.9 below", {{-11.9f, 0}}, -11.9f},
        {"road 12 below", {{-12.0f, 0}}, std::nullopt},
        {"road 11.9 above", {{11.9f, 0}}, 11.9f},
        {"off-road only", {{0.0f, 1}}, std::nullopt},
        {"snow only", {{0.0f, 2}}, std::nullopt},
        {"a bridge over the road", {{-5.0f, 0}, {8.0f, 0}}, 8.0f},
        {"a bridge out of reach", {{-5.0f, 0}, {30.0f, 0}}, -5.0f},
        {"off-road above the road", {{-5.0f, 0}, {3.0f, 1}}, -5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<world::CollisionTri> tris;
        // The rectangle spans x 400 to 600 and z -50 to 50, which takes in all three probes of the
        // single row at x = 500.
        for (const auto& [y, ground] : c.floors) support::push_floor_rect(tris, 400, -50, 600, 50, y, ground);
        support::push_wall(tris, {450, -50}, {450, 50}, -1, 1);  // walls never carry boxes
        const Points boxes = exotica_item_boxes(along_x(101), tris);
        if (!c.height) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 3u);
        for (const glm::vec3& box : boxes) EXPECT_FLOAT_EQ(box.y, *c.height);
    }
}

TEST(ExoticaItemBoxes, ProbesAcrossThePathDirection) {
    std::vector<world::CollisionTri> road;
    support::push_floor_rect(road, -1000, -1000, 1000, 1000, 0);
    // Along -z the side direction is +x, so a row runs from -x to +x.
    Points toward_minus_z;
    for (int i = 0; i < 101; ++i) toward_minus_z.push_back({0, 0, -10.0f * static_cast<float>(i)});
    // For a horizontal direction (dx, dz) the side is (-dz, dx): heading (0, -1) gives (1, 0).
    // Boxes are listed from -20 to +20 along that side.
    expect_points(exotica_item_boxes(toward_minus_z, road), {{-20, 0, -500}, {0, 0, -500}, {20, 0, -500}});

    // No direction at the row: the fallback (-1, 0).
    Points standing = along_x(101);
    // The direction at a row comes from its point and the next one, so making points 50 and 51
    // equal leaves none. With the side (-1, 0) the row then lies along the path, from x = 520 down
    // to 480.
    standing[51] = standing[50];
    expect_points(exotica_item_boxes(standing, road), {{520, 0, 0}, {500, 0, 0}, {480, 0, 0}});

    // A road that does not reach out to one side.
    std::vector<world::CollisionTri> narrow;
    support::push_floor_rect(narrow, 0, -10, 1000, 30, 0);
    // Each box is probed on its own. The floor covers z -10 to 30, so the probe at -20 finds
    // nothing and that box is left out while the other two remain.
    expect_points(exotica_item_boxes(along_x(101), narrow), {{500, 0, 0}, {500, 0, 20}});
}

TEST(ExoticaLowestRoad, OnlyRoadFloorsCount) {
    std::vector<world::CollisionTri> tris;
    // Without any road floor the result is the largest float, a value that callers have to expect.
    EXPECT_EQ(exotica_lowest_road(tris), std::numeric_limits<float>::max());
    support::push_floor_rect(tris, 0, 0, 100, 100, -50, world::class_offroad);  // a ditch
    support::push_wall(tris, {0, 0}, {100, 0}, -300, 10);
    EXPECT_EQ(exotica_lowest_road(tris), std::numeric_limits<float>::max());
    support::push_floor_rect(tris, 0, 0, 100, 100, 20);
    // The minimum is taken over the corners of the triangles: this slope touches 7 at a single
    // vertex, below the flat road at 20.
    tris.push_back(support::floor_tri({0, 30, 0}, {0, 7, 100}, {100, 30, 0}));
    EXPECT_EQ(exotica_lowest_road(tris), 7.0f);
}

}  // namespace
