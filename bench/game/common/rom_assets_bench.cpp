// Cartridge textures and models made into engine assets, as a course or a
// car loads: one small blocky texture upscaled four times with its mip
// chain, and a 200-part model whose parts share 10 textures.

#include <cstdlib>

#include <benchmark/benchmark.h>

#include "game/common/rom_assets.hpp"

namespace {

using namespace dunevar;

// One colour per row: blocky, so it is upscaled.
rom::DecodedTexture striped(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    rom::DecodedTexture t;
    t.width = w;
    t.height = h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto g = static_cast<std::uint8_t>((y + seed) * 37);
            t.pixels.insert(t.pixels.end(), {g, static_cast<std::uint8_t>(g ^ 0x5A), g, 255});
        }
    return t;
}

void upscaled_rom_texture(benchmark::State& s) {
    unsetenv(game::classic_textures_env);
    const rom::DecodedTexture t = striped(64, 64, 0);
    for (auto _ : s) {
        engine::Image image = game::make_rom_texture(t, game::wrap_repeat, true);
        benchmark::DoNotOptimize(image.data.data());
    }
}
BENCHMARK(upscaled_rom_texture)->Unit(benchmark::kMicrosecond);

void model_of_shared_textures(benchmark::State& s) {
    unsetenv(game::classic_textures_env);
    world::DecodedModel model;
    for (std::uint32_t i = 0; i < 10; ++i) model.textures.push_back(striped(32, 32, i));
    for (std::uint32_t p = 0; p < 200; ++p) {
        world::CourseMesh part;
        part.texture = p % 10;
        part.vertices.resize(60);
        model.meshes.push_back(std::move(part));
    }
    for (auto _ : s) {
        engine::Assets<engine::Mesh> meshes;
        engine::Assets<engine::StandardMaterial> materials;
        engine::Assets<engine::Image> images;
        auto built = game::build_mesh_from_vertices(model, meshes, materials, images);
        benchmark::DoNotOptimize(built.data());
    }
}
BENCHMARK(model_of_shared_textures)->Unit(benchmark::kMicrosecond);

}  // namespace
