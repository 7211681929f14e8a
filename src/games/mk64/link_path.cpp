/*
 * Computes the centre lines of the roads that join placed courses, and places course geometry in
 * the world. build_link_path strings Bezier curves and a helix into one dense control polyline,
 * and resample_path turns that into evenly spaced points. The resampling runs on a PathResampler,
 * whose cursor only moves forward. The Placement methods are separate from this and carry points,
 * vertices and triangles through one rotation followed by one translation.
 */
#include "games/mk64/link_path.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "world/geometry_kit.hpp"
#include "world/rotation.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

glm::vec3 at_angle(float radius, float y, float angle) {
    return glm::vec3{radius * std::cos(angle), y, radius * std::sin(angle)};
}

}  // namespace

// Keeps a view of the points, not a copy, so the caller's array must outlive the resampler.
PathResampler::PathResampler(std::span<const glm::vec3> pts) : points(pts) {
    lengths.reserve(points.size());
    float run = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) run += glm::length(points[i] - points[i - 1]);
        lengths.push_back(run);
    }
    total = run;
    // Rounding up keeps the spacing at or under 18: a length of 100 gives ceil(5.56) = 6 intervals
    // of 16.67 units.
    intervals = base::sat_cast<std::uint64_t>(std::ceil(total / path_spacing));
}

// The cursor never steps back, so a smaller k after a larger one would be measured on a segment
// too far along. A positive interval count implies at least two points, which makes segment i + 1
// valid below.
glm::vec3 interpolate_path_point(PathResampler& s, std::uint64_t k) {
    const std::size_t n = s.points.size();
    assert(n > 0 && "interpolate_path_point of an empty polyline");
    if (s.intervals == 0) return s.points.front();
    // The end lands on the last point itself, not on its reconstruction
    // from the last segment, so joined roads meet without a seam.
    if (k >= s.intervals) return s.points[n - 1];
    // Distance of point k along the line: with a length of 100 in 6 intervals, point 3 lies at 50.
    const float target = static_cast<float>(k) * s.total / static_cast<float>(s.intervals);
    while (s.segment + 2 < n && s.lengths[s.segment + 1] < target) ++s.segment;
    const std::size_t i = s.segment;
    const glm::vec3 p = s.points[i];
    const glm::vec3 q = s.points[i + 1];
    // The floor of 1e-5 avoids dividing by zero where two points coincide, and the clamp keeps
    // rounding from placing a point outside its segment.
    const float t = std::clamp((target - s.lengths[i]) / std::max(s.lengths[i + 1] - s.lengths[i], 1e-5f), 0.0f, 1.0f);
    return p + (q - p) * t;
}

// Walks k upwards through a single resampler, as its cursor requires, so the whole path costs one
// pass over the segments.
std::vector<glm::vec3> resample_path(std::span<const glm::vec3> points) {
    if (points.empty()) return {};
    PathResampler state(points);
    // No length to spread points over: the polyline is its first point
    // (taken literally, 0 / 0 would place it at NaN).
    if (state.intervals == 0) return {points.front()};
    // An infinite length saturates the count; counting up to it never ends.
    if (state.intervals > max_path_intervals) return {};
    std::vector<glm::vec3> out;
    out.reserve(state.intervals + 1);
    for (std::uint64_t k = 0; k <= state.intervals; ++k) out.push_back(interpolate_path_point(state, k));
    return out;
}

std::vector<glm::vec3> build_link_path(std::span<const std::span<const glm::vec3>> piece_paths, std::size_t k) {
    const std::size_t n = piece_paths.size();
    assert(k < n && "link of a piece that does not exist");
    const std::span<const glm::vec3> from = piece_paths[k];
    const std::span<const glm::vec3> to = piece_paths[(k + 1) % n];
    assert(from.size() >= 4 && to.size() >= 4 && "link paths join paths of at least 4 nodes");

    // The n pieces share a full circle, and link k covers the angles from theta to theta + delta.
    // With n = 8 and k = 0 the three way points lie at 8.1, 22.5 and 36.9 degrees.
    const float theta = static_cast<float>(k) * two_pi / static_cast<float>(n);
    const float delta = two_pi / static_cast<float>(n);
    // These remainders vary the height, helix radius and climb from link to link, so neighbouring
    // links differ.
    const float m3 = static_cast<float>(k % 3);
    const float m4 = static_cast<float>(k % 4);

    const glm::vec3 a_end = from.back();
    // Horizontal heading at the end of the first path, and b likewise at the start of the next;
    // taken over three steps rather than one, it depends less on a single node.
    const glm::vec3 a = world::unit_xz(a_end - from[from.size() - 4], glm::vec3{0.0f});
    const glm::vec3 b_start = to.front();
    const glm::vec3 b = world::unit_xz(to[3] - b_start, glm::vec3{0.0f});

    const float alpha1 = theta + 0.18f * delta;
    const float alpha_m = theta + 0.5f * delta;
    const float alpha2 = theta + delta - 0.18f * delta;
    const float c1 = std::cos(alpha1), s1 = std::sin(alpha1);
    const float cm = std::cos(alpha_m), sm = std::sin(alpha_m);
    const float c2 = std::cos(alpha2), s2 = std::sin(alpha2);

    const glm::vec3 r1 = at_angle(43000.0f, 2900.0f + 220.0f * m3, alpha1);
    const float r = 2300.0f + 350.0f * m3;
    // The helix axis stands at radius 37000, so adding r puts H0 on the helix at its outermost
    // point.
    const glm::vec3 h0 = at_angle(37000.0f + r, 3400.0f + 220.0f * m3, alpha_m);
    const glm::vec3 r2 = at_angle(68000.0f, 3300.0f + 220.0f * m3, alpha2);
    const glm::vec3 lift{0.0f, 450.0f, 0.0f};
    // The end nodes come from the placed courses; the curves from and to
    // them are sampled every 18 units of their length, without end for an
    // infinite one. (A NaN end fails the comparison too.)
    const float reach = static_cast<float>(max_path_intervals) * path_spacing;
    if (!(glm::distance(a_end, r1) + glm::distance(b_start, r2) <= reach)) return {};

    std::vector<glm::vec3> control{a_end};
    // The direction (-s, 0, c) is that of growing angle. The handle before a joint lies against it
    // and the handle after lies along it, so the road passes R1, H0 and R2 without a kink.
    world::append_bezier_points(control, a_end, a_end + a * 1750.0f + lift, r1 + glm::vec3{s1, 0.0f, -c1} * 3000.0f, r1);
    world::append_bezier_points(control, r1, r1 + glm::vec3{-s1, 0.0f, c1} * 2600.0f,
                                h0 + glm::vec3{sm, 0.0f, -cm} * 2600.0f, h0);
    // The helix climbs from H0 through one turn, or two on every fourth link.
    const float turns = k % 4 == 3 ? 2.0f : 1.0f;
    // Steps of at most 17 units round the circle: r = 2300 and one turn give ceil(850.08) = 851.
    const std::uint64_t count = base::sat_cast<std::uint64_t>(std::ceil(turns * two_pi * r / 17.0f));
    // Chosen so that the helix ends at 6100 + 280 * m4. For k = 5 it starts at 3840, climbs 2540
    // and ends at 6380, the height of H1.
    const float climb = 2700.0f + 280.0f * m4 - 220.0f * m3;
    // Starts at 1 because H0 is already the end of the previous curve. The height follows 3t^2 -
    // 2t^3, whose slope is zero at both ends, so the helix joins the level curves smoothly.
    for (std::uint64_t j = 1; j <= count; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(count);
        const float angle = alpha_m + turns * two_pi * t;
        control.push_back(glm::vec3{37000.0f * cm + r * std::cos(angle),
                                    3400.0f + 220.0f * m3 + (3.0f - 2.0f * t) * (t * t) * climb,
                                    37000.0f * sm + r * std::sin(angle)});
    }
    // Whole turns bring the helix back to the angle it began at, so H1 stands straight above H0.
    const glm::vec3 h1{h0.x, 6100.0f + 280.0f * m4, h0.z};
    world::append_bezier_points(control, h1, h1 + glm::vec3{-sm, 0.0f, cm} * 2600.0f,
                                r2 + glm::vec3{s2, 0.0f, -c2} * 2600.0f, r2);
    world::append_bezier_points(control, r2, r2 + glm::vec3{-s2, 0.0f, c2} * 3000.0f, b_start - b * 1750.0f + lift,
                                b_start);
    return resample_path(control);
}

// The points must not be a view of out itself, since reserving may move its storage.
void Placement::extend_placed_points(std::vector<glm::vec3>& out, std::span<const glm::vec3> points) const {
    out.reserve(out.size() + points.size());
    for (const glm::vec3& p : points) out.push_back(place_point(p));
}

void Placement::extend_placed_points(std::vector<glm::vec3>& out, std::span<const world::CourseVertex> vertices) const {
    out.reserve(out.size() + vertices.size());
    for (const world::CourseVertex& v : vertices) out.push_back(place_point(v.pos));
}

// Corners stay in threes: triangle t fills places 3t to 3t + 2 after what out already held.
void Placement::extend_placed_points(std::vector<glm::vec3>& out, std::span<const world::CollisionTri> triangles) const {
    out.reserve(out.size() + 3 * triangles.size());
    for (const world::CollisionTri& t : triangles) {
        out.push_back(place_point(t.a));
        out.push_back(place_point(t.b));
        out.push_back(place_point(t.c));
    }
}

world::CourseVertex Placement::placed_vertex(const world::CourseVertex& v) const {
    world::CourseVertex out = v;
    out.pos = place_point(v.pos);
    return out;
}

// Each index is checked before it is used, and the first bad one ends the call, so a caller never
// receives a partly filled triangle.
base::Result<std::array<world::CourseVertex, 3>> Placement::placed_triangle(
    std::array<std::size_t, 3> indices, std::span<const world::CourseVertex> vertices) const {
    std::array<world::CourseVertex, 3> out;
    for (std::size_t i = 0; i < 3; ++i) {
        if (indices[i] >= vertices.size()) {
            return base::fail("vertex index {} is past the {} vertices", indices[i], vertices.size());
        }
        out[i] = placed_vertex(vertices[indices[i]]);
    }
    return out;
}

}  // namespace dunevar::mk64
