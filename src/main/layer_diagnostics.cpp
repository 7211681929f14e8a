/*
 * Measures, for each racing-path node, how far the drawn road floats above the collision floor, or
 * lists a course's meshes instead. run_layer_diagnostics builds the chosen courses one at a time
 * and hands each to measure_layers or list_surfaces. For a measurement, DrawnSurfaces supplies the
 * drawn triangles near a sample, SectionFilter rejects meshes not drawn from the floor's section,
 * and covered_height gives the height of a triangle at the point. Both helpers refer to meshes by
 * their index in course.meshes, so that list must stay unchanged while they are in use.
 */
#include "main/layer_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "base/parse.hpp"
#include "base/text.hpp"
#include "main/debug_text.hpp"
#include "platform/arguments.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "world/cell_grid.hpp"
#include "world/collision_world.hpp"
#include "world/course_source.hpp"
#include "world/queries.hpp"

namespace dunevar::main {
namespace {

using Detail = std::function<void(std::string_view)>;

// The lowest finite float marks a sample with no drawn triangle. Subtracting a floor height from
// it leaves a hugely negative gap, so such a sample never counts as floating.
constexpr float no_height = -3.4028235e38f;
constexpr float listed_area = 20000.0f;  // opaque chunks larger than this are listed
// Each node is sampled on both sides and at its centre, so a course of 100 nodes gives at most 300
// samples.
constexpr float side_offsets[] = {-layer_side_offset, 0.0f, layer_side_offset};

std::string corners_text(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    return fmt::format("[{}, {}, {}]", debug_point(a), debug_point(b), debug_point(c));
}

// The drawn triangles of a course (water left out), bucketed in the
// collision grid's cells so each sample looks at the few triangles around
// it. The answer is the same as a scan of every triangle: the highest
// qualifying height does not depend on the order triangles are seen in.
class DrawnSurfaces {
public:
    explicit DrawnSurfaces(const std::vector<world::CourseMesh>& meshes) {
        std::size_t count = 0;
        // This tally only sizes the arrays. It leaves out water just as the filling loop does, so
        // the reservation fits what is stored.
        for (const world::CourseMesh& m : meshes)
            if (m.water != 1) count += m.vertices.size() / 3;
        tris_.reserve(count);
        mesh_of_.reserve(count);
        for (std::size_t k = 0; k < meshes.size(); ++k) {
            const world::CourseMesh& m = meshes[k];
            if (m.water == 1) continue;
            // Three vertices in a row make a triangle and an incomplete tail is dropped: 7
            // vertices give two triangles. Adding to v, instead of subtracting from the size,
            // keeps the unsigned test right for an empty mesh.
            for (std::size_t v = 0; v + 2 < m.vertices.size(); v += 3) {
                world::CollisionTri t;
                t.a = m.vertices[v].pos;
                t.b = m.vertices[v + 1].pos;
                t.c = m.vertices[v + 2].pos;
                // The index is taken before the push, while the size still equals the position
                // this triangle is about to get.
                if (!world::cells_touched(t)) loose_.push_back(static_cast<std::uint32_t>(tris_.size()));
                tris_.push_back(t);
                mesh_of_.push_back(static_cast<std::uint32_t>(k));
            }
        }
        // The grid hands back positions in tris_, so it is built once the list is complete.
        grid_ = world::CellGrid::build(tris_);
    }

    std::size_t size() const { return tris_.size(); }
    const world::CollisionTri& triangle(std::size_t i) const { return tris_[i]; }
    std::uint32_t mesh_of(std::size_t i) const { return mesh_of_[i]; }

    // Calls f(index) for every triangle whose cells hold (x, z), and for
    // those the grid could not place.
    template <typename F>
    void for_each_near(float x, float z, F&& f) const {
        // Sharing a cell does not mean covering the point, so the callback still has to test each
        // triangle it is given.
        const std::int32_t cx = world::cell_of(x), cz = world::cell_of(z);
        for (const std::uint32_t i : grid_.cell(cx, cz)) f(i);
        for (const auto& w : grid_.wide())
            if (w.cells.contains(cx, cz)) f(w.index);
        for (const std::uint32_t i : loose_) f(i);
    }

private:
    std::vector<world::CollisionTri> tris_;  // corners only
    // Runs parallel to tris_: entry i is the index of the mesh that triangle i came from.
    std::vector<std::uint32_t> mesh_of_;
    std::vector<std::uint32_t> loose_;
    world::CellGrid grid_;
};

// Which meshes may be compared with a floor of section s: those drawn from
// the section's four draw lists, and generated meshes, drawn everywhere.
class SectionFilter {
public:
    // The meshes are held by reference and must outlive the filter. Without any draw lists there
    // is nothing to tell sections apart by, so all meshes then qualify.
    SectionFilter(const std::vector<world::CourseMesh>& meshes, std::vector<std::vector<std::uint32_t>> draw_lists,
                  bool all_lists)
        : meshes_(meshes), draw_lists_(std::move(draw_lists)), all_(all_lists || draw_lists_.empty()) {}

    // Null when every triangle qualifies.
    const std::vector<bool>* qualifying(std::uint8_t section) {
        // Section 0xFF turns the filter off for this floor, and section 0 is treated as section 1,
        // which also keeps s - 1 below from wrapping around.
        if (all_ || section == 0xFF) return nullptr;
        const std::size_t s = section == 0 ? 1 : section;
        std::vector<bool>& q = cache_[s];
        // An empty entry means not worked out yet. The answer for a section is computed on first
        // use and reused for later samples, and the returned pointer stays valid because the cache
        // is a fixed array.
        if (q.empty()) {
            q.assign(meshes_.size(), false);
            for (std::size_t k = 0; k < meshes_.size(); ++k) {
                const std::uint32_t id = meshes_[k].list_id;
                bool drawn = id == world::no_list_id;
                // Section 3 reads lists 8 to 11. The size test cuts the range short when the
                // course has fewer lists, and a section beyond them all keeps only the generated
                // meshes.
                for (std::size_t l = 4 * (s - 1); l < 4 * s && l < draw_lists_.size() && !drawn; ++l)
                    for (const std::uint32_t listed : draw_lists_[l]) drawn = drawn || listed == id;
                q[k] = drawn;
            }
        }
        return &q;
    }

private:
    const std::vector<world::CourseMesh>& meshes_;
    std::vector<std::vector<std::uint32_t>> draw_lists_;
    bool all_;
    std::array<std::vector<bool>, 256> cache_;
};

std::string mesh_label(const world::CourseMesh& m) {
    // The first vertex speaks for the whole mesh here, whereas chunk_line averages over all
    // vertices.
    const float alpha = m.vertices.empty() ? 1.0f : m.vertices.front().a;
    return fmt::format("{} tex {} alpha {}", format_alpha_class(m.alpha),
                       base::debug_optional(m.texture, [](std::uint64_t t) { return std::to_string(t); }),
                       base::fixed(alpha, 2));
}

void list_worst_point(const world::Course& course, const DrawnSurfaces& drawn, const world::CollisionWorld& world,
                      glm::vec3 at, const Detail& detail) {
    // This scan applies neither the section filter nor the ceiling, so it shows everything stacked
    // at the point, including triangles the measurement passed over.
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const world::CollisionTri& t = drawn.triangle(i);
        if (!covered_height(t.a, t.b, t.c, at.x, at.z)) continue;
        const world::CourseMesh& m = course.meshes[drawn.mesh_of(i)];
        detail(fmt::format("   drawn chunk {} {} {}\n", m.list_id, corners_text(t.a, t.b, t.c), mesh_label(m)));
    }
    for (const world::CollisionTri& t : world.triangles) {
        if (!t.floor || !covered_height(t.a, t.b, t.c, at.x, at.z)) continue;
        detail(fmt::format("   collide tag {:04x} {}\n", t.tag, corners_text(t.a, t.b, t.c)));
    }
}

std::string texture_summary(const world::Course& course, const world::CourseMesh& m) {
    if (!m.texture) return "None";
    if (*m.texture >= course.textures.size()) return fmt::format("Some(({}, missing))", *m.texture);
    const rom::DecodedTexture& tex = course.textures[*m.texture];
    // The four byte channels are summed separately in 64 bits and divided as integers, so two
    // texels of 255 and 0 average to 127. Counting at least one texel avoids a division by zero
    // for an empty image.
    std::array<std::uint64_t, 4> sum{};
    for (std::size_t b = 0; b + 3 < tex.pixels.size(); b += 4)
        for (std::size_t c = 0; c < 4; ++c) sum[c] += tex.pixels[b + c];
    const std::uint64_t count = std::max<std::uint64_t>(tex.pixels.size() / 4, 1);
    return fmt::format("Some(({}, {}, {}, [{}, {}, {}, {}]))", *m.texture, tex.width, tex.height, sum[0] / count,
                       sum[1] / count, sum[2] / count, sum[3] / count);
}

std::string chunk_line(const world::Course& course, const world::CourseMesh& m, float area) {
    glm::vec4 colour{0.0f};
    float height = 0.0f;
    for (const world::CourseVertex& v : m.vertices) {
        colour += glm::vec4{v.r, v.g, v.b, v.a};
        height += v.pos.y;
    }
    const auto n = static_cast<float>(m.vertices.size());
    colour /= n;
    height /= n;
    return fmt::format("chunk {:08X} {} decal {} tex {} rgba avg [{}, {}, {}, {}] y {} area {}\n", m.list_id,
                       format_alpha_class(m.alpha), m.decal != 0, texture_summary(course, m), base::fixed(colour.r, 2),
                       base::fixed(colour.g, 2), base::fixed(colour.b, 2), base::fixed(colour.a, 2),
                       base::fixed(height, 0), base::fixed(area, 0));
}

float mesh_area(const world::CourseMesh& m) {
    float area = -0.0f;  // the empty sum, as a mesh without a whole triangle reports it
    for (std::size_t v = 0; v + 2 < m.vertices.size(); v += 3) {
        const glm::vec3 a = m.vertices[v].pos, b = m.vertices[v + 1].pos, c = m.vertices[v + 2].pos;
        // The cross product's length is the area of a parallelogram, hence the half. It is taken
        // in three dimensions, so slopes count at full size: a right triangle with legs 300 and
        // 200 adds 30000, enough alone to pass listed_area.
        area += glm::length(glm::cross(b - a, c - a)) * 0.5f;
    }
    return area;
}

}  // namespace

std::string_view format_alpha_class(world::AlphaMode alpha) {
    switch (alpha) {
        case world::AlphaMode::Opaque: return "Opaque";
        case world::AlphaMode::Cutout: return "Cutout";
        case world::AlphaMode::Translucent: return "Translucent";
    }
    return "Opaque";
}

std::optional<float> covered_height(glm::vec3 a, glm::vec3 b, glm::vec3 c, float x, float z) {
    const float e1x = b.x - a.x, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2z = c.z - a.z;
    const float cross = e1x * e2z - e1z * e2x;
    // Seen from above, the triangle has almost no area and the divisions below would be
    // meaningless. The negated comparison also turns away NaN corners.
    if (!(std::fabs(cross) >= 1e-6f)) return std::nullopt;
    if (!(x >= std::min({a.x, b.x, c.x}) && x <= std::max({a.x, b.x, c.x}) && z >= std::min({a.z, b.z, c.z}) &&
          z <= std::max({a.z, b.z, c.z})))
        return std::nullopt;
    const float px = x - a.x, pz = z - a.z;
    // Solves p = a + u(b - a) + w(c - a) in x and z. For a (0,0,0), b (10,10,0), c (0,20,10) and
    // the point x 2, z 5, cross is 100, u is 0.2, w is 0.5 and the height is 2 + 10 = 12. Dividing
    // by the signed cross makes either winding work.
    const float u = (px * e2z - pz * e2x) / cross;
    const float w = (e1x * pz - e1z * px) / cross;
    // Edges belong to the triangle, so a point on a shared edge is covered from both sides and
    // leaves no seam.
    if (!(u >= 0.0f && u <= 1.0f && w >= 0.0f && w <= 1.0f && u + w >= 0.0f && u + w <= 1.0f)) return std::nullopt;
    return a.y + u * (b.y - a.y) + w * (c.y - a.y);
}

LayerSummary measure_layers(world::Course& course, bool all_lists, const Detail* detail) {
    const DrawnSurfaces drawn(course.meshes);
    SectionFilter filter(course.meshes, course.draw_lists, all_lists);
    const world::CollisionWorld world = world::build_collision_world(course);

    LayerSummary out;
    const std::size_t n = world.nodes.size();
    for (std::size_t j = 0; j < n; ++j) {
        const glm::vec3 node = world.nodes[j];
        // The path is a closed loop: the last node takes its direction towards the first.
        const glm::vec3 next = world.nodes[(j + 1) % n];
        float dx = next.x - node.x, dz = next.z - node.z;
        const float inv = 1.0f / std::sqrt(dx * dx + dz * dz);
        // Coinciding nodes give an infinite inverse length. The direction then falls back to +x,
        // so the side samples still lie apart.
        if (std::isfinite(inv)) {
            dx *= inv;
            dz *= inv;
        } else {
            dx = 1.0f;
            dz = 0.0f;
        }
        for (const float o : side_offsets) {
            // (-dz, dx) is the direction turned a quarter in the ground plane. Heading along +x,
            // an offset of 24 moves the sample 24 units in +z.
            const glm::vec3 p{node.x - o * dz, node.y, node.z + o * dx};
            // One ceiling serves the floor probe and the drawn heights alike. With a node at
            // height 10, drawn surfaces above 50, such as a bridge overhead, are not mistaken for
            // the road.
            const float ceiling = node.y + layer_probe_lift;
            const world::FloorHit floor = world::floor_below(world, p.x, p.z, ceiling);
            if (!floor.found()) continue;
            ++out.samples;
            // The tag's high byte is the section: tag 0x0312 selects section 3.
            const std::vector<bool>* qualifying = filter.qualifying(static_cast<std::uint8_t>(floor.tag >> 8));
            float top = no_height;
            drawn.for_each_near(p.x, p.z, [&](std::uint32_t i) {
                if (qualifying && !(*qualifying)[drawn.mesh_of(i)]) return;
                const world::CollisionTri& t = drawn.triangle(i);
                const std::optional<float> h = covered_height(t.a, t.b, t.c, p.x, p.z);
                if (h && *h <= ceiling && *h > top) top = *h;
            });
            const float gap = top - floor.height;
            // A gap of exactly 6 still passes. A floor at 100 under a drawn height of 107 gives 7
            // and is counted.
            if (!(gap > layer_gap_limit)) continue;
            if (detail) {
                (*detail)(fmt::format("gap node {} offset {} pos {} floor {} drawn {} tag {:04x}\n", j,
                                      base::display_f32(o), debug_vec3(p), base::display_f32(floor.height),
                                      base::display_f32(top), floor.tag));
            }
            ++out.gaps;
            // The strict comparison keeps the first of equally bad samples. Since worst starts at
            // 0 and a gap exceeds 6, the first one found sets the point.
            if (gap > out.worst) {
                out.worst = gap;
                out.worst_point = p;
            }
        }
    }
    if (out.gaps > 0 && detail) list_worst_point(course, drawn, world, out.worst_point, *detail);
    return out;
}

base::Status list_surfaces(const world::Course& course, const base::ToolIo& io) {
    if (const auto path_file = io.text("DUNEVAR_DUMP_PATH")) {
        std::vector<std::string> lines;
        lines.reserve(course.path.size());
        for (const glm::vec3& p : course.path)
            lines.push_back(fmt::format("{},{},{}", base::display_f32(p.x), base::display_f32(p.y), base::display_f32(p.z)));
        TRY_STATUS(platform::replace_file_contents(platform::path_from_text(*path_file), fmt::format("{}", fmt::join(lines, "\n")))
                       .context("writing {}", *path_file));
        io.out(fmt::format("Course length {} units, {} nodes, {} lap(s)\n",
                           base::fixed(world::closed_path_length(course.path), 0), course.path.size(), course.laps));
        // Sections are written only along with a path dump, because their first_node values are
        // positions in that list.
        if (const auto stages_file = io.text("DUNEVAR_DUMP_STAGES")) {
            std::vector<std::string> stages;
            for (const world::CourseSection& s : course.sections) stages.push_back(fmt::format("{},{}", s.first_node, s.label));
            TRY_STATUS(platform::replace_file_contents(platform::path_from_text(*stages_file),
                                                       fmt::format("{}", fmt::join(stages, "\n")))
                           .context("writing {}", *stages_file));
        }
    }
    if (const auto folder = io.text("DUNEVAR_DUMP_TEX")) {
        for (std::size_t k = 0; k < course.textures.size(); ++k) {
            const rom::DecodedTexture& tex = course.textures[k];
            // Texture 3 of 64 by 32 becomes tex03_64x32.rgba. The file holds bare pixels, so the
            // size is kept in the name.
            const std::string name = fmt::format("{}/tex{:02}_{}x{}.rgba", *folder, k, tex.width, tex.height);
            // A texture that cannot be written is skipped; the others may still be.
            (void)platform::replace_file_contents(platform::path_from_text(name), tex.pixels);
        }
    }
    for (const world::CourseMesh& m : course.meshes) {
        const float area = mesh_area(m);
        // The area limit matters only for opaque meshes that have a draw list; the others are
        // listed at any size.
        if (area > listed_area || m.alpha != world::AlphaMode::Opaque || m.list_id == world::no_list_id)
            io.out(chunk_line(course, m, area));
    }
    return base::ok();
}

base::Status run_layer_diagnostics(std::span<const std::string> args, const world::CourseSource& courses,
                                   const base::ToolIo& io) {
    const std::optional<std::uint64_t> only = platform::unsigned_arg_value(args, "--layers");
    const std::vector<std::string> names = courses.course_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A number past the last course matches nothing, and the run then ends in success without
        // output.
        if (only && *only != i) continue;
        TRY_ASSIGN(world::Course course, courses.build_course(i));
        if (const auto surfaces = io.text("DUNEVAR_SURFACES")) {
            const std::optional<std::uint64_t> chosen = base::parse_u64(*surfaces);
            if (chosen && *chosen == i) TRY_STATUS(list_surfaces(course, io));
            // Once the switch is defined no course is measured, even when its value names none of
            // them.
            continue;
        }
        const bool all_lists = io.defined("DUNEVAR_LAYER_ALL");
        const bool debug = io.defined("DUNEVAR_DEBUG");
        // A null pointer turns the detail lines off, which also spares the scan at the worst
        // point.
        const LayerSummary s = measure_layers(course, all_lists, debug ? &io.detail : nullptr);
        io.out(fmt::format("{:2} {:24} {:4}/{} samples where the drawn road is >6 above collision; worst {} at ({},{},{})\n",
                           i, names[i], s.gaps, s.samples, base::fixed(s.worst, 0), base::fixed(s.worst_point.x, 0),
                           base::fixed(s.worst_point.y, 0), base::fixed(s.worst_point.z, 0)));
    }
    return base::ok();
}

}  // namespace dunevar::main
