/*
 * Loads the race courses, lays them out around a circle and merges them into one closed course.
 * Placement fixes each piece's rotation, translation and trimmed path; those paths give the
 * connecting roads, whose quads become the holes cut from the pieces at either end. The heavy
 * steps can run in parallel because a task writes only to its own elements, and a serial loop then
 * appends the results in piece order. Texture and model offsets are worked out before the cutting
 * and hold only if the lists are appended in that same order.
 */
#include "games/mk64/ultra.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/parallel.hpp"
#include "games/mk64/catalogue.hpp"
#include "games/mk64/course_dressing.hpp"
#include "games/mk64/giga_raceway.hpp"
#include "games/mk64/hole_cutter.hpp"
#include "games/mk64/overhead_cull.hpp"
#include "games/mk64/rom_course.hpp"
#include "games/mk64/ultra_finish.hpp"
#include "world/rotation.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float cut_half_width = 145.0f;
constexpr float hole_reach = 12.0f;        // a hole cuts geometry up to this far below its road
constexpr float sliver_ratio = 0.05f;      // |cross| against the longest edge, below which a piece is a sliver
constexpr float min_collision_cross = 1e-4f;  // squared
constexpr std::size_t royal_raceway_piece = 7;  // lends the joined course its sky

void widen(glm::vec3& lo, glm::vec3& hi, glm::vec3 p) {
    lo = glm::vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = glm::vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

// (B - A) x (C - A) of a triangle, and whether it is no sliver: its length
// above 0.05 times the longest edge. Squares decide all but the near ties,
// which take the lengths themselves.
struct Shape {
    glm::vec3 cross;
    bool solid;
};

Shape shape_of(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 cross = glm::cross(b - a, c - a);
    const float cross2 = glm::dot(cross, cross);
    const float longest2 = std::max({glm::dot(a - b, a - b), glm::dot(a - c, a - c), glm::dot(b - c, b - c)});
    const float bar2 = sliver_ratio * sliver_ratio * longest2;
    if (cross2 > bar2 * 1.001f) return {cross, true};
    if (cross2 < bar2 * 0.999f) return {cross, false};
    return {cross, std::sqrt(cross2) > sliver_ratio * std::sqrt(longest2)};
}

bool not_a_sliver(glm::vec3 a, glm::vec3 b, glm::vec3 c) { return shape_of(a, b, c).solid; }

bool mesh_piece_kept(const world::Triangle& t) { return not_a_sliver(t[0].pos, t[1].pos, t[2].pos); }

// The second test matters only for tiny triangles: with a longest edge of 0.2 or more, passing the
// first already means |cross| above 0.01, whose square is 1e-4.
bool collision_piece_kept(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const Shape s = shape_of(a, b, c);
    return s.solid && glm::dot(s.cross, s.cross) > min_collision_cross;
}

// A mesh of the piece, already placed, cut and without slivers, appended to
// the joined course. Where no hole comes near and no triangle is a sliver,
// the mesh itself moves over.
void merge_mesh(world::Course& joined, world::CourseMesh& mesh, std::uint64_t t0, HoleCutter& cutter,
                std::vector<world::Triangle>& pieces) {
    std::vector<world::CourseVertex>& v = mesh.vertices;
    const std::size_t whole = v.size() / 3 * 3;
    std::size_t intact = 0;
    // Counts the leading run of triangles that need no work. If 40 of 100 triangles pass before
    // the first that doesn't, their 120 vertices are copied as they stand and the other 60
    // triangles go through the cutter.
    while (intact < whole && cutter.clear_of(v[intact].pos, v[intact + 1].pos, v[intact + 2].pos) &&
           not_a_sliver(v[intact].pos, v[intact + 1].pos, v[intact + 2].pos))
        intact += 3;
    // The offset has to be added before mesh.key() is copied into `out` below, or a cut mesh would
    // point at another piece's textures.
    if (mesh.texture) *mesh.texture += t0;
    mesh.list_id = world::no_list_id;
    // Compared with the full size, not `whole`: a mesh with one or two spare vertices takes the
    // copying route, which drops them.
    if (intact == v.size()) {
        if (!v.empty()) joined.meshes.push_back(std::move(mesh));
        return;
    }
    world::CourseMesh out;
    static_cast<world::MaterialKey&>(out) = mesh.key();
    out.list_id = world::no_list_id;
    out.vertices.reserve(whole);
    out.vertices.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(intact));
    for (std::size_t t = intact; t < whole; t += 3) {
        pieces.clear();
        cutter.cut(world::Triangle{v[t], v[t + 1], v[t + 2]}, pieces);
        for (const world::Triangle& p : pieces)
            if (mesh_piece_kept(p)) out.vertices.insert(out.vertices.end(), p.begin(), p.end());
    }
    v = {};
    if (!out.vertices.empty()) joined.meshes.push_back(std::move(out));
}

// The bounds of placed_world_bounds, of positions given by `position`.
template <typename Position>
WorldBounds world_bounds(const UltraPiece& piece, Position&& position) {
    // `position` turns a stored vertex into world space: the identity when the meshes are already
    // placed, place_point when they aren't. The piece's own bounds are in its own coordinates
    // either way, so their corners are placed here.
    constexpr float most = std::numeric_limits<float>::max();
    WorldBounds b{glm::vec3{most}, glm::vec3{-most}};
    for (const world::CourseMesh& mesh : piece.course.meshes) {
        if (mesh.water != 0) continue;
        for (const world::CourseVertex& v : mesh.vertices) widen(b.min, b.max, position(v.pos));
    }
    const Placement place = piece.placement();
    // A box turned about the vertical axis still has its extremes at its corners, so these four
    // bound the whole footprint in x and z.
    for (const float x : {piece.local_min.x, piece.local_max.x})
        for (const float z : {piece.local_min.z, piece.local_max.z})
            widen(b.min, b.max, place.place_point(glm::vec3{x, piece.local_max.y, z}));
    return b;
}

// Moves the piece's meshes (placed already), collision, props and item
// boxes into `part`, placed and with the holes cut out, and releases them
// from the piece. Its textures and models stay with it: the joined course
// takes them at `t0` and `m0` in its lists.
void cut_piece(world::Course& part, UltraPiece& piece, std::vector<world::CutQuad> holes, std::uint64_t t0,
               std::uint64_t m0) {
    world::Course& course = piece.course;
    const Placement place = piece.placement();
    HoleCutter cutter(std::move(holes));
    std::vector<world::Triangle> pieces;

    for (world::CourseMesh& mesh : course.meshes) merge_mesh(part, mesh, t0, cutter, pieces);
    course.meshes = {};

    for (const world::CollisionTri& tri : course.collision) {
        const glm::vec3 a = place.place_point(tri.a), b = place.place_point(tri.b), c = place.place_point(tri.c);
        // Cut pieces stay in the plane of their triangle, so the original normal, turned with the
        // course, serves all of them. Copying `tri` carries its other fields along.
        const glm::vec3 normal = world::quat_rotate(piece.rotation, tri.normal);
        auto keep = [&](glm::vec3 pa, glm::vec3 pb, glm::vec3 pc) {
            if (!collision_piece_kept(pa, pb, pc)) return;
            world::CollisionTri out = tri;
            out.a = pa;
            out.b = pb;
            out.c = pc;
            out.normal = normal;
            part.collision.push_back(out);
        };
        // Even an untouched triangle passes through keep, so slivers the course brought along are
        // dropped too.
        if (cutter.clear_of(a, b, c)) {
            keep(a, b, c);
            continue;
        }
        world::Triangle corners{};
        corners[0].pos = a;
        corners[1].pos = b;
        corners[2].pos = c;
        pieces.clear();
        cutter.cut(corners, pieces);
        for (const world::Triangle& p : pieces) keep(p[0].pos, p[1].pos, p[2].pos);
    }
    course.collision = {};

    for (world::PropPlacement& prop : course.props) {
        // Model numbers index the piece's own list and are shifted to where that list will start
        // in the joined one.
        for (std::uint64_t& m : prop.models) m += m0;
        prop.position = place.place_point(prop.position);
        prop.yaw += piece.yaw;
        part.props.push_back(std::move(prop));
    }
    course.props = {};
    for (const glm::vec3& box : course.item_boxes) part.item_boxes.push_back(place.place_point(box));
    course.item_boxes = {};
}

template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from = {};
}

}  // namespace

UltraPiece place_ultra_piece(world::Course course, std::size_t i) {
    const std::size_t n = course.path.size();
    assert(n > 2 * ultra_trimmed_nodes && "an Ultra piece needs a path past its trimmed ends");
    cull_overhead_geometry(course, 0, n - 1);

    UltraPiece piece;
    constexpr float most = std::numeric_limits<float>::max();
    piece.local_min = glm::vec3{most};
    piece.local_max = glm::vec3{-most};
    for (const world::CollisionTri& t : course.collision)
        for (const glm::vec3 p : {t.a, t.b, t.c}) widen(piece.local_min, piece.local_max, p);
    for (const glm::vec3& p : course.path) widen(piece.local_min, piece.local_max, p);

    const float a = static_cast<float>(i) * two_pi / static_cast<float>(ultra_piece_count);
    const glm::vec3 p0 = course.path[0];
    // The start direction, from three nodes before the start to three after.
    const glm::vec3 d = world::unit_xz(course.path[3] - course.path[n - 3], glm::vec3{0.0f, 0.0f, -1.0f});
    const float centre_x = (piece.local_min.x + piece.local_max.x) * 0.5f;
    const float centre_z = (piece.local_min.z + piece.local_max.z) * 0.5f;
    // Positive when the centre would fall inside the circle if the start headed towards rising
    // angles; s = -1 then turns the course round. For i = 0 with d = (0, 0, 1) and the centre 100
    // to the -x side, side = 100 and yaw = pi, which puts the centre 100 outside.
    const float side = (centre_z - p0.z) * d.x - (centre_x - p0.x) * d.z;
    const float s = side > 0.0f ? -1.0f : 1.0f;
    piece.yaw = std::atan2(-s * std::sin(a), s * std::cos(a)) - std::atan2(d.x, d.z);
    piece.rotation = world::quat_xyzw(0.0f, std::sin(piece.yaw * 0.5f), 0.0f, std::cos(piece.yaw * 0.5f));
    const glm::vec3 on_circle{ultra_circle_radius * std::cos(a), ultra_circle_height, ultra_circle_radius * std::sin(a)};
    // The turned start is subtracted, not p0 itself, so that node 0 lands on the circle after the
    // rotation.
    piece.translation = on_circle - world::quat_rotate(piece.rotation, p0);

    // Keeps n - 23 nodes: 102 for the shortest path join_ultra_courses accepts. The span looks
    // into course.path, so it has to be used before the course is moved away.
    const std::span<const glm::vec3> inner(course.path.begin() + ultra_trimmed_nodes,
                                           course.path.end() - (ultra_trimmed_nodes - 1));
    piece.placement().extend_placed_points(piece.inner_path, inner);
    piece.course = std::move(course);
    return piece;
}

// For a piece whose meshes are still in their own coordinates. join_ultra_courses places the
// vertices first and calls world_bounds with an identity instead; using this there would place
// them twice.
WorldBounds placed_world_bounds(const UltraPiece& piece) {
    const Placement place = piece.placement();
    return world_bounds(piece, [&](glm::vec3 p) { return place.place_point(p); });
}

std::vector<world::CutQuad> select_holes(std::span<const world::CutQuad> quads, const WorldBounds& bounds) {
    std::vector<world::CutQuad> holes;
    for (const world::CutQuad& q : quads) {
        const glm::vec3 lo = q.bounds_min, hi = q.bounds_max;
        // Edges that merely touch in x or z don't count. In height only the course's top is
        // checked: for a quad whose lowest point is 600, a course ending at 580 is passed over,
        // since 580 < 588, but one reaching 590 is kept.
        if (bounds.max.x > lo.x && hi.x > bounds.min.x && bounds.max.z > lo.z && hi.z > bounds.min.z &&
            bounds.max.y >= lo.y - hole_reach) {
            world::CutQuad hole = q;
            hole.min_height = lo.y - hole_reach;
            holes.push_back(hole);
        }
    }
    return holes;
}

base::Result<std::vector<UltraCourse>> load_ultra_courses(const rom::RomImage& rom) {
    std::vector<const Mk64CourseInfo*> race_courses;
    for (const Mk64CourseInfo& info : MK64_COURSES)
        if (!info.battle) race_courses.push_back(&info);
    // The loads share nothing but the image: side by side, unless priming
    // diagnostics are asked for, whose lines would interleave.
    const CourseLoadOptions options = course_load_options_from_environment();
    std::vector<std::optional<base::Result<RomCourseWithTextures>>> loaded(race_courses.size());
    const auto load = [&](std::size_t i) { loaded[i] = load_rom_course_with_textures(rom, *race_courses[i], options); };
    if (options.debug_prime) {
        for (std::size_t i = 0; i < race_courses.size(); ++i) load(i);
    } else {
        base::parallel_for(race_courses.size(), load);
    }

    std::vector<UltraCourse> courses;
    courses.reserve(ultra_piece_count);
    // Zidar Eduz Raceway is built from Royal Raceway as loaded here, and
    // from its texture image: one load serves both.
    std::optional<RomCourseWithTextures> royal;
    for (std::size_t i = 0; i < race_courses.size(); ++i) {
        // Results are read in table order, so if several loads fail, the earliest in the table is
        // reported, whichever finished first.
        TRY_ASSIGN(RomCourseWithTextures course, std::move(*loaded[i]));
        // The course is copied here because the next line moves it into the list; the texture
        // image has no further use there and is moved.
        if (race_courses[i]->index == royal_raceway) royal = RomCourseWithTextures{course.course, std::move(course.segment5)};
        courses.push_back(UltraCourse{race_courses[i]->index, std::move(course.course)});
    }
    TRY_ASSIGN(world::Course giga, build_royal_giga_raceway(std::move(royal->course), royal->segment5));
    courses.push_back(UltraCourse{giga_raceway_index, std::move(giga)});
    return courses;
}

base::Result<world::Course> join_ultra_courses(std::vector<UltraCourse> courses) {
    // The size is compared first: std::equal takes its length from `courses` and would otherwise
    // run past ULTRA_ORDER.
    const bool in_order = courses.size() == ULTRA_ORDER.size() &&
                          std::equal(courses.begin(), courses.end(), ULTRA_ORDER.begin(),
                                     [](const UltraCourse& c, std::size_t index) { return c.index == index; });
    if (!in_order) return base::fail("Ultra requires all 16 race courses and Zidar Eduz, in order");
    for (const UltraCourse& c : courses)
        if (c.course.laps == 0 || c.course.path.size() < ultra_min_path_nodes)
            return base::fail("Battle arenas cannot be used in Ultra");

    // Each step below works on one piece or one link at a time, apart from
    // the others: the pieces and links are done side by side, then joined
    // in order.
    std::vector<UltraPiece> pieces(courses.size());
    // Names are copied before the courses move into the pieces; the sections need them in the
    // final loop.
    std::vector<std::string> names;
    for (const UltraCourse& c : courses) names.push_back(c.course.name);
    base::parallel_for(courses.size(),
                       [&](std::size_t i) { pieces[i] = place_ultra_piece(std::move(courses[i].course), i); });
    courses.clear();

    // These spans look into the pieces' inner_path, so neither `pieces` nor those vectors may
    // change until the links are built.
    std::vector<std::span<const glm::vec3>> paths;
    for (const UltraPiece& p : pieces) paths.emplace_back(p.inner_path);
    std::vector<std::vector<glm::vec3>> links(ultra_piece_count);
    std::vector<std::vector<world::CutQuad>> link_quads(ultra_piece_count);
    base::parallel_for(ultra_piece_count, [&](std::size_t k) {
        links[k] = build_link_path(paths, k);
        link_quads[k] = road_cut_quads(links[k], cut_half_width);
    });
    std::size_t link_segments = 0;
    for (const auto& link : links) link_segments += link.size() - 1;

    world::Course joined;
    joined.name = "Derod Uvez Ultra";
    take_sky(joined, pieces[royal_raceway_piece].course);
    joined.laps = 1;
    joined.point_to_point = false;

    // The road of each link segment collides as two floor and four wall
    // triangles; the courses' triangles, some cut into several pieces, get
    // an eighth more room, so the list is sized once.
    std::size_t collision = 0, path = link_segments;
    for (const UltraPiece& p : pieces) {
        collision += p.course.collision.size();
        path += p.inner_path.size();
    }
    joined.collision.reserve(collision + collision / 8 + 6 * link_segments);
    joined.path.reserve(path);

    std::vector<std::uint64_t> t0(ultra_piece_count), m0(ultra_piece_count);
    // Running totals: with 10 and 20 textures in the first two pieces, the third starts 30 after
    // the first. They begin at what `joined` already holds, and must be final before the parallel
    // step uses them.
    for (std::size_t k = 0, textures = joined.textures.size(), models = joined.models.size(); k < ultra_piece_count;
         ++k) {
        t0[k] = textures;
        m0[k] = models;
        textures += pieces[k].course.textures.size();
        models += pieces[k].course.models.size();
    }
    std::vector<world::Course> parts(ultra_piece_count);
    base::parallel_for(ultra_piece_count, [&](std::size_t k) {
        UltraPiece& piece = pieces[k];
        // Every vertex is placed once, for the bounds and the cut alike.
        const Placement place = piece.placement();
        for (world::CourseMesh& mesh : piece.course.meshes)
            for (world::CourseVertex& v : mesh.vertices) v.pos = place.place_point(v.pos);
        const WorldBounds bounds = world_bounds(piece, [](glm::vec3 p) { return p; });
        std::vector<world::CutQuad> holes = select_holes(link_quads[k], bounds);
        // A piece is cut by two roads, the one leaving it and the one arriving from the previous
        // piece. Adding the count before subtracting 1 keeps k = 0 from wrapping below zero: it
        // gives 16, the last link.
        const std::vector<world::CutQuad> arriving =
            select_holes(link_quads[(k + ultra_piece_count - 1) % ultra_piece_count], bounds);
        holes.insert(holes.end(), arriving.begin(), arriving.end());
        cut_piece(parts[k], piece, std::move(holes), t0[k], m0[k]);
    });

    std::vector<world::PlacedRule> placed;
    placed.reserve(ultra_piece_count);
    for (std::size_t k = 0; k < ultra_piece_count; ++k) {
        UltraPiece& piece = pieces[k];
        world::Course& part = parts[k];
        const std::size_t next = (k + 1) % ultra_piece_count;
        append_moved(joined.textures, piece.course.textures);
        append_moved(joined.meshes, part.meshes);
        joined.collision.insert(joined.collision.end(), part.collision.begin(), part.collision.end());
        append_moved(joined.models, piece.course.models);
        append_moved(joined.props, part.props);
        append_moved(joined.item_boxes, part.item_boxes);
        part = world::Course{};

        // A section stores the path size before its nodes go in, so the order of these pushes and
        // inserts fixes where it begins.
        joined.sections.push_back(world::CourseSection{names[k], joined.path.size()});
        joined.path.insert(joined.path.end(), piece.inner_path.begin(), piece.inner_path.end());
        piece.inner_path = {};
        joined.sections.push_back(world::CourseSection{fmt::format("Skyway to {}", names[next]), joined.path.size()});
        // The link's own first and last nodes are left out, so it needs at least two and adds size
        // - 2.
        joined.path.insert(joined.path.end(), links[k].begin() + 1, links[k].end() - 1);

        const glm::quat r = piece.rotation;
        // For a unit quaternion, negating x, y and z gives the inverse rotation. It takes a world
        // position back into the course's own coordinates, in which local_min, local_max and the
        // fall-out rule are still given.
        placed.push_back(world::PlacedRule{world::quat_xyzw(-r.x, -r.y, -r.z, r.w), piece.translation, piece.local_min,
                                           piece.local_max, std::move(piece.course.fall_out)});
        // What the merge left of the course (its display-list tables, its own sky) goes now.
        piece.course = world::Course{};
    }
    link_quads.clear();

    // Runs last because the path, geometry and fall-out rules are complete only now; `links` is
    // still read here, so it outlives link_quads.
    finish_ultra_course(joined, links, std::move(placed));
    return joined;
}

base::Result<world::Course> build_ultra_course(const rom::RomImage& rom) {
    TRY_ASSIGN(std::vector<UltraCourse> courses, load_ultra_courses(rom));
    return join_ultra_courses(std::move(courses));
}

}  // namespace dunevar::mk64
