/*
 * Checks how redwood trees are read from a flat run of vertex records, a table of pieces and two
 * textures. Synthetic builds a small valid input in memory, which one test reads field by field
 * and another spoils in one place per case to see the error. The last test loads the packed asset
 * and checks the shape of its trees, its textures and its piece table.
 */
#include "redwoods/redwoods.hpp"

#include <glm/vec4.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packed/asset_art.hpp"
#include "packed/embedded.hpp"
#include "redwoods/redwood_layout.hpp"

namespace {

using namespace dunevar;
using redwoods::piece_table_size;
using redwoods::tree_texture_bytes;

// A tree record: position, uv, colour, normal.
void record(packed::LeWriter& w, glm::vec3 p, float tag = 0.0f) {
    // Twelve floats make a record of 48 bytes. The tag goes into u and the normal's z, so a vertex
    // taken from the wrong tree shows: with tag 3, u is 3.25 and the normal is (0, 1, 3).
    for (float f : {p.x, p.y, p.z, 0.25f + tag, 0.75f, 0.5f, 0.6f, 0.7f, 1.0f, 0.0f, 1.0f, tag}) w.f32(f);
}

// Eight trees of one triangle each for the trunk and the foliage, the
// foliage of tree k raised to y = 10 + k.
struct Synthetic {
    std::vector<std::uint8_t> records;
    std::vector<std::uint64_t> table;
    // The two textures have different fill bytes, so a reader that swaps bark and foliage fails
    // the pixel comparison.
    std::vector<std::uint8_t> bark = std::vector<std::uint8_t>(tree_texture_bytes, 1);
    std::vector<std::uint8_t> foliage = std::vector<std::uint8_t>(tree_texture_bytes, 2);

    Synthetic() {
        packed::LeWriter w;
        for (std::uint64_t k = 0; k < 8; ++k) {
            const float y = 10.0f + static_cast<float>(k);
            record(w, {-1, 0, 0}, static_cast<float>(k));
            record(w, {1, 0, 0});
            record(w, {0, 5, 0});
            record(w, {0, y, -3});
            record(w, {0, y, 3});
            record(w, {2, y + 1, 0});
            // Two pairs of first record and record count, trunk then foliage. Tree 1 adds 6, 3, 9,
            // 3. Eight trees give 32 numbers and 48 records.
            table.insert(table.end(), {6 * k, 3, 6 * k + 3, 3});
        }
        records = w.take();
    }

    // Reads the members as they are at the time of the call, so a test can spoil them first.
    auto read() const { return redwoods::read_redwoods(records, table, bark, foliage); }
};

TEST(Redwoods, ReadsTheLayoutIntoEightTrees) {
    const Synthetic s;
    const auto trees = s.read();
    ASSERT_TRUE(trees.ok()) << trees.error().short_form();
    ASSERT_EQ(trees->size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const world::DecodedModel& t = (*trees)[k];
        ASSERT_EQ(t.meshes.size(), 2u);
        ASSERT_EQ(t.normals.size(), 2u);
        for (std::size_t p = 0; p < 2; ++p) {
            const world::CourseMesh& m = t.meshes[p];
            EXPECT_EQ(m.texture, p);
            EXPECT_EQ(m.wrap_s, world::WrapMode::Clamp);
            EXPECT_EQ(m.wrap_t, world::WrapMode::Clamp);
            // Only the foliage has see-through texels, so only the second mesh is a cutout.
            EXPECT_EQ(m.alpha, p == 0 ? world::AlphaMode::Opaque : world::AlphaMode::Cutout);
            EXPECT_EQ(m.list_id, world::no_list_id);
            EXPECT_EQ(m.scroll, 0);
            EXPECT_EQ(m.water, 0);
            EXPECT_EQ(m.vertices.size(), 3u);
            EXPECT_EQ(t.normals[p].size(), 3u);
        }
        // Fields in record order: position, uv, colour, normal.
        const world::CourseVertex& v = t.meshes[0].vertices[0];
        EXPECT_EQ(v.pos, glm::vec3(-1, 0, 0));
        EXPECT_EQ(v.u, 0.25f + static_cast<float>(k));
        EXPECT_EQ(v.v, 0.75f);
        EXPECT_EQ((glm::vec4{v.r, v.g, v.b, v.a}), glm::vec4(0.5f, 0.6f, 0.7f, 1.0f));
        EXPECT_EQ(t.normals[0][0], glm::vec3(0, 1, static_cast<float>(k)));
        // The bounds take in the trunk and the foliage.
        EXPECT_EQ(t.bounds_min, glm::vec3(-1, 0, -3));
        // The top comes from the foliage's third vertex at y + 1: 11 for tree 0 and 18 for tree 7.
        // Low x and low y come from the trunk, both z limits from the foliage.
        EXPECT_EQ(t.bounds_max, glm::vec3(2, 11 + static_cast<float>(k), 3));
        ASSERT_EQ(t.textures.size(), 2u);
        EXPECT_EQ(t.textures[0].pixels, s.bark);
        EXPECT_EQ(t.textures[1].pixels, s.foliage);
        EXPECT_EQ(t.textures[1].width, 512u);
        EXPECT_EQ(t.textures[1].height, 512u);
    }
}

TEST(Redwoods, RefusesWhatDoesNotFitTheLayout) {
    struct Case {
        const char* name;
        void (*spoil)(Synthetic&);
        const char* error;
    };
    // Piece p has its first record at table[2p] and its count at table[2p + 1], so table[31] is
    // the count of piece 15, which starts at 45; 45 + 6 is 51, past 48. The largest 64-bit count
    // divides by 3, so the triangle rule would let it through, and it would wrap when multiplied
    // by the record size. Dropping one byte leaves 2303, which holds 47 whole records.
    const Case cases[] = {
        {"short table", [](Synthetic& s) { s.table.pop_back(); }, "tree piece table of 31 numbers, need 32"},
        {"piece past the records", [](Synthetic& s) { s.table[31] = 6; }, "tree piece 15 (records 45 + 6) reaches past the 48 records"},
        {"first past the records", [](Synthetic& s) { s.table[0] = 49; }, "tree piece 0 (records 49 + 3) reaches past"},
        {"count that wraps", [](Synthetic& s) { s.table[1] = ~std::uint64_t{0}; }, "reaches past the 48 records"},
        {"records cut short", [](Synthetic& s) { s.records.pop_back(); }, "reaches past the 47 records"},
        {"no triangle list", [](Synthetic& s) { s.table[3] = 2; }, "tree piece 1 of 2 records is no triangle list"},
        {"small bark", [](Synthetic& s) { s.bark.pop_back(); }, "bark texture of 1048575 bytes, need 1048576"},
        {"large foliage", [](Synthetic& s) { s.foliage.push_back(0); }, "foliage texture of 1048577 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made afresh for each case, so one spoiled field cannot carry over into the next.
        Synthetic s;
        c.spoil(s);
        const auto trees = s.read();
        ASSERT_FALSE(trees.ok());
        EXPECT_THAT(trees.error().short_form(), testing::HasSubstr(c.error));
    }
}

// The packed trees: eight of them, each standing on y = 0 and 200 tall,
// the table covering the records from first to last without gaps.
TEST(Redwoods, ThePackedTreesStandOnTheGround) {
    const std::vector<world::DecodedModel> trees = redwoods::load_redwoods_asset();
    ASSERT_EQ(trees.size(), 8u);
    for (std::size_t k = 0; k < trees.size(); ++k) {
        SCOPED_TRACE(k);
        const world::DecodedModel& t = trees[k];
        EXPECT_EQ(t.bounds_min.y, 0.0f);
        EXPECT_EQ(t.bounds_max.y, redwoods::tree_height);
        EXPECT_GT(t.meshes[0].vertices.size(), 0u);
        EXPECT_GT(t.meshes[1].vertices.size(), 0u);
        // The trunk is the lower piece, the crown reaches the top.
        float trunk_top = 0.0f, crown_top = 0.0f;
        for (const auto& v : t.meshes[0].vertices) trunk_top = std::max(trunk_top, v.pos.y);
        for (const auto& v : t.meshes[1].vertices) crown_top = std::max(crown_top, v.pos.y);
        EXPECT_LT(trunk_top, crown_top);
        EXPECT_EQ(crown_top, redwoods::tree_height);
        for (const auto& m : t.meshes) {
            for (const auto& v : m.vertices) {
                ASSERT_GE(v.u, 0.0f);
                ASSERT_LE(v.u, 1.0f);  // the textures clamp
                ASSERT_GE(v.v, 0.0f);
                ASSERT_LE(v.v, 1.0f);
            }
        }
        EXPECT_EQ(t.textures[0].width, 512u);
        EXPECT_EQ(t.textures[1].height, 512u);
    }
    // Some of the foliage is cut out, none of the bark.
    const auto& bark = trees[0].textures[0].pixels;
    const auto& foliage = trees[0].textures[1].pixels;
    std::size_t bark_holes = 0, foliage_holes = 0;
    // Pixels are four bytes with alpha last, so the walk starts at byte 3 and counts texels whose
    // alpha is 0.
    for (std::size_t i = 3; i < bark.size(); i += 4) bark_holes += bark[i] == 0;
    for (std::size_t i = 3; i < foliage.size(); i += 4) foliage_holes += foliage[i] == 0;
    EXPECT_EQ(bark_holes, 0u);
    // The size in bytes over 16 is a quarter of the texels: more than 65536 of the 262144 must be
    // holes.
    EXPECT_GT(foliage_holes, foliage.size() / 16);

    const auto table = packed::embedded_asset(packed::AssetId::RedwoodTrees).table;
    ASSERT_EQ(table.size(), piece_table_size);
    // Runs along as the end of the previous piece. Each piece must start exactly there, which
    // rules out gaps and overlaps, and the final sum must account for the whole inflated asset.
    std::uint64_t next = 0;
    for (std::size_t p = 0; p < 16; ++p) {
        EXPECT_EQ(table[2 * p], next);
        next += table[2 * p + 1];
    }
    EXPECT_EQ(next * redwoods::tree_record_size,
              packed::embedded_asset(packed::AssetId::RedwoodTrees).inflated_size);

    EXPECT_EQ(redwoods::load_redwoods_asset(), trees);  // afresh, and the same, on every call
}

}  // namespace
