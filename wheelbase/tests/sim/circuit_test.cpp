// Path resampling, sampling along the path, locating a car on it, and the
// two built-in paths.

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "wheelbase/sim/circuit.hpp"

namespace wheelbase::sim {
namespace {

// Turns waypoints into evenly resampled paths and checks what can be read from them. new_sim_path
// yields points carrying station, position, tangent, normal and curvature. Sampling blends between
// those points by distance, the look-ahead takes the peak curvature over a stretch, and locating
// goes the other way, from a position to the nearest point. Closed paths wrap at the seam while
// open ones stop at their ends, and most cases here turn on that difference.
SimPath path_of(const std::vector<Vec2>& waypoints, bool closed) {
    return *new_sim_path("test", waypoints, closed);
}

// A closed square of 25 m sides, 100 m around.
SimPath square() { return path_of({{0, 0}, {25, 0}, {25, 25}, {0, 25}}, true); }

TEST(SimPath, RefusesTooFewOrBrokenWaypoints) {
    struct Case {
        const char* name;
        std::vector<Vec2> waypoints;
        const char* message;
    };
    // The message names the index of the offending waypoint, counted from 0. One finite coordinate
    // is not enough, as the second waypoint of the nan case shows.
    const Case cases[] = {
        {"none", {}, "Path requires at least 2 waypoints"},
        {"one point", {{1, 2}}, "Path requires at least 2 waypoints"},
        {"nan", {{0, 0}, {NAN, 1}}, "Path waypoint 1 is not a finite point"},
        {"infinite", {{INFINITY, 0}, {1, 1}}, "Path waypoint 0 is not a finite point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = new_sim_path("bad", c.waypoints, false);
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().message(), c.message);
    }
}

TEST(SimPath, SegmentsResampleAtMostOneMetreApart) {
    struct Case {
        const char* name;
        std::vector<Vec2> waypoints;
        bool closed;
        std::vector<float> stations;
        float total;
    };
    // A segment is split into the fewest equal pieces of at most 1 m. 2.5 m needs three pieces of
    // 0.833 m, and the closing side of length sqrt(8), about 2.83 m, needs three of 0.943 m. A
    // closed path leaves out the point that would repeat its start but still counts the closing
    // side in its length.
    const Case cases[] = {
        {"straight", {{0, 0}, {10, 0}}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10.0f},
        {"two and a half metres", {{0, 0}, {2.5f, 0}}, false, {0, 2.5f / 3, 5.0f / 3, 2.5f}, 2.5f},
        {"coincident points skipped", {{0, 0}, {0, 0}, {0, 2}}, false, {0, 1, 2}, 2.0f},
        {"closed, no final point", {{0, 0}, {2, 0}, {2, 2}}, true,
         {0, 1, 2, 3, 4, 4 + std::sqrt(8.0f) / 3, 4 + 2 * std::sqrt(8.0f) / 3}, 4 + std::sqrt(8.0f)},
        {"all coincident, open", {{3, 3}, {3, 3}}, false, {0}, 0.0f},
        {"all coincident, closed", {{3, 3}, {3, 3}, {3, 3}}, true, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // When all waypoints coincide, an open path keeps a single point at station 0 but a closed
        // one has none, so points may be empty even though construction succeeded.
        const SimPath p = path_of(c.waypoints, c.closed);
        EXPECT_FLOAT_EQ(p.total_length_m, c.total);
        ASSERT_EQ(p.points.size(), c.stations.size());
        for (std::size_t i = 0; i < c.stations.size(); ++i) EXPECT_NEAR(p.points[i].station_m, c.stations[i], 1e-5f);
    }
}

TEST(SimPath, StraightPathHasNoCurvatureAndLeftNormals) {
    const SimPath p = path_of({{0, 0}, {10, 0}}, false);
    for (const SimPathPoint& pt : p.points) {
        EXPECT_EQ(pt.curvature, 0.0f);
        EXPECT_EQ(pt.tangent, (Vec2{1, 0}));
        // The normal is the tangent turned a quarter to the left, (1, 0) to (0, 1). Lateral
        // offsets take their sign from it.
        EXPECT_EQ(pt.normal, (Vec2{0, 1}));
    }
    EXPECT_EQ(p.points.back().position, (Vec2{10, 0}));
    EXPECT_EQ(p.points[4].position, (Vec2{4, 0}));
}

TEST(SimPath, CornersOfACircuitCarryCurvatureAcrossTheSeam) {
    const SimPath p = square();
    ASSERT_EQ(p.points.size(), 100u);
    // The first point's neighbours are the last point and the second one: a
    // quarter turn over 2 m.
    EXPECT_NEAR(p.points[0].curvature, (std::numbers::pi_v<float> / 2) / 2.0f, 1e-5f);
    // A corner on the seam and one inside the list must come out the same. Both are about 0.785
    // per metre.
    EXPECT_NEAR(p.points[25].curvature, (std::numbers::pi_v<float> / 2) / 2.0f, 1e-5f);
    EXPECT_EQ(p.points[10].curvature, 0.0f);
    // The stretch from 20 to 30 m contains the corner at 25. The one from 2 to 12 m contains none,
    // and the corner at station 0 already lies behind it.
    EXPECT_NEAR(peak_curvature_ahead(p, 20.0f, 10.0f), p.points[25].curvature, 1e-5f);
    EXPECT_EQ(peak_curvature_ahead(p, 2.0f, 10.0f), 0.0f);
}

TEST(SimPath, SamplingWrapsAroundACircuitAndHoldsAtTheEndOfAnOpenPath) {
    const SimPath loop = square();
    // 95 + 10 is 105, which on a 100 m lap is station 5.
    const SimPathPoint wrapped = sample_sim_path(loop, 95.0f, 10.0f);
    EXPECT_FLOAT_EQ(wrapped.station_m, 5.0f);
    EXPECT_EQ(wrapped.position, (Vec2{5, 0}));

    const SimPath open = path_of({{0, 0}, {10, 0}, {10, 10}}, false);
    // 15 + 30 is 45 on a path of 20 m, so the last point is returned whole, tangent included, with
    // no extrapolation beyond it.
    const SimPathPoint end = sample_sim_path(open, 15.0f, 30.0f);
    const SimPathPoint& last = open.points.back();
    EXPECT_EQ(end.position, last.position);
    EXPECT_EQ(end.station_m, last.station_m);
    EXPECT_EQ(end.tangent, last.tangent);

    // Station 3.25 falls between the points at 3 and 4 m, so position is interpolated and not
    // snapped to a point.
    const SimPathPoint mid = sample_sim_path(open, 3.0f, 0.25f);
    EXPECT_FLOAT_EQ(mid.station_m, 3.25f);
    EXPECT_FLOAT_EQ(mid.position.x, 3.25f);
    EXPECT_EQ(sample_sim_path(open, -4.0f, 0.0f).station_m, 0.0f);

    // Across a corner the tangent turns and stays of unit length.
    const SimPathPoint corner = sample_sim_path(open, 9.5f, 0.0f);
    // A plain blend of two unit tangents in different directions is shorter than 1, so this holds
    // only if the result is normalised.
    EXPECT_NEAR(length(corner.tangent), 1.0f, 1e-6f);
    EXPECT_GT(corner.tangent.y, 0.0f);
}

TEST(SimPath, LocateFindsTheNearestPointEvenFromAStaleHint) {
    std::vector<Vec2> long_line = {{0, 0}, {500, 0}};
    const SimPath p = path_of(long_line, false);
    const PathLocation near = *locate_on_sim_path(p, 40.2f, 3.0f, 38);
    EXPECT_EQ(near.index, 40u);
    EXPECT_FLOAT_EQ(near.lateral_m, 3.0f);
    // The station is that of the nearest point, not the projection of 40.2 onto the line, so it
    // moves in steps of the point spacing.
    EXPECT_EQ(near.station_m, 40.0f);
    // The hint is 395 points off. It may speed up the search but must not decide the answer.
    const PathLocation far = *locate_on_sim_path(p, 400.1f, -2.0f, 5);
    EXPECT_EQ(far.index, 400u);
    EXPECT_FLOAT_EQ(far.lateral_m, -2.0f);
    // Hints wrap around the number of points.
    EXPECT_EQ(locate_on_sim_path(p, 1.0f, 0.0f, 501 + 3)->index, 1u);
    // A path without points gives no location, so the result has to be tested before it is
    // dereferenced.
    EXPECT_FALSE(locate_on_sim_path(path_of({{1, 1}, {1, 1}, {1, 1}}, true), 0, 0, 0));
}

TEST(SimPath, BuiltInPaths) {
    const SimPath dyn = dynamic_straight_with_turns();
    EXPECT_EQ(dyn.name, "Dynamic Straight With Turns");
    EXPECT_FALSE(dyn.closed);
    EXPECT_EQ(dyn.points.front().position, (Vec2{0, 0}));
    EXPECT_EQ(dyn.points.back().position, (Vec2{235, -215}));
    // Straights of 80, 50, 60 and 70 m between arcs of a quarter circle each.
    EXPECT_NEAR(dyn.total_length_m, 80 + 50 + 60 + 70 + 2 * 35 * 1.5708f + 25 * 1.5708f, 0.5f);

    const SimPath gp = hypothetical_grand_prix_circuit();
    EXPECT_EQ(gp.name, "Hypothetical Grand Prix Circuit");
    EXPECT_TRUE(gp.closed);
    EXPECT_NEAR(gp.total_length_m, 140 + 70 + 160 + 70 + 20 + 4 * 40 * 1.5708f, 0.5f);
    // Curvature sits at the waypoint joins; over a lap it adds up to one full turn.
    float turned = 0;
    for (std::size_t i = 0; i + 1 < gp.points.size(); ++i)
        turned += gp.points[i].curvature * (gp.points[i + 1].station_m - gp.points[i].station_m);
    // The total is positive, so left turns have positive curvature and the lap runs anticlockwise.
    // The loop leaves out the last point, whose step leads back to the start.
    EXPECT_NEAR(turned, 2 * std::numbers::pi_v<float>, 0.05f);
}

}  // namespace
}  // namespace wheelbase::sim
