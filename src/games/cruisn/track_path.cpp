/*
 * Turns a sparse route into a closely spaced path, cuts off its start, and sets item boxes on the
 * road along it. exotica_racing_path resamples first and trims second, since the trim picks one of
 * the resampled points. exotica_item_boxes takes a path and collision triangles in the same frame
 * and asks road_height for the ground under each box. exotica_lowest_road uses the same test for
 * road floor but needs no path.
 */
#include "games/cruisn/track_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/arith.hpp"

namespace dunevar::cruisn {
namespace {

// Measured against twice the triangle's ground area; walls and slivers fall below it and would
// make the divisions in road_height blow up.
constexpr float degenerate_ground_area = 0.001f;

float distance(glm::vec3 a, glm::vec3 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Points from a toward b: at least one, the rest keeping the ground spacing.
std::uint64_t steps_between(glm::vec3 a, glm::vec3 b) {
    // Height is left out, so a slope gets no extra points. A ground distance of 45 gives
    // ceil(2.25) = 3 steps.
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    return std::max<std::uint64_t>(base::sat_cast<std::uint64_t>(std::ceil(d / exotica_path_spacing)), 1);
}

bool is_road_floor(const world::CollisionTri& tri) { return tri.floor && tri.ground == world::class_road; }

// The height of the highest road floor under (x, z) within reach of `level`.
std::optional<float> road_height(std::span<const world::CollisionTri> collision, float x, float z, float level) {
    std::optional<float> best;
    for (const world::CollisionTri& tri : collision) {
        if (!is_road_floor(tri)) continue;
        const glm::vec3 a = tri.a;
        const glm::vec3 b = tri.b;
        const glm::vec3 c = tri.c;
        // Twice the signed ground area. The weights below carry the same sign, so the winding of
        // the triangle does not matter.
        const float area = (c.z - a.z) * (b.x - a.x) - (c.x - a.x) * (b.z - a.z);
        if (std::fabs(area) < degenerate_ground_area) continue;
        // Weights of the corners at (x, z). With a (0, 0), b (10, 0), c (0, 10) and the point (2,
        // 3), area is 100, wb 0.2, wc 0.3 and wa 0.5. Points on an edge count as inside.
        const float wb = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / area;
        const float wc = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / area;
        const float wa = 1.0f - wb - wc;
        // Written as a negated test so that a NaN weight is refused too; the height test below
        // does the same.
        if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f)) continue;
        const float y = wa * a.y + wb * b.y + wc * c.y;
        if (!(std::fabs(y - level) < exotica_item_box_reach)) continue;
        if (!best || y > *best) best = y;  // equal heights: the first triangle stays
    }
    return best;
}

}  // namespace

base::Result<std::vector<glm::vec3>> resample_exotica_route(std::span<const glm::vec3> route) {
    // Starts at one for the last route point, which no stretch adds.
    std::uint64_t total = 1;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        // Each stretch is capped before it is added, so the sum cannot overflow before the check.
        total += std::min(steps_between(route[i], route[i + 1]), exotica_max_path_points);
        if (total > exotica_max_path_points) return base::fail("Exotica racing route too long");
    }

    std::vector<glm::vec3> path;
    path.reserve(static_cast<std::size_t>(total));
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        const glm::vec3 a = route[i];
        const glm::vec3 b = route[i + 1];
        const std::uint64_t m = steps_between(a, b);
        // Stops short of b, which the next stretch adds as its own start. From x = 0 to x = 50
        // there are three points: 0, 16.7 and 33.3.
        for (std::uint64_t j = 0; j < m; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(m);
            path.push_back(a * (1.0f - t) + b * t);
        }
    }
    if (!route.empty()) path.push_back(route.back());
    return path;
}

void trim_exotica_path(std::vector<glm::vec3>& path) {
    // The start grid stands on the stretch before the racing path begins.
    std::size_t trim = std::min(exotica_short_trim, path.size());
    // Distance is straight from the first point, not along the path. On a straight level path with
    // points 20 apart, point 9 at 180 is not far enough and point 10 becomes the start. A path of
    // eight points or fewer that stays within reach ends up empty.
    for (std::size_t j = 0; j < path.size(); ++j) {
        if (distance(path[j], path.front()) > exotica_trim_distance) {
            trim = j;
            break;
        }
    }
    path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(trim));
}

base::Result<std::vector<glm::vec3>> exotica_racing_path(std::span<const glm::vec3> route) {
    TRY_ASSIGN(std::vector<glm::vec3> path, resample_exotica_route(route));
    trim_exotica_path(path);
    return path;
}

std::vector<glm::vec3> exotica_item_boxes(std::span<const glm::vec3> path,
                                          std::span<const world::CollisionTri> collision) {
    std::vector<glm::vec3> boxes;
    // Adding on the left avoids unsigned underflow on short paths and keeps path[i + 1] valid. 101
    // points give one row, 201 give two.
    for (std::size_t i = exotica_first_item_row; i + exotica_first_item_row < path.size();
         i += exotica_item_row_step) {
        const glm::vec3 p = path[i];
        const glm::vec3 q = path[i + 1];
        const float dx = q.x - p.x;
        const float dz = q.z - p.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        const float inverse = 1.0f / length;
        float side_x = -1.0f;
        float side_z = 0.0f;
        // Fails when the two points share a ground position or their distance is not finite; the
        // row then keeps the default side, which is the one a path toward +z would give.
        if (std::isfinite(inverse) && inverse > 0.0f) {
            // The path's ground direction turned by a quarter and scaled to length 1, so offsets
            // are in world units.
            side_x = -dz / length;
            side_z = dx / length;
        }
        for (const float o : {-exotica_item_row_offset, 0.0f, exotica_item_row_offset}) {
            const float x = p.x + o * side_x;
            const float z = p.z + o * side_z;
            // A spot with no road floor in reach gets no box, so a row may hold fewer than three.
            if (const auto y = road_height(collision, x, z, p.y)) boxes.push_back({x, *y, z});
        }
    }
    return boxes;
}

float exotica_lowest_road(std::span<const world::CollisionTri> collision) {
    float lowest = std::numeric_limits<float>::max();
    for (const world::CollisionTri& tri : collision) {
        if (!is_road_floor(tri)) continue;
        // All three corners are compared, since a flat triangle is lowest at one of them.
        for (const glm::vec3& p : {tri.a, tri.b, tri.c})
            if (p.y < lowest) lowest = p.y;
    }
    return lowest;
}

}  // namespace dunevar::cruisn
