#pragma once
// Flat-shaded polygon meshes for the content generators: faces turned to
// face outwards, lofts between rings of points, and points on a circle
// whose coordinates come out the same on every build host.

#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace dunevar::packed {

// A convex polygon, corners counter-clockwise seen from outside, with its
// unit normal.
struct FlatFace {
    std::vector<glm::vec3> corners;
    glm::vec3 normal{0.0f};
};

// The polygon of `corners` (consecutive repeats dropped) turned so that its
// normal points to the side of `outward`.
FlatFace flat_face(std::vector<glm::vec3> corners, glm::vec3 outward);

// The quads between neighbouring rings, ring k to ring k + 1, and within a
// pair from point j to j + 1 (the last point closes to the first); every
// ring has the same number of points. Each quad faces away from the middle
// of its two rings, so the rings must be convex about their centres.
std::vector<FlatFace> loft(const std::vector<std::vector<glm::vec3>>& rings);

// A slab: the polygon `outline` and its copy moved by `depth`, joined by
// side quads; every face looks away from the slab's middle. The outline
// must be convex.
std::vector<FlatFace> prism(const std::vector<glm::vec3>& outline, glm::vec3 depth);

// Point k of n on the unit circle, (cos, sin) of 2 pi k / n snapped to a
// grid of 1/4096.
glm::vec2 circle_point(int k, int n);

// The triangles of a convex polygon of n corners as a fan from corner 0.
std::vector<unsigned> fan_indices(std::size_t n);

}  // namespace dunevar::packed
