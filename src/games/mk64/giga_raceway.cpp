/*
 * Builds the circuit in a fixed order: connector lines first, because their footprints are the
 * holes cut out of every copy, then one pass per copy that adds its geometry, its path nodes and
 * the connector leading away from it. All of this is appended to a single output course, while the
 * base course stays readable as the source until the last copy is done. Window cuts and prop tests
 * work in base coordinates, hole cuts in world coordinates. The start line comes last because it
 * is placed from the finished, rotated path.
 */
#include "games/mk64/giga_raceway.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "base/arith.hpp"
#include "games/mk64/catalogue.hpp"
#include "games/mk64/course_dressing.hpp"
#include "games/mk64/course_mesh.hpp"
#include "games/mk64/hole_cutter.hpp"
#include "games/mk64/link_road.hpp"
#include "games/mk64/overhead_cull.hpp"
#include "games/mk64/rom_course.hpp"
#include "world/geometry_kit.hpp"
#include "world/rotation.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;

constexpr float copy_radius = 6000.0f;
constexpr float arc_radius = 4200.0f;
// Wider than the connector's greatest half-width of 120, so the cut clears 25 units beyond the
// road on each side.
constexpr float cut_half_width = 145.0f;
constexpr float wall_height = 22.0f;
constexpr float fall_out_height = -60.0f;
constexpr float water_radius = 11500.0f;
// The water is drawn 22 units above fall_out_height. It is only a mesh: the builder adds no
// collision for it.
constexpr float water_height = -38.0f;
constexpr std::size_t water_segments = 96;
constexpr glm::vec4 water_colour{0.12f, 0.37f, 0.58f, 1.0f};
constexpr glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};

constexpr std::size_t connector_chunk = 100;   // segments per flushed mesh triple
constexpr std::size_t pillar_spacing = 65;     // pillars at segments 30, 95, 160, ...
constexpr std::size_t box_spacing = 105;       // item-box rows at segments 60, 165, 270, ...

float copy_angle(std::size_t k) { return static_cast<float>(k) * two_pi / 3.0f; }

// Positions and props inside the window are dropped; its right and far
// edges belong outside.
bool in_window(glm::vec3 p) {
    return giga_window.min_x <= p.x && p.x < giga_window.max_x && giga_window.min_z <= p.z && p.z < giga_window.max_z;
}

// cut_rectangle_from_triangle with the window. A triangle wholly on one side
// of it comes back unchanged from the clips, which the test spares.
void cut_window(const world::Triangle& t, std::vector<world::Triangle>& out) {
    const float min_x = std::min({t[0].pos.x, t[1].pos.x, t[2].pos.x});
    const float max_x = std::max({t[0].pos.x, t[1].pos.x, t[2].pos.x});
    const float min_z = std::min({t[0].pos.z, t[1].pos.z, t[2].pos.z});
    const float max_z = std::max({t[0].pos.z, t[1].pos.z, t[2].pos.z});
    const GigaWindow& w = giga_window;
    // A miss in z counts only when the triangle lies strictly between the two x edges. One
    // spanning x -300 to -200 and z 60 to 80 misses the window in z, yet still goes through the
    // full cut.
    const bool apart = max_x < w.min_x || min_x > w.max_x ||
                       (min_x > w.min_x && max_x < w.max_x && (max_z < w.min_z || min_z > w.max_z));
    if (apart) {
        out.push_back(t);
        return;
    }
    const std::vector<world::Triangle> pieces = world::cut_rectangle_from_triangle(t, w.min_x, w.max_x, w.min_z, w.max_z);
    out.insert(out.end(), pieces.begin(), pieces.end());
}

world::CourseMesh open_mesh(std::uint64_t texture, std::size_t vertices) {
    world::CourseMesh m;
    m.texture = texture;
    // Generated meshes come from no cartridge display list, so they carry the marker for none.
    m.list_id = world::no_list_id;
    m.vertices.reserve(vertices);
    return m;
}

// A square column of half-width 24 from y = -70 up to just under the road.
void push_pillar(world::CourseMesh& mesh, glm::vec3 p) {
    const float xp = p.x + 24.0f, xm = p.x - 24.0f, zp = p.z + 24.0f, zm = p.z - 24.0f;
    // The top stops 3 units below the centre line, so it never shares a plane with the road. Only
    // the four sides are built, without caps and without collision.
    const float yb = -70.0f, yt = p.y - 3.0f;
    const std::array<glm::vec2, 4> uv{glm::vec2{0, 8}, glm::vec2{1, 8}, glm::vec2{1, 0}, glm::vec2{0, 0}};
    const glm::vec4 grey{0.9f, 0.9f, 0.9f, 1.0f};
    const std::array<world::QuadCorners, 4> faces{{
        {glm::vec3{xp, yb, zp}, glm::vec3{xp, yb, zm}, glm::vec3{xp, yt, zm}, glm::vec3{xp, yt, zp}},
        {glm::vec3{xm, yb, zp}, glm::vec3{xp, yb, zp}, glm::vec3{xp, yt, zp}, glm::vec3{xm, yt, zp}},
        {glm::vec3{xm, yb, zm}, glm::vec3{xm, yb, zp}, glm::vec3{xm, yt, zp}, glm::vec3{xm, yt, zm}},
        {glm::vec3{xp, yb, zm}, glm::vec3{xm, yb, zm}, glm::vec3{xm, yt, zm}, glm::vec3{xp, yt, zm}},
    }};
    for (const world::QuadCorners& f : faces) world::push_quad(mesh, f, uv, grey);
}

// The elevated road along a connector: surface, walls with wall collision,
// a pillar every 65 segments and a row of item boxes every 105, flushed as
// a mesh triple every 100 segments and after the last.
void build_connector_road(world::Course& course, std::span<const glm::vec3> line, std::uint64_t first_texture) {
    const std::size_t n = line.size();
    // A single point has no segment and no direction; such a line adds nothing, not even empty
    // meshes.
    if (n < 2) return;
    std::vector<glm::vec3> side(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Counts nodes to the nearer end, so the road is 160 wide where it meets a copy and
        // reaches its full 240 from 45 nodes in. At node 9 the half-width is 80 + 40 * 9 / 45 =
        // 88.
        const float from_end = static_cast<float>(std::min(j, n - 1 - j));
        const float half_width = 80.0f + 40.0f * std::min(from_end / 45.0f, 1.0f);
        // Worked out once per node and used by both segments that meet there, so neighbouring
        // quads share an edge and leave no crack in the surface or its collision.
        side[j] = world::path_side_vector(line, j) * half_width;
    }
    const std::size_t chunk = std::min(n - 1, connector_chunk);
    // `texture` counts from first_texture in the order of giga_textures: 0 surface, 1 walls, 2
    // pillars. The second argument is vertices per segment, 6 for each quad, and only sizes the
    // reservation.
    auto open = [&](std::size_t texture, std::size_t per_segment) {
        return open_mesh(first_texture + texture, per_segment * chunk);
    };
    world::CourseMesh surface = open(0, 6), walls = open(1, 12), pillars = open(2, 24);
    const glm::vec3 rise{0.0f, wall_height, 0.0f};
    float dist = 0.0f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const glm::vec3 p = line[i], q = line[i + 1];
        // Texture coordinates follow the length run since the connector's start, so the pattern
        // continues across segments and flushed meshes. The surface repeats every 48 units: a
        // segment starting at 96 begins at v = 2.
        const float ds = dist, de = ds + glm::length(q - p);

        const world::QuadCorners road{p - side[i], p + side[i], q + side[i + 1], q - side[i + 1]};
        world::push_quad(surface, road,
                         {glm::vec2{0, ds / 48.0f}, glm::vec2{2, ds / 48.0f}, glm::vec2{2, de / 48.0f}, glm::vec2{0, de / 48.0f}},
                         white);
        world::push_quad_collision(course.collision, road);

        const std::array<glm::vec2, 4> wall_uv{glm::vec2{ds / 44.0f, 1}, glm::vec2{de / 44.0f, 1},
                                               glm::vec2{de / 44.0f, 0}, glm::vec2{ds / 44.0f, 0}};
        // One wall on each road edge, rising straight up from the very corners of the road quad.
        // Its two collision triangles split the drawn quad along the same diagonal, c0 to c2.
        for (const float sign : {-1.0f, 1.0f}) {
            const glm::vec3 c0 = p + side[i] * sign, c1 = q + side[i + 1] * sign;
            const glm::vec3 c2 = c1 + rise, c3 = c0 + rise;
            world::push_quad(walls, world::QuadCorners{c0, c1, c2, c3}, wall_uv, white);
            course.collision.push_back(wall_collision_triangle(c0, c1, c2));
            course.collision.push_back(wall_collision_triangle(c0, c2, c3));
        }

        if (i % pillar_spacing == 30) push_pillar(pillars, p);
        if (i % box_spacing == 60) {
            // Two nodes at the same x and z give no heading, so the x axis stands in. The row runs
            // across the road: heading (1, 0, 0) gives s = (0, 0, 1). Its outer boxes sit 65 units
            // out, inside even the narrowest half-width of 80.
            const glm::vec3 e = world::unit_xz(q - p, glm::vec3{1.0f, 0.0f, 0.0f});
            const glm::vec3 s{-e.z, 0.0f, e.x};
            course.item_boxes.push_back(p - s * 65.0f);
            course.item_boxes.push_back(p);
            course.item_boxes.push_back(p + s * 65.0f);
        }
        // The first test catches the last segment, the second every hundredth. With 250 segments
        // the flushes follow segments 99, 199 and 249; when both tests hold at once there is still
        // a single flush.
        if (i + 2 == n || i % connector_chunk == connector_chunk - 1) {
            // Always all three, even one still empty.
            course.meshes.push_back(std::exchange(surface, open(0, 6)));
            course.meshes.push_back(std::exchange(walls, open(1, 12)));
            course.meshes.push_back(std::exchange(pillars, open(2, 24)));
        }
        dist = de;
    }
}

world::Triangle whole_triangle(const std::vector<world::CourseVertex>& v, std::size_t t) {
    // `t` is the index of the first vertex, not the number of the triangle, so callers step it by
    // 3.
    return world::Triangle{v[t], v[t + 1], v[t + 2]};
}

world::Triangle placed(const Placement& place, world::Triangle t) {
    // Only positions move; the other vertex fields pass through as they were.
    for (world::CourseVertex& v : t) v.pos = place.place_point(v.pos);
    return t;
}

// Copy k of the base course's meshes, collision, props and item boxes.
void add_copy(world::Course& out, const world::Course& base, std::size_t k, HoleCutter& cutter) {
    const Placement place = giga_copy_placement(k);
    const float yaw = giga_copy_yaw(k);
    // Scratch lists, cleared for each triangle, so their storage is reused over the whole copy.
    std::vector<world::Triangle> windowed, pieces;

    for (const world::CourseMesh& mesh : base.meshes) {
        // Rounds down to whole triangles: 8 vertices give 6, and the loop never reads past the
        // end.
        const std::size_t whole = mesh.vertices.size() / 3 * 3;
        if (whole < 3) continue;
        world::CourseMesh copy;
        // Assigning through the base part takes over the material alone; the vertices are built up
        // again from the cut pieces.
        static_cast<world::MaterialKey&>(copy) = mesh.key();
        copy.list_id = world::no_list_id;
        copy.vertices.reserve(whole);
        for (std::size_t t = 0; t < whole; t += 3) {
            windowed.clear();
            // The window is given in base coordinates and the holes in world coordinates, so the
            // first cut must come before placing and the second after it. Swapping them would
            // remove the wrong ground.
            cut_window(whole_triangle(mesh.vertices, t), windowed);
            pieces.clear();
            for (const world::Triangle& w : windowed) cutter.cut(placed(place, w), pieces);
            for (const world::Triangle& p : pieces) copy.vertices.insert(copy.vertices.end(), p.begin(), p.end());
        }
        // A mesh that was cut away completely is left out.
        if (!copy.vertices.empty()) out.meshes.push_back(std::move(copy));
    }

    for (const world::CollisionTri& tri : base.collision) {
        // Collision triangles borrow the render triangle's shape so that both cutters can be used
        // on them. The zeros are filler: only positions are read back.
        world::Triangle corners{};
        for (world::CourseVertex& v : corners) v = world::CourseVertex{0, 0, 0, 0, 0, 0, glm::vec3{0.0f}};
        corners[0].pos = tri.a;
        corners[1].pos = tri.b;
        corners[2].pos = tri.c;
        windowed.clear();
        cut_window(corners, windowed);
        pieces.clear();
        for (const world::Triangle& w : windowed) cutter.cut(placed(place, w), pieces);
        // Cutting keeps pieces in the triangle's plane, so all share its stored normal, turned but
        // not moved. Recomputing it per piece would be unreliable for slivers.
        const glm::vec3 normal = world::quat_rotate(place.rotation, tri.normal);
        for (const world::Triangle& p : pieces) {
            const glm::vec3 cross = glm::cross(p[1].pos - p[0].pos, p[2].pos - p[0].pos);
            // The squared cross product is four times the squared area, so pieces of area 0.005 or
            // less are dropped. Legs of 1 and 0.005 give 2.5e-5 and fail. Written as a negation,
            // the test drops NaN corners too.
            if (!(glm::dot(cross, cross) > 1e-4f)) continue;
            // Starts from the whole record so every other field of the surface carries over;
            // corners and normal are then replaced.
            world::CollisionTri c = tri;
            c.a = p[0].pos;
            c.b = p[1].pos;
            c.c = p[2].pos;
            c.normal = normal;
            out.collision.push_back(c);
        }
    }

    for (const world::PropPlacement& prop : base.props) {
        // Tested before placing, since the window is in base coordinates.
        if (in_window(prop.position)) continue;
        world::PropPlacement copy = prop;
        copy.position = place.place_point(prop.position);
        copy.yaw = prop.yaw + yaw;
        out.props.push_back(std::move(copy));
    }
    for (const glm::vec3& box : base.item_boxes)
        if (!in_window(box)) out.item_boxes.push_back(place.place_point(box));
}

}  // namespace

// For k = 0, 1 and 2 this gives pi, pi / 3 and -pi / 3.
float giga_copy_yaw(std::size_t k) { return pi - copy_angle(k); }

Placement giga_copy_placement(std::size_t k) {
    const float a = copy_angle(k);
    const float theta = giga_copy_yaw(k);
    Placement p;
    // A unit quaternion for a turn about +y takes half the angle. Copy 0, turned by pi, gets (0,
    // 1, 0, 0) up to rounding and stands at (6000, 0, 0).
    p.rotation = world::quat_xyzw(0.0f, std::sin(theta * 0.5f), 0.0f, std::cos(theta * 0.5f));
    p.translation = glm::vec3{copy_radius * std::cos(a), 0.0f, copy_radius * std::sin(a)};
    return p;
}

std::vector<glm::vec3> giga_connector_line(std::span<const glm::vec3> base_path, std::size_t k) {
    // The assert disappears when NDEBUG is defined, so callers must check the length themselves,
    // as build_royal_giga_raceway does before its first call.
    assert(base_path.size() >= giga_base_nodes && "connectors need the base path's node 882");
    const std::size_t next = (k + 1) % giga_copies;
    const Placement from = giga_copy_placement(k), to = giga_copy_placement(next);
    // The end and start directions, over three nodes. Where those nodes
    // stand on one spot the curve has no lead out or in (a zero direction).
    const glm::vec3 e = from.place_point(base_path[giga_last_node]);
    // A direction is only rotated; placing it like a point would add the copy's translation.
    const glm::vec3 u = world::quat_rotate(
        from.rotation, world::unit_xz(base_path[giga_last_node] - base_path[giga_last_node - 3], glm::vec3{0.0f}));
    const glm::vec3 s = to.place_point(base_path[giga_first_node]);
    const glm::vec3 v = world::quat_rotate(
        to.rotation, world::unit_xz(base_path[giga_first_node + 3] - base_path[giga_first_node], glm::vec3{0.0f}));

    const float a = copy_angle(k);
    // The arc starts 0.08 radians past copy k's angle and stops 0.16 short of the next copy's,
    // which leaves room for the curves at both ends. It spans about 1.854 radians.
    const float theta_s = a + 0.08f;
    const float theta_e = (two_pi / 3.0f + a) - 0.16f;
    // The heights 360 and 120 must match what the arc's formula for y gives at w = 0 and w = 1, or
    // the road would step where the curves join it.
    const glm::vec3 cs{arc_radius * std::cos(theta_s), 360.0f, arc_radius * std::sin(theta_s)};
    const glm::vec3 ce{arc_radius * std::cos(theta_e), 120.0f, arc_radius * std::sin(theta_e)};

    std::vector<glm::vec3> line{e};
    // Leaves e along the copy's own heading. The third control point lies 600 units behind cs on
    // the arc's tangent, so the curve arrives already heading the way the arc runs.
    world::append_bezier_points(line, e, e + u * 220.0f,
                                cs + glm::vec3{std::sin(theta_s), 0.0f, -std::cos(theta_s)} * 600.0f, cs);
    // Steps of at most 18 units, measured at the full radius: 4200 * 1.854 / 18 is about 432.7, so
    // m is 433. The loop starts at 1 because w = 0 would repeat cs.
    const std::uint64_t m = base::sat_cast<std::uint64_t>(std::ceil(arc_radius * (theta_e - theta_s) / 18.0f));
    for (std::uint64_t j = 1; j <= m; ++j) {
        const float w = static_cast<float>(j) / static_cast<float>(m);
        // The radius shrinks by 650 at the middle and returns to 4200 at both ends, while the
        // height falls from 360 to 120 with two humps of 65. At w = 0.25 the radius is 3875 and y
        // is 120 + 135 + 65 = 320; at w = 0.5 they are 3550 and 180.
        const float dip = std::sin(pi * w);
        const float wave = std::sin(two_pi * w);
        const float rho = arc_radius - 650.0f * (dip * dip);
        const float phi = theta_s + w * (theta_e - theta_s);
        const float y = 120.0f + 240.0f * ((1.0f - w) * (1.0f - w)) + 65.0f * (wave * wave);
        line.push_back(glm::vec3{rho * std::cos(phi), y, rho * std::sin(phi)});
    }
    // The mirror of the first curve: it leaves ce along the arc's tangent and comes into s from
    // behind, along the next copy's starting direction.
    world::append_bezier_points(line, ce, ce + glm::vec3{-std::sin(theta_e), 0.0f, std::cos(theta_e)} * 500.0f,
                                s - v * 400.0f, s);
    return line;
}

base::Result<world::Course> build_royal_giga_raceway(world::Course base, std::span<const std::uint8_t> segment5) {
    // Must come first: the connector lines and the path loop index the base path up to node 882
    // without further checks.
    if (base.path.size() < giga_base_nodes) return base::fail("Royal Raceway path is incomplete");
    // Done once on the base, before copying, so all three copies inherit the result.
    cull_overhead_geometry(base, giga_first_node, giga_last_node);
    const std::uint64_t first_texture = base.textures.size();
    for (const GigaTexture& t : giga_textures)
        base.textures.push_back(decode_course_texture(segment5, t.offset, 0, t.width, t.height));

    world::Course out;
    out.name = "Zidar Eduz Raceway";
    // Textures and models are needed once and can be moved out; meshes, collision, props, boxes
    // and path must stay in the base, since every copy reads them.
    out.textures = std::move(base.textures);
    out.models = std::move(base.models);
    take_sky(out, base);
    out.fall_out = world::FallOutRule::constant(fall_out_height);
    out.laps = 1;
    out.point_to_point = false;

    std::array<std::vector<glm::vec3>, giga_copies> connectors;
    std::vector<world::CutQuad> quads;
    // All connectors are gathered before any copy is added, so each copy is cut against all three
    // roads, not just its own.
    for (std::size_t k = 0; k < giga_copies; ++k) {
        connectors[k] = giga_connector_line(base.path, k);
        const std::vector<world::CutQuad> more = road_cut_quads(connectors[k], cut_half_width);
        quads.insert(quads.end(), more.begin(), more.end());
    }
    HoleCutter cutter(std::move(quads));

    std::size_t connector_segments = 0;
    for (const auto& line : connectors) connector_segments += line.size() - 1;
    // Cut triangles come out as several pieces: an eighth more room keeps the list from moving.
    const std::size_t copied = giga_copies * base.collision.size();
    // Each connector segment adds six collision triangles: two for the road and four for its
    // walls.
    out.collision.reserve(copied + copied / 8 + 6 * connector_segments);
    out.path.reserve(giga_copies * (giga_last_node - giga_first_node + 1) + connector_segments);
    for (std::size_t k = 0; k < giga_copies; ++k) {
        add_copy(out, base, k, cutter);
        const Placement place = giga_copy_placement(k);
        // Nodes 10 to 882 of the copy, then the connector's inner points, keep the path in driving
        // order; the third connector leads back to copy 0's node 10.
        for (std::size_t i = giga_first_node; i <= giga_last_node; ++i) out.path.push_back(place.place_point(base.path[i]));
        build_connector_road(out, connectors[k], first_texture);
        // Its ends are copy k's node 882 and copy k + 1's node 10.
        out.path.insert(out.path.end(), connectors[k].begin() + 1, connectors[k].end() - 1);
    }
    // The lap now starts at copy 0's node 30, with nodes 10 to 29 moved to the end. The start line
    // mesh reads this path, so it has to be built afterwards.
    std::rotate(out.path.begin(), out.path.begin() + giga_path_rotation, out.path.end());

    out.meshes.push_back(start_line_mesh(out.path, first_texture + 3));
    out.meshes.push_back(water_disc_mesh(water_radius, water_height, water_segments, water_colour));
    return out;
}

base::Result<world::Course> build_giga_raceway_course(const rom::RomImage& rom) {
    // The loader decodes the segments anyway; their texture image comes with the course.
    TRY_ASSIGN(RomCourseWithTextures royal,
               load_rom_course_with_textures(rom, MK64_COURSES[royal_raceway], course_load_options_from_environment()));
    // Only the course is moved out; segment5 stays in `royal`, which outlives the call that views
    // it.
    return build_royal_giga_raceway(std::move(royal.course), royal.segment5);
}

}  // namespace dunevar::mk64
