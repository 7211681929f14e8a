/*
 * Computes a ring road from formulas and returns it as a complete course. Each sector's control
 * polyline is resampled into nodes, sometimes given a ridge and, for the coast variant, flattened,
 * then added to the racing path. Once all sectors exist, build_link_roads receives them with the
 * four materials, and the start line is laid last. Sectors meet because each begins with the same
 * formula, at the same angle, as the previous one ends.
 */
#include "games/mk64/track_pieces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string_view>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "base/arith.hpp"
#include "games/mk64/course_dressing.hpp"
#include "games/mk64/link_path.hpp"
#include "games/mk64/link_road.hpp"
#include "world/geometry_kit.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;
constexpr float four_pi = 4.0f * pi;

constexpr float big_circle_radius = 58000.0f;
constexpr float big_circle_height = 1800.0f;
constexpr float ridge_height = 160.0f;
constexpr float fall_out_height = -2400.0f;

// A road picture: bright edges, a dark band across the top rows and dark
// lines along it (x AND 30 = 0) on the body colour.
world::DecodedTexture road_texture(Rgba edge, Rgba dark, Rgba body) {
    return generated_texture(128, 64, [&](std::uint32_t x, std::uint32_t y) {
        if (x <= 4 || x >= 123) return edge;
        // x & 30 is zero for the first two of every 32 columns. Columns 0 and 1 are already edge,
        // so lines show at 32-33, 64-65 and 96-97.
        if (y <= 1 || (x & 30) == 0) return dark;
        return body;
    });
}

// These labels must keep step with the geometry: case 0 gets two turns in its first helix in
// sector_control, and case 2 gets the ridge.
std::string_view sector_kind(std::size_t i) {
    switch (i % 4) {
        case 0: return "Double spiral";
        case 2: return "Jump ridge";
        default: return "Drift bowls";
    }
}

glm::vec3 at_angle(float radius, float y, float angle) {
    return glm::vec3{radius * std::cos(angle), y, radius * std::sin(angle)};
}

// Appends the helix points j = 1 .. m around `centre`: the angle runs from
// `start` through `sweep`, the height from y0 by `rise` along a smoothstep.
void append_helix(std::vector<glm::vec3>& points, glm::vec3 centre, float radius, float start, float sweep, float y0,
                  float rise) {
    // Rounding up keeps steps, measured in plan, no longer than path_spacing. A zero sweep gives m
    // = 0, and the loop with its division by m doesn't run.
    const std::uint64_t m = base::sat_cast<std::uint64_t>(std::ceil(sweep * radius / path_spacing));
    for (std::uint64_t j = 1; j <= m; ++j) {
        const float w = static_cast<float>(j) / static_cast<float>(m);
        const float phi = start + sweep * w;
        // The smoothstep is level at w = 0 and w = 1, so the climb begins and ends without a kink;
        // w = 0.5 gives 2 * 0.25, half the rise.
        points.push_back(glm::vec3{centre.x + radius * std::cos(phi), y0 + rise * (3.0f - 2.0f * w) * (w * w),
                                   centre.z + radius * std::sin(phi)});
    }
}

// The control polyline of sector i: big circle, in to the first helix,
// out through the waypoint to the second helix, back to the big circle.
std::vector<glm::vec3> sector_control(std::size_t i) {
    const float a0 = static_cast<float>(i) * two_pi / 17.0f;
    const float a1 = static_cast<float>(i + 1) * two_pi / 17.0f;
    const float delta = a1 - a0;
    const glm::vec3 tangent0{-std::sin(a0), 0.0f, std::cos(a0)};  // anticlockwise along the circle at a0
    const glm::vec3 tangent1{-std::sin(a1), 0.0f, std::cos(a1)};

    const glm::vec3 q0 = at_angle(big_circle_radius, big_circle_height, a0);
    const glm::vec3 c1 = at_angle(30000.0f, 0.0f, a0 + 0.28f * delta);
    const float r1 = 1800.0f + 450.0f * static_cast<float>(i % 4);
    const float f1 = i % 4 == 0 ? four_pi : two_pi;
    // This point lies on the helix at angle a0 + pi, where append_helix starts. Travel there is
    // along -tangent0, which is why the curve's last handle sits at + tangent0 * 5000.
    glm::vec3 a1_low = c1 - glm::vec3{std::cos(a0), 0.0f, std::sin(a0)} * r1;
    a1_low.y = 1200.0f;

    std::vector<glm::vec3> control{q0};
    world::append_bezier_points(control, q0, q0 + tangent0 * 7000.0f, a1_low + tangent0 * 5000.0f, a1_low);
    append_helix(control, c1, r1, a0 + pi, f1, 1200.0f, 4200.0f);

    // Whole turns bring the helix back above its entry, so only the height differs: 1200 + 4200 =
    // 5400. A sweep that isn't a multiple of two_pi would leave a gap here.
    const glm::vec3 a1_high{a1_low.x, 5400.0f, a1_low.z};
    const float b = a0 + 0.52f * delta;
    const glm::vec3 waypoint = at_angle(49000.0f, 3600.0f, b);
    // The handles at radius 41500 and 56500 lie 7500 either side of the waypoint on one ray, so
    // the two curves pass through it without a kink.
    world::append_bezier_points(control, a1_high, a1_high - tangent0 * 5500.0f, at_angle(41500.0f, 3600.0f, b), waypoint);

    const glm::vec3 c2 = at_angle(74000.0f, 0.0f, a0 + 0.7f * delta);
    const float r2 = 2300.0f + 400.0f * static_cast<float>(i % 3);
    const float f2 = i % 5 == 0 ? four_pi : two_pi;
    glm::vec3 a2_high = c2 + glm::vec3{std::cos(a1), 0.0f, std::sin(a1)} * r2;
    a2_high.y = 6500.0f;
    world::append_bezier_points(control, waypoint, at_angle(56500.0f, 3600.0f, b), a2_high - tangent1 * 6000.0f, a2_high);
    // 6500 - 4700 must equal big_circle_height, because the road continues from a2_low at that
    // height.
    append_helix(control, c2, r2, a1, f2, 6500.0f, -4700.0f);

    const glm::vec3 a2_low{a2_high.x, big_circle_height, a2_high.z};
    const glm::vec3 q1 = at_angle(big_circle_radius, big_circle_height, a1);
    world::append_bezier_points(control, a2_low, a2_low + tangent1 * 6000.0f, q1 - tangent1 * 7000.0f, q1);
    return control;
}

// A ridge near the end of the sector: up to 160 at its middle, 0 at both ends.
void raise_jump_ridge(std::vector<glm::vec3>& nodes) {
    const std::size_t n = nodes.size();
    if (n == 0) return;
    const std::size_t c = 9 * n / 10;
    // With 2000 nodes, c = 1800 and the ridge covers 1730 to 1890, peaking at 1810. Short paths
    // clip the range.
    const std::size_t lo = c >= 70 ? c - 70 : 0;
    const std::size_t hi = std::min(c + 90, n - 1);
    if (hi <= lo) return;
    for (std::size_t j = lo; j <= hi; ++j) {
        const float t = static_cast<float>(j - lo) / static_cast<float>(hi - lo);
        const float tri = t < 0.5f ? t : 1.0f - t;
        // t = 0.25 adds 0.5 * 0.5 * 160 = 40. The ends add zero, so the node shared with the next
        // sector stays put even when hi is the last one.
        nodes[j].y += (2.0f * tri) * (2.0f * tri) * ridge_height;
    }
}

// 24 stripes, alternately white and near-black, 160 across the road and
// 12 along it, just above the first node.
world::CourseMesh start_line(std::span<const glm::vec3> path) {
    // The first two nodes must differ in x or z, or the division below has a zero length. The lift
    // keeps the stripes off the height of the path itself.
    const glm::vec3 p = path[0] + glm::vec3{0.0f, 0.35f, 0.0f};
    glm::vec3 d = path[1] - path[0];
    d.y = 0.0f;
    d /= std::sqrt(d.x * d.x + d.z * d.z);
    const glm::vec3 s{-d.z, 0.0f, d.x};
    world::CourseMesh mesh;
    constexpr std::array<glm::vec2, 4> no_uv{};
    for (int u = 0; u < 24; ++u) {
        const float o = static_cast<float>(u) * 6.6666665f - 80.0f;
        const float o2 = o + 6.6666665f;
        const glm::vec4 colour = u % 2 == 0 ? glm::vec4{1.0f, 1.0f, 1.0f, 1.0f} : glm::vec4{0.04f, 0.05f, 0.08f, 1.0f};
        world::push_quad(mesh,
                         world::QuadCorners{p + s * o - d * 6.0f, p + s * o2 - d * 6.0f, p + s * o2 + d * 6.0f,
                                            p + s * o + d * 6.0f},
                         no_uv, colour);
    }
    return mesh;
}

}  // namespace

std::vector<world::DecodedTexture> track_piece_textures() {
    std::vector<world::DecodedTexture> out;
    out.push_back(road_texture({255, 224, 87, 255}, {214, 72, 18, 255}, {255, 117, 25, 255}));
    out.push_back(road_texture({231, 247, 255, 255}, {17, 64, 134, 255}, {27, 126, 242, 255}));
    out.push_back(generated_texture(16, 16, [](std::uint32_t x, std::uint32_t y) {
        return y <= 1 || x <= 1 ? Rgba{36, 67, 103, 255} : Rgba{68, 117, 177, 255};
    }));
    out.push_back(generated_texture(64, 64, [](std::uint32_t x, std::uint32_t y) {
        const std::int32_t signed_x = x < 32 ? static_cast<std::int32_t>(x) : -static_cast<std::int32_t>(x);
        // Negating x from 32 on mirrors the slant into a chevron. The mask also wraps negatives
        // into 0 to 31, which % would not: x = 40, y = 0 gives -40 & 31 = 24, a dark pixel.
        const std::int32_t v = (signed_x + static_cast<std::int32_t>(y)) & 31;
        return v < 9 ? Rgba{233, 250, 255, 255} : Rgba{36, 113, 213, 255};
    }));
    return out;
}

world::Course build_track_piece_course(TrackPieceVariant variant) {
    const bool coast = variant == TrackPieceVariant::Coast;
    world::Course course;
    course.name = coast ? "Derod Uvez Pacific Coast" : "Derod Uvez Sky Circuit";
    course.fall_out = world::FallOutRule::constant(fall_out_height);
    course.clear_colour = glm::vec3{0.43f, 0.72f, 0.95f};
    course.sky_top = glm::vec3{0.12f, 0.38f, 0.78f};
    course.sky_horizon = glm::vec3{0.60f, 0.83f, 1.0f};
    course.sky_bottom = glm::vec3{0.27f, 0.42f, 0.60f};
    course.laps = 1;
    course.point_to_point = false;
    course.textures = track_piece_textures();

    std::vector<std::vector<glm::vec3>> sectors;
    sectors.reserve(track_piece_sectors);
    for (std::size_t i = 0; i < track_piece_sectors; ++i) {
        std::vector<glm::vec3> nodes = resample_path(sector_control(i));
        // The ridge comes before the flattening, so on the coast it is scaled too, to 32 high.
        if (i % 4 == 2) raise_jump_ridge(nodes);
        if (coast) {
            for (glm::vec3& p : nodes) p.y = (p.y - 1200.0f) * 0.2f + 100.0f;
        }
        // The section starts at the current path size, so it has to be recorded before the nodes
        // go in.
        course.sections.push_back(world::CourseSection{fmt::format("Sector {} / {}", i + 1, sector_kind(i)),
                                                       course.path.size()});
        // The last node is the next sector's first.
        course.path.insert(course.path.end(), nodes.begin(), nodes.end() - 1);
        sectors.push_back(std::move(nodes));
    }

    world::MaterialKey a, b, c, d;
    // Texture numbers are positions in the list from track_piece_textures, so the two orders must
    // agree.
    a.texture = 0;
    b.texture = 1;
    c.texture = 2;
    d.texture = 3;
    d.scroll_alt = -20;
    d.overlay = 1;
    const RoadTemplates templates{a, b, c, d};
    build_link_roads(course, sectors, templates, !coast, [&](std::size_t j) {
        // No leg stands on another sector's ground track.
        std::vector<glm::vec3> others;
        others.reserve(course.path.size());
        for (std::size_t o = 0; o < sectors.size(); ++o) {
            if (o == j) continue;
            for (const glm::vec3& p : sectors[o]) others.push_back(glm::vec3{p.x, 0.0f, p.z});
        }
        return others;
    });
    course.meshes.push_back(start_line(course.path));
    return course;
}

}  // namespace dunevar::mk64
