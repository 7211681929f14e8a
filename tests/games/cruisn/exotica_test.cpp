/*
 * Builds synthetic cartridge images and checks what is read from their car table: file names,
 * titles and models, and which inputs are refused. A test writes rows with write_exotica_table or
 * patches them by hand, then goes through read, which calls read_exotica_data and skips the
 * identity check that open_exotica_rom makes. The title and model decoders are also called
 * directly on file bytes made in memory, so their limits can be tested without an image around
 * them.
 */
#include "games/cruisn/exotica.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar::cruisn;
using support::ExoticaEntry;
using support::Game;
using support::ImageBuilder;

// A row is three 32-bit words: the name's pointer, then the start and end offsets of the file. Row
// 2, for example, begins 24 bytes into the table.
std::size_t row(std::size_t i) { return support::exotica_table_offset + 12 * i; }

// Reads the table of a synthetic image, which no identity check would pass.
ExoticaData read(const ImageBuilder& b) {
    auto data = read_exotica_data(b.image());
    // Throwing ends the test with the reader's own message, so value() below is reached only on
    // success.
    if (!data.ok()) throw std::runtime_error(data.error().short_form());
    return std::move(data).value();
}

TEST(OpenExoticaRom, RefusesAnyOtherImageWithItsDigest) {
    ImageBuilder b(Game::Cruisn);
    support::write_exotica_table(b, std::vector<ExoticaEntry>{{"DIABLO", support::exotica_title_file("Diablo")}});
    const auto image = b.image();
    auto opened = open_exotica_rom(image);
    ASSERT_FALSE(opened.ok());
    // The digest comes from the same image, so the expected text stays right when the builder's
    // contents change.
    EXPECT_EQ(opened.error().short_form(), "Cruis'n Exotica ROM not recognised (SHA-1 " + image.sha1 +
                                               "); the USA release is required");
}

TEST(ExoticaFiles, NamesTitlesAndTableOrder) {
    ImageBuilder b(Game::Cruisn);
    // The byte 0xFF can't occur in UTF-8, so it comes back as the replacement character EF BF BD,
    // while the valid pairs C3 89 and C3 A9 next to it are kept.
    const std::vector<ExoticaEntry> entries = {
        {"F50", support::exotica_title_file("Ferrari F50")},
        {" spaced ", support::exotica_title_file("  Hummer \t")},
        {"LONG", support::exotica_title_file(std::string(40, 'x'), false)},
        {"CAF\xC3\x89\xFF", support::exotica_title_file("caf\xC3\xA9\xFF")},
    };
    support::write_exotica_table(b, entries);
    const ExoticaData data = read(b);
    // The table has 28 rows however many are filled, so the four entries here leave 24 zero rows
    // for the second loop.
    ASSERT_EQ(data.files.size(), 28u);
    EXPECT_EQ(data.image.data, b.data());
    struct Want {
        std::string name;
        std::string title;
    };
    const Want want[] = {
        {"F50", "Ferrari F50"},
        {" spaced ", "Hummer"},                    // names stay as stored; titles are trimmed
        {"LONG", std::string(32, 'x')},            // no NUL: the first 32 bytes
        {"CAF\xC3\x89\xEF\xBF\xBD", "caf\xC3\xA9\xEF\xBF\xBD"},  // broken UTF-8 replaced
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.files[i].name, want[i].name);
        EXPECT_EQ(data.files[i].title, want[i].title);
    }
    for (std::size_t i = 4; i < 28; ++i) {
        SCOPED_TRACE(i);  // zero rows: an empty range, a name pointer below the image
        EXPECT_EQ(data.files[i].name, "");
        EXPECT_EQ(data.files[i].title, "");
        EXPECT_EQ(data.files[i].model, nullptr);
    }
}

TEST(ExoticaFiles, NameWithoutNulBeforeTheImageEndIsEmpty) {
    ImageBuilder b(Game::Cruisn);
    support::write_exotica_table(b, std::vector<ExoticaEntry>{{"A", support::exotica_title_file("A car")}});
    // Taken before the text is added, so the string starts at the old end of the image and its
    // last letter is the image's last byte. A search for the NUL then runs into the end.
    const std::size_t tail = b.size();
    b.text(tail, "UNTERMINATED").u32(row(1), static_cast<std::uint32_t>(tail + support::n64_virtual_base));
    // The size is read again here because the text above made the image longer.
    b.u32(row(2), static_cast<std::uint32_t>(b.size() + support::n64_virtual_base));  // just past the image
    b.u32(row(3), 0xFFFFFFFF);  // wraps to an offset far beyond
    const ExoticaData data = read(b);
    EXPECT_EQ(data.files[0].name, "A");
    EXPECT_EQ(data.files[1].name, "");
    EXPECT_EQ(data.files[2].name, "");
    EXPECT_EQ(data.files[3].name, "");
}

TEST(ExoticaFiles, UnreadableFilesGetNoTitle) {
    const auto title_file = support::exotica_title_file("Beetle");
    const auto packed = support::deflate_raw(title_file);
    ImageBuilder b(Game::Cruisn);
    support::write_exotica_table(b, {});
    // Each case puts its own block at its own place and points row 0 at it.
    struct Case {
        const char* name;
        std::uint32_t declared;
        std::vector<std::uint8_t> stream;
        int end_shift;  // added to the block's true end
        bool readable;
    };
    // Half of a valid stream starts well and then runs out of input.
    const std::vector<std::uint8_t> broken(packed.begin(), packed.begin() + packed.size() / 2);
    // The declared size is a ceiling: a stream may give fewer bytes but not one more. The declared
    // size has its own ceiling of 16 MiB, so 0x1000000 passes and 0x1000001 doesn't, although the
    // stream is the same. In the last case end_shift takes off the whole stream, which leaves end
    // at start + 4 with only the size word in range.
    const Case cases[] = {
        {"declared exactly", static_cast<std::uint32_t>(title_file.size()), packed, 0, true},
        {"shorter than declared", 0x1000000, packed, 0, true},
        {"longer than declared", static_cast<std::uint32_t>(title_file.size() - 1), packed, 0, false},
        {"declared above 16 MiB", 0x1000001, packed, 0, false},
        {"broken stream", 0x1000, broken, 0, false},
        {"size word only", 0x1000, packed, -static_cast<int>(packed.size()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches a copy, so nothing of an earlier block or row is left over.
        ImageBuilder image = b;
        const std::size_t start = 0x60000;
        image.u32(start, c.declared).bytes(start + 4, c.stream);
        // A negative end_shift is converted to an unsigned value here, and the sum wraps back to
        // the right offset: for "size word only" it is 0x60004.
        const std::size_t end = start + 4 + c.stream.size() + c.end_shift;
        image.u32s(row(0), {0, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
        EXPECT_EQ(read(image).files[0].title, c.readable ? "Beetle" : "");
    }
    ImageBuilder past = b;
    // The file starts inside the image but ends one byte after it, so a check of the start alone
    // would not be enough.
    const std::size_t start = past.size() - 8;
    past.u32s(row(0), {0, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(past.size() + 1)});
    EXPECT_EQ(read(past).files[0].title, "");
    ImageBuilder reversed = b;
    // The wrapped sum would be 2, which is below the end 0x10, so a comparison made in 32 bits
    // would take this reversed range for a good one.
    reversed.u32s(row(0), {0, 0xFFFFFFFE, 0x10});  // start + 4 wraps in 32 bits
    EXPECT_EQ(read(reversed).files[0].title, "");
}

TEST(ExoticaFiles, TableOutsideTheImageIsRefused) {
    // The 28 rows take 336 bytes and the image ends after 335 of them, so only the last byte of
    // the last row is missing.
    ImageBuilder b(Game::Cruisn, support::exotica_table_offset + 28 * 12 - 1);
    EXPECT_FALSE(read_exotica_data(b.image()).ok());
}

TEST(BlockTitle, OffsetAndLengthLimits) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string want;
    };
    // The title's offset is the big-endian word in bytes 8 to 11, so a file needs at least 12
    // bytes. Offset 12 in a 12-byte file leaves no text, and offset 9 points at a zero byte of the
    // header, which ends the title at once. The Viper text is given with its length of 9, as a
    // plain literal would be cut at the NUL.
    const Case cases[] = {
        {"shorter than 12", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"offset at the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}, ""},
        {"offset past the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13}, ""},
        {"runs to the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 'V', 'W'}, "VW"},
        {"offset into the header", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, ""},
        {"stops at NUL", support::exotica_title_file(std::string_view("Viper\0GTS", 9)), "Viper"},
        {"all blanks", support::exotica_title_file("   "), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_block_title(c.file), c.want);
    }
}

// A car file with a title and, in model slots 0 and 1, models of `quads0` and
// `quads1` floor quads (0: no model in that slot).
std::vector<std::uint8_t> car_file(std::string_view title, int quads0, int quads1) {
    support::F3dex2File file(3);  // slot 2, the word at 8, holds the title offset
    // The corners of one 10 by 10 square, shared by both models.
    const std::uint32_t verts = file.append(support::vertex_bytes(
        {{0, 0, 0, 0, 0, 0, 127, 0}, {0, 0, 10, 0, 0, 0, 127, 0}, {10, 0, 10, 0, 0, 0, 127, 0}, {10, 0, 0, 0, 0, 0, 127, 0}}));
    const int quads[] = {quads0, quads1};
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (quads[slot] == 0) {
            file.u32_at(4 * slot, 0xFFFFFFF0);  // a header past the end: no model
            continue;
        }
        support::F3dex2List list;
        list.vertices(verts, 4);
        // Every quad draws the same four slots again, so only the vertex count grows, by six a
        // quad.
        for (int q = 0; q < quads[slot]; ++q) list.quad(0, 1, 2, 3);
        file.model(slot, std::vector<std::uint32_t>{}, std::vector<support::F3dex2File::Group>{{file.record(list)}});
    }
    std::vector<std::uint8_t> text(title.begin(), title.end());
    text.push_back(0);
    // The offset is known only once the text has been appended, so this word is filled in last.
    file.u32_at(8, file.append(text));
    return file.bytes();
}

// Adds up all meshes, so the count doesn't depend on how the decoder splits a model.
std::size_t vertex_count(const dunevar::world::DecodedModel& m) {
    std::size_t n = 0;
    for (const auto& mesh : m.meshes) n += mesh.vertices.size();
    return n;
}

TEST(CarModel, ModelOneElseModelZero) {
    struct Case {
        const char* name;
        int quads0, quads1;
        std::size_t vertices;  // 0: no model
    };
    // A quad is two triangles, or 6 vertices. With one quad in model 0 and two in model 1, a count
    // of 6 or 12 tells which of them was decoded.
    const Case cases[] = {
        {"both: model 1 wins", 1, 2, 12},
        {"only model 1", 0, 2, 12},
        {"only model 0", 1, 0, 6},
        {"neither", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = decode_car_model(car_file("Car", c.quads0, c.quads1));
        if (c.vertices == 0) {
            EXPECT_EQ(model, nullptr);
        } else {
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(vertex_count(*model), c.vertices);
        }
    }
}

TEST(ExoticaFiles, TitleAndModelFromOneFile) {
    ImageBuilder b(Game::Cruisn);
    support::write_exotica_table(b, std::vector<ExoticaEntry>{{"CAR1", car_file(" Mercedes CLK-GTR ", 1, 3)},
                                                              {"CAR2", car_file("No Model", 0, 0)}});
    const ExoticaData data = read(b);
    EXPECT_EQ(data.files[0].title, "Mercedes CLK-GTR");
    ASSERT_NE(data.files[0].model, nullptr);
    // Three quads of 6 vertices: model 1 was taken, since model 0 would give 6.
    EXPECT_EQ(vertex_count(*data.files[0].model), 18u);
    EXPECT_EQ(data.files[1].title, "No Model");
    // A file without a usable model still keeps its title.
    EXPECT_EQ(data.files[1].model, nullptr);
}

TEST(ExoticaDeflateError, NamesTheInflater) {
    EXPECT_EQ(exotica_deflate_error("invalid block type").short_form(), "Exotica deflate: invalid block type");
}

}  // namespace
