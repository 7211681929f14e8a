/*
 * Encodes textures as PNG and takes the result apart again, both with a reader and chunk by chunk.
 * chunks_of splits a file and checks the CRCs, and zlib_decompress then exposes the raw rows. The
 * remaining tests pin the messages for textures that cannot be encoded, and how a list of textures
 * becomes numbered files in a folder.
 */
#include "export/png_writer.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/png.hpp"
#include "support/deflate.hpp"
#include "support/noise.hpp"
#include "support/png_reader.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"

namespace {

using dunevar::exports::encode_png;
using dunevar::rom::DecodedTexture;
using Bytes = std::vector<std::uint8_t>;

// Four bytes of noise per pixel, so swapped channels or rows would show in a comparison. The width
// is widened first so that the product is computed as size_t.
DecodedTexture texture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    return {support::noise(std::size_t{width} * height * 4, seed), width, height};
}

// PNG stores its numbers with the most significant byte first: 0, 0, 1, 2 reads as 258. The caller
// must make sure that four bytes exist from at onwards.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Length and CRC are not kept, because chunks_of has already used them when it fills this in.
struct Chunk {
    std::string type;
    Bytes data;
};

// The chunks after the signature, checking each CRC on the way.
std::vector<Chunk> chunks_of(const Bytes& file) {
    std::vector<Chunk> out;
    // Starts behind the 8-byte signature. A chunk takes at least 12 bytes: 4 each for length, type
    // and CRC. The loop ends once fewer than that remain.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
                Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)};
        // The CRC covers the type and the data but not the length field, so for an IHDR it runs
        // over 4 + 13 = 17 bytes.
        const Bytes covered(file.begin() + at + 4, file.begin() + at + 8 + length);
        EXPECT_EQ(be32(file, at + 8 + length), base::png_crc32(covered)) << c.type;
        out.push_back(std::move(c));
        // The step covers the whole chunk: an IHDR with 13 data bytes moves from 8 to 33.
        at += 12 + length;
    }
    return out;
}

TEST(PngWriter, OnePixelFile) {
    const auto file = encode_png({{0x11, 0x22, 0x33, 0x44}, 1, 1});
    ASSERT_TRUE(file.ok()) << file.error().short_form();
    EXPECT_EQ(Bytes(file->begin(), file->begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    const auto chunks = chunks_of(*file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 1 and height 1, then 8 bits per channel and colour type 6, which is RGBA. The last
    // three zeros are compression, filter method and no interlacing.
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // The leading 0 is the filter type that precedes every row; the pixel's four bytes follow
    // unchanged.
    EXPECT_EQ(support::zlib_decompress(chunks[1].data), (Bytes{0, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
}

TEST(PngWriter, DecodesBackToTheSamePixels) {
    // The shapes include a single row, a single column and sizes that are not powers of two. The
    // last case is one repeated byte, which compresses far better than the noise.
    const DecodedTexture cases[] = {texture(1, 1), texture(3, 2, 2), texture(64, 63, 3), texture(1, 300, 4),
                                    texture(300, 1, 5), {Bytes(256 * 256 * 4, 0x7F), 256, 256}};
    for (const DecodedTexture& t : cases) {
        SCOPED_TRACE(testing::Message() << t.width << "x" << t.height);
        const auto file = encode_png(t);
        ASSERT_TRUE(file.ok()) << file.error().short_form();
        const auto read = support::read_png_rgba8(*file);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->width, t.width);
        EXPECT_EQ(read->height, t.height);
        EXPECT_EQ(read->rgba, t.pixels);
        // Every row unfiltered, all of it in one IDAT chunk and nothing else.
        const auto chunks = chunks_of(*file);
        ASSERT_EQ(chunks.size(), 3u);
        const auto raw = support::zlib_decompress(chunks[1].data);
        ASSERT_TRUE(raw.has_value());
        // Each row has one filter byte before its pixels, so 3x2 gives (3 * 4 + 1) * 2 = 26 bytes.
        ASSERT_EQ(raw->size(), (std::size_t{t.width} * 4 + 1) * t.height);
        for (std::size_t y = 0; y < t.height; ++y) ASSERT_EQ((*raw)[y * (t.width * 4 + 1)], 0) << y;
    }
}

TEST(PngWriter, RefusesTexturesItCannotWriteWhole) {
    struct Case {
        const char* name;
        DecodedTexture t;
        const char* error;
    };
    // The pixel count must match exactly, so too many bytes are refused just like too few. The
    // size is judged first: the huge case also has the wrong number of bytes, but its message
    // names only the size. In "0x4" the x stands between width and height.
    const Case cases[] = {
        {"zero width", {{}, 0, 4}, "PNG: size 0x4"},
        {"zero height", {{}, 4, 0}, "PNG: size 4x0"},
        {"a part row", {Bytes(2 * 2 * 4 + 4), 2, 2}, "PNG: 20 bytes of pixels for 2x2, need 16"},
        {"short", {Bytes(15), 2, 2}, "PNG: 15 bytes of pixels for 2x2, need 16"},
        {"huge sides", {Bytes(4), 0x80000000u, 1}, "PNG: size 2147483648x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = encode_png(c.t);
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().short_form(), c.error);
    }
}

TEST(PngWriter, ExportNamesFilesByPrefixAndIndex) {
    support::TempDir dir;
    std::vector<DecodedTexture> textures;
    // 124 textures are needed to reach index 123, the first checked name with three digits. The
    // widths cycle through 1, 2 and 3 and the seed is the index, so a file holding the wrong
    // texture would show.
    for (std::uint32_t i = 0; i < 124; ++i) textures.push_back(texture(1 + i % 3, 2, i));
    ASSERT_TRUE(dunevar::exports::export_texture_png(dir.path(), "tex", textures).ok());
    for (const auto& [name, index] : {std::pair{"tex00.png", 0}, {"tex07.png", 7}, {"tex12.png", 12}, {"tex99.png", 99},
                                      {"tex123.png", 123}}) {
        SCOPED_TRACE(name);
        const auto file = support::read_text_file(dir.path() / name);
        ASSERT_TRUE(file.has_value());
        const auto read = support::read_png_rgba8(Bytes(file->begin(), file->end()));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->rgba, textures[static_cast<std::size_t>(index)].pixels);
    }
    // Exactly one file per texture: a name used twice would lower the count, and a leftover helper
    // file would raise it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 124);

    support::TempDir frames;
    ASSERT_TRUE(dunevar::exports::export_texture_png(frames.path(), "frame", std::vector{texture(2, 2)}).ok());
    EXPECT_TRUE(std::filesystem::exists(frames.path() / "frame00.png"));
    // An empty list succeeds and adds nothing, so the count below stays at the one frame file.
    ASSERT_TRUE(dunevar::exports::export_texture_png(frames.path(), "tex", {}).ok());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(frames.path()), {}), 1);
}

TEST(PngWriter, ExportStopsAtTheFirstFailure) {
    support::TempDir dir;
    // The middle texture has 3 bytes where 16 are needed. The third is valid, so its missing file
    // shows that the export stops rather than skips; the first file stays in place.
    const std::vector<DecodedTexture> textures{texture(2, 2), {Bytes(3), 2, 2}, texture(2, 2)};
    const auto result = dunevar::exports::export_texture_png(dir.path(), "tex", textures);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tex00.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tex01.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tex02.png"));

    // The export does not create its target folder; it reports the system's error.
    const auto missing = dunevar::exports::export_texture_png(dir.path() / "none", "tex", std::vector{texture(1, 1)});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_folder_code));
}

}  // namespace
