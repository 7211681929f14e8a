#include "games/mk64/hole_cutter.hpp"

#include <algorithm>
#include <cmath>

namespace dunevar::mk64 {

namespace {

constexpr float hole_cell = 128.0f;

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
    for (std::size_t j = 0; j < line.size(); ++j) side[j] = world::path_side_vector(line, j) * half_width;
    quads.reserve(line.size() - 1);
    for (std::size_t j = 0; j + 1 < line.size(); ++j) {
        quads.push_back(world::CutQuad::from_corners(
            {line[j] - side[j], line[j + 1] - side[j + 1], line[j + 1] + side[j + 1], line[j] + side[j]}));
    }
    return quads;
}

HoleCutter::HoleCutter(std::vector<world::CutQuad> holes)
    : holes_(std::move(holes)), index_(boxes_of(holes_), hole_cell) {}

void HoleCutter::cut(const world::Triangle& triangle, std::vector<world::Triangle>& out) {
    glm::vec3 lo = triangle[0].pos, hi = triangle[0].pos;
    for (const world::CourseVertex& v : triangle) {
        lo = glm::vec3{std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y), std::min(lo.z, v.pos.z)};
        hi = glm::vec3{std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y), std::max(hi.z, v.pos.z)};
    }
    // A clipped corner lies within a few units in the last place of the
    // triangle's own corners; the margin is far wider than that.
    const float reach = std::max({std::fabs(lo.x), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.z), std::fabs(hi.y)});
    const float margin = 1.0f + reach * 1e-5f;
    const GroundBox box{lo.x - margin, lo.z - margin, hi.x + margin, hi.z + margin};
    index_.near(box, near_);
    picked_.clear();
    for (const std::uint32_t k : near_) {
        const world::CutQuad& q = holes_[k];
        const bool misses = box.min_x >= q.bounds_max.x || q.bounds_min.x >= box.max_x || box.min_z >= q.bounds_max.z ||
                            q.bounds_min.z >= box.max_z || (q.min_height && *q.min_height > hi.y + margin);
        if (!misses) picked_.push_back(q);
    }
    if (picked_.empty() && box.finite()) {
        out.push_back(triangle);
        return;
    }
    const std::vector<world::Triangle> pieces =
        world::subtract_quads_from_triangle(triangle, box.finite() ? std::span<const world::CutQuad>(picked_) : holes_);
    out.insert(out.end(), pieces.begin(), pieces.end());
}

}  // namespace dunevar::mk64
