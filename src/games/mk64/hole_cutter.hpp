#pragma once
// Holes cut by new roads into cartridge geometry: the quads of a road's
// centre line, and a cutter that takes them out of many triangles at once.

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "games/mk64/ground_index.hpp"
#include "world/geometry_kit.hpp"

namespace dunevar::mk64 {

// One quad per segment j of the line: corners P_j - w s_j, P_j+1 - w s_j+1,
// P_j+1 + w s_j+1, P_j + w s_j with s the line's side vectors and w the half
// width; cuts at every height. A line of fewer than two points has none.
std::vector<world::CutQuad> road_cut_quads(std::span<const glm::vec3> line, float half_width);

// subtract_quads_from_triangle for a fixed list of holes and many triangles.
// Each triangle meets only the holes near it: a hole that misses the
// triangle's bounds, widened by far more than rounding can move a clipped
// corner, would pass every piece of it unchanged, so leaving it out changes
// nothing; the others keep their order.
class HoleCutter {
public:
    explicit HoleCutter(std::vector<world::CutQuad> holes);

    // Appends the pieces of the triangle outside every hole, in the order
    // subtract_quads_from_triangle gives them.
    void cut(const world::Triangle& triangle, std::vector<world::Triangle>& out);

    // True when no hole comes near the triangle with these corners, which
    // then comes out of cut() whole and unchanged.
    bool clear_of(glm::vec3 a, glm::vec3 b, glm::vec3 c);

    const std::vector<world::CutQuad>& holes() const { return holes_; }

private:
    // The holes that may cut a triangle with these bounds, into picked_.
    void pick(glm::vec3 lo, glm::vec3 hi);

    std::vector<world::CutQuad> holes_;
    GroundBox reach_;  // bounds of every hole
    GroundIndex index_;
    std::vector<std::uint32_t> near_;
    std::vector<world::CutQuad> picked_;
};

}  // namespace dunevar::mk64
