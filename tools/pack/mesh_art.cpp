/*
 * Builds flat-shaded faces out of point lists. flat_face does the shared work: it drops repeated
 * corners, finds the normal and settles the winding from a rough outward direction. loft and prism
 * only choose the corners and that direction, so their callers need not care which way round the
 * points run. fan_indices cuts such a face into triangles of the same winding.
 */
#include "tools/pack/mesh_art.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>

#include "tools/pack/art_kit.hpp"

namespace dunevar::packed {

namespace {

glm::vec3 centroid(const std::vector<glm::vec3>& points) {
    glm::vec3 sum{0.0f};
    for (const glm::vec3& p : points) sum += p;
    return sum / static_cast<float>(points.size());
}

}  // namespace

FlatFace flat_face(std::vector<glm::vec3> corners, glm::vec3 outward) {
    // std::unique does not compare the last corner with the first, hence the loop after it. Only
    // exactly equal points count as repeats.
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    while (corners.size() > 1 && corners.front() == corners.back()) corners.pop_back();
    // Newell's normal: the polygon's area vector, sound for quads that are
    // not quite flat.
    glm::vec3 n{0.0f};
    // The length of n comes to twice the area. The unit square (0,0,0), (1,0,0), (1,0,1), (0,0,1)
    // gives n = (0, -2, 0), which an `outward` pointing up then flips.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const glm::vec3& a = corners[i];
        const glm::vec3& b = corners[(i + 1) % corners.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float len = glm::length(n);
    // A polygon without area has no direction and gets straight up, which avoids dividing by zero.
    n = len > 0.0f ? n / len : glm::vec3{0.0f, 1.0f, 0.0f};
    if (glm::dot(n, outward) < 0.0f) {
        std::reverse(corners.begin(), corners.end());
        n = -n;
    }
    return {std::move(corners), n};
}

std::vector<FlatFace> loft(const std::vector<std::vector<glm::vec3>>& rings) {
    std::vector<FlatFace> faces;
    for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
        const std::vector<glm::vec3>& a = rings[k];
        const std::vector<glm::vec3>& b = rings[k + 1];
        const glm::vec3 middle = 0.5f * (centroid(a) + centroid(b));
        for (std::size_t j = 0; j < a.size(); ++j) {
            const std::size_t next = (j + 1) % a.size();
            std::vector<glm::vec3> quad{a[j], a[next], b[next], b[j]};
            const glm::vec3 outward = centroid(quad) - middle;
            faces.push_back(flat_face(std::move(quad), outward));
        }
    }
    return faces;
}

std::vector<FlatFace> prism(const std::vector<glm::vec3>& outline, glm::vec3 depth) {
    std::vector<glm::vec3> far;
    for (const glm::vec3& p : outline) far.push_back(p + depth);
    std::vector<FlatFace> faces = loft({outline, far});
    faces.push_back(flat_face(outline, -depth));
    faces.push_back(flat_face(std::move(far), depth));
    return faces;
}

glm::vec2 circle_point(int k, int n) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(n);
    return {snap(std::cos(angle), 4096.0f), snap(std::sin(angle), 4096.0f)};
}

std::vector<unsigned> fan_indices(std::size_t n) {
    std::vector<unsigned> out;
    // Five corners give 0 1 2, 0 2 3, 0 3 4; fewer than three give nothing.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        out.push_back(0);
        out.push_back(static_cast<unsigned>(i));
        out.push_back(static_cast<unsigned>(i + 1));
    }
    return out;
}

}  // namespace dunevar::packed
