/*
 * Checks three steps in laying a road between course pieces: resampling a polyline into evenly
 * spaced points, building the link from one piece's last node to the next piece's first, and
 * moving geometry by a rotation and an offset. Expected values are worked out from plain geometry
 * such as lengths, circles and sines, so a change in spacing, helix shape or turning direction
 * shows up as a number. Refused input is expected to give an empty result, or an error for a bad
 * vertex index.
 */
#include "games/mk64/link_path.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "world/rotation.hpp"

namespace {

using namespace dunevar;
using glm::vec3;

// The gaps between consecutive points, all within `tolerance` of `gap`.
void expect_even(const std::vector<vec3>& points, float gap, float tolerance) {
    // Starting at 1 means that zero or one point passes without a check. A failed ASSERT here
    // leaves only this helper, so the calling test carries on.
    for (std::size_t i = 1; i < points.size(); ++i) {
        ASSERT_NEAR(glm::length(points[i] - points[i - 1]), gap, tolerance) << "at " << i;
    }
}

TEST(ResamplePath, SpacesPointsEvenly) {
    struct Case {
        const char* name;
        std::vector<vec3> polyline;
        std::size_t points;
    };
    // The point count is the length divided by 18, rounded up, plus one. A length of 40 needs 3
    // intervals of 13.33 and so 4 points, while 36 fits 2 intervals exactly and gives 3.
    const Case cases[] = {
        {"straight 36", {{0, 0, 0}, {36, 0, 0}}, 3},
        {"straight 40", {{0, 0, 0}, {40, 0, 0}}, 4},
        {"bent", {{0, 0, 0}, {30, 0, 0}, {30, 0, 30}, {30, 40, 30}}, 7},
        {"uneven segments", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {100, 0, 0}}, 7},
        {"short", {{0, 0, 0}, {0, 0.5f, 0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vec3> out = mk64::resample_path(c.polyline);
        ASSERT_EQ(out.size(), c.points);
        EXPECT_EQ(out.front(), c.polyline.front());
        EXPECT_EQ(out.back(), c.polyline.back());  // exactly
        float total = 0.0f;
        for (std::size_t i = 1; i < c.polyline.size(); ++i) total += glm::length(c.polyline[i] - c.polyline[i - 1]);
        // The helper measures straight distances, which come out shorter than the distance along
        // the path where two points lie on either side of a corner, so the bent case is left out.
        if (std::string_view(c.name) != "bent") {
            expect_even(out, total / static_cast<float>(c.points - 1), 1e-3f);
        }
    }
    // On a bend the points keep to the polyline: the second lies 18 along the first leg.
    const std::vector<vec3> bent = mk64::resample_path(std::vector<vec3>{{0, 0, 0}, {30, 0, 0}, {30, 0, 30}, {30, 40, 30}});
    // The legs of 30, 30 and 40 add up to 100, and 6 intervals make steps of 16.67. Point 2 is at
    // 33.33 along the path, which is 3.33 past the first corner and therefore on the z leg.
    EXPECT_NEAR(bent[1].x, 100.0f / 6.0f, 1e-4f);
    EXPECT_NEAR(bent[2].z, 100.0f / 3.0f - 30.0f, 1e-4f);
}

TEST(ResamplePath, APolylineWithoutLengthIsItsFirstPoint) {
    const vec3 p{3, 4, 5};
    EXPECT_TRUE(mk64::resample_path({}).empty());
    EXPECT_EQ(mk64::resample_path(std::vector<vec3>{p}), std::vector<vec3>{p});
    // Three equal points: one point, not NaN.
    EXPECT_EQ(mk64::resample_path(std::vector<vec3>{p, p, p}), std::vector<vec3>{p});
}

TEST(ResamplePath, RefusesLengthsNoPathCanHave) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Floats of this size are 2 apart, so both this length and the one 18 longer are held exactly
    // and the limit is tested to the single interval.
    constexpr float longest = 18.0f * 1048576.0f;  // exactly max_path_intervals intervals
    struct Case {
        const char* name;
        std::vector<vec3> polyline;
        std::size_t points;  // 0: refused
    };
    const Case cases[] = {
        {"the longest path", {{0, 0, 0}, {longest, 0, 0}}, (1u << 20) + 1},
        {"one interval more", {{0, 0, 0}, {longest + 18.0f, 0, 0}}, 0},
        {"longer than any course", {{0, 0, 0}, {1e30f, 0, 0}}, 0},
        {"infinite coordinate", {{0, 0, 0}, {0, 0, 100}, {inf, 0, 100}}, 0},
        {"infinite length of finite points", {{-3e38f, 0, 0}, {3e38f, 0, 0}}, 0},
        // A NaN length counts no interval: the first point, as for no length.
        {"NaN coordinate", {{1, 2, 3}, {std::nanf(""), 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vec3> out = mk64::resample_path(c.polyline);
        ASSERT_EQ(out.size(), c.points);
        if (c.points > 0) {
            EXPECT_EQ(out.front(), c.polyline.front());
        }
        // A one-point result holds the first node, not the last. In the NaN case the last node
        // could not compare equal to anything anyway.
        if (c.points > 1) {
            EXPECT_EQ(out.back(), c.polyline.back());
        }
    }
}

TEST(ResamplePath, TheCursorOnlyMovesForward) {
    const std::vector<vec3> line{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {90, 0, 0}};
    // The calls below share this state and ask for rising indices. Point 2 lies at 2 * 18 = 36,
    // between the running lengths 20 and 90, which leaves the cursor on segment 2.
    mk64::PathResampler state(line);
    EXPECT_EQ(state.total, 90.0f);
    EXPECT_EQ(state.intervals, 5u);
    EXPECT_EQ(state.lengths, (std::vector<float>{0, 10, 20, 90}));
    EXPECT_EQ(mk64::interpolate_path_point(state, 0), vec3(0, 0, 0));
    EXPECT_EQ(mk64::interpolate_path_point(state, 2), vec3(36, 0, 0));
    EXPECT_EQ(state.segment, 2u);
    EXPECT_EQ(mk64::interpolate_path_point(state, 5), vec3(90, 0, 0));
}

// Paths of four pieces around the circle of the Ultra layout, each a short
// straight along the circle's tangent.
std::vector<std::vector<vec3>> circle_pieces(std::size_t n) {
    std::vector<std::vector<vec3>> pieces;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(n);
        const vec3 centre{56000.0f * std::cos(a), 600.0f, 56000.0f * std::sin(a)};
        const vec3 tangent{-std::sin(a), 0.0f, std::cos(a)};
        std::vector<vec3> path;
        // Seven nodes run from 300 before the centre to 300 past it, towards rising angles, so the
        // last node of each piece faces the first node of the next.
        for (int k = -3; k <= 3; ++k) path.push_back(centre + tangent * (100.0f * static_cast<float>(k)));
        pieces.push_back(path);
    }
    return pieces;
}

TEST(BuildLinkPath, RunsFromOnePieceToTheNext) {
    const auto pieces = circle_pieces(4);
    const std::vector<std::span<const vec3>> paths(pieces.begin(), pieces.end());
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::vector<vec3> link = mk64::build_link_path(paths, k);
        ASSERT_GT(link.size(), 1000u);
        EXPECT_EQ(link.front(), pieces[k].back());
        // The index wraps round, so link 3 closes the circle at piece 0.
        EXPECT_EQ(link.back(), pieces[(k + 1) % 4].front());
        // Even spacing, at most 18 apart.
        const float gap = glm::length(link[1] - link[0]);
        EXPECT_LE(gap, 18.0f);
        expect_even(link, gap, 0.05f);
        // The helix ends at 6100 + 280 (k mod 4) and climbs no higher.
        float top = 0.0f;
        for (const vec3& p : link) top = std::max(top, p.y);
        // The highest sampled point may fall just short of the true top, hence the tolerance of 1.
        // Link 3 should reach 6100 + 840 = 6940.
        EXPECT_NEAR(top, 6100.0f + 280.0f * static_cast<float>(k % 4), 1.0f);
    }
}

TEST(BuildLinkPath, EveryFourthLinkClimbsTwoTurns) {
    // Links 0 and 3 share the helix radius (k mod 3 = 0); link 3 goes round twice.
    const auto pieces = circle_pieces(6);
    const std::vector<std::span<const vec3>> paths(pieces.begin(), pieces.end());
    auto helix_points = [&](std::size_t k) {
        // The helix stands at the angle halfway between pieces k and k + 1, which is 30 degrees
        // for link 0 of six.
        const float mid = (static_cast<float>(k) + 0.5f) * 2.0f * std::numbers::pi_v<float> / 6.0f;
        const vec3 centre{37000.0f * std::cos(mid), 0.0f, 37000.0f * std::sin(mid)};
        std::size_t count = 0;
        for (const vec3& p : mk64::build_link_path(paths, k)) {
            const float d = std::hypot(p.x - centre.x, p.z - centre.z);
            count += std::fabs(d - 2300.0f) < 2.0f && p.y > 3401.0f ? 1 : 0;  // above H0, where the helix starts
        }
        return static_cast<float>(count);
    };
    const float one = helix_points(0);
    const float two = helix_points(3);
    // A full turn is about 14451 long, or some 803 points. The lower bound leaves room for points
    // that the radius and height filter drops.
    EXPECT_GT(one, 700.0f);  // a turn of 2 pi 2300 at 18 apart
    EXPECT_NEAR(two / one, 2.0f, 0.15f);
}

TEST(BuildLinkPath, EndsNoRoadCanReachGiveNoLink) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        vec3 end;  // replaces the last node of piece 0
    };
    const Case cases[] = {
        {"infinite", {inf, 600, 0}},
        {"NaN", {std::nanf(""), 600, 0}},
        {"far beyond any course", {1e30f, 600, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = circle_pieces(4);
        // Link 0 starts at this node, while link 3 ends at the other end of the same piece.
        pieces[0].back() = c.end;
        const std::vector<std::span<const vec3>> paths(pieces.begin(), pieces.end());
        EXPECT_TRUE(mk64::build_link_path(paths, 0).empty());
        // The start of the link into the damaged piece is its first node, which is sound.
        EXPECT_EQ(mk64::build_link_path(paths, 3).back(), pieces[0].front());
    }
}

TEST(Placement, TurnsThenMoves) {
    const float yaw = 0.5f;
    // A turn about y by yaw takes the sine and cosine of half the angle.
    mk64::Placement place{world::quat_xyzw(0.0f, std::sin(yaw / 2), 0.0f, std::cos(yaw / 2)), vec3{100, 600, -50}};
    const vec3 p{10, 2, 20};
    // Turning comes before the offset, giving about (118.36, 602, -37.24). Moving first would
    // swing the offset round as well.
    const vec3 expected{10 * std::cos(yaw) + 20 * std::sin(yaw) + 100, 602, -10 * std::sin(yaw) + 20 * std::cos(yaw) - 50};
    const vec3 got = place.place_point(p);
    EXPECT_NEAR(got.x, expected.x, 1e-3f);
    EXPECT_NEAR(got.y, expected.y, 1e-3f);
    EXPECT_NEAR(got.z, expected.z, 1e-3f);

    world::CourseVertex v;
    v.r = 0.2f;
    v.u = 3.0f;
    v.pos = p;
    const world::CourseVertex placed = place.placed_vertex(v);
    EXPECT_EQ(placed.pos, got);
    EXPECT_EQ(placed.r, 0.2f);
    EXPECT_EQ(placed.u, 3.0f);

    // The point already present must survive, since the calls append: 1 + 2 + 1 + 3 = 7.
    std::vector<vec3> out{vec3{1, 1, 1}};
    place.extend_placed_points(out, std::vector<vec3>{p, p});
    place.extend_placed_points(out, std::vector<world::CourseVertex>{v});
    world::CollisionTri t;
    t.a = p;
    // Turning the origin leaves it in place, so this corner lands exactly on the offset.
    t.b = vec3{0};
    t.c = p;
    place.extend_placed_points(out, std::vector<world::CollisionTri>{t});
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], vec3(1, 1, 1));
    for (std::size_t i : {1u, 2u, 3u, 4u, 6u}) EXPECT_EQ(out[i], got);
    EXPECT_EQ(out[5], vec3(100, 600, -50));

    const std::vector<world::CourseVertex> vertices{v, v};
    const auto tri = place.placed_triangle({1, 0, 1}, vertices);
    ASSERT_TRUE(tri.ok());
    EXPECT_EQ((*tri)[2], placed);
    // Index 2 equals the vertex count, making it the first one out of range.
    const auto beyond = place.placed_triangle({0, 2, 1}, vertices);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().short_form(), "vertex index 2 is past the 2 vertices");
}

}  // namespace
