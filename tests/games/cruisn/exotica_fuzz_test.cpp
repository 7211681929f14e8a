// Reads Cruis'n Exotica file tables whose rows, declared sizes and deflate
// streams are overwritten with random and forged values. Nothing may crash
// or read out of bounds (the sanitizer build runs ten times more inputs);
// each file takes memory for what it inflates and the model it yields, and
// nothing more.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.hpp"
#include "games/cruisn/exotica.hpp"
#include "support/cartridge.hpp"
#include "support/fuzz.hpp"

namespace {

using namespace dunevar;
using support::F3dex2File;
using support::F3dex2List;
using support::fuzz::Buf;
using support::fuzz::Rng;
using Group = F3dex2File::Group;

constexpr std::size_t inflate_chunk = 64 * 1024;  // the inflater's first buffer
constexpr std::size_t growth = 4;                  // as the F3DEX2 fuzz test allows a model
constexpr std::size_t allocation_slack = 64 * 1024;

constexpr std::uint8_t edge_bytes[] = {0, 1, 2, 3, 4, 0x7F, 0x80, 0xF4, 0xFE, 0xFF};
const Buf forged_words[] = {
    {0x01, 0x00, 0x00, 0x00},  // a declared size of 16 MiB
    {0x01, 0x00, 0x00, 0x01},  // one byte more than any file
    {0x00, 0x00, 0x00, 0x00},
    {0x7F, 0xFF, 0xF4, 0x00},  // a name pointer at image offset 0
    {0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x05, 0x00, 0x00},  // a file start inside the blocks
};
const support::fuzz::Mutations mutations{edge_bytes, forged_words};

// A car file holding a titled model in slots 1 and 0.
Buf car_file(const std::string& title, std::size_t triangles) {
    F3dex2File file(3);
    Buf text(title.begin(), title.end());
    text.push_back(0);
    file.u32_at(8, file.append(text));
    const std::uint32_t verts = file.append(support::vertex_bytes({{0}, {0, 0, 10}, {10, 0, 0}, {10, 0, 10}}));
    F3dex2List draw;
    draw.vertices(verts, 4);
    for (std::size_t i = 0; i < triangles; ++i) draw.quad(0, 1, 3, 2);
    const auto record = file.record(draw);
    file.model(1, std::vector<std::uint32_t>{}, std::vector<Group>{{record}, {record}});
    file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{record}});
    return file.bytes();
}

std::vector<std::uint8_t> seed_image() {
    support::ImageBuilder b(support::Game::Cruisn);
    const std::vector<support::ExoticaEntry> entries = {
        {"F50", car_file("Ferrari F50", 4)},
        {"HUMMER", car_file("Hummer", 60)},
        {"TITLE", support::exotica_title_file("Only a title")},
        {"NOISE", support::noise(300, 9)},
        {"BUS", car_file("School Bus", 1)},
    };
    support::write_exotica_table(b, entries);
    return b.data();
}

// What reading the table may take for files whose range and declared size
// pass: each inflates into buffers that double up to its declared size.
std::size_t inflate_bound(const std::vector<std::uint8_t>& image) {
    std::size_t bound = 0;
    for (std::size_t i = 0; i < cruisn::exotica_file_count; ++i) {
        const std::size_t row = cruisn::exotica_file_table + cruisn::exotica_file_entry_size * i;
        const std::uint32_t start = *base::be_u32_at(image, row + 4);
        const std::uint32_t end = *base::be_u32_at(image, row + 8);
        if (!(std::uint64_t{start} + 4 < end) || end > image.size()) continue;
        const std::uint32_t declared = *base::be_u32_at(image, start);
        if (declared <= cruisn::exotica_max_inflated_size) bound += 2 * (std::size_t{declared} + 1) + inflate_chunk;
    }
    return bound;
}

TEST(ExoticaFuzz, FileTablesSurviveRandomAndMutatedBlocks) {
    const std::vector<std::uint8_t> seed = seed_image();
    const std::size_t table = cruisn::exotica_file_table;
    const std::size_t blocks = 0x50000;
    Rng rng(0x44554E4556415206ull);
    const std::size_t inputs = support::fuzz::scaled_iterations(DUNEVAR_FUZZ_ITERATIONS, 500);
    std::size_t models = 0;
    for (std::size_t i = 0; i < inputs; ++i) {
        std::vector<std::uint8_t> image = seed;
        const std::size_t edits = 1 + rng.below(3);
        for (std::size_t e = 0; e < edits; ++e) {
            // The rows, the start of a block (its declared size), or anywhere in the blocks.
            const std::size_t where = rng.below(3);
            const std::size_t from = where == 0 ? table : blocks;
            const std::size_t length = where == 0 ? cruisn::exotica_file_entry_size * 6 : where == 1 ? 64 : image.size() - blocks;
            const std::span<std::uint8_t> region(image.data() + from, length);
            if (rng.one_in(5)) {
                const Buf noise = support::fuzz::random_bytes(rng, std::min<std::size_t>(length, 16));
                std::copy(noise.begin(), noise.end(), region.begin() + static_cast<std::ptrdiff_t>(rng.below(length - noise.size() + 1)));
            } else {
                support::fuzz::mutate_in_place(region, rng, mutations);
            }
        }
        rom::RomImage rom{image, std::string()};
        const std::size_t inflating = inflate_bound(image);
        std::size_t allocated = 0;
        auto data = [&] {
            support::fuzz::AllocationMeter meter;
            auto out = cruisn::read_exotica_data(std::move(rom));
            allocated = meter.bytes();
            return out;
        }();
        ASSERT_TRUE(data.ok()) << data.error().short_form();
        ASSERT_EQ(data->files.size(), cruisn::exotica_file_count);
        std::size_t held = 0;
        for (const cruisn::ExoticaFile& f : data->files) {
            held += 2 * (f.name.size() + f.title.size());
            ASSERT_LE(f.title.size(), 3 * 32u);  // 32 bytes, each at worst a replacement character
            if (!f.model) continue;
            ++models;
            held += growth * support::fuzz::model_bytes(*f.model) + sizeof(world::DecodedModel);
        }
        ASSERT_LE(allocated, inflating + held + allocation_slack) << "input " << i;
    }
    EXPECT_GT(models, inputs);  // most tables still hold their cars
}

}  // namespace
