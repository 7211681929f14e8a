#pragma once
// The model of a vehicle or character the game builds itself (models kept
// inside the program, generated ones, imported characters). Shared read-only
// by every catalogue entry, race and scene that draws it.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace dunevar::world {

struct ModelVertex {
    glm::vec4 color{1.0f};    // RGBA, 0..1
    glm::vec2 uv{0.0f};
    glm::vec3 position{0.0f};  // model units

    bool operator==(const ModelVertex&) const = default;
};

struct ModelTexture {
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ModelTexture&) const = default;
};

struct ModelWheel {
    float x = 0, y = 0, z = 0;  // centre, model units
    float radius = 0;
    bool steered = false;       // the front wheels

    bool operator==(const ModelWheel&) const = default;
};

struct ModelPart {
    std::optional<std::uint64_t> texture;  // into the model's textures; none: untextured
    std::optional<std::uint64_t> wheel;    // set: the geometry of that wheel, turning with it
    std::vector<ModelVertex> vertices;
    std::vector<glm::vec3> normals;        // one per vertex
    std::vector<std::uint32_t> indices;    // triangle list into vertices
    float roughness = 0;                   // perceptual
    float metallic = 0;
    float reflectance = 0;
    glm::vec3 emissive{0.0f};              // linear RGB

    bool operator==(const ModelPart&) const = default;
};

// Every part's texture and wheel index is within these lists, and every
// index below its part's vertex count.
struct VehicleModel {
    std::vector<ModelPart> parts;  // drawn in this order
    std::vector<ModelTexture> textures;
    std::vector<ModelWheel> wheels;  // empty for aircraft and characters
    float size = 0;                  // length in model units; the scene scales to 26 course units

    bool operator==(const VehicleModel&) const = default;
};

}  // namespace dunevar::world
