/*
 * Builds the visible and solid parts of the sky roads from their centre lines. For each path,
 * build_link_road sweeps a banked cross-section along the points and emits surface, walls,
 * underside, strips, legs and item boxes, while decorate_link sets gems beside it.
 * build_link_roads runs both for all paths in parallel, each into a Course of its own, and then
 * joins the results in path order. Widths, banking and spacing are counted in path points rather
 * than units, so the paths should be evenly sampled.
 */
#include "games/mk64/link_road.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "base/parallel.hpp"
#include "world/geometry_kit.hpp"
#include "world/rotation.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
constexpr std::array<glm::vec2, 4> no_uv{};

// The course named so gets low walls: its road runs along the sea.
constexpr std::string_view low_wall_course = "Derod Uvez Pacific Coast";

constexpr std::size_t mesh_segments = 100;   // road segments per flushed mesh
constexpr std::size_t box_spacing = 150;     // item-box rows every so many segments, at 75, 225, ...
constexpr std::size_t leg_spacing = 140;     // support legs considered at 70, 210, ...
constexpr std::size_t strip_spacing = 320;   // chevron strips at 320 to 328, 640 to 648, ...
constexpr std::size_t decoration_spacing = 420;
constexpr std::size_t max_decoration_vertices = 4092;

float half_width(std::size_t i, std::size_t n) {
    const float from_end = static_cast<float>(std::min(i, n - 1 - i));
    return 80.0f + 40.0f * std::min(1.0f, from_end / 60.0f);
}

world::CourseMesh mesh_of(const world::MaterialKey& key, std::size_t reserve = 0) {
    world::CourseMesh m;
    // The cast assigns only the material part of the mesh and leaves its other fields as
    // constructed.
    static_cast<world::MaterialKey&>(m) = key;
    m.list_id = world::no_list_id;
    m.vertices.reserve(reserve);
    return m;
}

// Horizontal bounds of some points, widened by a margin.
struct Box {
    float min_x, max_x, min_z, max_z;

    bool holds(glm::vec3 p) const { return p.x >= min_x && p.x <= max_x && p.z >= min_z && p.z <= max_z; }
};

template <typename Centre>
Box box_around(std::size_t count, Centre&& centre, float margin) {
    // Starts inside out, so with no points at all it holds nothing.
    Box b{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec3 c = centre(i);
        b.min_x = std::min(b.min_x, c.x - margin);
        b.max_x = std::max(b.max_x, c.x + margin);
        b.min_z = std::min(b.min_z, c.z - margin);
        b.max_z = std::max(b.max_z, c.z + margin);
    }
    return b;
}

// Which of the support legs at `at` may not stand: road of the same path at
// least 60 points away and 40 or more below within 250 units, or an avoid
// point within 240. The few leg sites are tested against every point; avoid
// points outside the sites' box are passed over, which changes no answer.
std::vector<bool> blocked_legs(std::span<const glm::vec3> path, std::span<const std::size_t> at,
                               std::span<const glm::vec3> avoid) {
    std::vector<bool> blocked(at.size(), false);
    for (std::size_t l = 0; l < at.size(); ++l) {
        const std::size_t i = at[l];
        const glm::vec3 p = path[i];
        for (std::size_t j = 0; j < path.size(); ++j) {
            // Skips road within 59 points of the leg, which is the stretch the leg itself carries.
            // Written as sums because i - j would wrap for unsigned values.
            if (j + 60 > i && i + 60 > j) continue;
            const glm::vec3 q = path[j];
            const float dx = q.x - p.x, dz = q.z - p.z;
            if (q.y <= p.y - 40.0f && dx * dx + dz * dz <= 250.0f * 250.0f) {
                blocked[l] = true;
                break;
            }
        }
    }
    // One unit wider than the 240 tested below, so rounding at the box edge cannot pass over a
    // point that would block a leg.
    const Box box = box_around(at.size(), [&](std::size_t l) { return path[at[l]]; }, 241.0f);
    for (const glm::vec3& a : avoid) {
        if (!box.holds(a)) continue;
        for (std::size_t l = 0; l < at.size(); ++l) {
            if (blocked[l]) continue;
            const glm::vec3 p = path[at[l]];
            const float dx = a.x - p.x, dz = a.z - p.z;
            // Height is measured from y = 0 under the site and not from the road, so an avoid
            // point more than 240 above or below zero blocks nothing.
            if (dx * dx + a.y * a.y + dz * dz <= 240.0f * 240.0f) blocked[l] = true;
        }
    }
    return blocked;
}

// Two square columns under the road, leaning in from 150 out at y = -1200
// to 95 out just under the road.
void push_legs(world::CourseMesh& mesh, std::span<const glm::vec3> path, std::size_t i) {
    const glm::vec3 p = path[i];
    const glm::vec3 e = world::unit_xz(path[i + 1] - path[i > 0 ? i - 1 : 0], glm::vec3{0.0f, 0.0f, -1.0f});
    const glm::vec3 s{e.z, 0.0f, -e.x};
    constexpr std::array<glm::vec2, 4> uvs{glm::vec2{0, 1}, glm::vec2{1, 1}, glm::vec2{1, 0}, glm::vec2{0, 0}};
    for (float sign : {1.0f, -1.0f}) {
        glm::vec3 bottom = p + s * (sign * 150.0f);
        bottom.y = -1200.0f;
        glm::vec3 top = p + s * (sign * 95.0f);
        // Ten below the centre line puts the column tops one unit under the underside, which is
        // drawn nine below.
        top.y = p.y - 10.0f;
        // Corners of a 20 by 20 square turned with the road, in the order A to D that the face
        // table relies on.
        auto square = [&](glm::vec3 c) {
            return std::array<glm::vec3, 4>{c - e * 10.0f - s * 10.0f, c + e * 10.0f - s * 10.0f,
                                            c + e * 10.0f + s * 10.0f, c - e * 10.0f + s * 10.0f};
        };
        const auto lo = square(bottom), hi = square(top);
        // Faces A-B, D-A, C-D, B-C (A..D = 0..3), each bottom, bottom, top, top.
        constexpr std::array<std::array<int, 2>, 4> faces{{{0, 1}, {3, 0}, {2, 3}, {1, 2}}};
        // Four faces on each of two columns make 8 quads, or 48 vertices, the amount
        // build_link_road sets aside for them. The ends are left open.
        for (const auto& f : faces) {
            world::push_quad(mesh, world::QuadCorners{lo[f[0]], lo[f[1]], hi[f[1]], hi[f[0]]}, uvs, white);
        }
    }
}

}  // namespace

// The normal comes from the order of the corners. Walls carry the road's ground class but are
// flagged as not being floor.
world::CollisionTri wall_collision_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    world::CollisionTri t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.normal = world::triangle_normal(a, b, c);
    t.tag = 0;
    t.ground = world::class_road;
    t.floor = false;
    return t;
}

// Works in two passes: the first stores running sums of the bank wanted at each point, the second
// averages them over a window of up to 37 points. The average at any point is then one
// subtraction, and sudden turns ease in and out.
std::vector<glm::vec3> banked_side_vectors(std::span<const glm::vec3> path) {
    const std::size_t n = path.size();
    std::vector<float> bank(n + 1, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // The first point has no way in: it turns nothing. (Measured against
        // the fallback direction it would tilt the start of every road that
        // does not happen to head towards -z.)
        if (i == 0) continue;
        const glm::vec3 u = world::unit_xz(path[i] - path[i - std::min<std::size_t>(i, 6)], glm::vec3{0.0f, 0.0f, -1.0f});
        // At the last point there is no way out, so the heading falls back to u and the turn is 0.
        const glm::vec3 v = world::unit_xz(path[std::min(i + 6, n - 1)] - path[i], u);
        // Signed angle between the horizontal headings over the six points before and the six
        // after, from their cross and dot products.
        const float turn = std::atan2(u.z * v.x - u.x * v.z, u.x * v.x + u.z * v.z);
        // The cap is reached at a turn of 0.06 radians, since 3.6666667 * 0.06 = 0.22. Entry i + 1
        // holds the sum of points 0 to i, hence the n + 1 entries.
        bank[i + 1] = bank[i] + std::clamp(3.6666667f * turn, -0.22f, 0.22f);
    }
    std::vector<glm::vec3> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec3 d = path[std::min(i + 1, n - 1)] - path[i > 0 ? i - 1 : 0];
        const glm::vec3 side = world::unit_xz(glm::vec3{-d.z, 0.0f, d.x}, glm::vec3{1.0f, 0.0f, 0.0f});
        // The window is lo up to but not including hi, cut off at the ends of the path. It always
        // contains i, so the division below is never by zero.
        const std::size_t lo = i - std::min<std::size_t>(i, 18);
        const std::size_t hi = std::min(n, i + 19);
        // Forces the bank to zero at both ends, so the road is level across where it meets a
        // course, and lets it reach full strength sixty points in.
        const float ease = std::min(1.0f, static_cast<float>(std::min(i, n - 1 - i)) / 60.0f);
        const float phi = ease * (bank[hi] - bank[lo]) / static_cast<float>(hi - lo);
        // The horizontal part shrinks by cos(phi) as the vertical part grows, so the vector keeps
        // length 1 and the road its full width when tilted.
        out.push_back(glm::vec3{side.x * std::cos(phi), -std::sin(phi), side.z * std::cos(phi)});
    }
    return out;
}

// Emits one cross-section per path segment and appends to whatever the course already holds. The
// same corners serve for drawing and for collision, so what is seen and what is driven on agree. A
// path of fewer than two points adds nothing.
void build_link_road(world::Course& course, std::span<const glm::vec3> path, const RoadTemplates& templates,
                     std::size_t k, std::span<const glm::vec3> avoid) {
    const std::size_t n = path.size();
    if (n < 2) return;
    const float wall_height = course.name == low_wall_course ? 9.0f : 23.0f;
    // Every third link, k = 1, 4, 7 and so on, exchanges the road and wall materials; the geometry
    // is unaffected.
    const bool swapped = k % 3 == 1;
    const std::array<world::MaterialKey, 4> keys{swapped ? templates.wall : templates.road,
                                                 swapped ? templates.road : templates.wall, templates.underside,
                                                 templates.strips};
    // Vertices per segment: a quad of surface, two of walls, three of
    // underside and skirts; the legs (48 vertices) come at most once a mesh.
    constexpr std::array<std::size_t, 4> per_segment{6, 12, 18, 0};
    // Room for the segments still to come, at most one mesh's worth: a full underside mesh gets 18
    // * 100 + 48 = 1848 vertices. Strips reserve nothing, as few meshes have them.
    auto room = [&](std::size_t m, std::size_t segments) {
        return per_segment[m] * std::min(segments, mesh_segments) + (m == 2 ? 48 : 0);
    };
    std::array<world::CourseMesh, 4> meshes{mesh_of(keys[0], room(0, n - 1)), mesh_of(keys[1], room(1, n - 1)),
                                            mesh_of(keys[2], room(2, n - 1)), mesh_of(keys[3], room(3, n - 1))};
    world::CourseMesh& surface = meshes[0];
    world::CourseMesh& walls = meshes[1];
    world::CourseMesh& under = meshes[2];
    world::CourseMesh& strips = meshes[3];

    // Two road and four wall triangles a segment: grown in place, the
    // longest roads would copy their triangles over and over.
    course.collision.reserve(course.collision.size() + 6 * (n - 1));

    const std::vector<glm::vec3> side = banked_side_vectors(path);
    std::vector<std::size_t> leg_sites;
    // Must produce the same indices as the test in the main loop. Site 70 is entry 0 and site 210
    // entry 1, so i / leg_spacing finds the answer again.
    for (std::size_t i = leg_spacing / 2; i + 1 < n; i += leg_spacing) leg_sites.push_back(i);
    const std::vector<bool> blocked = blocked_legs(path, leg_sites, avoid);

    const glm::vec3 up{0.0f, 1.0f, 0.0f};
    const glm::vec4 underside_grey{0.7f, 0.7f, 0.7f, 1.0f};
    const glm::vec4 skirt_grey{0.75f, 0.75f, 0.75f, 1.0f};
    float len0 = 0.0f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const glm::vec3 p = path[i];
        const glm::vec3 q = path[i + 1];
        const float w0 = half_width(i, n);
        const float w1 = half_width(i + 1, n);
        const glm::vec3 s0 = side[i];
        const glm::vec3 s1 = side[i + 1];
        const float len1 = len0 + glm::length(q - p);

        // Corners run across the near end and back across the far end. Neighbouring segments
        // compute their shared edge from the same point, side and width, so no gap opens between
        // them.
        const world::QuadCorners road{p - s0 * w0, p + s0 * w0, q + s1 * w1, q - s1 * w1};
        // Texture position follows the length travelled, so the pattern runs on across segments
        // and meshes: it repeats every 128 units on the road and every 50 on the walls.
        const float v0 = len0 / 128.0f, v1 = len1 / 128.0f;
        const std::array<glm::vec2, 4> road_uv{glm::vec2{0, v0}, glm::vec2{1, v0}, glm::vec2{1, v1}, glm::vec2{0, v1}};
        world::push_quad(surface, road, road_uv, white);
        world::push_quad_collision(course.collision, road);

        const glm::vec3 down9 = up * 9.0f;
        world::push_quad(under, world::QuadCorners{road[0] - down9, road[1] - down9, road[2] - down9, road[3] - down9},
                         road_uv, underside_grey);

        const glm::vec3 rise = up * wall_height;
        const std::array<glm::vec2, 4> wall_uv{glm::vec2{len0 / 50.0f, 1}, glm::vec2{len1 / 50.0f, 1},
                                               glm::vec2{len1 / 50.0f, 0}, glm::vec2{len0 / 50.0f, 0}};
        // One wall and one skirt for each edge. The wall rises straight up even where the road is
        // banked, and the skirt closes the nine units between surface and underside.
        for (float sigma : {-1.0f, 1.0f}) {
            const glm::vec3 e0 = p + s0 * (sigma * w0);
            const glm::vec3 e1 = q + s1 * (sigma * w1);
            world::push_quad(walls, world::QuadCorners{e0, e1, e1 + rise, e0 + rise}, wall_uv, white);
            // Splits the wall quad along the diagonal from e0 to the raised e1; both triangles
            // keep the same winding, so their normals agree.
            course.collision.push_back(wall_collision_triangle(e0, e1, e1 + rise));
            course.collision.push_back(wall_collision_triangle(e0, e1 + rise, e0 + rise));
            world::push_quad(under, world::QuadCorners{e0, e1, e1 - down9, e0 - down9}, no_uv, skirt_grey);
        }

        if (i % box_spacing == box_spacing / 2) {
            // Three boxes abreast, 50 apart, which fits inside even the narrowest half width of
            // 80.
            course.item_boxes.push_back(p - s0 * 50.0f);
            course.item_boxes.push_back(p);
            course.item_boxes.push_back(p + s0 * 50.0f);
        }

        // Nine segments in a row at each multiple of 320, kept away from both ends of the road.
        // The lift of 0.2 stops the strip from flickering against the surface it lies on. Strips
        // have no collision.
        if (i + 100 < n && i > 100 && i % strip_spacing < 9) {
            const glm::vec3 lift = up * 0.2f;
            world::push_quad(strips,
                             world::QuadCorners{p - s0 * 45.0f + lift, p + s0 * 45.0f + lift, q + s1 * 45.0f + lift,
                                                q - s1 * 45.0f + lift},
                             road_uv, white);
        }

        if (i % leg_spacing == leg_spacing / 2 && !blocked[i / leg_spacing]) push_legs(under, path, i);

        len0 = len1;
        // Closes the meshes after every hundredth segment and after the last. With n = 251 there
        // are 250 segments, closed at i = 99, 199 and 249.
        if (i % mesh_segments == mesh_segments - 1 || i + 2 == n) {
            for (std::size_t m = 0; m < meshes.size(); ++m) {
                if (meshes[m].vertices.empty()) continue;
                course.meshes.push_back(std::move(meshes[m]));
                // A moved-from mesh has lost its contents, so it is replaced by a fresh one with
                // its material. The count n - 2 - i is the number of segments left, 150 after the
                // first flush of 250.
                meshes[m] = mesh_of(keys[m], room(m, n - 2 - i));
            }
        }
    }
}

// Keeps the gems clear of the course's own path, which must therefore be filled in before the
// call.
void decorate_link(world::Course& course, std::span<const glm::vec3> path, std::size_t k) {
    decorate_link(course, path, k, course.path);
}

// Works out all gem sites first, drops those too close to clear_of, then builds the rest into one
// vertex list that is cut into meshes at the end. The gems get no collision, so karts pass through
// them.
void decorate_link(world::Course& course, std::span<const glm::vec3> path, std::size_t k,
                   std::span<const glm::vec3> clear_of) {
    const std::size_t n = path.size();
    // Rounds up (n - 440) / 420, which keeps every site at least 220 points from the start and
    // more than 220 from the end. For n = 1000 that gives 2 gems, at points 220 and 640, so the
    // neighbours i - 1 and i + 1 exist.
    const std::size_t count = n > 440 ? (n - 440 + decoration_spacing - 1) / decoration_spacing : 0;
    if (count == 0) return;

    struct Gem {
        glm::vec3 centre;
        std::size_t g;
    };
    std::vector<Gem> gems;
    gems.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        const std::size_t i = 220 + decoration_spacing * g;
        const glm::vec3 d = path[i + 1] - path[i - 1];
        const glm::vec3 side = world::unit_xz(glm::vec3{-d.z, 0.0f, d.x}, glm::vec3{1.0f, 0.0f, 0.0f});
        // Gems alternate between the two sides of the road, and odd links begin on the opposite
        // side from even ones.
        const float offset = (g + k) % 2 == 0 ? -600.0f : 600.0f;
        gems.push_back({path[i] + side * offset + glm::vec3{0.0f, 80.0f + 70.0f * static_cast<float>(g % 3), 0.0f}, g});
    }
    // Gems too near the course's own path are dropped. Path nodes outside
    // the gems' box cannot be near any of them.
    std::vector<bool> dropped(gems.size(), false);
    // One unit more than the 420 tested below, so rounding in the box cannot hide a node that is
    // near enough to drop a gem.
    const Box box = box_around(gems.size(), [&](std::size_t j) { return gems[j].centre; }, 421.0f);
    for (const glm::vec3& node : clear_of) {
        if (!box.holds(node)) continue;
        for (std::size_t j = 0; j < gems.size(); ++j) {
            if (!dropped[j] && glm::dot(node - gems[j].centre, node - gems[j].centre) <= 420.0f * 420.0f) dropped[j] = true;
        }
    }

    constexpr std::array<glm::vec4, 3> gem_colours{glm::vec4{0.35f, 0.85f, 1.0f, 1.0f}, glm::vec4{1.0f, 0.82f, 0.17f, 1.0f},
                                                   glm::vec4{0.76f, 0.52f, 1.0f, 1.0f}};
    // A turn of 0.35 radians about the x axis, given as the sine and cosine of half that angle.
    const glm::quat ring_tilt = world::quat_xyzw(0.17410813f, 0.0f, 0.0f, 0.98472655f);
    world::CourseMesh all;
    auto triangle = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec4 colour) {
        for (glm::vec3 p : {a, b, c}) {
            world::CourseVertex v;
            v.r = colour.r;
            v.g = colour.g;
            v.b = colour.b;
            v.a = colour.a;
            v.pos = p;
            all.vertices.push_back(v);
        }
    };
    // Each gem is two 16-sided cones joined at the rim, with a tilted flat ring around them: 96
    // vertices for the cones and 96 for the ring, plus 30 where there is a star.
    for (std::size_t j = 0; j < gems.size(); ++j) {
        if (dropped[j]) continue;
        const glm::vec3 c = gems[j].centre;
        const std::size_t g = gems[j].g;
        const float radius = 100.0f + 25.0f * static_cast<float>(g % 3);
        const glm::vec4 colour = gem_colours[(g + k) % 3];
        auto rim = [&](std::size_t s, float r) {
            const float a = static_cast<float>(s) * two_pi / 16.0f;
            return glm::vec3{r * std::cos(a), 0.0f, r * std::sin(a)};
        };
        const glm::vec3 top = c + glm::vec3{0.0f, 0.8f * radius, 0.0f};
        const glm::vec3 bottom = c - glm::vec3{0.0f, 1.15f * radius, 0.0f};
        for (std::size_t s = 0; s < 16; ++s) {
            triangle(top, c + rim(s, radius), c + rim(s + 1, radius), colour);
            // The rim points are swapped compared with the top cone, so both halves wind the same
            // way seen from outside.
            triangle(bottom, c + rim(s + 1, radius), c + rim(s, radius), colour);
        }
        // The gem's own colour with its channels rotated, so ring and gem contrast without a
        // second table.
        const glm::vec4 ring_colour{colour.b, colour.r, colour.g, 1.0f};
        for (std::size_t s = 0; s < 16; ++s) {
            auto placed = [&](glm::vec3 o) { return world::quat_rotate(ring_tilt, o) + c; };
            world::push_quad(all,
                             world::QuadCorners{placed(rim(s, 1.45f * radius)), placed(rim(s, 2.0f * radius)),
                                                placed(rim(s + 1, 2.0f * radius)), placed(rim(s + 1, 1.45f * radius))},
                             no_uv, ring_colour);
        }
        // One gem in three, the ones that take the second colour, carries a star above it.
        if ((g + k) % 3 == 1) {
            const glm::vec3 star = c + glm::vec3{0.0f, 220.0f + 25.0f * static_cast<float>(g % 3), 0.0f};
            auto point = [&](std::size_t s) {
                const float a = static_cast<float>(s) * two_pi / 10.0f;
                // Even points are tips at radius 100 and odd ones notches at 43, so ten fan
                // triangles draw a five-pointed star, flat in the xy plane.
                const float r = s % 2 == 0 ? 100.0f : 43.0f;
                return star + glm::vec3{r * std::sin(a), r * std::cos(a), 0.0f};
            };
            for (std::size_t s = 0; s < 10; ++s) triangle(star, point(s), point(s + 1), glm::vec4{1.0f, 0.87f, 0.15f, 1.0f});
        }
    }
    // The limit of 4092 is a multiple of 3, so no triangle is split between meshes: 9000 vertices
    // become 4092, 4092 and 816. Nothing is added when all gems were dropped.
    for (std::size_t from = 0; from < all.vertices.size(); from += max_decoration_vertices) {
        world::CourseMesh mesh = mesh_of(world::MaterialKey{});
        const std::size_t to = std::min(all.vertices.size(), from + max_decoration_vertices);
        mesh.vertices.assign(all.vertices.begin() + static_cast<std::ptrdiff_t>(from),
                             all.vertices.begin() + static_cast<std::ptrdiff_t>(to));
        course.meshes.push_back(std::move(mesh));
    }
}

// Each task writes only to parts[k] and reads the shared course, so the tasks need no lock. The
// avoid function is called from within them and must therefore allow calls from several threads at
// once.
void build_link_roads(world::Course& course, std::span<const std::vector<glm::vec3>> paths,
                      const RoadTemplates& templates, bool decorate,
                      const std::function<std::vector<glm::vec3>(std::size_t k)>& avoid) {
    std::vector<world::Course> parts(paths.size());
    base::parallel_for(paths.size(), [&](std::size_t k) {
        world::Course& part = parts[k];
        // The road builder picks its wall height by the course's name, so the empty part needs it
        // too.
        part.name = course.name;
        // The part has no path of its own, so the course's path is passed explicitly; the shorter
        // overload would find nothing to keep clear of. Decorations go first, which puts their
        // meshes ahead of the road's.
        if (decorate) decorate_link(part, paths[k], k, course.path);
        build_link_road(part, paths[k], templates, k, avoid(k));
    });
    // Totals are taken first so that each list of the course grows once instead of once per road.
    std::size_t meshes = 0, collision = 0, boxes = 0;
    for (const world::Course& part : parts) {
        meshes += part.meshes.size();
        collision += part.collision.size();
        boxes += part.item_boxes.size();
    }
    course.meshes.reserve(course.meshes.size() + meshes);
    course.collision.reserve(course.collision.size() + collision);
    course.item_boxes.reserve(course.item_boxes.size() + boxes);
    // Joining in index order makes the result independent of which task finished first.
    for (world::Course& part : parts) {
        std::move(part.meshes.begin(), part.meshes.end(), std::back_inserter(course.meshes));
        course.collision.insert(course.collision.end(), part.collision.begin(), part.collision.end());
        course.item_boxes.insert(course.item_boxes.end(), part.item_boxes.begin(), part.item_boxes.end());
        // Releases the part's memory at once, so the copied collision data of all roads is not
        // held twice until the end.
        part = world::Course{};
    }
}

}  // namespace dunevar::mk64
