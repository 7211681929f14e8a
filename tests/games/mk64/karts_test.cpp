/*
 * Tests how kart sprites are read from synthetic cartridge images, each holding the tables,
 * palettes and frames of one driver. A test changes the driver's data before it is written, or the
 * finished image afterwards, then reads the tables, decodes single frames or extracts the whole
 * entry. Decoded frames are checked at chosen texels or against the same driver left unchanged.
 * Two tests also set an environment variable that makes extraction write its frames to a folder,
 * so they keep that setting inside a scope.
 */
#include "games/mk64/karts.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/cartridge.hpp"
#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace dunevar;
using Pixel = std::array<std::uint8_t, 4>;

// Texels lie row by row, four bytes each: (10, 20) in a 64-wide frame starts at byte (20 * 64 +
// 10) * 4 = 5160. Neither coordinate is checked against the frame.
Pixel pixel(const rom::DecodedTexture& t, int x, int y) {
    const std::size_t at = (std::size_t(y) * t.width + std::size_t(x)) * 4;
    return {t.pixels[at], t.pixels[at + 1], t.pixels[at + 2], t.pixels[at + 3]};
}

Pixel rgba(std::uint16_t c) { return rom::rgba5551_to_rgba8(c); }

rom::RomImage image_with(std::size_t driver, const support::KitDriver& kart) {
    support::ImageBuilder b(support::Game::Mk64);
    support::write_kart_driver(b, driver, kart);
    return {b.data(), ""};
}

TEST(KartSprites, DriversBecomeCatalogueEntries) {
    struct Case {
        std::size_t driver;
        const char* name;
        float top_speed, acceleration, grip, steering;
        glm::vec3 colour;
    };
    // Drivers 4 and 7 share all four handling figures and differ only in name and colour, so a
    // mix-up between them shows there.
    const Case cases[] = {
        {0, "Mario", 800, 470, 0.88f, 2.1f, {0.9f, 0.15f, 0.1f}},
        {3, "Toad", 770, 540, 0.92f, 2.3f, {0.9f, 0.9f, 0.9f}},
        {4, "Donkey Kong", 830, 410, 0.84f, 1.95f, {0.5f, 0.3f, 0.1f}},
        {7, "Bowser", 830, 410, 0.84f, 1.95f, {0.3f, 0.5f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = mk64::extract_kart_sprites(image_with(c.driver, support::kit_driver(c.driver)), c.driver);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->id, c.name);
        EXPECT_EQ(entry->display_name, c.name);
        EXPECT_EQ(entry->source, "Mario Kart 64");
        // A driver from this cartridge is drawn from sprites, so both model pointers stay null and
        // only rom_kart is set.
        EXPECT_EQ(entry->exotica_model, nullptr);
        EXPECT_EQ(entry->model, nullptr);
        EXPECT_EQ(entry->top_speed, c.top_speed);
        EXPECT_EQ(entry->acceleration, c.acceleration);
        EXPECT_EQ(entry->grip, c.grip);
        EXPECT_EQ(entry->steering, c.steering);
        EXPECT_EQ(entry->color, c.colour);
        EXPECT_FALSE(entry->flying);
        ASSERT_NE(entry->rom_kart, nullptr);
        EXPECT_EQ(entry->rom_kart->scale, 0.75f);
        ASSERT_EQ(entry->rom_kart->frames.size(), 35u);
        for (const rom::DecodedTexture& f : entry->rom_kart->frames) {
            EXPECT_EQ(f.width, 64u);
            EXPECT_EQ(f.height, 63u);
        }
    }
}

TEST(KartSprites, EachFrameTakesItsOwnWheelColours) {
    const support::KitDriver kart = support::kit_driver(2);
    const rom::RomImage image = image_with(2, kart);
    const auto tables = mk64::read_kart_tables(image.data, 2);
    ASSERT_TRUE(tables);
    const std::span<const std::uint8_t, 512> palette(kart.palette);
    // Frames 20 and 21 straddle the two block sets; blocks are 512 bytes apart.
    for (const std::size_t f : {0u, 1u, 20u, 21u, 22u, 34u}) {
        SCOPED_TRACE(f);
        // Frame 20 ends the first set at 0x200 + 512 * 20 = 0x2A00. Simply counting on would put
        // frame 21 at 0x2C00, but the second set starts at 0x3000 and counts from zero again.
        const std::uint64_t expected = f < 21 ? support::kit_driver_region(2) + 0x200 + 512 * f
                                              : support::kit_driver_region(2) + 0x3000 + 512 * (f - 21);
        EXPECT_EQ(mk64::kart_palette_block_offset(*tables, f), expected);
        const auto frame = mk64::decode_kart_frames(image.data, *tables, palette, f);
        ASSERT_TRUE(frame);
        // The ring's radius runs from 12 to 15 with the frame number. Frame 22 has 22 % 4 = 2, so
        // radius 14, and its wheel texel is at x = 46.
        const int radius = 12 + static_cast<int>(f % 4);
        // The body from the driver's palette, the wheel ring from the frame's
        // first wheel-rotation block.
        EXPECT_EQ(pixel(*frame, 32, 31), rgba(support::kit_body_colour(2)));
        EXPECT_EQ(pixel(*frame, 32 + radius, 31), rgba(support::kit_wheel_colour(2, f, 0)));
        EXPECT_EQ(pixel(*frame, 0, 0), (Pixel{0, 0, 0, 0}));
    }
}

TEST(KartSprites, FrameBlocksAreCutOrPaddedTo4032Bytes) {
    support::KitDriver kart = support::kit_driver(1);
    // Frame 5: 5000 bytes whose first 4032 are the usual frame.
    kart.frames[5].resize(5000, support::kit_body_index);
    // Frame 6: 3000 bytes of body colour; the padding shows transparent palette entry 0.
    kart.frames[6].assign(3000, support::kit_body_index);
    const rom::RomImage image = image_with(1, kart);
    const auto entry = mk64::extract_kart_sprites(image, 1);
    ASSERT_TRUE(entry);
    const auto& frames = entry->rom_kart->frames;
    const auto reference = mk64::extract_kart_sprites(image_with(1, support::kit_driver(1)), 1);
    EXPECT_EQ(frames[5], reference->rom_kart->frames[5]);
    // Byte 2999 is the last one supplied, at column 55 of row 46. The next texel is padding, but
    // it lies beside the body and takes on its colour, so only its alpha is checked. The last
    // corner is 16 rows further down, out of reach of the bleeding, and stays zero throughout.
    EXPECT_EQ(pixel(frames[6], 2999 % 64, 2999 / 64), rgba(support::kit_body_colour(1)));
    EXPECT_EQ(pixel(frames[6], 3000 % 64, 3000 / 64)[3], 0);
    EXPECT_EQ(pixel(frames[6], 63, 62), (Pixel{0, 0, 0, 0}));
}

TEST(KartSprites, ColourBleedsThreeTexelsIntoTheTransparentBorder) {
    support::KitDriver kart = support::kit_driver(0);
    // Frame 0: one body texel at (10, 20) and nothing else.
    kart.frames[0].assign(support::kit_frame_bytes, 0);
    kart.frames[0][20 * 64 + 10] = support::kit_body_index;
    const rom::RomImage image = image_with(0, kart);
    const auto tables = mk64::read_kart_tables(image.data, 0);
    const auto frame = mk64::decode_kart_frames(image.data, *tables, std::span<const std::uint8_t, 512>(kart.palette), 0);
    ASSERT_TRUE(frame);
    const Pixel body = rgba(support::kit_body_colour(0));
    const Pixel bled{body[0], body[1], body[2], 0};
    EXPECT_EQ(pixel(*frame, 10, 20), body);
    for (const int d : {1, 2, 3}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(pixel(*frame, 10 + d, 20), bled);
        EXPECT_EQ(pixel(*frame, 10 - d, 20 + d), bled);  // diagonals count
    }
    // Four texels away is one too far, along a row or down a column.
    EXPECT_EQ(pixel(*frame, 14, 20), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(*frame, 10, 24), (Pixel{0, 0, 0, 0}));
    // Every fourth byte from 3 is an alpha. A 5551 colour has a single alpha bit, which widens to
    // 0 or 255, so a 1 could only be left behind by the bleeding.
    for (std::size_t i = 3; i < frame->pixels.size(); i += 4) ASSERT_NE(frame->pixels[i], 1);
}

TEST(KartSprites, BleedingTakesTheMeanOfColouredNeighbours) {
    rom::DecodedTexture t;
    t.width = 3;
    t.height = 1;
    // For red, (10 + 21) / 2 gives 15, and green and blue give 30 and 45. The neighbour with alpha
    // 128 counts as much as the opaque one.
    t.pixels = {10, 20, 30, 255, 0, 0, 0, 0, 21, 41, 60, 128};
    mk64::bleed_colour(t);
    // The middle texel: the mean of its two neighbours, rounded down, still transparent.
    EXPECT_EQ(t.pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 15, 30, 45, 0, 21, 41, 60, 128}));
}

TEST(KartSprites, MissingFramesDropTheDriverButStillDump) {
    support::TempDir dir;
    support::KitDriver kart = support::kit_driver(3);
    kart.frames.pop_back();  // frame 34 has no block
    {
        const support::EnvOverride dump("DUNEVAR_DUMP_KARTS", dir.path().string());
        EXPECT_FALSE(mk64::extract_kart_sprites(image_with(3, kart), 3));
    }
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        // A dump is bare RGBA, 64 * 63 * 4 = 16128 bytes with no header.
        EXPECT_EQ(std::filesystem::file_size(e.path()), 64u * 63u * 4u);
    }
    // The missing frame is the last, so frames 0 to 33 are written although the driver as a whole
    // is refused. File names hold the driver's number and a two-digit frame number.
    EXPECT_EQ(files, 34u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "kart3_07.rgba"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "kart3_33.rgba"));

    // A folder that does not exist takes nothing and fails nothing.
    const support::EnvOverride dump("DUNEVAR_DUMP_KARTS", (dir.path() / "missing").string());
    EXPECT_TRUE(mk64::extract_kart_sprites(image_with(3, support::kit_driver(3)), 3));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(KartSprites, FramesWhoseWordsFitAreDumpedWhenTheTableRunsOffTheImage) {
    support::TempDir dir;
    support::ImageBuilder b(support::Game::Mk64);
    support::write_kart_driver(b, 3, support::kit_driver(3));
    // A copy of the first ten frame words ends the image, and the driver's record points at it.
    const std::size_t words = 0xE3400 + 0x100 * 3;
    // The copy starts at the image's size rounded up to a multiple of 16, so it overwrites
    // nothing.
    const std::size_t copy = (b.size() + 15) / 16 * 16;
    b.bytes(copy, std::vector<std::uint8_t>(b.data().begin() + words, b.data().begin() + words + 40));
    b.u32(0xE3000 + 0x40 * 3 + 16, static_cast<std::uint32_t>(0x7FFFF400 + copy));
    // Nothing may follow the 40 bytes, or the eleventh word would be readable and the table would
    // not run off the end.
    ASSERT_EQ(b.size(), copy + 40);
    {
        const support::EnvOverride dump("DUNEVAR_DUMP_KARTS", dir.path().string());
        // Extraction fails at the eleventh frame, yet the ten before it have been dumped.
        EXPECT_FALSE(mk64::extract_kart_sprites({b.data(), ""}, 3));
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 10u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "kart3_09.rgba"));
    // The frames are those of the whole table; the first word past the end gives none.
    const auto tables = mk64::read_kart_tables(b.data(), 3);
    ASSERT_TRUE(tables);
    const support::KitDriver kart = support::kit_driver(3);
    const auto reference = mk64::extract_kart_sprites(image_with(3, kart), 3);
    ASSERT_TRUE(reference);
    const std::span<const std::uint8_t, 512> palette(kart.palette);
    // Ten words are enough to decode frame 9 on its own, which shows that reading the tables does
    // not require all 35 words to be present.
    EXPECT_EQ(mk64::decode_kart_frames(b.data(), *tables, palette, 9), reference->rom_kart->frames[9]);
    EXPECT_FALSE(mk64::decode_kart_frames(b.data(), *tables, palette, 10));
}

TEST(KartSprites, TablesOutsideTheImageGiveNothing) {
    const support::KitDriver kart = support::kit_driver(5);
    struct Case {
        const char* name;
        std::function<void(support::ImageBuilder&)> edit;
    };
    // The offset 20 is driver 5's entry in a table of four-byte words. The frame table case leaves
    // room for two words, so the table begins inside the image and runs out.
    const Case cases[] = {
        {"record below the cartridge's addresses", [](support::ImageBuilder& b) { b.u32(0xE2AE0 + 20, 0x100); }},
        {"record past the image", [](support::ImageBuilder& b) { b.u32(0xDEA34 + 20, 0xFFFFFFF0); }},
        {"frame table past the image", [](support::ImageBuilder& b) {
             b.u32(0xE3000 + 0x40 * 5 + 16, 0x7FFFF400 + static_cast<std::uint32_t>(b.size()) - 8);
         }},
        {"palette past the image", [](support::ImageBuilder& b) { b.u32(0xE2F40 + 20, 0xFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ImageBuilder b(support::Game::Mk64);
        support::write_kart_driver(b, 5, kart);
        // The edit has to come after the driver is written, since writing fills in the same
        // tables. Each case starts from a new builder, so only one table is wrong at a time.
        c.edit(b);
        EXPECT_FALSE(mk64::extract_kart_sprites({b.data(), ""}, 5));
    }
    // Here no driver has been written at all, and on the next line the number 8 lies past the last
    // driver, 7.
    EXPECT_FALSE(mk64::extract_kart_sprites(support::ImageBuilder(support::Game::Mk64).image(), 0));
    EXPECT_FALSE(mk64::read_kart_tables(support::ImageBuilder(support::Game::Mk64).data(), 8));
}

}  // namespace
