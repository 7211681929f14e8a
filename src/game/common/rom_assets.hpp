#pragma once
// Decoded cartridge models and textures turned into engine assets: one mesh
// and one standard material per model part, images that sample the way the
// N64 wrapped its tiles, Scale2x upscaling of small blocky textures, the
// soft shadow blob, and the two ways vertex colours are made.
//
// Everything built here is for the renderer alone: meshes and images give
// up their bytes once uploaded.

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/parallel.hpp"
#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "rom/texture.hpp"
#include "world/elements.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::game {

// The environment switch that keeps cartridge textures at their own size.
inline constexpr const char* classic_textures_env = "DUNEVAR_CLASSIC_TEXTURES";

// The two wrap modes of a tile in one value: s in the low byte, t in the high.
using WrapPair = std::uint16_t;
inline constexpr WrapPair wrap_pair(std::uint8_t s, std::uint8_t t) {
    return static_cast<WrapPair>(s | (t << 8));
}
inline constexpr WrapPair wrap_pair(rom::WrapMode s, rom::WrapMode t) {
    return wrap_pair(static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(t));
}
inline constexpr WrapPair wrap_repeat = wrap_pair(0, 0);
inline constexpr WrapPair wrap_clamp = wrap_pair(2, 2);

// 0 repeat, 1 mirrored repeat, 2 and above clamp to edge.
engine::AddressMode address_mode_of(std::uint8_t wrap);

// RGBA8 texels, rows from the top; a buffer shorter than the size says is
// read as if padded with transparent black.
struct TexelView {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
inline TexelView texels_of(const rom::DecodedTexture& t) { return {t.pixels, t.width, t.height}; }
inline TexelView texels_of(const world::ModelTexture& t) { return {t.pixels, t.width, t.height}; }

// More than 60% of all texels equal their right neighbour in the row.
bool is_blocky(TexelView texture);

// Twice the width and height by the Scale2x rule (edges clamp).
rom::DecodedTexture scale2x_rgba(const rom::DecodedTexture& texture);

// An sRGB image with the sampler of the wrap modes. With `upscale`, a small
// blocky texture (at most 128 on its longer side) is drawn four times larger
// through Scale2x twice, unless DUNEVAR_CLASSIC_TEXTURES is set. Sides that
// are powers of two get a box-filtered mip chain down to 1 x 1.
engine::Image make_rom_texture(TexelView texture, WrapPair wrap, bool upscale);
inline engine::Image make_rom_texture(const rom::DecodedTexture& texture, WrapPair wrap, bool upscale) {
    return make_rom_texture(texels_of(texture), wrap, upscale);
}

// A white N x N disc whose alpha falls from 255 inside to 0 at the edge.
engine::Image make_blob_texture(std::uint32_t size);

// Each texture clamped at its edges, at its own size, in order; a texture
// without texels becomes one clear texel.
std::vector<engine::Handle<engine::Image>> add_rom_texture_images(std::span<const rom::DecodedTexture> textures,
                                                                  engine::Assets<engine::Image>& images);

// The stored sRGB colour decoded to linear; alpha unchanged.
std::vector<glm::vec4> srgb_vertex_colors(std::span<const world::CourseVertex> vertices);
// Grey of max(n . light, 0) x 0.82 + 0.38 per normal, alpha 1.
std::vector<glm::vec4> lit_vertex_colors(std::span<const glm::vec3> normals, const glm::vec3& light);

// The images of one model's textures, each made once per wrap pair: parts
// that share a texture and its wrap modes share the image. Lives for one
// model build, so separate models never share images.
class RomTextureCache {
public:
    RomTextureCache(engine::Assets<engine::Image>& images, bool upscale) : images_(&images), upscale_(upscale) {}

    // Empty when the index lies outside the list.
    template <typename Texture>
    engine::Handle<engine::Image> get(std::span<const Texture> textures, std::uint64_t index, WrapPair wrap) {
        auto key = std::make_tuple(index, wrap);
        auto found = cache_.find(key);
        if (found != cache_.end()) return found->second;
        if (index >= textures.size()) return {};
        engine::Handle<engine::Image> h = images_->add(make_rom_texture(texels_of(textures[index]), wrap, upscale_));
        cache_.emplace(key, h);
        return h;
    }

    // Makes the images of the keys (texture index, wrap pair) not made yet
    // side by side, then adds them in the keys' order, as calls of get in
    // that order would: a model's large pictures and their mip chains are
    // most of its set-up, and its frame may use every core. Keys outside
    // the list are left to get.
    template <typename Texture>
    void prepare(std::span<const Texture> textures, std::span<const std::tuple<std::uint64_t, WrapPair>> keys) {
        std::vector<std::tuple<std::uint64_t, WrapPair>> missing;
        for (const auto& key : keys) {
            if (std::get<0>(key) >= textures.size() || cache_.contains(key)) continue;
            if (std::find(missing.begin(), missing.end(), key) == missing.end()) missing.push_back(key);
        }
        std::vector<engine::Image> made(missing.size());
        base::parallel_for(missing.size(), [&](std::size_t i) {
            made[i] = make_rom_texture(texels_of(textures[std::get<0>(missing[i])]), std::get<1>(missing[i]), upscale_);
        });
        for (std::size_t i = 0; i < missing.size(); ++i) cache_.emplace(missing[i], images_->add(std::move(made[i])));
    }

private:
    engine::Assets<engine::Image>* images_;
    bool upscale_;
    std::map<std::tuple<std::uint64_t, WrapPair>, engine::Handle<engine::Image>> cache_;
};

// The (texture, wrap pair) keys of the parts with vertices and a texture, in
// order: what a model build asks its texture cache for.
std::vector<std::tuple<std::uint64_t, WrapPair>> part_texture_keys(std::span<const world::CourseMesh> parts);

// The material of a cartridge model part: white over the image (none:
// untextured), alpha by the part's class (cut-off 0.5 for cutout), unlit,
// double-sided without face culling, unfogged.
engine::StandardMaterial unlit_part_material(engine::Handle<engine::Image> image, world::AlphaMode alpha);

struct PartAssets {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<engine::StandardMaterial> material;
};

// One entry per part with vertices, in part order: an unlit, double-sided,
// unfogged material over the part's texture (upscaled when blocky) and its
// vertex colours.
std::vector<PartAssets> build_mesh_from_vertices(const world::DecodedModel& model,
                                                 engine::Assets<engine::Mesh>& meshes,
                                                 engine::Assets<engine::StandardMaterial>& materials,
                                                 engine::Assets<engine::Image>& images);

}  // namespace dunevar::game
