/*
 * Checks the PNG writer from its smallest piece to the finished file. The checksum is held against
 * known values, then used to check the layout of a single chunk, and whole images are encoded and
 * read back by the reader in the test support code. Sizes that do not match the pixel buffer and a
 * path that cannot be written must come back as errors.
 */
#include "base/png.hpp"

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/png_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

// Row by row, four bytes a pixel, so the result holds 4 * w * h bytes. The channels follow
// different rules so that swapped channels, rows or columns show: x 2, y 1 gives 14, 13, 3, 253.
// The casts keep the low byte, so x 37 gives 259 - 256 = 3 in red.
std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            px.insert(px.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                                 static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)});
    return px;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The first byte is widened before the shift, since a byte of 128 or more promoted to int would
// run into the sign bit. Four bytes must exist from the given position on.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(Png, Crc32) {
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(base::png_crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(base::png_crc32(bytes_of("IEND")), 0xAE426082u);
    EXPECT_EQ(base::png_crc32({}), 0u);
}

TEST(Png, ChunkLayout) {
    // The byte already in the buffer must survive, which shows that a chunk is appended.
    std::vector<std::uint8_t> buffer{0xEE};
    base::write_png_chunk(buffer, "IEND", {});
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xEE, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    buffer.clear();
    base::write_png_chunk(buffer, "tEXt", bytes_of("ab"));
    // Four bytes of length, four of type, two of data and four of checksum.
    ASSERT_EQ(buffer.size(), 14u);
    EXPECT_EQ(be32(buffer, 0), 2u);
    // The checksum covers type and data but not the length, and starts at 4 + 4 + 2 = 10.
    EXPECT_EQ(be32(buffer, 10), base::png_crc32(bytes_of("tEXtab")));
}

TEST(Png, RoundTripsPixelsExactly) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {64, 63}, {1280, 4}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<std::uint8_t> px = gradient(w, h);
        auto file = base::encode_png_rgba8(w, h, px);
        ASSERT_TRUE(file.ok());
        auto back = support::read_png_rgba8(*file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        EXPECT_EQ(back->rgba, px);
    }
}

// The 64 bytes fit 4 by 4 exactly. A 4 by 3 image needs 48, so surplus bytes are refused as well
// as the 63 that fall one short. A width of 0 is refused although its empty buffer would match.
TEST(Png, RefusesPixelsThatDoNotFit) {
    std::vector<std::uint8_t> px(4 * 4 * 4);
    EXPECT_FALSE(base::encode_png_rgba8(4, 3, px).ok());
    EXPECT_FALSE(base::encode_png_rgba8(0, 4, {}).ok());
    EXPECT_FALSE(base::encode_png_rgba8(4, 4, std::span(px).first(63)).ok());
}

TEST(Png, WritesTheFile) {
    support::TempDir dir;
    const auto path = dir.path() / "shot_60.png";
    std::vector<std::uint8_t> px = gradient(5, 5);
    ASSERT_TRUE(base::write_png_rgba8(path, 5, 5, px).ok());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto back = support::read_png_rgba8(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, px);
    // The parent directory was not created, so the write fails, and the error must name the file.
    auto err = base::write_png_rgba8(dir.path() / "missing" / "x.png", 5, 5, px);
    ASSERT_FALSE(err.ok());
    EXPECT_NE(err.error().short_form().find("x.png"), std::string::npos);
}

}  // namespace
