/*
 * Removes triangles that would hang in a driver's way over road whose track section never draws
 * their mesh. cull_overhead_geometry lends the collision triangles to a temporary world, samples
 * floors beside a stretch of the path, files the samples in a ground index, and then tests the
 * triangles of each list-bound mesh against the samples near them. The section number ties the two
 * halves together: it comes from the tag of the floor a sample hit, and it picks the entry of the
 * per-mesh table saying whether that sample may cull.
 */
#include "games/mk64/overhead_cull.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <utility>

#include "games/mk64/ground_index.hpp"
#include "world/queries.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float probe_offsets[] = {-36.0f, -24.0f, -12.0f, 0.0f, 12.0f, 24.0f, 36.0f};
constexpr float probe_ceiling = 40.0f;   // above the node
constexpr float clearance = 0.75f;       // above the floor, geometry starts to be in the way
constexpr float probe_cell = 32.0f;

// Sections 1 to 254 that do not draw the mesh: the probes there may cull it.
std::array<bool, 256> culling_sections(const world::Course& course, std::uint32_t id) {
    // Entries 0 and 255 stay false; collect_overhead_probes drops floors with those sections, so
    // no probe asks for them.
    std::array<bool, 256> culls{};
    for (std::size_t s = 1; s <= 254; ++s) {
        bool listed = false;
        for (std::size_t q = 0; q < 4 && !listed; ++q) {
            // Each section owns four consecutive lists: section 1 has entries 0 to 3, section 2
            // has 4 to 7.
            const std::size_t entry = 4 * (s - 1) + q;
            // A section past the end of the table lists nothing, so it counts as not drawing the
            // mesh.
            if (entry >= course.draw_lists.size()) break;
            const auto& ids = course.draw_lists[entry];
            listed = std::find(ids.begin(), ids.end(), id) != ids.end();
        }
        culls[s] = !listed;
    }
    return culls;
}

// Whether a probe of a culling section sits under the triangle, too close
// above its floor and low enough over its node to be in the way.
bool hangs_over_a_probe(const world::CourseVertex* t, std::span<const OverheadProbe> probes,
                        const std::array<bool, 256>& culls, const GroundIndex& index,
                        std::vector<std::uint32_t>& near) {
    const glm::vec3 a = t[0].pos, b = t[1].pos, c = t[2].pos;
    // Twice the signed ground-plane area. Its sign follows the winding, and dividing the weights
    // by it cancels that sign, so triangles facing up and down are treated alike.
    const float area = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    // A triangle seen edge-on from above covers no ground, and its area would be a divisor near
    // zero.
    if (std::fabs(area) < 1e-6f) return false;
    const float min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
    const float min_z = std::min({a.z, b.z, c.z}), max_z = std::max({a.z, b.z, c.z});
    index.near(GroundBox{min_x, min_z, max_x, max_z}, near);
    for (const std::uint32_t k : near) {
        const OverheadProbe& p = probes[k];
        if (!culls[p.section]) continue;
        if (p.x < min_x || p.x > max_x || p.z < min_z || p.z > max_z) continue;
        const float wa = ((b.x - p.x) * (c.z - p.z) - (c.x - p.x) * (b.z - p.z)) / area;
        const float wb = ((c.x - p.x) * (a.z - p.z) - (a.x - p.x) * (c.z - p.z)) / area;
        const float wc = 1.0f - wa - wb;
        // Points on an edge count as covered. Written as a negation so that a NaN weight is
        // rejected too.
        if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f)) continue;
        const float h = wa * a.y + wb * b.y + wc * c.y;
        // With the floor at 10 and the node at 12, a triangle is in the way from just above 10.75
        // up to and including 52.
        if (h > p.floor_y + clearance && h <= p.node_y + probe_ceiling) return true;
    }
    return false;
}

}  // namespace

std::vector<OverheadProbe> collect_overhead_probes(const world::CollisionWorld& world, std::size_t first,
                                                   std::size_t last) {
    const std::vector<glm::vec3>& nodes = world.nodes;
    // The strict bound on last also rules out an empty path; first may equal last, which samples
    // one node.
    assert(first <= last && last < nodes.size() && "overhead probe range outside the path");
    std::vector<OverheadProbe> probes;
    probes.reserve((last - first + 1) * std::size(probe_offsets));
    for (std::size_t i = first; i <= last; ++i) {
        const glm::vec3 node = nodes[i];
        const glm::vec3 next = nodes[i + 1 == nodes.size() ? 0 : i + 1];
        const float dx = next.x - node.x, dz = next.z - node.z;
        const float r = 1.0f / std::sqrt(dx * dx + dz * dz);
        // Two nodes at the same ground position make r infinite; the samples then spread along the
        // x axis instead of becoming NaN.
        const bool usable = std::isfinite(r) && r > 0.0f;
        // The path direction turned a quarter turn on the ground. A step of (3, 4) gives r = 0.2
        // and side (-0.8, 0.6), so offset 36 lands at (-28.8, 21.6) from the node.
        const float side_x = usable ? -dz * r : 1.0f;
        const float side_z = usable ? dx * r : 0.0f;
        for (const float k : probe_offsets) {
            const float x = node.x + side_x * k;
            const float z = node.z + side_z * k;
            const world::FloorHit hit = world::floor_below(world, x, z, node.y + probe_ceiling);
            if (!hit.found() || hit.ground == world::class_offroad || hit.ground == world::class_out_of_bounds) continue;
            const std::uint32_t section = hit.tag >> 8;
            if (section == 0 || section == 255) continue;
            probes.push_back(OverheadProbe{x, node.y, z, hit.height, section});
        }
    }
    return probes;
}

void cull_overhead_geometry(world::Course& course, std::size_t first, std::size_t last) {
    if (course.draw_lists.empty()) return;
    // The probes ask only for floors, so the world holds only what floor
    // queries read: the triangles, lent by the course, and their grid. (The
    // side-room scan of a full world would cost more than the whole cull.)
    std::vector<OverheadProbe> probes;
    {
        world::CollisionWorld world;
        // The grid must be built before the next line moves the triangles away, and they must be
        // handed back below or the course would lose its collision.
        world.grid = world::CellGrid::build(course.collision);
        world.triangles = std::move(course.collision);
        world.nodes = course.path;
        probes = collect_overhead_probes(world, first, last);
        course.collision = std::move(world.triangles);
    }
    course.sections.clear();

    std::vector<GroundBox> points;
    points.reserve(probes.size());
    // Points go in probe order, so an index found in the ground index is also an index into
    // probes.
    for (const OverheadProbe& p : probes) points.push_back(GroundBox{p.x, p.z, p.x, p.z});
    const GroundIndex index(points, probe_cell);
    std::vector<std::uint32_t> near;

    for (world::CourseMesh& mesh : course.meshes) {
        if (mesh.list_id == world::no_list_id) continue;
        std::vector<world::CourseVertex>& v = mesh.vertices;
        const std::size_t whole = v.size() / 3 * 3;
        const std::array<bool, 256> culls = culling_sections(course, mesh.list_id);
        // Without a probe that could cull this mesh the geometry tests are skipped, but the loop
        // still runs and leftover vertices are still trimmed.
        const bool any = std::any_of(probes.begin(), probes.end(), [&](const OverheadProbe& p) { return culls[p.section]; });
        std::size_t kept = 0;
        for (std::size_t t = 0; t < whole; t += 3) {
            if (any && hangs_over_a_probe(&v[t], probes, culls, index, near)) continue;
            // Kept triangles slide down in place. Both positions are multiples of three and kept
            // never passes t, so source and target cannot overlap.
            if (kept != t) std::copy(v.begin() + t, v.begin() + t + 3, v.begin() + kept);
            kept += 3;
        }
        v.resize(kept);
    }
}

}  // namespace dunevar::mk64
