#pragma once
// Meshes: triangle lists with up to four vertex attributes (position,
// normal, texture coordinate, linear RGBA colour) and optional 32-bit
// indices. A missing attribute is drawn with a constant: normal (0, 0, 1),
// uv (0, 0), colour white.
//
// RenderAssetUsage says who needs the data: a mesh for the renderer alone
// gives up its vertex data once uploaded (its bounds stay), a mesh the game
// also keeps (trails, skid marks, animated characters) stays readable and
// may be rewritten every frame through Assets::get_mut.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "base/result.hpp"

namespace engine {

enum class RenderAssetUsage : std::uint8_t {
    MainWorld = 1,    // the game reads or rewrites it
    RenderWorld = 2,  // the renderer draws it
    Default = 3,      // both
};
inline bool keeps_cpu_copy(RenderAssetUsage u) {
    return (static_cast<std::uint8_t>(u) & static_cast<std::uint8_t>(RenderAssetUsage::MainWorld)) != 0;
}

struct Aabb {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 half_extents() const { return (max - min) * 0.5f; }
    friend bool operator==(const Aabb&, const Aabb&) = default;
};

enum class PrimitiveTopology : std::uint8_t { TriangleList, LineList };

struct Mesh {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    RenderAssetUsage usage = RenderAssetUsage::Default;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;  // empty or one per position
    std::vector<glm::vec2> uvs;      // empty or one per position
    std::vector<glm::vec4> colors;   // empty or one per position, linear RGBA
    std::optional<std::vector<std::uint32_t>> indices;

    Mesh() = default;
    explicit Mesh(RenderAssetUsage u, PrimitiveTopology t = PrimitiveTopology::TriangleList)
        : topology(t), usage(u) {}

    std::size_t vertex_count() const { return positions.size(); }
    // Indices drawn, or vertices when there are no indices.
    std::size_t element_count() const {
        return indices ? indices->size() : positions.size();
    }
    // The box around the positions; nothing for a mesh without vertices. A
    // mesh that gave up its data answers with the box it had.
    std::optional<Aabb> compute_aabb() const;
    // Attribute lengths agree, indices stay inside the vertices and complete
    // their primitives, positions are finite.
    base::Result<void> validate() const;

    // Gives up the vertex data after upload, keeping the bounds. Data
    // written afterwards is uploaded (and given up) again.
    void release_data();
    bool released() const { return released_; }

private:
    bool released_ = false;
    std::optional<Aabb> kept_aabb_;
};

}  // namespace engine
