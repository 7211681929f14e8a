/*
 * Gathers a model's meshes, one per material key, grows its bounding box point by point, and gives
 * the model up at the end.
 */
#include "games/mk64/model_builder.hpp"

#include <algorithm>

namespace dunevar::mk64 {

std::size_t ModelBuilder::mesh_for(const world::MaterialKey& key) {
    // The index is the mesh count before the push, so it names the mesh added below; normals grow
    // in step, pairing normals[i] with meshes[i].
    const auto [entry, added] = index_.try_emplace(key, model_.meshes.size());
    if (added) {
        world::CourseMesh mesh;
        static_cast<world::MaterialKey&>(mesh) = key;
        model_.meshes.push_back(std::move(mesh));
        model_.normals.emplace_back();
    }
    return entry->second;
}

void ModelBuilder::bound(const glm::vec3& p) {
    glm::vec3& lo = model_.bounds_min;
    glm::vec3& hi = model_.bounds_max;
    lo = glm::vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = glm::vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

std::optional<world::DecodedModel> ModelBuilder::finish() && {
    if (model_.meshes.empty()) return std::nullopt;
    return std::move(model_);
}

}  // namespace dunevar::mk64
