#pragma once
// Images: two-dimensional textures kept as bytes, rows from the top down,
// with their mip levels (level 0 first, each level's rows after the
// previous level's) and the sampler they are drawn with. A render-target
// image has no bytes: the renderer draws into it, and it can be sampled
// like any other image afterwards.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "engine/mesh.hpp"

namespace engine {

enum class TextureFormat : std::uint8_t {
    Rgba8UnormSrgb,  // 8-bit RGBA, colour channels sRGB-encoded
    Rgba8Unorm,      // 8-bit RGBA, linear
    Rgba16Float,     // half floats, linear (HDR render targets)
    R8Unorm,         // one 8-bit channel, sampled as white with that alpha (glyph masks)
};
std::size_t bytes_per_texel(TextureFormat f);

enum class AddressMode : std::uint8_t { Repeat, MirrorRepeat, ClampToEdge };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct Sampler {
    AddressMode address_u = AddressMode::ClampToEdge;
    AddressMode address_v = AddressMode::ClampToEdge;
    AddressMode address_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Linear;
    FilterMode min_filter = FilterMode::Linear;
    FilterMode mip_filter = FilterMode::Linear;
    float lod_min = 0.0f;
    float lod_max = 32.0f;
    std::uint16_t anisotropy_clamp = 1;  // 1: no anisotropic filtering

    friend bool operator==(const Sampler&, const Sampler&) = default;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    std::uint32_t mip_level_count = 1;
    std::vector<std::uint8_t> data;  // every level, level 0 first; empty for a render target
    Sampler sampler;
    bool render_target = false;
    RenderAssetUsage usage = RenderAssetUsage::Default;

    // Every texel the same value (bytes of one texel, in the format's order).
    static Image filled(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> texel,
                        TextureFormat format = TextureFormat::Rgba8UnormSrgb,
                        RenderAssetUsage usage = RenderAssetUsage::Default);
    // Texel bytes in the format's layout (RGBA8 unless the format says otherwise).
    static Image from_rgba8(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                            TextureFormat format = TextureFormat::Rgba8UnormSrgb,
                            RenderAssetUsage usage = RenderAssetUsage::Default);
    // An image the renderer draws into; usable as a texture too.
    static Image new_render_target(std::uint32_t width, std::uint32_t height,
                                   TextureFormat format = TextureFormat::Rgba8UnormSrgb);

    // Bytes of one mip level and of the whole chain.
    std::size_t level_size(std::uint32_t level) const;
    std::size_t expected_size() const;
    // Sizes positive, the mip chain no longer than to 1 x 1, the bytes the
    // chain needs (none for a render target).
    base::Result<void> validate() const;

    // Gives up the bytes after upload (the sampler and size stay); a
    // render target has none to give up.
    void release_data();
    bool released() const { return released_; }

private:
    bool released_ = false;
};

// The side of mip level `level` of a side of `size` texels: at least 1.
inline std::uint32_t mip_extent(std::uint32_t size, std::uint32_t level) {
    std::uint32_t s = level < 32 ? size >> level : 0;
    return s == 0 ? 1 : s;
}

}  // namespace engine
