/*
 * Builds the texture, quad and materials that the race's particles share. particle_texels computes
 * the RGBA bytes, make_particle_assets registers them as one image, and particle_material wraps
 * that image once per kind, so the four materials differ only in colour, blending and glow. The
 * meshes, materials and images stay in the engine's asset stores; the returned struct carries
 * handles.
 */
#include "game/effects/particle_assets.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/color.hpp"
#include "engine/shapes.hpp"

namespace dunevar::game {
namespace {

engine::Handle<engine::StandardMaterial> particle_material(engine::Assets<engine::StandardMaterial>& materials,
                                                           const engine::Handle<engine::Image>& blob,
                                                           engine::Color colour, engine::AlphaMode blending,
                                                           float glow) {
    engine::StandardMaterial m;
    m.base_color = colour;
    m.base_color_texture = blob;
    m.alpha_mode = blending;
    // Scaled after conversion to linear, so glow multiplies the light itself: at 8 a red of 1.0
    // becomes 8.0. A glow of 0 leaves the default emissive.
    if (glow > 0.0f) m.emissive = colour.to_linear() * glow;
    m.unlit = true;
    m.double_sided = true;
    m.cull_mode = std::nullopt;
    m.fog_enabled = true;
    return materials.add(m);
}

}  // namespace

std::vector<std::uint8_t> particle_texels() {
    constexpr int size = 64;
    // Filled with 255 so that red, green and blue stay white; the loop writes only the fourth byte
    // of each texel.
    std::vector<std::uint8_t> texels(size * size * 4, 255);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Sampling at texel centres keeps the blob symmetric: x = 0 gives -0.984 and x = 63
            // gives +0.984.
            const float u = ((static_cast<float>(x) + 0.5f) / size) * 2.0f - 1.0f;
            const float v = ((static_cast<float>(y) + 0.5f) / size) * 2.0f - 1.0f;
            const float d = std::sqrt(u * u + v * v);
            // The clamp comes before the power because corners have d near 1.39, and a negative
            // base with a fractional exponent gives NaN. At d = 0.5 the alpha is 84.
            const float a = std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 1.6f) * 255.0f;
            texels[static_cast<std::size_t>((y * size + x) * 4 + 3)] = static_cast<std::uint8_t>(a);
        }
    }
    return texels;
}

ParticleAssets make_particle_assets(engine::Assets<engine::Mesh>& meshes,
                                    engine::Assets<engine::StandardMaterial>& materials,
                                    engine::Assets<engine::Image>& images) {
    // Must equal the size in particle_texels, which returns 64 * 64 * 4 = 16384 bytes.
    constexpr std::uint32_t blob_size = 64;
    const engine::Handle<engine::Image> blob =
        images.add(engine::Image::from_rgba8(blob_size, blob_size, particle_texels(),
                                             engine::TextureFormat::Rgba8UnormSrgb,
                                             engine::RenderAssetUsage::RenderWorld));
    ParticleAssets assets;
    assets.quad = meshes.add(engine::rectangle(1.0f, 1.0f));
    assets.smoke = particle_material(materials, blob, engine::Color::srgba(0.85f, 0.85f, 0.88f, 0.55f),
                                     engine::AlphaMode::blend(), 0.0f);
    // The brighter glow goes to the sparks: they are small and short-lived,
    // and only bloom makes them read; the large flame puffs glow softly.
    assets.spark = particle_material(materials, blob, engine::Color::srgba(1.0f, 0.75f, 0.25f, 1.0f),
                                     engine::AlphaMode::add(), 8.0f);
    assets.flame = particle_material(materials, blob, engine::Color::srgba(1.0f, 0.72f, 0.28f, 1.0f),
                                     engine::AlphaMode::add(), 2.0f);
    assets.dust = particle_material(materials, blob, engine::Color::srgba(0.62f, 0.52f, 0.38f, 0.6f),
                                    engine::AlphaMode::blend(), 0.0f);
    return assets;
}

}  // namespace dunevar::game
