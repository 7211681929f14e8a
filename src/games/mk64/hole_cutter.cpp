/*
 * Turns road lines into quads and subtracts such quads from triangles. Each cut narrows the holes
 * in stages: the bounds of all holes together, the grid index, each hole's own bounds, and last
 * the exact subtraction on what remains. The candidates pass between the steps in picked_ and
 * near_, which every call overwrites, so one cutter cannot serve two threads at once.
 */
#include "games/mk64/hole_cutter.hpp"

#include <algorithm>
#include <cmath>

namespace dunevar::mk64 {

namespace {

constexpr float hole_cell = 128.0f;

GroundBox reach_of(std::span<const world::CutQuad> holes) {
    // Starts inside out so the first hole sets every side. With no holes it stays infinite, and
    // pick() stops at its finite() test.
    GroundBox r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const world::CutQuad& q : holes) {
        r.min_x = std::min(r.min_x, q.bounds_min.x);
        r.min_z = std::min(r.min_z, q.bounds_min.z);
        r.max_x = std::max(r.max_x, q.bounds_max.x);
        r.max_z = std::max(r.max_z, q.bounds_max.z);
    }
    return r;
}

std::vector<GroundBox> boxes_of(std::span<const world::CutQuad> holes) {
    std::vector<GroundBox> boxes;
    boxes.reserve(holes.size());
    for (const world::CutQuad& q : holes) boxes.push_back({q.bounds_min.x, q.bounds_min.z, q.bounds_max.x, q.bounds_max.z});
    return boxes;
}

}  // namespace

std::vector<world::CutQuad> road_cut_quads(std::span<const glm::vec3> line, float half_width) {
    std::vector<world::CutQuad> quads;
    if (line.size() < 2) return quads;
    std::vector<glm::vec3> side(line.size());
    // One side vector per node lets neighbouring quads share an edge, so no strip stays uncut
    // between them. A line of n points gives n - 1 quads.
    for (std::size_t j = 0; j < line.size(); ++j) side[j] = world::path_side_vector(line, j) * half_width;
    quads.reserve(line.size() - 1);
    for (std::size_t j = 0; j + 1 < line.size(); ++j) {
        quads.push_back(world::CutQuad::from_corners(
            {line[j] - side[j], line[j + 1] - side[j + 1], line[j + 1] + side[j + 1], line[j] + side[j]}));
    }
    return quads;
}

// reach_ and index_ read holes_, not the moved-from parameter, so holes_ must be declared before
// them in the class. The index names holes by position, so their order must not change later.
HoleCutter::HoleCutter(std::vector<world::CutQuad> holes)
    : holes_(std::move(holes)), reach_(reach_of(holes_)), index_(boxes_of(holes_), hole_cell) {}

void HoleCutter::pick(glm::vec3 lo, glm::vec3 hi) {
    picked_.clear();
    // A clipped corner lies within a few units in the last place of the
    // triangle's own corners; the margin is far wider than that.
    const float reach = std::max({std::fabs(lo.x), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.z), std::fabs(hi.y)});
    // Grows with the coordinates, as float rounding does: at 6000 units it is 1.06.
    const float margin = 1.0f + reach * 1e-5f;
    const GroundBox box{lo.x - margin, lo.z - margin, hi.x + margin, hi.z + margin};
    // Most triangles lie nowhere near a hole.
    if (!reach_.finite() || box.min_x >= reach_.max_x || reach_.min_x >= box.max_x || box.min_z >= reach_.max_z ||
        reach_.min_z >= box.max_z)
        return;
    index_.near(box, near_);
    for (const std::uint32_t k : near_) {
        const world::CutQuad& q = holes_[k];
        // A hole whose min_height lies above the triangle's top is skipped; one without a
        // min_height is judged on x and z alone.
        const bool misses = box.min_x >= q.bounds_max.x || q.bounds_min.x >= box.max_x || box.min_z >= q.bounds_max.z ||
                            q.bounds_min.z >= box.max_z || (q.min_height && *q.min_height > hi.y + margin);
        if (!misses) picked_.push_back(q);
    }
}

bool HoleCutter::clear_of(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // One sum per axis stands for three tests, as a NaN or infinity in any corner carries into it.
    const glm::vec3 sum = a + b + c;
    if (!std::isfinite(sum.x) || !std::isfinite(sum.y) || !std::isfinite(sum.z)) {
        // Nothing can be told of such a triangle: every hole is in play.
        picked_ = holes_;
        return holes_.empty();
    }
    const glm::vec3 lo{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
    const glm::vec3 hi{std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
    pick(lo, hi);
    return picked_.empty();
}

void HoleCutter::cut(const world::Triangle& triangle, std::vector<world::Triangle>& out) {
    if (clear_of(triangle[0].pos, triangle[1].pos, triangle[2].pos)) {
        out.push_back(triangle);
        return;
    }
    // Relies on clear_of() having just left this triangle's holes in picked_.
    const std::vector<world::Triangle> pieces = world::subtract_quads_from_triangle(triangle, picked_);
    out.insert(out.end(), pieces.begin(), pieces.end());
}

}  // namespace dunevar::mk64
