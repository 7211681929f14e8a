/*
 * Turns four byte streams into a vehicle model and wraps it in a catalogue entry. The entry
 * builder unpacks the streams in parallel and passes them to the assembler, which first sorts the
 * triangles into groups by key and then makes one part of each group. The key carries everything a
 * part needs besides its geometry: three material numbers, the tile and the wheel. Tiles are cut
 * in number order, so a part's texture number is also its index in the model's textures.
 */
#include "jesko/jesko.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/arith.hpp"
#include "base/bytes.hpp"
#include "base/parallel.hpp"
#include "jesko/jesko_layout.hpp"
#include "packed/embedded.hpp"

namespace dunevar::jesko {

namespace {

// The largest value, so untextured groups sort behind textured ones with equal material numbers.
constexpr std::uint32_t no_tile = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t unmapped = std::numeric_limits<std::uint32_t>::max();

struct Record {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
    glm::vec3 colour;
    float roughness, metallic, reflectance;
    glm::vec2 atlas;
    float tile_width;
};

// Reads 17 floats, 68 of the record's 72 bytes; the tile height at the end is left out. The reads
// must keep the stream's order, and the caller must have checked `index` against the table.
Record read_record(std::span<const std::uint8_t> table, std::uint32_t index) {
    base::LeCursor c(table, std::size_t{index} * vertex_record_size);
    Record r;
    for (int i = 0; i < 3; ++i) r.position[i] = c.f32();
    for (int i = 0; i < 3; ++i) r.normal[i] = c.f32();
    for (int i = 0; i < 2; ++i) r.uv[i] = c.f32();
    for (int i = 0; i < 3; ++i) r.colour[i] = c.f32();
    r.roughness = c.f32();
    r.metallic = c.f32();
    r.reflectance = c.f32();
    for (int i = 0; i < 2; ++i) r.atlas[i] = c.f32();
    r.tile_width = c.f32();
    return r;
}

// The cell under the vertex's atlas position, counted in rows of four.
std::uint32_t tile_of(const Record& r) {
    if (r.tile_width == 0.0f) return no_tile;
    // Atlas position (0.3, 0.5) is pixel (307, 512): row 512 / 192 = 2, column 307 / 256 = 1, tile
    // 9. From pixel row 960 on the result is 20 or more, which the assembler refuses.
    const auto row = base::sat_cast<std::uint32_t>(std::floor(r.atlas.y * static_cast<float>(atlas_side))) / cell_height;
    const auto column = base::sat_cast<std::uint32_t>(std::floor(r.atlas.x * static_cast<float>(atlas_side))) / cell_width;
    return row * cells_per_row + column;
}

// Roughness, metallic and reflectance as bit patterns, the tile, the
// material byte: compared one after another as unsigned numbers.
using GroupKey = std::array<std::uint32_t, 5>;

// Bit patterns give the map a strict order even for NaN, which plain float comparison would not.
// They also keep 0.0 and -0.0 in separate groups.
GroupKey group_key(const Record& r, std::uint8_t material) {
    return {std::bit_cast<std::uint32_t>(r.roughness), std::bit_cast<std::uint32_t>(r.metallic),
            std::bit_cast<std::uint32_t>(r.reflectance), tile_of(r), material};
}

std::vector<world::ModelTexture> cut_tiles(std::span<const std::uint8_t> atlas) {
    std::vector<world::ModelTexture> tiles(tile_count);
    for (std::uint32_t n = 0; n < tile_count; ++n) {
        world::ModelTexture& t = tiles[n];
        t.width = tile_width;
        t.height = tile_height;
        t.pixels.resize(std::size_t{tile_width} * tile_height * 4);
        // Tile 9 is column 1, row 2, so its pixels start at x = 256 + 2 = 258 and y = 384 + 2 =
        // 386, inside the border.
        const std::size_t x0 = cell_width * (n % cells_per_row) + tile_border;
        const std::size_t y0 = cell_height * (n / cells_per_row) + tile_border;
        const std::size_t row_bytes = std::size_t{tile_width} * 4;
        for (std::size_t y = 0; y < tile_height; ++y) {
            const auto from = atlas.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * atlas_side + x0) * 4);
            std::copy(from, from + static_cast<std::ptrdiff_t>(row_bytes), t.pixels.begin() + static_cast<std::ptrdiff_t>(y * row_bytes));
        }
    }
    return tiles;
}

}  // namespace

base::Result<world::VehicleModel> assemble_jesko_model(std::span<const std::uint8_t> vertices,
                                                       std::span<const std::uint8_t> triangles,
                                                       std::span<const std::uint8_t> materials,
                                                       std::span<const std::uint8_t> atlas) {
    // cut_tiles copies from fixed offsets with no bounds checks of its own, so the size has to be
    // settled here.
    if (atlas.size() != atlas_bytes) return base::fail("Jesko atlas of {} bytes, need {}", atlas.size(), atlas_bytes);
    const std::size_t vertex_count = vertices.size() / vertex_record_size;
    const std::size_t triangle_count = std::min(materials.size(), triangles.size() / triangle_record_size);

    std::map<GroupKey, std::vector<std::uint32_t>> groups;
    base::LeCursor tri(triangles);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        // Braces evaluate the three reads from left to right, which keeps the corners in stream
        // order; the arguments of a function call would not promise that.
        const std::array<std::uint32_t, 3> corners{tri.u32(), tri.u32(), tri.u32()};
        for (std::uint32_t index : corners) {
            if (index >= vertex_count) {
                return base::fail("Jesko triangle {} names vertex {} of {}", t, index, vertex_count);
            }
        }
        // Only the first corner decides the group. The other two keep their own colour, uv and
        // normal, but their material numbers and tile are ignored.
        std::vector<std::uint32_t>& group = groups[group_key(read_record(vertices, corners[0]), materials[t])];
        group.insert(group.end(), corners.begin(), corners.end());
    }

    world::VehicleModel model;
    model.wheels.assign(jesko_wheels.begin(), jesko_wheels.end());
    model.size = jesko_size;
    // New vertex numbers of the part being built; reset after each part.
    std::vector<std::uint32_t> renumber(vertex_count, unmapped);
    // The map's order becomes the order of the parts, so the same streams give the same list each
    // time.
    for (const auto& [key, indices] : groups) {
        const std::uint32_t tile = key[3];
        const std::uint32_t material = key[4];
        if (tile != no_tile && tile >= tile_count) return base::fail("Jesko tile {} of {}", tile, tile_count);
        if (material > jesko_wheels.size()) return base::fail("Jesko material {} names no wheel", material);
        world::ModelPart part;
        if (tile != no_tile) part.texture = tile;
        if (material != body_material) part.wheel = material - 1;
        part.roughness = std::bit_cast<float>(key[0]);
        part.metallic = std::bit_cast<float>(key[1]);
        part.reflectance = std::bit_cast<float>(key[2]);
        part.indices.reserve(indices.size());
        // Numbered first, in order of first use, so the lists are sized once.
        std::uint32_t used = 0;
        // Corners 7, 3, 9, 9, 3, 4 get the numbers 0, 1, 2, 2, 1, 3, and `used` ends at 4.
        for (std::uint32_t old : indices) {
            if (renumber[old] == unmapped) renumber[old] = used++;
        }
        part.vertices.reserve(used);
        part.normals.reserve(used);
        for (std::uint32_t old : indices) {
            // A number equal to the count so far marks a vertex's first use; a repeat has a
            // smaller number and adds only an index. This holds because both loops walk the
            // indices in the same order.
            if (renumber[old] == part.vertices.size()) {
                const Record r = read_record(vertices, old);
                world::ModelVertex v;
                v.color = glm::vec4{r.colour, 1.0f};
                v.uv = r.uv;
                // A quarter turn about y: the table's x, along the car, becomes z, so (2.305, 0,
                // 0) lands at (0, 0, 2.305). It is a rotation and not a mirroring, so triangles
                // keep their winding; the normals need the same turn.
                v.position = glm::vec3{-r.position.z, r.position.y, r.position.x};
                part.vertices.push_back(v);
                part.normals.push_back(glm::vec3{-r.normal.z, r.normal.y, r.normal.x});
            }
            part.indices.push_back(renumber[old]);
        }
        // Clears just the entries this group touched, so the cost follows the group and not the
        // whole table. A number left behind would make the next part refer to a vertex it never
        // stored.
        for (std::uint32_t old : indices) renumber[old] = unmapped;
        model.parts.push_back(std::move(part));
    }
    model.textures = cut_tiles(atlas);
    return model;
}

world::CarEntry build_jesko_entry() {
    using packed::AssetId;
    // The atlas is most of the work; the streams inflate side by side.
    constexpr std::array<AssetId, 4> ids{AssetId::JeskoVertices, AssetId::JeskoTriangles, AssetId::JeskoMaterials,
                                         AssetId::JeskoAtlas};
    std::array<std::vector<std::uint8_t>, ids.size()> streams;
    // Each task writes only its own slot, so no lock is needed. The order of `ids` has to match
    // the parameters of assemble_jesko_model.
    base::parallel_for(ids.size(), [&](std::size_t i) { streams[i] = packed::unpack_asset(ids[i]); });
    auto model = assemble_jesko_model(streams[0], streams[1], streams[2], streams[3]);
    if (!model) packed::invalid_embedded_asset();
    return world::make_car_entry("JESKO", "Koenigsegg Jesko", "Pacific Coast 101",
                                 std::make_shared<const world::VehicleModel>(std::move(model).value()),
                                 world::machine_handling, {0.75f, 0.8f, 0.75f}, false);
}

}  // namespace dunevar::jesko
