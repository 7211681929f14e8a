#pragma once
// Assembles a DecodedModel as a display-list decoder meets its triangles:
// one mesh per material key in order of first use (so decoding repeats byte
// for byte), a normal list beside each mesh, and the box around every
// loaded vertex.

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "world/elements.hpp"

namespace dunevar::mk64 {

class ModelBuilder {
public:
    // Position of the key's mesh, created with an empty normal list on first use.
    std::size_t mesh_for(const world::MaterialKey& key);
    world::CourseMesh& mesh(std::size_t i) { return model_.meshes[i]; }
    std::vector<glm::vec3>& normals(std::size_t i) { return model_.normals[i]; }

    void bound(const glm::vec3& p);
    std::vector<rom::DecodedTexture>& textures() { return model_.textures; }
    bool empty() const { return model_.meshes.empty(); }

    // Nothing when no key was ever used.
    std::optional<world::DecodedModel> finish() &&;

private:
    std::unordered_map<world::MaterialKey, std::size_t, world::MaterialKeyHash> index_;
    world::DecodedModel model_;
};

}  // namespace dunevar::mk64
