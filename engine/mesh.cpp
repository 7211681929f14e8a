/*
 * Works out a mesh's bounding box, checks that its attribute arrays and indices agree, and drops
 * its vertex data while remembering the box. Both other steps rest on positions: an empty array
 * means either no mesh yet or one already released.
 */
#include "engine/mesh.hpp"

#include <cmath>

namespace engine {

std::optional<Aabb> Mesh::compute_aabb() const {
    // Positions written after a release win over the kept box.
    if (positions.empty()) return released_ ? kept_aabb_ : std::nullopt;
    Aabb box{positions[0], positions[0]};
    for (const glm::vec3& p : positions) {
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    }
    return box;
}

base::Result<void> Mesh::validate() const {
    const std::size_t n = positions.size();
    if (!normals.empty() && normals.size() != n)
        return base::fail("mesh: {} normals for {} positions", normals.size(), n);
    if (!uvs.empty() && uvs.size() != n)
        return base::fail("mesh: {} uvs for {} positions", uvs.size(), n);
    if (!colors.empty() && colors.size() != n)
        return base::fail("mesh: {} colours for {} positions", colors.size(), n);
    for (const glm::vec3& p : positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return base::fail("mesh: a position is not finite");
    // Vertices per primitive: 7 indices of a triangle list leave 7 % 3 = 1 and fail, while 0
    // always passes.
    const std::size_t per = topology == PrimitiveTopology::TriangleList ? 3 : 2;
    if (indices) {
        if (indices->size() % per != 0)
            return base::fail("mesh: {} indices do not make whole primitives", indices->size());
        for (std::uint32_t i : *indices)
            if (i >= n) return base::fail("mesh: index {} past {} vertices", i, n);
    } else if (n % per != 0) {
        return base::fail("mesh: {} vertices do not make whole primitives", n);
    }
    return {};
}

void Mesh::release_data() {
    // Must run before positions is cleared; a second release then simply keeps the earlier box.
    kept_aabb_ = compute_aabb();
    released_ = true;
    positions = {};
    normals = {};
    uvs = {};
    colors = {};
    // Stays engaged though empty, so the mesh still counts as indexed.
    if (indices) indices = std::vector<std::uint32_t>{};
}

}  // namespace engine
