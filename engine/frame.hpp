#pragma once
// The frame description: what one frame draws, extracted from the world
// after PostUpdate as flat arrays of plain values and asset ids. Scene
// tests inspect it without a GPU; the GL backend uploads the assets it
// names that changed, then draws it.
//
// Draw order: views by ascending camera order (ties by entity); in a view
// the opaque and masked draws front to back, then the blended and additive
// ones back to front; then, per target, the interface quads, over every
// 3-D view of that target.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/bloom.hpp"
#include "engine/camera.hpp"
#include "engine/entity.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/visibility.hpp"

namespace engine {

struct FrameMaterial {
    std::uint32_t kind = 0;  // index into Frame::kinds; 0 is the standard material
    glm::vec4 base_color{1.0f};  // linear
    glm::vec4 emissive{0.0f, 0.0f, 0.0f, 1.0f};
    float perceptual_roughness = 0.5f;
    float metallic = 0.0f;
    float reflectance = 0.5f;
    AlphaMode alpha_mode;
    bool double_sided = false;
    std::optional<Face> cull_mode = Face::Back;
    bool unlit = false;
    bool fog_enabled = true;
    float depth_bias = 0.0f;
    glm::mat3 uv_transform{1.0f};
    AssetId<Image> base_color_texture;             // null: none
    std::vector<std::byte> extension_uniforms;      // the std140 block
    std::vector<AssetId<Image>> extension_textures;  // one per declared texture; null: white
};

struct FrameDraw {
    Entity entity;
    AssetId<Mesh> mesh;
    std::uint32_t material = 0;  // index into Frame::materials
    glm::mat4 world_from_local{1.0f};
    glm::vec3 center{0.0f};        // of the world-space bounds, for sorting
    glm::vec3 half_extents{0.0f};  // of the world-space bounds
    RenderLayers layers;
    bool frustum_culled = true;    // false: drawn whatever the view
};

struct FrameTarget {
    RenderTarget::Kind kind = RenderTarget::Kind::Window;
    AssetId<Image> image;
    glm::uvec2 size{0};  // physical pixels
    float scale_factor = 1.0f;
    friend bool operator==(const FrameTarget&, const FrameTarget&) = default;
};

struct FrameFog {
    glm::vec4 color{1.0f};                          // linear
    glm::vec4 directional_light_color{0.0f};        // linear
    float directional_light_exponent = 8.0f;
    float start = 0.0f;
    float end = 100.0f;
};

struct FrameLight {
    glm::vec3 direction{0.0f, 1.0f, 0.0f};  // towards the light, unit
    glm::vec3 illuminance{0.0f};            // linear colour x lux
};

struct FrameView {
    Entity camera;
    int order = 0;
    FrameTarget target;
    glm::mat4 view_from_world{1.0f};
    glm::mat4 clip_from_view{1.0f};
    glm::mat4 clip_from_world{1.0f};
    glm::vec3 position{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    float far = 1000.0f;
    std::optional<glm::vec4> clear_color;  // linear; nothing: draw over the target
    bool hdr = false;
    std::uint32_t msaa = 4;
    float exposure = 1.0f;
    Tonemapping tonemapping = Tonemapping::AcesFitted;
    ColorGrading color_grading;
    std::optional<FrameFog> fog;
    std::optional<Bloom> bloom;
    std::optional<FrameLight> light;
    glm::vec3 ambient{0.0f};  // linear colour x brightness
    RenderLayers layers;
    std::vector<std::uint32_t> opaque;       // draw indices, front to back
    std::vector<std::uint32_t> transparent;  // draw indices, back to front
};

// One rectangle of the interface, in physical pixels from the target's top
// left. With an image, the image's uv_rect part is drawn tinted by color.
struct UiQuad {
    glm::vec4 rect{0.0f};  // x, y, width, height
    glm::vec4 color{1.0f};  // linear, straight alpha
    AssetId<Image> image;
    glm::vec4 uv_rect{0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1
    std::optional<glm::vec4> clip;               // x, y, width, height
};

struct FrameUi {
    FrameTarget target;
    std::vector<UiQuad> quads;  // drawn in this order
};

struct Frame {
    std::uint64_t number = 0;
    float time = 0.0f;  // the game clock's elapsed seconds
    // Per material kind: its extension, or null for the standard material.
    std::vector<const MaterialExtensionInfo*> kinds;
    std::vector<FrameMaterial> materials;
    std::vector<FrameDraw> draws;
    std::vector<FrameView> views;
    std::vector<FrameUi> ui;

    // The interface layer of a target, made on first use.
    FrameUi& ui_for(const FrameTarget& target);
};

}  // namespace engine
