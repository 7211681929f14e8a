/*
 * Turns decoded course data into engine meshes, images and materials. chunk_mesh moves finished
 * arrays across, while model_parts builds its meshes vertex by vertex, with course_texture_image
 * for the textures and unlit_material for the look. New assets of a model go into the stores the
 * caller passes in, and the caller gets back handles; the other functions return plain values and
 * store nothing. No state outlives a call, so calling model_parts twice for one model adds its
 * assets twice.
 */
#include "game/loading/course_assets.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace dunevar::game::loading {
namespace {

constexpr std::uint8_t white_texel[4] = {255, 255, 255, 255};

}  // namespace

engine::StandardMaterial unlit_material(engine::Handle<engine::Image> image, world::AlphaMode alpha, bool fog) {
    engine::StandardMaterial m;
    m.base_color = engine::Color::white();
    m.base_color_texture = std::move(image);
    m.unlit = true;
    m.double_sided = true;
    m.cull_mode = std::nullopt;
    m.fog_enabled = fog;
    m.alpha_mode = alpha == world::AlphaMode::Cutout        ? engine::AlphaMode::mask(0.5f)
                   : alpha == world::AlphaMode::Translucent ? engine::AlphaMode::blend()
                                                            : engine::AlphaMode::opaque();
    return m;
}

engine::Mesh chunk_mesh(world::PreparedMesh mesh) {
    engine::Mesh out(engine::RenderAssetUsage::RenderWorld);
    out.positions = std::move(mesh.positions);
    out.normals = std::move(mesh.normals);
    out.uvs = std::move(mesh.uvs);
    out.colors = std::move(mesh.colours);
    out.indices = std::move(mesh.indices);
    return out;
}

engine::AddressMode address_mode(world::WrapMode wrap) {
    switch (wrap) {
        case world::WrapMode::Mirror: return engine::AddressMode::MirrorRepeat;
        case world::WrapMode::Clamp: return engine::AddressMode::ClampToEdge;
        case world::WrapMode::Repeat: break;
    }
    // Repeat, and a value outside the enumerators, both end here, so the function returns a mode
    // on every path.
    return engine::AddressMode::Repeat;
}

engine::Image course_texture_image(const world::DecodedTexture& texture, world::WrapMode wrap_s,
                                   world::WrapMode wrap_t) {
    // The widening to size_t comes first, so the product is not computed in 32 bits. A 64 x 32
    // texture needs 8192 bytes.
    const std::size_t need = std::size_t{texture.width} * texture.height * 4;
    // Exactly the needed bytes are copied; anything after them in pixels, such as further data
    // behind the first image, is left out. The size test comes first, so the copy never runs past
    // the end of pixels.
    engine::Image image = texture.width == 0 || texture.height == 0 || texture.pixels.size() < need
                              ? engine::Image::filled(1, 1, white_texel, engine::TextureFormat::Rgba8UnormSrgb,
                                                      engine::RenderAssetUsage::RenderWorld)
                              : engine::Image::from_rgba8(
                                    texture.width, texture.height,
                                    std::vector<std::uint8_t>(texture.pixels.begin(),
                                                              texture.pixels.begin() + static_cast<std::ptrdiff_t>(need)),
                                    engine::TextureFormat::Rgba8UnormSrgb, engine::RenderAssetUsage::RenderWorld);
    image.sampler.address_u = address_mode(wrap_s);
    image.sampler.address_v = address_mode(wrap_t);
    return image;
}

std::vector<MeshPart> model_parts(const world::DecodedModel& model, AssetStores stores) {
    std::vector<MeshPart> parts;
    // The wrap modes are part of the key because the addressing sits in the image's sampler. One
    // texture used with Repeat in one mesh and Clamp in another becomes two images; the same pair
    // of modes shares one.
    std::map<std::tuple<std::uint64_t, world::WrapMode, world::WrapMode>, engine::Handle<engine::Image>> images;
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const world::CourseMesh& part = model.meshes[m];
        // An empty mesh gives no part, so the result can be shorter than model.meshes and an index
        // into one need not fit the other.
        if (part.vertices.empty()) continue;
        engine::Mesh mesh(engine::RenderAssetUsage::RenderWorld);
        const std::size_t n = part.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const world::CourseVertex& v = part.vertices[i];
            mesh.positions.push_back(v.pos);
            mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
            mesh.uvs.emplace_back(v.u, v.v);
            // Only the three colour channels go through the sRGB conversion; alpha is passed on as
            // it is.
            mesh.colors.emplace_back(world::srgb_to_linear(v.r), world::srgb_to_linear(v.g),
                                     world::srgb_to_linear(v.b), v.a);
        }
        std::vector<std::uint32_t> indices(n);
        // The vertices are already in drawing order with none shared, so the index list just
        // counts up: six vertices give 0 to 5.
        for (std::size_t i = 0; i < n; ++i) indices[i] = static_cast<std::uint32_t>(i);
        mesh.indices = std::move(indices);

        engine::Handle<engine::Image> image;
        // Without a texture, or with an index past the model's textures, the handle keeps its
        // default and the part is drawn untextured.
        if (part.texture && *part.texture < model.textures.size()) {
            const auto key = std::make_tuple(*part.texture, part.wrap_s, part.wrap_t);
            auto found = images.find(key);
            if (found == images.end()) {
                found = images
                            .emplace(key, stores.images.add(course_texture_image(
                                              model.textures[*part.texture], part.wrap_s, part.wrap_t)))
                            .first;
            }
            image = found->second;
        }
        engine::StandardMaterial material = unlit_material(std::move(image), part.alpha, false);
        parts.emplace_back(stores.meshes.add(std::move(mesh)), stores.materials.add(std::move(material)));
    }
    return parts;
}

engine::Image blob_texture(std::uint32_t size) {
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
    const float n = static_cast<float>(size);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // The 0.5 samples at texel centres, which keeps the disc symmetric. With size 4 the
            // columns fall at -0.75, -0.25, 0.25 and 0.75.
            const float u = (static_cast<float>(x) + 0.5f) / n * 2.0f - 1.0f;
            const float v = (static_cast<float>(y) + 0.5f) / n * 2.0f - 1.0f;
            const float r = std::sqrt(u * u + v * v);
            // Full up to radius 0.78, then down to 0 at radius 1. The clamp must come before the
            // power: corners have r above 1, and a negative base with exponent 0.7 would give NaN.
            // At r = 0.89, a is 0.5, the power about 0.616 and the stored alpha 156.
            const float a = std::clamp((1.0f - r) / 0.22f, 0.0f, 1.0f);
            const float alpha = std::clamp(std::pow(a, 0.7f) * 255.0f, 0.0f, 255.0f);
            std::uint8_t* texel = &pixels[(std::size_t{y} * size + x) * 4];
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return engine::Image::from_rgba8(size, size, std::move(pixels), engine::TextureFormat::Rgba8UnormSrgb,
                                     engine::RenderAssetUsage::RenderWorld);
}

}  // namespace dunevar::game::loading
