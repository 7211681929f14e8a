/*
 * Turns flat vertex records into tree models. The table length and both textures are checked
 * first, then each piece is range-checked and decoded into a mesh with a matching list of normals.
 * The first failure ends the read, and no partial list is returned. The asset loader unpacks the
 * three streams and passes them through the same reader.
 */
#include "redwoods/redwoods.hpp"

#include <utility>

#include <glm/common.hpp>

#include "base/bytes.hpp"
#include "packed/embedded.hpp"
#include "redwoods/redwood_layout.hpp"

namespace dunevar::redwoods {

namespace {

// Copies the pixels, so the texture does not depend on the caller's buffer. The exact size check
// is what allows the fixed side lengths to be set on it.
base::Result<world::DecodedTexture> tree_texture(std::span<const std::uint8_t> pixels, const char* name) {
    if (pixels.size() != tree_texture_bytes) {
        return base::fail("{} texture of {} bytes, need {}", name, pixels.size(), tree_texture_bytes);
    }
    return world::DecodedTexture{{pixels.begin(), pixels.end()}, tree_texture_side, tree_texture_side};
}

}  // namespace

base::Result<std::vector<world::DecodedModel>> read_redwoods(std::span<const std::uint8_t> records,
                                                             std::span<const std::uint64_t> piece_table,
                                                             std::span<const std::uint8_t> bark,
                                                             std::span<const std::uint8_t> foliage) {
    if (piece_table.size() != piece_table_size) {
        return base::fail("tree piece table of {} numbers, need {}", piece_table.size(), piece_table_size);
    }
    auto bark_texture = tree_texture(bark, "bark");
    if (!bark_texture) return bark_texture.take_error();
    auto foliage_texture = tree_texture(foliage, "foliage");
    if (!foliage_texture) return foliage_texture.take_error();

    // Whole records only: bytes left over after the last full record are not counted, so no piece
    // can reach them.
    const std::uint64_t record_count = records.size() / tree_record_size;
    std::vector<world::DecodedModel> trees(tree_count);
    for (std::size_t k = 0; k < tree_count; ++k) {
        world::DecodedModel& tree = trees[k];
        for (std::size_t p = 0; p < 2; ++p) {
            // The foliage of tree 3 is piece 7, whose first record and count are elements 14 and
            // 15 of the table.
            const std::size_t piece = 2 * k + p;
            const std::uint64_t first = piece_table[2 * piece];
            const std::uint64_t count = piece_table[2 * piece + 1];
            // Comparing the count with what remains after first avoids a sum that could wrap for
            // huge table values, and the left test must come first so that the subtraction cannot
            // wrap either. With 100 records, first 90 and count 12 fail because 12 > 10.
            if (first > record_count || count > record_count - first) {
                return base::fail("tree piece {} (records {} + {}) reaches past the {} records", piece, first, count,
                                  record_count);
            }
            // A count of zero passes and gives an empty mesh, so mesh 1 is still the foliage.
            if (count % 3 != 0) return base::fail("tree piece {} of {} records is no triangle list", piece, count);

            world::CourseMesh mesh;
            mesh.texture = p;
            mesh.wrap_s = world::WrapMode::Clamp;
            mesh.wrap_t = world::WrapMode::Clamp;
            mesh.alpha = p == 0 ? world::AlphaMode::Opaque : world::AlphaMode::Cutout;
            mesh.vertices.reserve(count);
            std::vector<glm::vec3> normals;
            normals.reserve(count);
            // The reads below take the fields in stored order; twelve of four bytes each bring the
            // cursor to the next record, so they must stay in step with tree_record_size.
            base::LeCursor c(records, first * tree_record_size);
            for (std::uint64_t i = 0; i < count; ++i) {
                world::CourseVertex v;
                v.pos.x = c.f32();
                v.pos.y = c.f32();
                v.pos.z = c.f32();
                v.u = c.f32();
                v.v = c.f32();
                v.r = c.f32();
                v.g = c.f32();
                v.b = c.f32();
                v.a = c.f32();
                glm::vec3 n;
                n.x = c.f32();
                n.y = c.f32();
                n.z = c.f32();
                tree.bounds_min = glm::min(tree.bounds_min, v.pos);
                tree.bounds_max = glm::max(tree.bounds_max, v.pos);
                mesh.vertices.push_back(v);
                normals.push_back(n);
            }
            tree.meshes.push_back(std::move(mesh));
            // Pushed together with the mesh, so normals[m][i] belongs to vertex i of meshes[m].
            tree.normals.push_back(std::move(normals));
        }
        // Copied rather than moved, since each later tree needs them too.
        tree.textures = {*bark_texture, *foliage_texture};
    }
    return trees;
}

std::vector<world::DecodedModel> load_redwoods_asset() {
    const packed::EmbeddedAsset& trees = packed::embedded_asset(packed::AssetId::RedwoodTrees);
    const std::vector<std::uint8_t> records = packed::unpack_embedded(trees.stored);
    const std::vector<std::uint8_t> bark =
        packed::unpack_embedded(packed::embedded_asset(packed::AssetId::RedwoodBark).stored);
    const std::vector<std::uint8_t> foliage =
        packed::unpack_embedded(packed::embedded_asset(packed::AssetId::RedwoodFoliage).stored);
    auto out = read_redwoods(records, trees.table, bark, foliage);
    // This call does not return, so the value below is taken only from a successful read.
    if (!out) packed::invalid_embedded_asset();
    return std::move(out).value();
}

}  // namespace dunevar::redwoods
