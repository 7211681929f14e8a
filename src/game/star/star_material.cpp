/*
 * Supplies the shader text and uniform values for rainbow bands that stay fixed to a moving car.
 * star_wave_params builds the values for one car, write_uniforms copies them into the block, and
 * info describes that block to the engine. The shader uses the matrix to bring world positions
 * into the car's frame and adds the phase to its time.
 */
#include "game/star/star_material.hpp"

namespace dunevar::game::star {
namespace {

// t runs 1.3 times faster than the clock; each pattern holds for 8 units
// and fades into the next over the last 30 % of its span.
const char* const star_fragment = R"(
float star_pattern(vec3 p, float t, uint kind) {
    if (kind == 0u) return 0.22 * p.z + 0.17 * p.x + 0.45 * sin(0.55 * p.y + 2.0 * t) - t;
    if (kind == 1u) return 0.32 * sqrt(p.x * p.x + p.z * p.z) + 0.7 * atan(p.x, p.z) + 0.14 * p.y - 1.3 * t;
    if (kind == 2u) return 1.1 * sin(0.32 * p.x + t) + 1.1 * sin(0.24 * p.z - 1.7 * t) + 0.3 * p.y + 0.6 * t;
    return 0.12 * p.z + 1.4 * sin(0.3 * p.x + sin(0.4 * p.y - t)) + 0.8 * sin(0.2 * p.z + 1.5 * t) - 0.8 * t;
}

vec4 material_fragment() {
    PbrInput pbr = standard_pbr_input();
    standard_alpha_discard(pbr.base_color);
    vec4 c0 = pbr.base_color;
    vec3 p = (world_to_car * vec4(world_position(), 1.0)).xyz;
    float t = global_time() * 1.3 + phase.x;
    float cycle = t / 8.0;
    uint kind = uint(mod(floor(cycle), 4.0));
    float a = star_pattern(p, t, kind);
    float b = star_pattern(p, t, (kind + 1u) % 4u);
    float w = mix(a, b, smoothstep(0.7, 1.0, fract(cycle)));
    vec3 rainbow = 0.5 + 0.5 * cos(3.0 * w + vec3(0.0, 2.094395, 4.188790));
    float flash = 0.85 + 0.15 * sin(12.0 * t);
    float crest = pow(0.5 + 0.5 * sin(6.0 * w - 2.0 * t), 10.0);
    pbr.base_color = vec4(mix(c0.rgb, rainbow * flash, 0.85), c0.a);
    pbr.emissive += 0.6 * rainbow + 0.6 * crest;
    vec4 color;
    if (material_unlit()) {
        color = vec4(pbr.base_color.rgb + 0.2 * rainbow + 0.15 * crest, pbr.base_color.a);
    } else {
        color = apply_pbr_lighting(pbr);
    }
    return apply_fog(color);
}
)";

}  // namespace

const engine::MaterialExtensionInfo& StarExt::info() {
    // Built once, on the first call, and shared by later ones. The order of the uniforms here must
    // match the indices in write_uniforms.
    static const engine::MaterialExtensionInfo i{
        "WaveParams",
        {{"world_to_car", engine::UniformType::Mat4}, {"phase", engine::UniformType::Vec4}},
        {},
        star_fragment,
    };
    return i;
}

void StarExt::write_uniforms(engine::UniformBlockWriter& out) const {
    // Index 0 is world_to_car and index 1 is phase, as listed in info().
    out.set(0, world_to_car);
    out.set(1, phase);
}

StarExt star_wave_params(std::uint64_t slot, const glm::vec3& position, const glm::quat& rotation) {
    glm::mat4 car = glm::mat4_cast(rotation);
    // The fourth column holds the translation, so the inverse maps the car's own position to the
    // origin.
    car[3] = glm::vec4(position, 1.0f);
    StarExt ext;
    ext.world_to_car = glm::inverse(car);
    // Slot 2 starts 1.42 time units ahead of slot 0.
    ext.phase = glm::vec4(static_cast<float>(slot) * 0.71f, 0.0f, 0.0f, 0.0f);
    return ext;
}

}  // namespace dunevar::game::star
