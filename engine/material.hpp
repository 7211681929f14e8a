#pragma once
// Materials. StandardMaterial is the physically based material every mesh
// is drawn with (the formulas sit beside their GLSL in the renderer):
// base colour (times its texture and the mesh's vertex colours), metallic,
// perceptual roughness, reflectance (f0 = 0.16 reflectance^2 for
// dielectrics), emissive; or unlit, where the colour is base + emissive.
//
// An extended material is a standard material plus an extension of the
// program's own: a std140 uniform block, extra textures and a GLSL
// fragment function that may use the standard inputs, lighting and fog
// (see MaterialExtensionInfo). Its type E provides
//
//   static const MaterialExtensionInfo& info();
//   void write_uniforms(UniformBlockWriter& out) const;    // the block's values
//   std::vector<Handle<Image>> textures() const;            // optional; one per name
//
// An entity is drawn when it has Mesh3d and a MeshMaterial3d<M>.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/image.hpp"
#include "engine/mesh.hpp"
#include "engine/std140.hpp"

namespace engine {

struct AlphaMode {
    enum class Kind : std::uint8_t {
        Opaque,  // alpha ignored
        Mask,    // fragments below the cutoff are discarded, the rest opaque
        Blend,   // blended over what is behind, drawn back to front
        Add,     // colour times alpha added to what is behind, like light
    };
    Kind kind = Kind::Opaque;
    float cutoff = 0.5f;

    static constexpr AlphaMode opaque() { return {Kind::Opaque, 0.5f}; }
    static constexpr AlphaMode mask(float cutoff = 0.5f) { return {Kind::Mask, cutoff}; }
    static constexpr AlphaMode blend() { return {Kind::Blend, 0.5f}; }
    static constexpr AlphaMode add() { return {Kind::Add, 0.5f}; }
    bool is_transparent() const { return kind == Kind::Blend || kind == Kind::Add; }
    friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

enum class Face : std::uint8_t { Front, Back };

struct StandardMaterial {
    Color base_color = Color::white();
    Handle<Image> base_color_texture;      // empty: none
    glm::vec4 emissive{0.0f, 0.0f, 0.0f, 1.0f};  // linear RGBA
    float perceptual_roughness = 0.5f;
    float metallic = 0.0f;
    float reflectance = 0.5f;
    AlphaMode alpha_mode = AlphaMode::opaque();
    // Back faces are lit as if they faced the viewer.
    bool double_sided = false;
    std::optional<Face> cull_mode = Face::Back;  // nothing: draw both faces
    bool unlit = false;
    bool fog_enabled = true;
    // Pulls the surface towards the viewer in depth, in units of the depth
    // buffer's resolution (decals over the road).
    float depth_bias = 0.0f;
    // Applied to (u, v, 1) before sampling.
    glm::mat3 uv_transform{1.0f};
};

// The affine uv transform that shifts texture coordinates by t.
inline glm::mat3 uv_translation(const glm::vec2& t) {
    glm::mat3 m(1.0f);
    m[2] = glm::vec3(t, 1.0f);
    return m;
}

// What an extension brings to the shader. The fragment source defines
//   vec4 material_fragment()
// returning the linear colour of the fragment (alpha as the blend mode
// wants it). It may call, among others:
//   PbrInput standard_pbr_input();           the standard inputs (texture,
//                                             vertex colour, normal, view)
//   void standard_alpha_discard(inout vec4);  the alpha mode's cutoff
//   vec4 apply_pbr_lighting(PbrInput);        lit or unlit colour
//   vec4 apply_fog(vec4);                     the camera's distance fog
//   bool material_unlit(); float global_time(); vec3 camera_position();
//   vec3 world_position(); bool front_facing();
// and reads the block's fields by name and the extra textures as
// sampler2D uniforms of the given names.
struct MaterialExtensionInfo {
    std::string name;  // the uniform block's name
    std::vector<UniformField> uniforms;
    std::vector<std::string> textures;
    std::string fragment;
};

template <typename E>
struct ExtendedMaterial {
    StandardMaterial base;
    E extension;
};

struct Mesh3d {
    Handle<Mesh> handle;
};

template <typename M>
struct MeshMaterial3d {
    Handle<M> handle;
};

}  // namespace engine
