// Feeds the F3DEX2 car-model decoder random and mutated files. Nothing may
// crash or read out of bounds (the sanitizer build runs ten times more
// inputs); a refused model allocates nothing, and a decoded one takes memory
// in proportion to what it holds, never past the model bounds.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "games/mk64/f3dex2.hpp"
#include "support/cartridge.hpp"
#include "support/fuzz.hpp"

namespace {

using namespace dunevar;
using support::F3dex2File;
using support::F3dex2List;
using support::F3dexList;
using support::fuzz::Buf;
using support::fuzz::Rng;
using Group = F3dex2File::Group;

// Growing vectors take up to twice what they hold once more while they grow;
// meshes, the material index and the texture-state list add a little.
constexpr std::size_t growth = 4;
constexpr std::size_t allocation_slack = 64 * 1024;

constexpr std::uint8_t edge_bytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x3F, 0x40, 0x7F, 0x80, 0xDF, 0xFE, 0xFF};
const Buf forged_words[] = {
    {0x00, 0x00, 0x01, 0x00},  // 256 texture states
    {0x00, 0x00, 0x02, 0x00},  // 512 groups
    {0x00, 0x00, 0x00, 0x08},  // a small offset
    {0xFF, 0xFF, 0xFF, 0xF8},  // an offset that wraps
    {0x06, 0x02, 0x04, 0x06},  // two triangles
    {0x01, 0x0F, 0xF0, 0x7E},  // load 255 vertices
};
const support::fuzz::Mutations mutations{edge_bytes, forged_words};

// A textured model of quads and pairs of triangles in models 1 and 0, and a
// model whose one record is run by every record of 512 groups.
std::vector<Buf> seeds() {
    F3dex2File valid;
    const std::uint32_t texels = valid.append(support::noise(256, 4));
    F3dexList setup;
    setup.texture_image(texels, rom::format_ci, rom::size_8bit).load_tlut().tile(rom::format_ci, rom::size_8bit)
        .load_block().tile_size(8, 8).end();
    const std::uint32_t setup_at = valid.append(setup.bytes());
    const std::uint32_t verts = valid.append(support::vertex_bytes({{0}, {1, 2, 3, 64, 64, 10, 20, 30}, {5}, {7, 7}}));
    const auto a = valid.record(F3dex2List().vertices(verts, 4).quad(0, 1, 2, 3), 0);
    const auto b = valid.record(F3dex2List().vertices(verts, 2, 30).two_triangles(30, 31, 0, 1, 2, 3), 1);
    valid.model(1, std::vector<std::uint32_t>{setup_at, setup_at + 8}, std::vector<Group>{{a, b}, {b}});
    valid.model(0, std::vector<std::uint32_t>{setup_at}, std::vector<Group>{{b}});

    F3dex2File repeated;
    const std::uint32_t floor = repeated.append(support::vertex_bytes({{0}, {0, 0, 10}, {10, 0, 0}}));
    F3dex2List many;
    many.vertices(floor, 3);
    for (int i = 0; i < 40; ++i) many.two_triangles(0, 1, 2, 2, 1, 0);
    const auto draw = repeated.record(many);
    repeated.model(0, std::vector<std::uint32_t>{}, std::vector<Group>(4, Group(8, draw)));
    return {valid.bytes(), repeated.bytes()};
}

Buf random_input(Rng& rng, std::size_t round) {
    Buf bytes = support::noise(rng.below(700), static_cast<std::uint32_t>(round + 1));
    // Small offsets, so random headers point inside the file now and then.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        if (rng.below(2)) {
            bytes[i] = bytes[i + 1] = 0;
            bytes[i + 2] &= 1;
        }
    }
    return bytes;
}

TEST(F3dex2Fuzz, SurvivesRandomAndMutatedFiles) {
    const std::vector<Buf> pool = seeds();
    Rng rng(0x44554E4556415205ull);
    const std::size_t inputs = support::fuzz::scaled_iterations(DUNEVAR_FUZZ_ITERATIONS, 3000);
    std::size_t decoded_models = 0;
    for (std::size_t round = 0; round < inputs; ++round) {
        Buf bytes;
        if (round % 2 == 0) {
            bytes = random_input(rng, round);
        } else {
            bytes = pool[rng.below(pool.size())];
            support::fuzz::mutate_in_place(bytes, rng, mutations);
        }
        for (std::uint32_t model : {0u, 1u}) {
            std::size_t allocated = 0;
            const auto decoded = [&] {
                support::fuzz::AllocationMeter meter;
                auto out = mk64::walk_f3dex2_mesh(bytes, model);
                allocated = meter.bytes();
                return out;
            }();
            if (!decoded) {
                ASSERT_EQ(allocated, 0u) << "a refused model allocated; round " << round;
                continue;
            }
            ++decoded_models;
            const std::size_t held = support::fuzz::model_bytes(*decoded);
            ASSERT_LE(held, mk64::f3dex2_max_model_bytes);
            ASSERT_LE(allocated, growth * held + allocation_slack) << "round " << round;
            ASSERT_EQ(decoded->normals.size(), decoded->meshes.size());
            std::size_t vertices = 0;
            for (std::size_t i = 0; i < decoded->meshes.size(); ++i) {
                ASSERT_EQ(decoded->meshes[i].vertices.size() % 3, 0u);
                ASSERT_EQ(decoded->normals[i].size(), decoded->meshes[i].vertices.size());
                vertices += decoded->meshes[i].vertices.size();
            }
            ASSERT_LE(vertices, mk64::f3dex2_max_vertices);
        }
    }
    // The edits must leave enough models whole to reach past the checks.
    EXPECT_GT(decoded_models, inputs / 20);
}

}  // namespace
