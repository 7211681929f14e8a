/*
 * Turns decoded textures and model parts into renderer assets. Texels pass through an optional
 * blockiness test and two Scale2x passes, then a mip chain, and leave as an image with its
 * sampler. A model build first collects its parts' texture keys, has the cache make those images
 * in one batch, and then builds a mesh and a material per part, looking each image up again by the
 * same key. The functions keep no state between calls; the cache lives only within one model
 * build.
 */
#include "game/common/rom_assets.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/color.hpp"
#include "platform/env.hpp"

namespace dunevar::game {

namespace {

using engine::Image;

// Limits the upscaled result to 512 texels on its longer side, since a grown texture gets four
// times its width and height.
constexpr std::uint32_t max_upscaled_side = 128;
constexpr double blocky_ratio = 0.6;

// The texels as one 32-bit value each, a short buffer padded with zeros.
std::vector<std::uint32_t> texel_words(TexelView t) {
    // Widened before multiplying, so the product is not computed in 32 bits.
    const std::size_t count = std::size_t{t.width} * t.height;
    std::vector<std::uint32_t> out(count, 0);
    // A buffer longer than the size says is cut here, which keeps the copy inside the output. The
    // words are only compared and copied whole, so the machine's byte order does not matter.
    const std::size_t bytes = std::min(t.pixels.size(), count * 4);
    if (bytes > 0) std::memcpy(out.data(), t.pixels.data(), bytes);
    return out;
}

// The caller must pass exactly w x h words: the pixel buffer is sized from the words, not from the
// sides.
rom::DecodedTexture texture_from_words(const std::vector<std::uint32_t>& words, std::uint32_t w, std::uint32_t h) {
    rom::DecodedTexture out;
    out.width = w;
    out.height = h;
    out.pixels.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(out.pixels.data(), words.data(), out.pixels.size());
    return out;
}

// Scale2x over whole texels; the output is 2w x 2h.
std::vector<std::uint32_t> scale2x_words(const std::vector<std::uint32_t>& in, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> out(std::size_t{w} * h * 4);
    const std::size_t ow = std::size_t{w} * 2;
    for (std::uint32_t y = 0; y < h; ++y) {
        // At the border a texel stands in for its own missing neighbour, so nothing is read
        // outside the image or wrapped round from the opposite side.
        const std::uint32_t up = y > 0 ? y - 1 : 0, down = y + 1 < h ? y + 1 : y;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t left = x > 0 ? x - 1 : 0, right = x + 1 < w ? x + 1 : x;
            const std::uint32_t p = in[std::size_t{y} * w + x];
            const std::uint32_t a = in[std::size_t{up} * w + x];
            const std::uint32_t b = in[std::size_t{y} * w + right];
            const std::uint32_t c = in[std::size_t{y} * w + left];
            const std::uint32_t d = in[std::size_t{down} * w + x];
            std::uint32_t* top = &out[(std::size_t{y} * 2) * ow + std::size_t{x} * 2];
            std::uint32_t* bottom = top + ow;
            // Each corner takes the colour of its two adjacent neighbours when they agree and the
            // pattern is a diagonal edge, otherwise the texel itself. With red above and left,
            // blue right and below, and a white centre, the top left becomes red, the bottom right
            // blue, and the other two stay white. Equality covers all four channels, so texels
            // differing only in alpha count as different.
            top[0] = (a == c && a != b && c != d) ? a : p;
            top[1] = (a == b && a != c && b != d) ? b : p;
            bottom[0] = (c == d && c != a && c != b) ? c : p;
            bottom[1] = (b == d && c != d && a != b) ? d : p;
        }
    }
    return out;
}

// The bytes of an RGBA8 image with its whole mip chain when both sides are
// powers of two, else of level 0 alone.
std::size_t mip_chain_bytes(std::uint32_t width, std::uint32_t height) {
    std::size_t total = std::size_t{width} * height * 4;
    // Zero is not a power of two, so an image with an empty side returns here too. For 4 x 2 the
    // sum is 32 + 8 + 4 = 44 bytes.
    if (!std::has_single_bit(width) || !std::has_single_bit(height)) return total;
    for (std::uint32_t w = width, h = height; w > 1 || h > 1;) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        total += std::size_t{w} * h * 4;
    }
    return total;
}

// Level 0 followed by its box-filtered halves down to 1 x 1.
void append_mip_chain(std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t height,
                      std::uint32_t& levels) {
    data.reserve(mip_chain_bytes(width, height));  // one allocation for the whole chain

    // Levels are tracked by offset because the buffer they are read from is also the one being
    // resized.
    std::size_t prev = 0;  // offset of the previous level
    std::uint32_t w = width, h = height;
    levels = 1;
    while (w > 1 || h > 1) {
        const std::uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
        const std::size_t at = data.size();
        data.resize(at + std::size_t{nw} * nh * 4);
        for (std::uint32_t y = 0; y < nh; ++y) {
            // Once a side has shrunk to 1, both samples land on the same row or column. A 4 x 1
            // level thus averages each pair of texels, counted twice, into a 2 x 1 level.
            const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            for (std::uint32_t x = 0; x < nw; ++x) {
                const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const std::uint8_t* a = &data[prev + (std::size_t{y0} * w + x0) * 4];
                const std::uint8_t* b = &data[prev + (std::size_t{y0} * w + x1) * 4];
                const std::uint8_t* c = &data[prev + (std::size_t{y1} * w + x0) * 4];
                const std::uint8_t* d = &data[prev + (std::size_t{y1} * w + x1) * 4];
                std::uint8_t* o = &data[at + (std::size_t{y} * nw + x) * 4];
                // The sum is taken in unsigned int, as four bytes can reach 1020; the shift rounds
                // down, so 255, 255, 255 and 254 give 254.
                for (int ch = 0; ch < 4; ++ch)
                    o[ch] = static_cast<std::uint8_t>((unsigned{a[ch]} + b[ch] + c[ch] + d[ch]) >> 2);
            }
        }
        prev = at;
        w = nw;
        h = nh;
        ++levels;
    }
}

engine::Sampler rom_sampler(WrapPair wrap, bool powers_of_two) {
    engine::Sampler s;
    // Undoes wrap_pair: s = 0 and t = 2 arrive as 0x0200, giving repeat across and clamp down.
    s.address_u = address_mode_of(static_cast<std::uint8_t>(wrap & 0xFF));
    s.address_v = address_mode_of(static_cast<std::uint8_t>(wrap >> 8));
    s.address_w = engine::AddressMode::ClampToEdge;
    s.mag_filter = s.min_filter = s.mip_filter = engine::FilterMode::Linear;
    s.lod_min = 0.0f;
    // Above the last level of any chain, since a 32-bit side can be halved at most 31 times before
    // reaching 1.
    s.lod_max = 32.0f;
    s.anisotropy_clamp = powers_of_two ? 8 : 1;
    return s;
}

}  // namespace

engine::AddressMode address_mode_of(std::uint8_t wrap) {
    switch (wrap) {
        case 0: return engine::AddressMode::Repeat;
        case 1: return engine::AddressMode::MirrorRepeat;
        default: return engine::AddressMode::ClampToEdge;
    }
}

bool is_blocky(TexelView t) {
    // Whole texels of the buffer only; the denominator is every texel, not
    // the compared pairs, so a one-texel-wide image is never blocky.
    const std::size_t texels = t.pixels.size() / 4;
    if (t.width == 0) return false;
    std::size_t equal = 0;
    for (std::size_t i = 0; i + 1 < texels; ++i) {
        // The last texel of a row has no right neighbour; the next one in the buffer starts the
        // following row.
        if ((i + 1) % t.width == 0) continue;
        if (std::memcmp(&t.pixels[i * 4], &t.pixels[(i + 1) * 4], 4) == 0) ++equal;
    }
    // A single-coloured 4 x 1 image has 3 equal pairs over 4 texels, 0.75, and counts as blocky; a
    // two-texel-wide one reaches at most 0.5 and never does. The floor of 1 keeps an empty buffer
    // from dividing zero by zero.
    return static_cast<double>(equal) / static_cast<double>(std::max<std::size_t>(texels, 1)) > blocky_ratio;
}

rom::DecodedTexture scale2x_rgba(const rom::DecodedTexture& texture) {
    return texture_from_words(scale2x_words(texel_words(texels_of(texture)), texture.width, texture.height),
                              texture.width * 2, texture.height * 2);
}

// RomTextureCache::prepare runs this for several images side by side, so it must not write to
// anything shared.
engine::Image make_rom_texture(TexelView texture, WrapPair wrap, bool upscale) {
    const std::uint32_t longer = std::max(texture.width, texture.height);
    // The cheap tests come first, so the scan over all texels runs only for textures that could
    // still grow.
    const bool grow = upscale && texture.width > 0 && texture.height > 0 && longer <= max_upscaled_side &&
                      !platform::env_defined(classic_textures_env) && is_blocky(texture);

    Image image;
    image.format = engine::TextureFormat::Rgba8UnormSrgb;
    image.usage = engine::RenderAssetUsage::RenderWorld;
    if (grow) {
        // The second pass needs the doubled sides, because its input is already the output of the
        // first.
        const std::vector<std::uint32_t> twice = scale2x_words(
            scale2x_words(texel_words(texture), texture.width, texture.height), texture.width * 2, texture.height * 2);
        image.width = texture.width * 4;
        image.height = texture.height * 4;
        // Reserving for the mip chain before filling level 0 spares a reallocation and copy when
        // the smaller levels are appended.
        image.data.reserve(mip_chain_bytes(image.width, image.height));
        image.data.resize(twice.size() * 4);
        std::memcpy(image.data.data(), twice.data(), image.data.size());
    } else {
        image.width = texture.width;
        image.height = texture.height;
        // Room for the whole mip chain at once; the texels are copied in,
        // and only a short buffer's missing end is filled with zeros.
        const std::size_t level0 = std::size_t{texture.width} * texture.height * 4;
        image.data.reserve(mip_chain_bytes(texture.width, texture.height));
        image.data.assign(texture.pixels.begin(),
                          texture.pixels.begin() + static_cast<std::ptrdiff_t>(std::min(texture.pixels.size(), level0)));
        image.data.resize(level0, 0);
    }

    // Tested on the final size; growing by four does not change the answer. A 1 x 1 image passes
    // but is already its own last level, so it gets no chain.
    const bool powers_of_two = std::has_single_bit(image.width) && std::has_single_bit(image.height);
    image.mip_level_count = 1;
    if (powers_of_two && (image.width > 1 || image.height > 1))
        append_mip_chain(image.data, image.width, image.height, image.mip_level_count);
    image.sampler = rom_sampler(wrap, powers_of_two);
    return image;
}

engine::Image make_blob_texture(std::uint32_t size) {
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4, 255);
    const float n = static_cast<float>(size);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // Samples at texel centres, mapped to -1..1: with size 4 the columns lie at -0.75,
            // -0.25, 0.25 and 0.75, symmetric about the middle.
            const float u = (static_cast<float>(x) + 0.5f) / n * 2.0f - 1.0f;
            const float v = (static_cast<float>(y) + 0.5f) / n * 2.0f - 1.0f;
            const float r = std::sqrt(u * u + v * v);
            // Full alpha up to radius 0.78, then a fade over the outer 0.22. The clamp also keeps
            // the corners, where the radius exceeds 1, from passing a negative base to pow.
            const float a = std::clamp((1.0f - r) / 0.22f, 0.0f, 1.0f);
            const float alpha = std::clamp(std::pow(a, 0.7f) * 255.0f, 0.0f, 255.0f);
            pixels[(std::size_t{y} * size + x) * 4 + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return Image::from_rgba8(size, size, std::move(pixels), engine::TextureFormat::Rgba8UnormSrgb,
                             engine::RenderAssetUsage::RenderWorld);
}

std::vector<engine::Handle<engine::Image>> add_rom_texture_images(std::span<const rom::DecodedTexture> textures,
                                                                  engine::Assets<engine::Image>& images) {
    std::vector<engine::Handle<engine::Image>> out;
    out.reserve(textures.size());
    for (const rom::DecodedTexture& t : textures) {
        // An image without texels would not upload and be drawn as plain
        // white; one clear texel draws nothing instead.
        static constexpr std::uint8_t clear[4] = {0, 0, 0, 0};
        // The replacement keeps one handle per texture, so indices into the source list stay valid
        // for the result.
        const bool empty = t.width == 0 || t.height == 0;
        out.push_back(images.add(
            empty ? make_rom_texture(TexelView{clear, 1, 1}, wrap_clamp, false) : make_rom_texture(t, wrap_clamp, false)));
    }
    return out;
}

std::vector<glm::vec4> srgb_vertex_colors(std::span<const world::CourseVertex> vertices) {
    std::vector<glm::vec4> out;
    out.reserve(vertices.size());
    for (const world::CourseVertex& v : vertices)
        out.emplace_back(engine::srgb_to_linear(v.r), engine::srgb_to_linear(v.g), engine::srgb_to_linear(v.b), v.a);
    return out;
}

std::vector<glm::vec4> lit_vertex_colors(std::span<const glm::vec3> normals, const glm::vec3& light) {
    std::vector<glm::vec4> out;
    out.reserve(normals.size());
    for (const glm::vec3& n : normals) {
        // With unit vectors the grey runs from 0.38, facing away, to 1.20, facing the light; a dot
        // product of 0.5 gives 0.79. Values above 1 are not clamped.
        const float i = std::max(n.x * light.x + n.y * light.y + n.z * light.z, 0.0f) * 0.82f + 0.38f;
        out.emplace_back(i, i, i, 1.0f);
    }
    return out;
}

engine::StandardMaterial unlit_part_material(engine::Handle<engine::Image> image, world::AlphaMode alpha) {
    engine::StandardMaterial material;
    material.base_color = engine::Color::linear(1.0f, 1.0f, 1.0f);
    material.base_color_texture = std::move(image);
    switch (alpha) {
        case world::AlphaMode::Opaque: material.alpha_mode = engine::AlphaMode::opaque(); break;
        case world::AlphaMode::Cutout: material.alpha_mode = engine::AlphaMode::mask(0.5f); break;
        case world::AlphaMode::Translucent: material.alpha_mode = engine::AlphaMode::blend(); break;
    }
    material.cull_mode = std::nullopt;
    material.double_sided = true;
    material.unlit = true;
    material.fog_enabled = false;
    return material;
}

std::vector<std::tuple<std::uint64_t, WrapPair>> part_texture_keys(std::span<const world::CourseMesh> parts) {
    std::vector<std::tuple<std::uint64_t, WrapPair>> keys;
    for (const world::CourseMesh& part : parts) {
        // Must skip the same parts and build the same wrap pair as build_mesh_from_vertices, or
        // images would be prepared that no part uses or be missing from the batch. Repeated keys
        // may stay; prepare drops them.
        if (!part.vertices.empty() && part.texture) keys.emplace_back(*part.texture, wrap_pair(part.wrap_s, part.wrap_t));
    }
    return keys;
}

std::vector<PartAssets> build_mesh_from_vertices(const world::DecodedModel& model,
                                                 engine::Assets<engine::Mesh>& meshes,
                                                 engine::Assets<engine::StandardMaterial>& materials,
                                                 engine::Assets<engine::Image>& images) {
    std::vector<PartAssets> out;
    RomTextureCache textures(images, true);
    const std::span<const rom::DecodedTexture> model_textures(model.textures);
    // Runs before the loop so that the lookups below find their images ready instead of making
    // them one at a time.
    textures.prepare(model_textures, part_texture_keys(model.meshes));
    for (const world::CourseMesh& part : model.meshes) {
        const std::size_t n = part.vertices.size();
        if (n == 0) continue;
        engine::Mesh mesh(engine::RenderAssetUsage::RenderWorld);
        mesh.positions.reserve(n);
        mesh.uvs.reserve(n);
        for (const world::CourseVertex& v : part.vertices) {
            mesh.positions.push_back(v.pos);
            mesh.uvs.emplace_back(v.u, v.v);
        }
        // One constant normal serves every vertex, as the part's material is unlit.
        mesh.normals.assign(n, glm::vec3(0.0f, 1.0f, 0.0f));
        mesh.colors = srgb_vertex_colors(part.vertices);
        std::vector<std::uint32_t> indices(n);
        // Vertices are not shared: each index names its own position, so the stored vertex order
        // is the drawing order.
        for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
        mesh.indices = std::move(indices);

        engine::Handle<engine::Image> image;
        // The handle stays empty for a part without a texture or with an index outside the list;
        // such a part is still added, with an untextured material.
        if (part.texture) image = textures.get(model_textures, *part.texture, wrap_pair(part.wrap_s, part.wrap_t));
        out.push_back({meshes.add(std::move(mesh)), materials.add(unlit_part_material(std::move(image), part.alpha))});
    }
    return out;
}

}  // namespace dunevar::game
