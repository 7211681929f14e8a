/*
 * Exercises the readers that turn raw cartridge bytes into track data: compressed blocks, texture
 * directories, recipes and course records. Most tests write a few words into a built image or
 * block, call one reader and compare either the parsed fields or the short error text. The readers
 * form a chain: a course record gives the recipe offset and the range of the texture block, the
 * inflated block is scanned as a texture directory, and the recipe locates its piece and layout
 * tables. Much of the effort goes into limits and into offsets whose sum would wrap in 32 bits.
 */
#include "games/cruisn/track_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar::cruisn;
using support::Game;
using support::ImageBuilder;

constexpr std::size_t block_at = 0x1000;

// The declared size and the real stream length vary independently, so a case can make the size
// word disagree with the data in either direction.
struct BlockCase {
    const char* name;
    std::uint32_t declared;        // the size word
    std::size_t inflated;          // bytes the stream holds
    std::ptrdiff_t end_shift;      // added to the true end
    const char* error;             // nullptr: reads
};

TEST(ExoticaBlock, RangesSizesAndStreams) {
    // The declared size is also the inflater's limit: 3000 bytes against a declared 2999 stop
    // inside the inflater, while a declared 3001 is noticed only by the size comparison
    // afterwards. The cap of 0x1000000 bytes is inclusive, and one more is refused even though the
    // stream itself holds just 3000.
    const BlockCase cases[] = {
        {"exact", 3000, 3000, 0, nullptr},
        {"empty content", 0, 0, 0, nullptr},
        {"largest declared size", 0x1000000, 0x1000000, 0, nullptr},
        {"trailing bytes ignored", 3000, 3000, 16, nullptr},
        {"declared one byte too large", 0x1000001, 3000, 0, "Exotica block too large"},
        {"stream ends before the size", 3001, 3000, 0, "Exotica block size mismatch"},
        {"stream goes on past the size", 2999, 3000, 0,
         "Exotica deflate: inflated data exceeds the limit of 2999 bytes"},
        {"cut short", 3000, 3000, -8, "Exotica deflate: unexpected end of deflate stream"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder b(Game::Cruisn);
        // The largest block is all one byte, which packs small and fast.
        const auto plain = c.inflated > 0x10000 ? std::vector<std::uint8_t>(c.inflated, 0x5A)
                                                : support::repetitive_noise(c.inflated, 5);
        const std::size_t end = b.deflate_block(block_at, plain);
        // The size word is overwritten after deflate_block, which has already put a matching one
        // there; the other order would lose the declared value. The 16 bytes of padding keep the
        // range inside the image when end_shift is 16.
        b.u32(block_at, c.declared).pad_to(end + 16);
        const auto image = b.data();
        auto block = read_exotica_block(image, block_at, static_cast<std::uint32_t>(end + c.end_shift));
        if (c.error) {
            ASSERT_FALSE(block.ok());
            EXPECT_EQ(block.error().short_form(), c.error);
        } else {
            ASSERT_TRUE(block.ok()) << block.error().short_form();
            EXPECT_EQ(*block, plain);
        }
    }
}

TEST(ExoticaBlock, RangeMustHoldTheSizeAndSomeData) {
    ImageBuilder b(Game::Cruisn);
    const std::size_t end = b.deflate_block(block_at, std::vector<std::uint8_t>(64, 7));
    const auto image = b.data();
    const std::uint32_t image_end = static_cast<std::uint32_t>(image.size());
    struct Case {
        const char* name;
        std::uint32_t start, end;
    };
    // A range has to hold more than the four-byte size word. For the start 0xFFFFFFFE, adding 4 in
    // 32 bits gives 2, which would look smaller than the end, so the check must not wrap.
    const Case cases[] = {
        {"only the size word", block_at, block_at + 4},
        {"end before start", block_at, block_at - 1},
        {"end one past the image", image_end - 8, image_end + 1},
        {"start near the top of the address space", 0xFFFFFFFE, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = read_exotica_block(image, c.start, c.end);
        ASSERT_FALSE(block.ok());
        EXPECT_EQ(block.error().short_form(), "bad Exotica block range");
    }
    // The same image reads with its true end, so the refusals above come from the ranges and not
    // from the data.
    EXPECT_TRUE(read_exotica_block(image, block_at, static_cast<std::uint32_t>(end)).ok());
}

// There is no entry count in the block. The second word of the first entry is the offset of its
// state list, and since the lists begin right after the directory, that offset is also the
// directory's length: 16 means two entries of 8 bytes.
TEST(ExoticaTextureDirectory, LengthIsTheFirstStateOffset) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;  // the block, word by word
        std::optional<std::size_t> states; // nothing: refused
    };
    // A length of 0 is a valid empty directory, but one that fills the whole block is refused, as
    // no byte would be left for a list. Only the first offset is held to these rules: the later
    // entry at 0x7FFFFFFF still yields a state. With the single word {0}, the offset at byte 4
    // does not exist.
    const Case cases[] = {
        {"empty directory", {0, 0}, 0},
        {"one entry", {0, 8, 0xDF000000, 0}, 1},
        {"two entries", {0, 16, 0, 16, 0xDF000000, 0}, 2},
        {"entry beyond the block still scans", {0, 16, 0, 0x7FFFFFFF, 0xDF000000, 0}, 2},
        {"length equal to the block", {0, 8}, std::nullopt},
        {"length not a multiple of 8", {0, 12, 0, 0, 0}, std::nullopt},
        {"length beyond the block", {0, 64, 0, 0}, std::nullopt},
        {"too short to hold the length", {0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> block;
        // Words are laid down most significant byte first, the order in which the reader takes
        // them.
        for (std::uint32_t w : c.words)
            for (int s = 24; s >= 0; s -= 8) block.push_back(static_cast<std::uint8_t>(w >> s));
        std::vector<dunevar::rom::DecodedTexture> textures;
        auto states = scan_exotica_texture_directory(block, textures);
        if (!c.states) {
            ASSERT_FALSE(states.ok());
            EXPECT_EQ(states.error().short_form(), "bad Exotica texture directory");
        } else {
            ASSERT_TRUE(states.ok()) << states.error().short_form();
            EXPECT_EQ(states->size(), *c.states);
            // These lists load nothing, so states come back without adding a texture.
            EXPECT_TRUE(textures.empty());
        }
    }
}

TEST(ExoticaTextureDirectory, DecodesTheLoadedTexturesInOrder) {
    const std::vector<std::uint8_t> white(32, 0xFF);
    const std::vector<std::uint8_t> black(32, 0x01);
    // The 32 bytes of texels fill a 4 x 4 texture at two bytes each.
    const support::ExoticaTextureState states[] = {
        {white},
        {},  // no texels: a state without texture
        {black, 0, 2, 4, 4, 2, 1, 1, 0, 4, 8},
    };
    std::vector<dunevar::rom::DecodedTexture> textures;
    auto scanned = scan_exotica_texture_directory(support::exotica_texture_block(states), textures);
    ASSERT_TRUE(scanned.ok()) << scanned.error().short_form();
    ASSERT_EQ(scanned->size(), 3u);
    ASSERT_EQ(textures.size(), 2u);
    // The texture field is an index into `textures`, not the state's own position. The middle
    // state adds no texture and so uses up no index, which leaves the third state with 1 rather
    // than 2.
    EXPECT_EQ((*scanned)[0].texture, 0u);
    EXPECT_EQ((*scanned)[1].texture, std::nullopt);
    EXPECT_EQ((*scanned)[2].texture, 1u);
    EXPECT_EQ(textures[0].pixels[0], 255);
    EXPECT_EQ(textures[1].pixels[0], 0);
    EXPECT_EQ((*scanned)[2].wrap_s, dunevar::rom::WrapMode::Clamp);
    EXPECT_EQ((*scanned)[2].wrap_t, dunevar::rom::WrapMode::Mirror);
    EXPECT_EQ((*scanned)[2].scale_s, 0.5f);
    EXPECT_EQ((*scanned)[2].origin_s, 4.0f);
    EXPECT_EQ((*scanned)[2].origin_t, 8.0f);
}

// A texture block whose `entries` directory entries all name one set-up
// list that loads a width x height 16-bit texture (its texels are the list
// itself, then zeros past the block).
std::vector<std::uint8_t> shared_texture_block(std::uint32_t entries, std::uint32_t width, std::uint32_t height) {
    // The list follows the directory directly, so its offset equals the directory's length. With
    // 64 entries it lies at 512, and that value goes into the second word of each entry.
    const std::uint32_t list_at = 8 * entries;
    std::vector<std::uint8_t> block(list_at, 0);
    for (std::uint32_t i = 0; i < entries; ++i)
        for (int s = 24, b = 0; s >= 0; s -= 8, ++b) block[8 * i + 4 + b] = static_cast<std::uint8_t>(list_at >> s);
    support::F3dexList list;
    list.texture_image(list_at).tile(0, 2).load_block().tile_size(width, height).end();
    block.insert(block.end(), list.bytes().begin(), list.bytes().end());
    return block;
}

TEST(ExoticaTextureDirectory, RefusesMoreTexelsThanTheBudgetBeforeDecoding) {
    struct Case {
        const char* name;
        std::uint32_t entries, width, height;
        const char* error;  // nullptr: decodes one texture per entry
    };
    // A decoded texel takes 4 bytes, so a 256 x 256 texture takes 262144 and exactly 512 of them
    // fill the budget of 134217728; 513 come to 134479872. A texture shared by many entries is
    // charged once per entry. The million-entry total is 2^38, which would wrap to 0 in 32 bits
    // and slip under the budget, so the sum needs a wider type.
    const Case cases[] = {
        {"64 full-size textures", 64, 256, 256, nullptr},
        {"one full-size texture past the budget", 513, 256, 256,
         "Exotica textures too large: 134479872 bytes decoded, at most 134217728"},
        {"a million entries naming one texture", 1u << 20, 256, 256,
         "Exotica textures too large: 274877906944 bytes decoded, at most 134217728"},
        {"a million entries of small textures", 1u << 20, 8, 8,
         "Exotica textures too large: 268435456 bytes decoded, at most 134217728"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<dunevar::rom::DecodedTexture> textures;
        auto states = scan_exotica_texture_directory(shared_texture_block(c.entries, c.width, c.height), textures);
        if (c.error) {
            ASSERT_FALSE(states.ok());
            EXPECT_EQ(states.error().short_form(), c.error);
            // Nothing was decoded before the refusal: the total is known from the sizes alone.
            EXPECT_TRUE(textures.empty());
        } else {
            ASSERT_TRUE(states.ok()) << states.error().short_form();
            EXPECT_EQ(states->size(), c.entries);
            ASSERT_EQ(textures.size(), c.entries);
            EXPECT_EQ(textures.back().width, c.width);
        }
    }
}

// A recipe at 0x2000 with the given header words.
ImageBuilder recipe_image(std::uint32_t entries, std::uint32_t pieces_address, std::uint32_t layout_address) {
    ImageBuilder b(Game::Cruisn, 0x4000);
    // The reader takes the entry count from offset 4 and the two table addresses from offsets 8
    // and 12.
    b.u32s(0x2000, {0, entries, pieces_address, layout_address});
    return b;
}

TEST(ExoticaRecipe, TablesFollowTheHeader) {
    const auto b = recipe_image(3, 0x80100000, 0x80100030);
    auto recipe = read_exotica_recipe(b.data(), 0x2000);
    ASSERT_TRUE(recipe.ok()) << recipe.error().short_form();
    EXPECT_EQ(recipe->entries, 3u);
    // The piece table starts 0x40 bytes after the recipe, whatever its stored address is. The
    // addresses matter only by their difference: 0x80100030 - 0x80100000 = 0x30, so the layout
    // table is at 0x2040 + 0x30 = 0x2070.
    EXPECT_EQ(recipe->piece_table, 0x2040u);
    EXPECT_EQ(recipe->layout_table, 0x2070u);
}

TEST(ExoticaRecipe, LayoutAddressBelowThePieceTablePointsBeyondTheImage) {
    // The difference wraps to 0xFFFFFFF0; summed in 32 bits the table would
    // land back at 0x2030, inside the image.
    auto b = recipe_image(1, 0x80100040, 0x80100030);
    b.u16(0x2030, 0);  // what a wrapped sum would read
    auto recipe = read_exotica_recipe(b.data(), 0x2000);
    ASSERT_TRUE(recipe.ok());
    // The offset is kept in 64 bits as 0x100002030. The header is accepted as it is, and the
    // failure comes only when an entry is read through it.
    EXPECT_EQ(recipe->layout_table, std::uint64_t{0x2040} + 0xFFFFFFF0u);
    auto entry = read_exotica_layout_entry(b.data(), *recipe, 0);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().short_form(), "Exotica layout entry 0 lies outside the image");
}

TEST(ExoticaRecipe, RefusesWhatItCannotUse) {
    const auto none = recipe_image(0, 0, 0);
    auto empty = read_exotica_recipe(none.data(), 0x2000);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().short_form(), "Exotica recipe missing finish/racing route");

    const auto b = recipe_image(1, 0, 0);
    // Twelve bytes from the end there is room for three of the four header words.
    auto beyond = read_exotica_recipe(b.data(), static_cast<std::uint32_t>(b.size() - 12));
    ASSERT_FALSE(beyond.ok());
    EXPECT_THAT(beyond.error().short_form(), testing::HasSubstr("lies outside the image"));
}

TEST(ExoticaRecipe, EntriesAndPieceRecords) {
    ImageBuilder b(Game::Cruisn, 0x4000);
    const ExoticaRecipe recipe{2, 0x2040, 0x2070};
    // Layout entries are 16 bytes apart, with the piece number in the first two bytes and the
    // finish flag in the byte at offset 3. The value 0x0102 would read as 0x0201 if the bytes were
    // swapped.
    b.u16(0x2070, 1).u8(0x2073, 0xFF).u16(0x2080, 0x0102).u8(0x2083, 0);
    // Piece records are 24 bytes long, so record 1 starts at 0x2058: start and end offsets first,
    // then the exit position from 0x2060 and the heading at 0x206C.
    b.u32s(0x2040 + 24, {0x3000, 0x3100}).f32(0x2060, 1.5f).f32(0x2064, -2.0f).f32(0x2068, 400.0f).f32(0x206C, 90.0f);
    const auto image = b.data();

    auto first = read_exotica_layout_entry(image, recipe, 0);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->piece, 1);
    EXPECT_TRUE(first->finish());
    auto second = read_exotica_layout_entry(image, recipe, 1);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->piece, 0x0102);
    EXPECT_FALSE(second->finish());

    auto piece = read_exotica_piece_record(image, recipe, 1);
    ASSERT_TRUE(piece.ok());
    EXPECT_EQ(piece->start, 0x3000u);
    EXPECT_EQ(piece->end, 0x3100u);
    EXPECT_EQ(piece->exit, glm::vec3(1.5f, -2.0f, 400.0f));
    EXPECT_EQ(piece->heading_degrees, 90.0f);

    // Entry 0x10000000 times 16 bytes is 2^32, which in 32 bits would wrap to 0 and return entry
    // 0. The error speaks of the image although the recipe has just two entries: this reader
    // checks the image bounds, and keeping the index below the entry count is left to its caller.
    auto far_entry = read_exotica_layout_entry(image, recipe, 0x10000000);
    ASSERT_FALSE(far_entry.ok());
    EXPECT_EQ(far_entry.error().short_form(), "Exotica layout entry 268435456 lies outside the image");
    auto far_piece = read_exotica_piece_record(image, recipe, 0xFFFF);
    ASSERT_FALSE(far_piece.ok());
    EXPECT_EQ(far_piece.error().short_form(), "Exotica piece record 65535 lies outside the image");
}

TEST(ExoticaCourseRecord, ReadsItsThreeFields) {
    ImageBuilder b(Game::Cruisn);
    // Records are 36 bytes apart. The second word, 0xFFFFFFFF here, is skipped: the fields come
    // from the words at offsets 0, 8 and 12.
    b.u32s(exotica_course_table + 36 * 11, {0x123456, 0xFFFFFFFF, 0x200000, 0x210000});
    auto record = read_exotica_course_record(b.data(), 11);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->recipe, 0x123456u);
    EXPECT_EQ(record->textures_start, 0x200000u);
    EXPECT_EQ(record->textures_end, 0x210000u);

    const ImageBuilder small(Game::Cruisn);
    auto missing = read_exotica_course_record(small.data(), 0);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), "Exotica course record 0 lies outside the image");
}

}  // namespace
