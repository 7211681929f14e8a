/*
 * Builds a complete course by taking the track-piece course and dressing it with ocean, land and
 * trees placed along its path. build_coast_course appends the ocean texture before the mesh that
 * refers to it by index, then sorts the path into a CoastGrid, which the land and the tree steps
 * both query to keep off the road. Land triangles go to the drawn mesh and the collision together,
 * and trees take their height from the same profile as the land. One generator state runs through
 * the tree loop, so an extra draw shifts the trees after it.
 */
#include "games/mk64/coast.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "base/arith.hpp"
#include "games/mk64/track_pieces.hpp"
#include "redwoods/redwoods.hpp"
#include "world/geometry_kit.hpp"

namespace dunevar::mk64 {

namespace {

constexpr std::array<std::string_view, 4> section_names{"Redwood headland", "Pacific drift bay", "Ocean skybridge",
                                                        "Clifftop spirals"};
// The height profile changes formula at 650 and 1700 and ends at 300 and 2600; all four are band
// edges here, so the flat triangles follow those breaks instead of cutting across them.
constexpr std::array<float, 10> land_bands{300.0f, 470.0f, 650.0f, 900.0f, 1200.0f,
                                           1450.0f, 1700.0f, 1950.0f, 2250.0f, 2600.0f};
constexpr glm::vec4 sand{0.73f, 0.65f, 0.46f, 1.0f};
constexpr glm::vec4 grass{0.22f, 0.36f, 0.18f, 1.0f};
constexpr glm::vec4 ocean_white{1.0f, 1.0f, 1.0f, 1.0f};

constexpr float road_clearance = 350.0f;   // land keeps this far from the path grid
constexpr std::size_t land_step = 20;      // path nodes per land section
// Checked after a whole section, which adds up to 54 vertices, so a mesh of 12000 still takes
// another section and may end at 12054.
constexpr std::size_t land_mesh_limit = 12001;
constexpr std::size_t tree_step = 100;     // path nodes per tree station
constexpr int tree_attempts = 6;
constexpr float tree_range = 6000.0f;

// Unit (x, z) of a horizontal direction, or the fallback.
glm::vec2 unit_ground(glm::vec3 v, glm::vec2 fallback) {
    const glm::vec3 u = world::unit_xz(v, glm::vec3{fallback.x, 0.0f, fallback.y});
    return glm::vec2{u.x, u.z};
}

world::CourseMesh land_mesh() {
    world::CourseMesh m;
    m.list_id = world::no_list_id;
    return m;
}

world::CourseMesh ocean_mesh(std::uint64_t texture) {
    world::CourseMesh m;
    m.texture = texture;
    m.wrap_s = world::WrapMode::Repeat;
    m.wrap_t = world::WrapMode::Repeat;
    m.scroll = 2;
    m.water = 1;
    m.alpha = world::AlphaMode::Opaque;
    m.list_id = world::no_list_id;
    // 28 whole repeats per 14000-unit quad, one every 500 units, so the pattern runs on across
    // quad borders. The 24 by 24 quads reach 168000 from the origin along both axes.
    const std::array<glm::vec2, 4> uv{glm::vec2{0, 0}, glm::vec2{0, 28}, glm::vec2{28, 28}, glm::vec2{28, 0}};
    for (int i = -12; i < 12; ++i) {
        for (int j = -12; j < 12; ++j) {
            const float x0 = 14000.0f * static_cast<float>(i), x1 = x0 + 14000.0f;
            const float z0 = 14000.0f * static_cast<float>(j), z1 = z0 + 14000.0f;
            world::push_quad(m, world::QuadCorners{glm::vec3{x0, 0, z0}, glm::vec3{x0, 0, z1}, glm::vec3{x1, 0, z1},
                                                   glm::vec3{x1, 0, z0}},
                             uv, ocean_white);
        }
    }
    return m;
}

// A strip of land to the left of the road, in sections of 20 path nodes and
// nine bands from 300 to 2600 out: sand at both edges, grass between.
void lay_land(world::Course& course, const CoastGrid& grid) {
    const std::vector<glm::vec3>& nodes = course.path;
    const std::size_t n = nodes.size();
    course.collision.reserve(course.collision.size() + 2 * (land_bands.size() - 1) * (n / land_step + 1));
    world::CourseMesh mesh = land_mesh();
    for (std::size_t i = 0; i < n; i += land_step) {
        // The last section is cut short at the final node and is not joined back to node 0. With n
        // = 45 the sections are 0-20, 20-40 and 40-44; with n = 41 the start at 40 has no length
        // left and is skipped.
        const std::size_t j = std::min(i + land_step, n - 1);
        if (j == i) continue;
        const glm::vec3 a = nodes[i], b = nodes[j];
        // Left of travel; (1, 0) where the direction has no length.
        auto left_of = [](glm::vec3 d) { return unit_ground(glm::vec3{-d.z, 0.0f, d.x}, {1.0f, 0.0f}); };
        // The far side of a section is computed just like the near side of the next one, from the
        // node three further on, so neighbouring sections share their edge points and leave no
        // gap.
        const glm::vec2 side_a = left_of(nodes[(i + 3) % n] - a);
        const glm::vec2 side_b = left_of(nodes[(j + 3) % n] - b);
        const float base_a = coast_land_base(a.y);
        const float base_b = coast_land_base(b.y);
        auto at_a = [&](float d) { return glm::vec3{a.x + side_a.x * d, coast_land_height(base_a, d), a.z + side_a.y * d}; };
        auto at_b = [&](float d) { return glm::vec3{b.x + side_b.x * d, coast_land_height(base_b, d), b.z + side_b.y * d}; };
        for (std::size_t band = 0; band + 1 < land_bands.size(); ++band) {
            const float d0 = land_bands[band], d1 = land_bands[band + 1];
            const glm::vec4 colour = d0 < 470.0f || d1 > 2250.0f ? sand : grass;
            add_coast_triangle(course, mesh, at_a(d0), at_b(d0), at_b(d1), grid, colour);
            add_coast_triangle(course, mesh, at_a(d0), at_b(d1), at_a(d1), grid, colour);
        }
        if (mesh.vertices.size() >= land_mesh_limit) {
            course.meshes.push_back(std::move(mesh));
            mesh = land_mesh();
        }
    }
    if (!mesh.vertices.empty()) course.meshes.push_back(std::move(mesh));
}

// Up to six redwoods per station every 100 path nodes, in the land's swell
// to the left of the road, each kept clear of the road by its own size.
void plant_trees(world::Course& course, const CoastGrid& grid) {
    const std::vector<glm::vec3>& nodes = course.path;
    const std::size_t n = nodes.size();
    // The draws read one sequence: coast_draw_a looks one step past the state, coast_draw_b two,
    // and coast_next moves on three, where coast_draw_u reads the state itself. A rejected attempt
    // spends three numbers and a planted tree seven, none of them twice.
    std::uint32_t s = coast_tree_seed;
    for (std::size_t i = 0; i < n; i += tree_step) {
        const glm::vec3 p = nodes[i];
        const glm::vec2 dir = unit_ground(nodes[(i + 3) % n] - p, {0.0f, -1.0f});
        const glm::vec2 side{-dir.y, dir.x};
        const float base = coast_land_base(p.y);
        for (int attempt = 0; attempt < tree_attempts; ++attempt) {
            // d runs from 700 to 1650, inside the swell between 650 and 1700. The power of 1.5
            // favours small trees: a draw of 0.25 gives 130 + 490 * 0.125, about 191.
            const float d = 700.0f + 950.0f * coast_draw_a(s);
            const float size = 130.0f + 490.0f * std::pow(coast_draw_b(s), 1.5f);
            const std::uint32_t s1 = coast_next(s);
            const float jitter = coast_draw_u(s1) - 0.5f;
            const float tx = p.x + side.x * d + dir.x * 800.0f * jitter;
            const float tz = p.z + side.y * d + dir.y * 800.0f * jitter;

            // Sizes from 130 to 620 give a clearance of 325 to 570, so the reach comes to two
            // cells; deriving it keeps the search wide enough if the sizes change.
            const float clearance = size / 2.0f + 260.0f;
            const std::int32_t reach = base::sat_cast<std::int32_t>(std::ceil(clearance / CoastGrid::cell_size));
            const bool crowded =
                grid.any_in_cells(CoastGrid::cell_of(tx), CoastGrid::cell_of(tz), reach, [&](glm::vec3 q) {
                    const float dx = q.x - tx, dz = q.z - tz;
                    return dx * dx + q.y * q.y + dz * dz <= clearance * clearance;
                });
            if (crowded) {
                // The state must move on here too, or the next attempt would draw the same spot
                // again.
                s = s1;
                continue;
            }
            const std::uint32_t s2 = coast_next(s1);
            const std::uint32_t s3 = s2 * 0x0019660Du + 0x3C6EF35Fu;
            world::PropPlacement tree;
            tree.models = {std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(8.0f * coast_draw_a(s1))), 7)};
            tree.motion = world::PropMotion{};
            // Size 200 is scale 1. Width and depth vary separately by up to a fifth: size 400
            // gives a height scale of 2 and the other two between 1.6 and 2.4.
            tree.scale = glm::vec3{(0.8f + 0.4f * coast_draw_b(s1)) * size / 200.0f, size / 200.0f,
                                   (0.8f + 0.4f * coast_draw_u(s2)) * size / 200.0f};
            tree.range = tree_range;
            tree.frame_time = 1.0f;
            tree.position = glm::vec3{tx, coast_land_height(base, d), tz};
            tree.yaw = coast_draw_u(s3) * 6.2831855f;
            tree.spin = 0.0f;
            tree.flag = 0;
            tree.snap_to_floor = true;
            course.props.push_back(std::move(tree));
            s = s3;
        }
    }
}

}  // namespace

std::int32_t CoastGrid::cell_of(float v) {
    return base::sat_cast<std::int32_t>(std::floor(v / cell_size));
}

// A counting sort by cell: count the points, turn the counts into run starts, then place the
// points. An empty path leaves the width at 0, and such a grid matches nothing.
CoastGrid CoastGrid::build(std::span<const glm::vec3> path) {
    CoastGrid g;
    std::vector<glm::vec3> kept;
    for (std::size_t i = 0; i < path.size(); i += 3) kept.push_back(glm::vec3{path[i].x, 0.0f, path[i].z});
    if (kept.empty()) return g;
    std::int64_t max_x = 0, max_z = 0;
    g.min_x_ = g.min_z_ = INT64_MAX;
    max_x = max_z = INT64_MIN;
    for (const glm::vec3& p : kept) {
        g.min_x_ = std::min<std::int64_t>(g.min_x_, cell_of(p.x));
        g.min_z_ = std::min<std::int64_t>(g.min_z_, cell_of(p.z));
        max_x = std::max<std::int64_t>(max_x, cell_of(p.x));
        max_z = std::max<std::int64_t>(max_z, cell_of(p.z));
    }
    g.width_ = max_x - g.min_x_ + 1;
    g.depth_ = max_z - g.min_z_ + 1;
    // One block of cells over the path's extent: the coast's ring spans
    // some 500 cells each way.
    assert(g.width_ * g.depth_ <= (std::int64_t{1} << 26) && "coast grid over an unbounded path");
    const auto slot = [&](const glm::vec3& p) {
        return static_cast<std::size_t>((cell_of(p.z) - g.min_z_) * g.width_ + (cell_of(p.x) - g.min_x_));
    };
    g.offsets_.assign(static_cast<std::size_t>(g.width_ * g.depth_) + 1, 0);
    // Counts go in one entry further up, so the running sum turns them into run starts and the
    // last entry closes the final run: cells with 2, 0 and 1 points give 0, 2, 2, 3.
    for (const glm::vec3& p : kept) ++g.offsets_[slot(p) + 1];
    for (std::size_t c = 1; c < g.offsets_.size(); ++c) g.offsets_[c] += g.offsets_[c - 1];
    std::vector<std::uint32_t> fill(g.offsets_.begin(), g.offsets_.end() - 1);
    g.points_.resize(kept.size());
    for (const glm::vec3& p : kept) g.points_[fill[slot(p)]++] = p;
    return g;
}

// The lower bound keeps the land above the sea where the road runs low: y = 100 gives 65, y = 500
// gives 435.
float coast_land_base(float y) {
    return std::max(y - 65.0f, 65.0f);
}

// The pieces join without a step, since the sine is 0 at 650 and at 1700, where both ramps have
// reached the base. With base 435, d = 475 gives 219, 1175 gives 460 and 2150 gives 219 again.
float coast_land_height(float base, float d) {
    if (d < 650.0f) return 3.0f + (base - 3.0f) * std::clamp((d - 300.0f) / 350.0f, 0.0f, 1.0f);
    if (d < 1700.0f) return base + 25.0f * std::sin(std::numbers::pi_v<float> * (d - 650.0f) / 1050.0f);
    return 3.0f + (base - 3.0f) * std::clamp((2600.0f - d) / 900.0f, 0.0f, 1.0f);
}

// Unsigned wrap-around serves as the modulus. The top 24 bits fit a float exactly, so the result
// stays below 1.
float coast_draw_a(std::uint32_t s) {
    return static_cast<float>((s * 0x0019660Du + 0x3C6EF35Fu) >> 8) / 16777216.0f;
}

float coast_draw_b(std::uint32_t s) {
    return static_cast<float>((s * 0x17385CA9u + 0x47502932u) >> 8) / 16777216.0f;
}

std::uint32_t coast_next(std::uint32_t s) {
    return s * 0xAF490A95u + 0xD1CCF6E9u;
}

float coast_draw_u(std::uint32_t s) {
    return static_cast<float>(s >> 8) / 16777216.0f;
}

// One cell each way would not do: from x = 0 in cell 0, a node at x = -340 is within 350 but lies
// in cell -2. Height has no say, as stored points have y 0 and the y of the point is not read.
bool overlaps_coast_grid(const CoastGrid& grid, glm::vec3 point) {
    return grid.any_in_cells(CoastGrid::cell_of(point.x), CoastGrid::cell_of(point.z), 2, [&](glm::vec3 q) {
        const float dx = q.x - point.x, dz = q.z - point.z;
        return dx * dx + q.y * q.y + dz * dz <= road_clearance * road_clearance;
    });
}

void add_coast_triangle(world::Course& course, world::CourseMesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c,
                        const CoastGrid& grid, glm::vec4 colour) {
    // Edge middles and the centre are tested as well because a long triangle can span the road
    // with its corners clear. One hit drops it from mesh and collision alike.
    const std::array<glm::vec3, 7> samples{a, b, c, (a + b) / 2.0f, (b + c) / 2.0f, (a + c) / 2.0f, (a + b + c) / 3.0f};
    for (const glm::vec3& p : samples) {
        if (overlaps_coast_grid(grid, p)) return;
    }
    glm::vec3 normal = world::triangle_normal(a, b, c);
    if (normal.y < 0.0f) {
        std::swap(b, c);
        normal = -normal;
    }
    for (const glm::vec3& p : {a, b, c}) {
        world::CourseVertex v;
        v.r = colour.r;
        v.g = colour.g;
        v.b = colour.b;
        v.a = colour.a;
        v.u = p.x / 600.0f;
        v.v = p.z / 600.0f;
        v.pos = p;
        mesh.vertices.push_back(v);
    }
    world::CollisionTri t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.normal = normal;
    t.tag = 0;
    t.ground = world::class_offroad;
    t.floor = normal.y > 0.2f;
    course.collision.push_back(t);
}

world::DecodedTexture coast_ocean_texture() {
    world::DecodedTexture t;
    t.width = 128;
    t.height = 128;
    t.pixels.reserve(128 * 128 * 4);
    for (std::uint32_t y = 0; y < 128; ++y) {
        for (std::uint32_t x = 0; x < 128; ++x) {
            // The 13 * x term vanishes modulo 13. v runs from 0 to 12, so no channel overflows;
            // pixel (0, 1) has v = 17 mod 13 = 4 and becomes (22, 87, 109).
            const auto v = static_cast<std::uint8_t>((13 * x + y * (x + 17)) % 13);
            t.pixels.insert(t.pixels.end(), {static_cast<std::uint8_t>(18 + v), static_cast<std::uint8_t>(83 + v),
                                             static_cast<std::uint8_t>(105 + v), 255});
        }
    }
    return t;
}

world::Course build_coast_course() {
    world::Course course = build_track_piece_course(TrackPieceVariant::Coast);
    course.name = "Derod Uvez Pacific Coast";
    course.fall_out = world::FallOutRule::constant(0.0f);  // sea level
    course.clear_colour = glm::vec3{0.45f, 0.72f, 0.90f};
    course.sky_top = glm::vec3{0.12f, 0.38f, 0.73f};
    course.sky_horizon = glm::vec3{0.69f, 0.84f, 0.91f};
    course.sky_bottom = glm::vec3{0.24f, 0.42f, 0.48f};
    for (std::size_t k = 0; k < course.sections.size(); ++k) {
        course.sections[k].label = fmt::format("Coast {} / {}", k + 1, section_names[k % section_names.size()]);
    }
    course.textures.push_back(coast_ocean_texture());
    course.meshes.push_back(ocean_mesh(course.textures.size() - 1));

    const CoastGrid grid = CoastGrid::build(course.path);
    lay_land(course, grid);
    // This replaces the model list of the base course as a whole rather than adding to it.
    course.models = redwoods::load_redwoods_asset();
    plant_trees(course, grid);
    return course;
}

}  // namespace dunevar::mk64
