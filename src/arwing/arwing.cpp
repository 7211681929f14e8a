/*
 * Builds the Arwing as a car entry from six packed streams: vertices and indices for two parts,
 * and two textures. The streams are unpacked in parallel, checked and assembled into a model,
 * which is then painted for a livery and wrapped as an entry. Painting recolours texels by their
 * hue and happens either in place, on a model given away, or while copying a stored model that
 * must stay as it is. Each picture must be painted only once, because painted texels can match the
 * colour tests again.
 */
#include "arwing/arwing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "arwing/arwing_layout.hpp"
#include "base/bytes.hpp"
#include "base/parallel.hpp"
#include "packed/embedded.hpp"

namespace dunevar::arwing {

namespace {

// Reads one part from little-endian bytes. Positions and normals go to two lists of equal length,
// so one index serves both.
base::Result<world::ModelPart> read_part(std::size_t n, std::span<const std::uint8_t> vertices,
                                         std::span<const std::uint8_t> indices) {
    world::ModelPart part;
    // Part n uses texture n, which holds because assemble_arwing_model adds parts and textures in
    // the same order.
    part.texture = n;
    part.roughness = 0.5f;
    part.metallic = 0.25f;
    part.reflectance = 0.4f;
    // Whole records only; leftover bytes at the end are ignored. Each record is read as eight
    // floats: position, normal, then texture coordinates.
    const std::size_t vertex_count = vertices.size() / vertex_record_size;
    part.vertices.reserve(vertex_count);
    part.normals.reserve(vertex_count);
    base::LeCursor v(vertices);
    for (std::size_t i = 0; i < vertex_count; ++i) {
        world::ModelVertex mv;
        glm::vec3 normal;
        for (int k = 0; k < 3; ++k) mv.position[k] = v.f32();
        for (int k = 0; k < 3; ++k) normal[k] = v.f32();
        for (int k = 0; k < 2; ++k) mv.uv[k] = v.f32();
        part.vertices.push_back(mv);
        part.normals.push_back(normal);
    }
    const std::size_t index_count = indices.size() / 4;
    part.indices.reserve(index_count);
    base::LeCursor c(indices);
    for (std::size_t i = 0; i < index_count; ++i) {
        const std::uint32_t index = c.u32();
        // Refused here, so that no index in a finished part points past its vertices; with 3
        // vertices, 0 to 2 pass and 3 fails.
        if (index >= vertex_count) return base::fail("Arwing part {} index {} of {} vertices", n, index, vertex_count);
        part.indices.push_back(index);
    }
    return part;
}

// The inflated stream becomes the texture's pixels as it is.
base::Result<world::ModelTexture> read_texture(std::size_t n, std::vector<std::uint8_t> pixels) {
    // Width and height are fixed below, so the byte count has to agree with them.
    if (pixels.size() != texture_bytes) {
        return base::fail("Arwing texture {} of {} bytes, need {}", n, pixels.size(), texture_bytes);
    }
    return world::ModelTexture{std::move(pixels), texture_side, texture_side};
}

// The second colour of each repainting livery.
constexpr std::array<std::array<float, 3>, 2> second_colours{{{0.18f, 0.2f, 0.24f}, {0.12f, 0.42f, 0.95f}}};
// Replaces the blue texels in both repainting liveries.
constexpr std::array<float, 3> red{1.0f, 0.06f, 0.1f};

// Scales a colour channel by the texel's brightness, which keeps the shading: red at brightness
// 200 gives 200, 12, 20.
std::uint8_t painted(float c, float m) {
    return static_cast<std::uint8_t>(std::clamp(std::round(c * m), 0.0f, 255.0f));
}

// The texel's new colour, or the texel itself when it keeps its colour.
std::array<std::uint8_t, 3> repaint(std::array<std::uint8_t, 3> rgb, bool panels, const std::array<float, 3>& second) {
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    // The largest channel serves as brightness, and its distance to the smallest tells how far the
    // texel is from grey.
    const float m = std::max({r, g, b});
    const float span = m - std::min({r, g, b});
    // Blue has to be bright enough and stand out from red here, then from green below. The texel
    // 40, 60, 200 passes both tests and becomes 200, 12, 20.
    const bool blue = b > 45.0f && b > 1.12f * r;
    const std::array<float, 3>* colour = nullptr;
    if (blue && b > 1.04f * g) colour = &red;
    else if (panels && m > 45.0f && 0.2f * m > span) colour = &second;
    if (!colour) return rgb;
    return {painted((*colour)[0], m), painted((*colour)[1], m), painted((*colour)[2], m)};
}

}  // namespace

base::Result<world::VehicleModel> assemble_arwing_model(std::span<const std::uint8_t> vertices0,
                                                        std::span<const std::uint8_t> indices0,
                                                        std::span<const std::uint8_t> vertices1,
                                                        std::span<const std::uint8_t> indices1,
                                                        std::vector<std::uint8_t> texture0,
                                                        std::vector<std::uint8_t> texture1) {
    world::VehicleModel model;
    // The first stream that fails its check ends the assembly with that error, so a model is
    // returned complete or not at all. The textures are moved in, not copied.
    TRY_ASSIGN(world::ModelPart part0, read_part(0, vertices0, indices0));
    TRY_ASSIGN(world::ModelPart part1, read_part(1, vertices1, indices1));
    TRY_ASSIGN(world::ModelTexture t0, read_texture(0, std::move(texture0)));
    TRY_ASSIGN(world::ModelTexture t1, read_texture(1, std::move(texture1)));
    model.parts.push_back(std::move(part0));
    model.parts.push_back(std::move(part1));
    model.textures.push_back(std::move(t0));
    model.textures.push_back(std::move(t1));
    model.size = arwing_size;
    return model;
}

world::VehicleModel unpack_arwing_model() {
    using packed::AssetId;
    // The two pictures are most of the work; the streams inflate side by side.
    constexpr std::array<AssetId, 6> ids{AssetId::ArwingPart0Vertices, AssetId::ArwingPart0Indices,
                                         AssetId::ArwingPart1Vertices, AssetId::ArwingPart1Indices,
                                         AssetId::ArwingTexture0,      AssetId::ArwingTexture1};
    std::array<std::vector<std::uint8_t>, ids.size()> streams;
    // Each task writes only its own element, so no lock is needed. The order of ids must match the
    // order in which the streams are handed on below.
    base::parallel_for(ids.size(), [&](std::size_t i) { streams[i] = packed::unpack_asset(ids[i]); });
    auto model = assemble_arwing_model(streams[0], streams[1], streams[2], streams[3], std::move(streams[4]),
                                       std::move(streams[5]));
    if (!model) packed::invalid_embedded_asset();
    return std::move(model).value();
}

namespace {

// The texels of `from` painted for the livery into `to`, which may be `from`
// itself: one pass over the picture, so a painted copy is written only once.
void paint_texels(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, std::size_t texture_index,
                  std::uint8_t livery) {
    // The livery is used directly as an index into two entries, so callers must ask repaints
    // first.
    const std::array<float, 3>& second = second_colours[livery];
    // Only the second texture has its near-grey texels repainted; in the first one only blue
    // changes.
    const bool panels = texture_index == 1;
    // The pictures are made of runs of one colour: a texel like the one
    // before it takes the same new colour.
    std::array<std::uint8_t, 3> last_in{}, last_out{};
    // Keeps the zeros above from passing as a texel already seen when the picture starts with
    // black.
    bool have_last = false;
    const std::uint8_t* p = from.data();
    std::uint8_t* o = to.data();
    const std::size_t texels = std::min(from.size(), to.size()) / 4;
    for (std::size_t i = 0; i < texels; ++i, p += 4, o += 4) {
        // Copied out before anything is written, because source and target may be the same memory.
        const std::array<std::uint8_t, 3> in{p[0], p[1], p[2]};
        if (!have_last || in != last_in) {
            last_in = in;
            last_out = repaint(in, panels, second);
            have_last = true;
        }
        o[0] = last_out[0];
        o[1] = last_out[1];
        o[2] = last_out[2];
        // Transparency is carried over unchanged.
        o[3] = p[3];
    }
    // Bytes after the last whole texel are copied unpainted: of 10 bytes, 8 are two texels and 2
    // are copied here. In place they are already where they belong.
    if (to.data() != from.data()) {
        const std::size_t whole = texels * 4;
        std::copy(from.begin() + static_cast<std::ptrdiff_t>(whole),
                  from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), to.size())),
                  to.begin() + static_cast<std::ptrdiff_t>(whole));
    }
}

bool repaints(std::uint8_t livery) { return livery == livery_red_black || livery == livery_blue_red; }

}  // namespace

// Paints in place. With any other livery the texture stays untouched.
void paint_livery(world::ModelTexture& texture, std::size_t texture_index, std::uint8_t livery) {
    if (repaints(livery)) paint_texels(texture.pixels, texture.pixels, texture_index, livery);
}

world::CarEntry build_arwing_entry(std::string id, std::string display_name, glm::vec3 color, std::uint8_t livery) {
    return arwing_entry(unpack_arwing_model(), std::move(id), std::move(display_name), color, livery);
}

// Leaves the stored model unchanged, so one unpacked model can serve several entries. The textures
// are left out of the plain member copies and painted straight into new buffers, which saves
// writing each picture twice.
world::CarEntry arwing_entry(const world::VehicleModel& stored, std::string id, std::string display_name,
                             glm::vec3 color, std::uint8_t livery) {
    world::VehicleModel model;
    model.parts = stored.parts;
    model.wheels = stored.wheels;
    model.size = stored.size;
    model.textures.reserve(stored.textures.size());
    for (std::size_t t = 0; t < stored.textures.size(); ++t) {
        const world::ModelTexture& from = stored.textures[t];
        if (!repaints(livery)) {
            model.textures.push_back(from);
            continue;
        }
        // The target has to be full size beforehand, since paint_texels fills only as many bytes
        // as both spans hold.
        world::ModelTexture painted{std::vector<std::uint8_t>(from.pixels.size()), from.width, from.height};
        paint_texels(from.pixels, painted.pixels, t, livery);
        model.textures.push_back(std::move(painted));
    }
    // The pictures are finished, so the stored livery is passed on instead of the requested one. A
    // second pass would spoil them: the panel colour 36, 40, 48 counts as blue and would turn into
    // 48, 3, 5.
    return arwing_entry(std::move(model), std::move(id), std::move(display_name), color, livery_stored);
}

world::CarEntry arwing_entry(world::VehicleModel&& model, std::string id, std::string display_name, glm::vec3 color,
                             std::uint8_t livery) {
    // The model belongs to this call, so it is painted in place before it is moved into the
    // shared, read-only copy that the entry holds.
    for (std::size_t t = 0; t < model.textures.size(); ++t) paint_livery(model.textures[t], t, livery);
    return world::make_car_entry(std::move(id), std::move(display_name), arwing_source,
                                 std::make_shared<const world::VehicleModel>(std::move(model)),
                                 world::machine_handling, color, true);
}

}  // namespace dunevar::arwing
