/*
 * Supplies the GLSL 3.30 core source text for drawing meshes, bloom, tone mapping and interface
 * quads; nothing here calls GL. The bloom, tone-mapping and interface shaders are complete
 * constants, while the mesh shaders are joined from pieces at run time so that a material
 * extension can replace the shading function. In a mesh fragment, control runs from the fixed
 * main() to material_fragment(), which calls down into a shared library of input, alpha, lighting
 * and fog functions. The two uniform field lists are the single source for the View and Material
 * blocks, and the shader bodies read those fields by bare name, so list and GLSL text must change
 * together.
 */
#include "engine/gl/shaders.hpp"

#include <vector>

namespace engine::gl::shaders {

// The span points into a function-local static, built on the first call and not changed
// afterwards, so callers may keep it without copying. A field renamed here but not in the GLSL
// strings still compiles as C++ and fails only when the shader is built.
std::span<const UniformField> view_fields() {
    // Several w components carry unrelated values. view_position.w is the exposure factor on
    // direct and ambient light, but not on emissive. view_light_direction.w above 0.5 means there
    // is a light, and its xyz points towards the light and must be unit length, as the shader
    // doesn't normalise it. view_fog holds start, end, glow exponent and an on switch; the alphas
    // of view_fog_color and view_fog_light scale the fog amount and the glow. view_globals.x is
    // time, and y above 0.5 asks for the depth stretch.
    static const std::vector<UniformField> fields{
        {"view_clip_from_world", UniformType::Mat4}, {"view_position", UniformType::Vec4},
        {"view_fog_color", UniformType::Vec4},       {"view_fog_light", UniformType::Vec4},
        {"view_fog", UniformType::Vec4},             {"view_light_direction", UniformType::Vec4},
        {"view_light", UniformType::Vec4},           {"view_ambient", UniformType::Vec4},
        {"view_globals", UniformType::Vec4},
    };
    return fields;
}

// Like view_fields(), returns a view of a static list that outlives the call. Only the fragment
// stage gets this block, so vertex code can't read material values unless mesh_vertex() adds it as
// well.
std::span<const UniformField> material_fields() {
    // mat_pbr packs perceptual roughness, metallic, reflectance and the mask cutoff. mat_flags.x
    // is the alpha mode: 0 opaque, 1 mask, 3 additive, and other values keep alpha and blend
    // plainly; y is unlit, z lets fog apply, w flips normals on back faces. A zero mat_texture.x
    // skips the texture sample. mat_uv_u and mat_uv_v are the rows of an affine uv transform: with
    // mat_uv_u = (2, 0, 0.5), an incoming u of 0.25 becomes 0.25 * 2 + 0.5 = 1.
    static const std::vector<UniformField> fields{
        {"mat_base_color", UniformType::Vec4}, {"mat_emissive", UniformType::Vec4},
        {"mat_pbr", UniformType::Vec4},        {"mat_flags", UniformType::IVec4},
        {"mat_texture", UniformType::IVec4},   {"mat_uv_u", UniformType::Vec4},
        {"mat_uv_v", UniformType::Vec4},
    };
    return fields;
}

namespace {

// Has no #version line and no View block of its own; mesh_vertex() puts both in front. Attribute
// locations are fixed at 0 to 3, so vertex arrays must feed position, normal, uv and colour in
// those slots. The normal leaves here unnormalised, since interpolation would change its length
// anyway, and standard_pbr_input() normalises it. In the depth stretch, with w = 2, a z of 0, 1 or
// 2 becomes -2, 0 or 2.
const char* const mesh_vertex_body = R"(
uniform mat4 u_world_from_local;
uniform mat3 u_normal_from_local;

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;

out vec3 v_world_position;
out vec3 v_world_normal;
out vec2 v_uv;
out vec4 v_color;

void main() {
    vec4 world = u_world_from_local * vec4(a_position, 1.0);
    v_world_position = world.xyz;
    v_world_normal = u_normal_from_local * a_normal;
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = view_clip_from_world * world;
    // Without clip control the GL clips depth to [-w, w]: stretch [0, w] onto it.
    if (view_globals.y > 0.5) gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;
}
)";

// The standard inputs, lighting and fog every mesh fragment shader gets.
const char* const mesh_fragment_library = R"(
uniform sampler2D base_color_texture;

in vec3 v_world_position;
in vec3 v_world_normal;
in vec2 v_uv;
in vec4 v_color;

layout(location = 0) out vec4 out_color;

const float PI = 3.14159265358979;

struct PbrInput {
    vec4 base_color;          // linear, straight alpha
    vec3 emissive;            // linear
    float perceptual_roughness;
    float metallic;
    float reflectance;
    vec3 N;                   // unit normal facing the viewer's side when double-sided
    vec3 V;                   // unit vector towards the camera
    vec3 world_position;
    vec2 uv;                  // after the material's uv transform
};

bool material_unlit() { return mat_flags.y != 0; }
float global_time() { return view_globals.x; }
vec3 camera_position() { return view_position.xyz; }
vec3 world_position() { return v_world_position; }
bool front_facing() { return gl_FrontFacing; }

vec2 material_uv() {
    vec3 p = vec3(v_uv, 1.0);
    return vec2(dot(mat_uv_u.xyz, p), dot(mat_uv_v.xyz, p));
}

// Base colour = material colour x vertex colour x texture.
PbrInput standard_pbr_input() {
    PbrInput p;
    p.uv = material_uv();
    p.base_color = mat_base_color * v_color;
    if (mat_texture.x != 0) p.base_color *= texture(base_color_texture, p.uv);
    p.emissive = mat_emissive.rgb;
    p.perceptual_roughness = mat_pbr.x;
    p.metallic = mat_pbr.y;
    p.reflectance = mat_pbr.z;
    float len = length(v_world_normal);
    vec3 n = len > 0.0 ? v_world_normal / len : vec3(0.0, 1.0, 0.0);
    if (mat_flags.w != 0 && !gl_FrontFacing) n = -n;
    p.N = n;
    vec3 to_camera = view_position.xyz - v_world_position;
    float d = length(to_camera);
    p.V = d > 0.0 ? to_camera / d : vec3(0.0, 0.0, 1.0);
    p.world_position = v_world_position;
    return p;
}

// Opaque ignores alpha; mask drops fragments below the cutoff and keeps the
// rest opaque; blended modes keep alpha as it is.
void standard_alpha_discard(inout vec4 color) {
    if (mat_flags.x == 0) {
        color.a = 1.0;
    } else if (mat_flags.x == 1) {
        if (color.a < mat_pbr.w) discard;
        color.a = 1.0;
    }
}

// GGX (Trowbridge-Reitz) distribution, a = roughness = perceptual^2:
// D = a^2 / (pi (NoH^2 (a^2 - 1) + 1)^2)
float d_ggx(float NoH, float a) {
    float a2 = a * a;
    float f = NoH * NoH * (a2 - 1.0) + 1.0;
    return a2 / (PI * f * f);
}

// Height-correlated Smith visibility:
// V = 0.5 / (NoL sqrt(NoV^2 (1 - a^2) + a^2) + NoV sqrt(NoL^2 (1 - a^2) + a^2))
float v_smith_ggx_correlated(float NoV, float NoL, float a) {
    float a2 = a * a;
    float gv = NoL * sqrt(NoV * NoV * (1.0 - a2) + a2);
    float gl = NoV * sqrt(NoL * NoL * (1.0 - a2) + a2);
    return 0.5 / max(gv + gl, 1e-7);
}

// Schlick: F = f0 + (1 - f0) (1 - VoH)^5
vec3 f_schlick(vec3 f0, float VoH) {
    float f = pow(1.0 - VoH, 5.0);
    return f0 + (vec3(1.0) - f0) * f;
}

// Karis' analytic fit of the split-sum environment BRDF, for the ambient
// light's specular part.
vec3 env_brdf_approx(vec3 f0, float perceptual_roughness, float NoV) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = perceptual_roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * NoV)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}

// Unlit: base + emissive. Lit: one directional light in lux and the ambient
// light, both scaled by the camera's exposure, plus emissive:
//   f0 = 0.16 reflectance^2 (1 - metallic) + base metallic
//   direct = (base (1 - metallic) / pi + D V F) illuminance NoL
//   ambient = (base (1 - metallic) + env_brdf(f0)) ambient
vec4 apply_pbr_lighting(PbrInput p) {
    if (material_unlit()) return vec4(p.base_color.rgb + p.emissive, p.base_color.a);
    float perceptual = clamp(p.perceptual_roughness, 0.089, 1.0);
    float a = perceptual * perceptual;
    vec3 diffuse_color = p.base_color.rgb * (1.0 - p.metallic);
    vec3 f0 = vec3(0.16 * p.reflectance * p.reflectance * (1.0 - p.metallic)) + p.base_color.rgb * p.metallic;
    float NoV = max(dot(p.N, p.V), 1e-4);
    vec3 direct = vec3(0.0);
    if (view_light_direction.w > 0.5) {
        vec3 L = view_light_direction.xyz;
        vec3 H = normalize(L + p.V);
        float NoL = clamp(dot(p.N, L), 0.0, 1.0);
        float NoH = clamp(dot(p.N, H), 0.0, 1.0);
        float LoH = clamp(dot(L, H), 0.0, 1.0);
        vec3 specular = d_ggx(NoH, a) * v_smith_ggx_correlated(NoV, NoL, a) * f_schlick(f0, LoH);
        direct = (diffuse_color / PI + specular) * view_light.rgb * NoL;
    }
    vec3 ambient = (diffuse_color + env_brdf_approx(f0, perceptual, NoV)) * view_ambient.rgb;
    return vec4((direct + ambient) * view_position.w + p.emissive, p.base_color.a);
}

// Linear distance fog: amount = 1 - clamp((end - d) / (end - start), 0, 1),
// times the fog colour's alpha. Looking towards the light the fog takes on
// the glow colour: + glow x (max(dot(view, light), 0))^exponent. Additive
// fragments fade out instead, as adding the fog colour would brighten them.
vec4 apply_fog(vec4 color) {
    if (view_fog.w < 0.5 || mat_flags.z == 0) return color;
    vec3 to_fragment = v_world_position - view_position.xyz;
    float d = length(to_fragment);
    float span = view_fog.y - view_fog.x;
    float amount = span > 0.0 ? 1.0 - clamp((view_fog.y - d) / span, 0.0, 1.0) : (d >= view_fog.y ? 1.0 : 0.0);
    amount *= view_fog_color.a;
    vec3 fog = view_fog_color.rgb;
    if (view_fog_light.a > 0.0 && view_light_direction.w > 0.5 && d > 0.0) {
        float s = pow(max(dot(to_fragment / d, view_light_direction.xyz), 0.0), view_fog.z);
        fog += view_fog_light.rgb * view_fog_light.a * s;
    }
    if (mat_flags.x == 3) return vec4(color.rgb * (1.0 - amount), color.a);
    return vec4(mix(color.rgb, fog, amount), color.a);
}
)";

const char* const standard_fragment_function = R"(
vec4 material_fragment() {
    PbrInput p = standard_pbr_input();
    standard_alpha_discard(p.base_color);
    return apply_fog(apply_pbr_lighting(p));
}
)";

// Shared by standard and extension materials, so material_fragment() must return colour not yet
// multiplied by alpha. For additive materials the multiplication happens here, after fog has faded
// the colour: 0.8 at alpha 0.25 is written as 0.2. In the other modes the result is written as
// returned, so an extension that skips standard_alpha_discard() gets neither the mask cutoff nor
// the forced opaque alpha.
const char* const mesh_fragment_main = R"(
void main() {
    vec4 c = material_fragment();
    // Additive blending adds colour x alpha.
    if (mat_flags.x == 3) c.rgb *= c.a;
    out_color = c;
}
)";

}  // namespace

// Takes no extension, so the vertex stage is the same text for standard and extended materials.
std::string mesh_vertex() {
    // GLSL accepts only comments and white space before #version, so this has to start the string.
    std::string s = "#version 330 core\n";
    // The fragment stage declares View from the same list. GL requires a block that appears in
    // both stages of a program to match, or linking fails.
    s += glsl_uniform_block("View", view_fields());
    s += mesh_vertex_body;
    return s;
}

// Builds the fragment source for one material kind; a null extension gives the standard material.
// The order of the pieces matters because GLSL needs names declared before use: blocks and
// samplers, then the library that reads them, then material_fragment(), then the main() that calls
// it. An extension's GLSL is pasted in unchecked, so mistakes in it surface when the shader is
// compiled.
std::string mesh_fragment(const MaterialExtensionInfo* extension) {
    std::string s = "#version 330 core\n";
    s += glsl_uniform_block("View", view_fields());
    s += glsl_uniform_block("Material", material_fields());
    // GLSL has no empty uniform blocks, so an extension without uniforms gets none. The block
    // takes the extension's name, which must therefore be a valid GLSL identifier other than View
    // or Material.
    if (extension && !extension->uniforms.empty())
        s += glsl_uniform_block(extension->name, extension->uniforms);
    // Texture names become sampler names as they are, so they must not repeat base_color_texture
    // or another global name in the library.
    if (extension)
        for (const std::string& t : extension->textures) s += "uniform sampler2D " + t + ";\n";
    // Placed ahead of the extension's code so that it can reuse standard_pbr_input(),
    // apply_pbr_lighting() and apply_fog() and change only the part it needs.
    s += mesh_fragment_library;
    // An extension replaces the standard function instead of adding to it, so its text must define
    // vec4 material_fragment() itself.
    s += extension ? extension->fragment : std::string(standard_fragment_function);
    s += "\n";
    s += mesh_fragment_main;
    return s;
}

// One triangle covering the view; uv (0, 0) at the first texel row.
const char* const fullscreen_vertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    v_uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// 13 taps over a 4 x 4 texel area (Jimenez's downsample). The first pass
// from the scene also weights its five groups by 1 / (1 + luminance), which
// keeps single bright texels from flickering, and applies the soft
// threshold: contribution = max(b - t, clamp(b - t + k, 0, 2k)^2 / 4k) / b,
// b the brightest channel, t the threshold, k the knee.
const char* const bloom_downsample_fragment = R"(#version 330 core
uniform sampler2D src;
uniform vec2 src_texel;
uniform int first_pass;
uniform vec4 threshold;  // t, t - k, 2k, 0.25 / k
in vec2 v_uv;
layout(location = 0) out vec4 out_color;

vec3 tap(vec2 offset) { return textureLod(src, v_uv + offset * src_texel, 0.0).rgb; }
float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 soft_threshold(vec3 c) {
    float b = max(c.r, max(c.g, c.b));
    float soft = clamp(b - threshold.y, 0.0, threshold.z);
    soft = soft * soft * threshold.w;
    float contribution = max(b - threshold.x, soft) / max(b, 1e-5);
    return c * contribution;
}

void main() {
    vec3 a = tap(vec2(-2.0, 2.0)), b = tap(vec2(0.0, 2.0)), c = tap(vec2(2.0, 2.0));
    vec3 d = tap(vec2(-2.0, 0.0)), e = tap(vec2(0.0, 0.0)), f = tap(vec2(2.0, 0.0));
    vec3 g = tap(vec2(-2.0, -2.0)), h = tap(vec2(0.0, -2.0)), i = tap(vec2(2.0, -2.0));
    vec3 j = tap(vec2(-1.0, 1.0)), k = tap(vec2(1.0, 1.0));
    vec3 l = tap(vec2(-1.0, -1.0)), m = tap(vec2(1.0, -1.0));
    vec3 result;
    if (first_pass != 0) {
        vec3 g0 = (a + b + d + e) * 0.25, g1 = (b + c + e + f) * 0.25;
        vec3 g2 = (d + e + g + h) * 0.25, g3 = (e + f + h + i) * 0.25;
        vec3 g4 = (j + k + l + m) * 0.25;
        float w0 = 0.125 / (1.0 + luminance(g0)), w1 = 0.125 / (1.0 + luminance(g1));
        float w2 = 0.125 / (1.0 + luminance(g2)), w3 = 0.125 / (1.0 + luminance(g3));
        float w4 = 0.5 / (1.0 + luminance(g4));
        result = (g0 * w0 + g1 * w1 + g2 * w2 + g3 * w3 + g4 * w4) / (w0 + w1 + w2 + w3 + w4);
        if (threshold.x > 0.0) result = soft_threshold(result);
    } else {
        result = e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125;
    }
    out_color = vec4(max(result, vec3(0.0)), 1.0);
}
)";

// A 3 x 3 tent; the blend constant weighs the result into the larger mip.
const char* const bloom_upsample_fragment = R"(#version 330 core
uniform sampler2D src;
uniform vec2 radius;  // in uv units
in vec2 v_uv;
layout(location = 0) out vec4 out_color;

vec3 tap(float x, float y) { return textureLod(src, v_uv + vec2(x, y) * radius, 0.0).rgb; }

void main() {
    vec3 result = tap(0.0, 0.0) * 4.0
        + (tap(0.0, 1.0) + tap(-1.0, 0.0) + tap(1.0, 0.0) + tap(0.0, -1.0)) * 2.0
        + tap(-1.0, 1.0) + tap(1.0, 1.0) + tap(-1.0, -1.0) + tap(1.0, -1.0);
    out_color = vec4(result / 16.0, 1.0);
}
)";

// Exposure, the tone curve, then saturation around Rec. 709 luminance. The
// target's sRGB encoding (when it has one) is the framebuffer's.
const char* const tonemap_fragment = R"(#version 330 core
uniform sampler2D scene;
uniform int mode;          // 0 none, 1 Reinhard, 2 Reinhard on luminance, 3 ACES fitted
uniform float exposure_scale;
uniform float saturation;
in vec2 v_uv;
layout(location = 0) out vec4 out_color;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// Stephen Hill's fit of the ACES reference and output transforms.
vec3 aces_fitted(vec3 c) {
    const mat3 to_rrt = mat3(0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777);
    const mat3 from_odt = mat3(1.60475, -0.10208, -0.00327, -0.53108, 1.10813, -0.07276, -0.07367, -0.00605, 1.07602);
    c = to_rrt * c;
    vec3 a = c * (c + 0.0245786) - 0.000090537;
    vec3 b = c * (0.983729 * c + 0.4329510) + 0.238081;
    return clamp(from_odt * (a / b), 0.0, 1.0);
}

vec3 tonemap(vec3 c) {
    if (mode == 1) return c / (1.0 + c);
    if (mode == 2) {
        float l = luminance(c);
        return l > 0.0 ? c * ((l / (1.0 + l)) / l) : c;
    }
    if (mode == 3) return aces_fitted(c);
    return c;
}

void main() {
    vec4 s = texture(scene, v_uv);
    vec3 c = tonemap(max(s.rgb, vec3(0.0)) * exposure_scale);
    c = mix(vec3(luminance(c)), c, saturation);
    out_color = vec4(max(c, vec3(0.0)), clamp(s.a, 0.0, 1.0));
}
)";

// Maps pixels straight to clip space without flipping y: on an 800 x 600 target, (0, 0) goes to
// (-1, -1) and (200, 150) to (-0.5, -0.5). target_size must be set and non-zero before drawing, as
// the position is divided by it. Depth is a constant 0, so it can't order overlapping quads.
const char* const ui_vertex = R"(#version 330 core
uniform vec2 target_size;
layout(location = 0) in vec2 a_position;  // pixels from the top left
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    // Pixel row 0 is the target's first row, which is the picture's top.
    gl_Position = vec4(a_position / target_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Multiplies all four channels, so a white, opaque texel leaves the vertex colour as it is. Alpha
// isn't multiplied into the colour here; that is left to the blend state.
const char* const ui_fragment = R"(#version 330 core
uniform sampler2D image;
in vec2 v_uv;
in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color * texture(image, v_uv); }
)";

}  // namespace engine::gl::shaders
