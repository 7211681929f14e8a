/*
 * Builds images and checks their size, mip chain and byte count. The factories only fill in fields
 * and do not call validate, so a wrong byte count passes through them unnoticed. validate compares
 * the data with expected_size, which adds up level_size over the chain; render targets and
 * released images skip that comparison.
 */
#include "engine/image.hpp"

#include <algorithm>
#include <bit>

namespace engine {

std::size_t bytes_per_texel(TextureFormat f) {
    switch (f) {
        case TextureFormat::Rgba8UnormSrgb:
        case TextureFormat::Rgba8Unorm: return 4;
        case TextureFormat::Rgba16Float: return 8;
        case TextureFormat::R8Unorm: return 1;
    }
    return 4;
}

Image Image::filled(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> texel,
                    TextureFormat format, RenderAssetUsage usage) {
    const std::size_t texel_size = bytes_per_texel(format);
    std::vector<std::uint8_t> data(std::size_t{width} * height * texel_size);
    // A texel shorter than the format is padded with zeros, and extra bytes are ignored: {255, 9}
    // in a 4-byte format repeats 255, 9, 0, 0.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % texel_size < texel.size() ? texel[i % texel_size] : 0;
    return from_rgba8(width, height, std::move(data), format, usage);
}

Image Image::from_rgba8(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                        TextureFormat format, RenderAssetUsage usage) {
    Image img;
    img.width = width;
    img.height = height;
    img.format = format;
    img.usage = usage;
    img.data = std::move(pixels);
    return img;
}

Image Image::new_render_target(std::uint32_t width, std::uint32_t height, TextureFormat format) {
    Image img;
    img.width = width;
    img.height = height;
    img.format = format;
    img.render_target = true;
    img.usage = RenderAssetUsage::RenderWorld;
    return img;
}

std::size_t Image::level_size(std::uint32_t level) const {
    // Widening the first factor makes the whole product run in size_t rather than 32 bits.
    return std::size_t{mip_extent(width, level)} * mip_extent(height, level) * bytes_per_texel(format);
}

std::size_t Image::expected_size() const {
    std::size_t total = 0;
    // For 4x2 RGBA8 with 3 levels: 32 + 8 + 4 = 44 bytes.
    for (std::uint32_t l = 0; l < mip_level_count; ++l) total += level_size(l);
    return total;
}

base::Result<void> Image::validate() const {
    if (width == 0 || height == 0) return base::fail("image: size {}x{}", width, height);
    if (width > 16384 || height > 16384) return base::fail("image: {}x{} is too large", width, height);
    const std::uint32_t longest = std::max(width, height);
    // The bit width of the longest side counts the halvings down to 1, with the full size
    // included: 300 gives 9 levels, 300, 150, 75, 37, 18, 9, 4, 2, 1.
    const std::uint32_t full_chain = static_cast<std::uint32_t>(std::bit_width(longest));
    if (mip_level_count == 0 || mip_level_count > full_chain)
        return base::fail("image: {} mip levels for {}x{}", mip_level_count, width, height);
    if (render_target) {
        if (mip_level_count != 1) return base::fail("image: a render target has one mip level");
        return {};
    }
    // A released image has no bytes left to compare, yet stays valid.
    if (released_) return {};
    if (data.size() != expected_size())
        return base::fail("image: {} bytes for {}x{} with {} levels, need {}", data.size(), width,
                          height, mip_level_count, expected_size());
    return {};
}

void Image::release_data() {
    // Returns before the flag is set, so released() stays false for a render target.
    if (render_target) return;  // its pixels live on the GPU anyway
    released_ = true;
    data = {};
}

}  // namespace engine
