/*
 * Supplies the water shader, puts it on meshes marked as water and slides the texture of flowing
 * water. WaterExt::info declares the uniforms that the shader reads by name, and write_uniforms
 * fills them by position. convert_water_surfaces copies a mesh's standard material into a water
 * material of its own through make_water_material, and adds a WaterScroll when the surface moves.
 * scroll_water then works from that component alone. Each material holds its own copy of the
 * reflection matrix and flag, which update_reflection_camera keeps current.
 */
#include "game/water/water_material.hpp"

#include <cmath>

#include "base/arith.hpp"
#include "engine/color.hpp"
#include "engine/visibility.hpp"
#include "game/water/reflection_camera.hpp"

namespace dunevar::game::water {
namespace {

// The normal comes from wave heights 1.5 units to either side of the point, scaled by calm, which
// falls from 4.0 at the eye to about 1.85 at distance 900. Fresnel runs from 0.04 looking straight
// down the normal to 1 at a grazing angle. The mirrored picture is found by projecting the world
// position with reflection_matrix and is nudged by the normal to ripple. Its weight runs from
// about 0.31 to the 0.90 cap; when the flag is off or the lookup leaves the picture, the sky
// colour stands.
const char* const water_fragment = R"(
float hash2(vec2 q) { return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453); }

float noise2(vec2 q) {
    vec2 i = floor(q);
    vec2 f = fract(q);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash2(i);
    float b = hash2(i + vec2(1.0, 0.0));
    float c = hash2(i + vec2(0.0, 1.0));
    float d = hash2(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Three swells and two octaves of drifting noise.
float waves(vec2 q, float t) {
    float h = 0.5 * sin(dot(q, vec2(0.021, 0.013)) + 1.3 * t);
    h += 0.35 * sin(dot(q, vec2(-0.017, 0.026)) + 1.7 * t);
    h += 0.2 * sin(dot(q, vec2(0.043, -0.031)) + 2.3 * t);
    h += 0.6 * (noise2(0.05 * q + vec2(0.4 * t, 0.25 * t)) - 0.5);
    h += 0.3 * (noise2(0.13 * q - vec2(0.6 * t, -0.3 * t)) - 0.5);
    return h;
}

vec4 material_fragment() {
    PbrInput pbr = standard_pbr_input();
    vec4 base = pbr.base_color;
    float t = global_time();
    vec3 wp = world_position();
    vec2 p = wp.xz;
    vec3 eye = camera_position();

    // Far water is calmer so that its waves do not alias into streaks.
    const float e = 1.5;
    float dc = distance(eye, wp);
    float calm = 0.6 + 3.4 * exp(-dc / 900.0);
    float hx = waves(p + vec2(e, 0.0), t) - waves(p - vec2(e, 0.0), t);
    float hz = waves(p + vec2(0.0, e), t) - waves(p - vec2(0.0, e), t);
    vec3 n = normalize(vec3(-hx * calm, 2.0 * e, -hz * calm));

    float dist = length(eye - wp);
    vec3 v = (eye - wp) / max(dist, 0.001);
    float ndv = clamp(dot(n, v), 0.0, 1.0);
    float fresnel = 0.04 + 0.96 * pow(1.0 - ndv, 5.0);

    vec3 r = reflect(-v, n);
    vec3 sky = mix(sky_horizon.rgb, sky_top.rgb, clamp(1.6 * r.y, 0.0, 1.0));

    float crest = clamp(0.5 * waves(p, t) + 0.5, 0.0, 1.0);
    vec3 body = mix(deep.rgb, base.rgb, deep.a) * (0.65 + 0.6 * crest);
    vec3 color = mix(body, sky, clamp(1.15 * fresnel, 0.0, 0.85));

    vec4 h = reflection_matrix * vec4(wp, 1.0);
    vec2 pr = h.xy / max(h.w, 0.001);
    vec2 uv = vec2(0.5 * pr.x + 0.5, 0.5 - 0.5 * pr.y) + 0.006 * n.xz;
    // Row 0 of every render target is the picture's top, as v = 0 wants.
    vec4 mirrored = texture(reflection_texture, clamp(uv, vec2(0.001), vec2(0.999)));
    if (reflection.x > 0.5 && h.w > 0.0 && uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0)
        color = mix(color, mirrored.rgb, clamp(0.28 + 0.65 * fresnel, 0.0, 0.90));

    vec3 s = normalize(sun.xyz);
    float spec = pow(max(dot(r, s), 0.0), 220.0) * sun.w * (0.25 + 0.75 * exp(-dist / 1500.0));
    float sn = noise2(0.9 * p + vec2(2.1 * t, 1.7 * t));
    float sparkle = smoothstep(0.93, 1.0, sn) * smoothstep(0.55, 1.0, crest) * 0.9 * exp(-dist / 700.0);
    color += vec3(1.0, 0.95, 0.85) * (spec + 2.0 * sparkle * fresnel);
    return apply_fog(vec4(color, base.a));
}
)";

// WaterLook stores sRGB colours, but the shader mixes linear ones, so they are converted once when
// the material is made.
glm::vec4 linear_from_srgb(const glm::vec3& srgb) {
    return engine::Color::srgb(srgb.r, srgb.g, srgb.b).to_linear();
}

}  // namespace

const engine::MaterialExtensionInfo& WaterExt::info() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The uniform and texture names must match those used in water_fragment, and the
    // order of the uniforms sets the indices in write_uniforms.
    static const engine::MaterialExtensionInfo i{
        "WaterParams",
        {{"deep", engine::UniformType::Vec4},
         {"sky_top", engine::UniformType::Vec4},
         {"sky_horizon", engine::UniformType::Vec4},
         {"sun", engine::UniformType::Vec4},
         {"reflection_matrix", engine::UniformType::Mat4},
         {"reflection", engine::UniformType::Vec4}},
        {"reflection_texture"},
        water_fragment,
    };
    return i;
}

// Each index is a position in the list of info(), so inserting a uniform there shifts every later
// index here. Four vectors, the matrix and the last vector take 64 + 64 + 16 = 144 bytes.
void WaterExt::write_uniforms(engine::UniformBlockWriter& out) const {
    out.set(0, params.deep);
    out.set(1, params.sky_top);
    out.set(2, params.sky_horizon);
    out.set(3, params.sun);
    out.set(4, params.reflection_matrix);
    out.set(5, params.reflection);
}

WaterMaterial make_water_material(const engine::StandardMaterial& base, const WaterLook* look,
                                  const WaterReflection* reflection) {
    const WaterLook sky = look ? *look : WaterLook{};
    WaterMaterial m;
    m.base = base;
    m.extension.params.sky_top = linear_from_srgb(sky.top_color);
    m.extension.params.sky_horizon = linear_from_srgb(sky.horizon_color);
    const float len = glm::length(sky.sun_direction);
    // A zero, infinite or NaN length falls back to straight up, since dividing by it would give
    // the shader no usable direction. The default (0.4, 0.55, 0.3) has length 0.743 and becomes
    // about (0.54, 0.74, 0.40).
    const glm::vec3 sun = len > 0.0f && std::isfinite(len) ? sky.sun_direction / len : glm::vec3(0.0f, 1.0f, 0.0f);
    m.extension.params.sun = glm::vec4(sun, 6.0f);
    // Without a reflection the matrix stays the identity and the image empty; the flag is 0 in
    // either case, so the shader does not mix in the mirrored picture yet.
    if (reflection) {
        m.extension.params.reflection_matrix = reflection->matrix;
        m.extension.reflection_image = reflection->image;
    }
    return m;
}

float water_scroll_offset(float speed, float elapsed) {
    // Worked out from total elapsed time, so no error builds up from frame to frame. Speed 0.3
    // after 12 s gives 3.6 and so 0.6; speed -0.3 gives -3.6 and so 0.4, which keeps backward flow
    // in range too.
    const float v = base::rem_euclid(speed * elapsed, 1.0f);
    // A tiny negative offset rounds up to 1 when lifted; a speed that is not
    // a number would poison the texture transform.
    if (!(v >= 0.0f && v < 1.0f)) return 0.0f;
    return v;
}

// The Added filter limits the work to newly marked surfaces, so a mesh is not converted again on
// every frame.
void convert_water_surfaces(
    engine::Query<engine::Entity, const engine::MeshMaterial3d<engine::StandardMaterial>, const WaterSurface,
                  engine::Added<WaterSurface>>
        surfaces,
    engine::OptRes<WaterLook> look, engine::OptRes<WaterReflection> reflection,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> standard,
    engine::ResMut<engine::Assets<WaterMaterial>> water, engine::Commands commands) {
    for (auto [entity, material, surface] : surfaces) {
        const engine::StandardMaterial* base = standard->get(material.handle.id());
        // With no source material to copy, the entity is left as it is.
        if (!base) continue;
        // A material for each surface lets scroll_water move one texture without moving the
        // others.
        engine::Handle<WaterMaterial> handle =
            water->add(make_water_material(*base, look ? &*look : nullptr, reflection ? &*reflection : nullptr));
        auto e = commands.entity(entity);
        // The standard material has to go, or the mesh would carry two materials.
        e.remove<engine::MeshMaterial3d<engine::StandardMaterial>>();
        e.insert(engine::MeshMaterial3d<WaterMaterial>{handle}, engine::RenderLayers::layer(2));
        // NaN is not 0, so it scrolls (to offset 0).
        if (surface.speed != 0.0f || std::isnan(surface.speed)) e.insert(WaterScroll{handle, surface.speed});
    }
}

void scroll_water(engine::OptRes<engine::Time> time, engine::Query<const WaterScroll> scrolls,
                  engine::ResMut<engine::Assets<WaterMaterial>> water) {
    if (!time) return;
    const float elapsed = time->elapsed_secs();
    for (const WaterScroll& scroll : scrolls) {
        WaterMaterial* m = water->get_mut(scroll.material.id());
        // The material may no longer exist although the component still holds its handle.
        if (!m) continue;
        // Replaces the whole uv transform, including one copied from the base material, instead of
        // adding to it. An offset of 0.25 gives the translation (0, -0.25); the jump from nearly 1
        // back to 0 goes unseen on a texture that repeats.
        m->base.uv_transform = engine::uv_translation(glm::vec2(0.0f, -water_scroll_offset(scroll.speed, elapsed)));
    }
}

}  // namespace dunevar::game::water
