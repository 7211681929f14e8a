/*
 * Checks the conversion of N64 texels to RGBA8, from single colour values up to whole textures.
 * Each decode takes a segmented address, whose high byte selects an entry of the segment table and
 * whose low 24 bits are an offset into it. The tests separate two kinds of failure: texels that
 * can't be read decode as zeros, while unsupported formats and unreachable palette entries give
 * magenta. Colour-indexed textures also need a palette address and number, which other formats
 * here pass as 0.
 */
#include "rom/texture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::rom;
using Rgba = std::array<std::uint8_t, 4>;

// Takes a linear index, row by row, so texel 3 occupies bytes 12 to 15. The index must stay below
// width times height, as nothing checks it.
Rgba texel(const DecodedTexture& t, std::size_t i) {
    return {t.pixels[4 * i], t.pixels[4 * i + 1], t.pixels[4 * i + 2], t.pixels[4 * i + 3]};
}

SegmentTable with_segment(std::uint32_t number, std::span<const std::uint8_t> bytes) {
    SegmentTable segments;
    segments.segments[number] = bytes;
    return segments;
}

TEST(Texture, ColourRules) {
    // The results equal x * 255 / 31 rounded down. Copying the high bits into the low ones would
    // differ: 4 would give 33 instead of 32, and 24 would give 198 instead of 197.
    const std::pair<std::uint32_t, std::uint8_t> expand[] = {{0, 0}, {1, 8}, {4, 32}, {5, 41}, {9, 74}, {24, 197}, {30, 246}, {31, 255}};
    for (const auto& [x, v] : expand) EXPECT_EQ(expand_5_to_8(x), v) << x;

    EXPECT_EQ(rgba5551_to_rgba8(0xFFFF), (Rgba{255, 255, 255, 255}));
    // 0x0842 holds 1 in each five-bit channel and a clear alpha bit, hence 8, 8, 8 and alpha 0.
    EXPECT_EQ(rgba5551_to_rgba8(0x0842), (Rgba{8, 8, 8, 0}));
    EXPECT_EQ(rgba5551_to_rgba8(0xF801), (Rgba{255, 0, 0, 255}));

    EXPECT_EQ(wrap_mode_from_cm(0), WrapMode::Repeat);
    EXPECT_EQ(wrap_mode_from_cm(1), WrapMode::Mirror);
    EXPECT_EQ(wrap_mode_from_cm(2), WrapMode::Clamp);
    // With both the mirror and clamp bits set, clamp wins.
    EXPECT_EQ(wrap_mode_from_cm(3), WrapMode::Clamp);
}

TEST(DecodeTexture, ConvertsEachFormatAndSize) {
    struct Case {
        const char* name;
        std::uint32_t format;
        std::uint8_t size;
        std::vector<std::uint8_t> bytes;  // source of two texels
        Rgba first, second;
    };
    const Rgba m = magenta;
    // Narrow fields are scaled to the full 0 to 255 range. In IA4, 0xF6 splits into 0xF and 0x6;
    // the latter has intensity 3 of 7, giving 109, and alpha bit 0. In IA8, 0x3C gives 3 * 17 = 51
    // and 12 * 17 = 204. Unsupported pairs, including out-of-range formats and sizes, still yield
    // both texels, in magenta.
    const Case cases[] = {
        {"RGBA16", format_rgba, size_16bit, {0xFF, 0xFF, 0x08, 0x42}, {255, 255, 255, 255}, {8, 8, 8, 0}},
        {"RGBA32", format_rgba, size_32bit, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {"RGBA8", format_rgba, size_8bit, {1, 2}, m, m},
        {"RGBA4", format_rgba, size_4bit, {0x12}, m, m},
        {"YUV16", format_yuv, size_16bit, {1, 2, 3, 4}, m, m},
        {"IA4", format_ia, size_4bit, {0xF6}, {255, 255, 255, 255}, {109, 109, 109, 0}},
        {"IA8", format_ia, size_8bit, {0x3C, 0xF0}, {51, 51, 51, 204}, {255, 255, 255, 0}},
        {"IA16", format_ia, size_16bit, {0x80, 0x40, 0x01, 0xFF}, {128, 128, 128, 64}, {1, 1, 1, 255}},
        {"IA32", format_ia, size_32bit, {1, 2, 3, 4, 5, 6, 7, 8}, m, m},
        // The I format copies the intensity into alpha as well.
        {"I4", format_i, size_4bit, {0x2F}, {34, 34, 34, 34}, {255, 255, 255, 255}},
        {"I8", format_i, size_8bit, {0x40, 0xC8}, {64, 64, 64, 64}, {200, 200, 200, 200}},
        {"I16", format_i, size_16bit, {1, 2, 3, 4}, m, m},
        {"CI16", format_ci, size_16bit, {1, 2, 3, 4}, m, m},
        {"format 5", 5, size_16bit, {1, 2, 3, 4}, m, m},
        {"format 9", 9, size_16bit, {1, 2, 3, 4}, m, m},
        {"size 4", format_i, 4, {1, 2, 3, 4}, m, m},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = with_segment(5, c.bytes);
        const auto t = decode_texture(segments, 0x05000000, c.format, c.size, 2, 1, 0, 0);
        ASSERT_EQ(t.width, 2u);
        ASSERT_EQ(t.height, 1u);
        ASSERT_EQ(t.pixels.size(), 8u);
        EXPECT_EQ(texel(t, 0), c.first);
        EXPECT_EQ(texel(t, 1), c.second);
    }
}

// Width and height of 0 are each raised to 1, so two bytes of RGBA16 are read and the result is
// never empty.
TEST(DecodeTexture, ZeroSizeIsOneTexel) {
    const std::vector<std::uint8_t> bytes{0xF8, 0x01};
    const auto t = decode_texture(with_segment(1, bytes), 0x01000000, format_rgba, size_16bit, 0, 0, 0, 0);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(t.height, 1u);
    EXPECT_EQ(t.pixels, (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(DecodeTexture, TextureThatDoesNotFitDecodesFromZeros) {
    // A 3 x 3 4-bit texture needs 5 bytes (an odd texel count rounds up).
    const std::vector<std::uint8_t> five{0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    const std::span<const std::uint8_t> four(five.data(), 4);
    // Nine nibbles fill four and a half bytes, so rows follow each other without padding;
    // byte-aligned rows would need six bytes.
    const auto full = decode_texture(with_segment(2, five), 0x02000000, format_i, size_4bit, 3, 3, 0, 0);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(texel(full, i), (Rgba{255, 255, 255, 255})) << i;

    // One missing byte blanks the whole texture. The eight texels that are present would otherwise
    // show as white, so there is no partial decode.
    const auto cut = decode_texture(with_segment(2, four), 0x02000000, format_ia, size_4bit, 3, 3, 0, 0);
    ASSERT_EQ(cut.pixels.size(), 36u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(texel(cut, i), (Rgba{0, 0, 0, 0})) << i;

    // Offset past the end of its segment, and an absent segment: the same zero source.
    const auto past = decode_texture(with_segment(2, five), 0x02000004, format_i, size_8bit, 2, 1, 0, 0);
    // One byte, 0xF0, remains at offset 4 but two are needed, so even the first texel reads as
    // zero.
    EXPECT_EQ(texel(past, 0), (Rgba{0, 0, 0, 0}));
    const auto absent = decode_texture(SegmentTable{}, 0x07000000, format_i, size_8bit, 2, 2, 0, 0);
    EXPECT_EQ(absent.pixels, std::vector<std::uint8_t>(16, 0));
}

TEST(DecodeTexture, ColourIndexedTexelsLookUpTheirPalette) {
    // Palette segment 3: 4 palettes of 16 entries; entry e of palette p holds (p * 16 + e) << 1 | 1.
    std::vector<std::uint8_t> tlut;
    // Entries are stored high byte first, so entry 49 is 0x0063. The 64 entries take 128 bytes,
    // and each has its alpha bit set.
    for (std::uint16_t i = 0; i < 64; ++i) {
        const std::uint16_t c = static_cast<std::uint16_t>((i << 1) | 1);
        tlut.push_back(static_cast<std::uint8_t>(c >> 8));
        tlut.push_back(static_cast<std::uint8_t>(c));
    }
    const std::vector<std::uint8_t> texels{0x1F};  // indices 1 and 15
    SegmentTable segments;
    segments.segments[6] = texels;
    segments.segments[3] = tlut;
    const auto entry = [&](std::uint16_t i) { return rgba5551_to_rgba8(static_cast<std::uint16_t>((i << 1) | 1)); };

    // CI4 with palette 3 reads 96 bytes after the table address; the top segment bits are ignored.
    const auto ci4 = decode_texture(segments, 0xF6000000, format_ci, size_4bit, 2, 1, 0x03000000, 3);
    // Palette 3 starts at entry 3 * 16 = 48, and the high nibble of 0x1F is the left texel.
    EXPECT_EQ(texel(ci4, 0), entry(48 + 1));
    EXPECT_EQ(texel(ci4, 1), entry(48 + 15));

    // CI8 ignores the palette number.
    const std::vector<std::uint8_t> ci8_texels{2, 63};
    segments.segments[6] = ci8_texels;
    const auto ci8 = decode_texture(segments, 0x06000000, format_ci, size_8bit, 2, 1, 0x03000000, 3);
    // The palette number is still 3, yet index 2 finds entry 2 and not entry 50.
    EXPECT_EQ(texel(ci8, 0), entry(2));
    EXPECT_EQ(texel(ci8, 1), entry(63));

    // An entry outside its segment, or in an absent one, is magenta.
    const auto past = decode_texture(segments, 0x06000000, format_ci, size_8bit, 2, 1, 0x03000002, 0);
    // The table address is moved on by one entry, so index 2 finds entry 3. Index 63 would need
    // bytes 128 and 129, just past the end, and only that texel turns magenta.
    EXPECT_EQ(texel(past, 0), entry(3));
    EXPECT_EQ(texel(past, 1), magenta);
    const auto no_tlut = decode_texture(segments, 0x06000000, format_ci, size_8bit, 2, 1, 0x09000000, 0);
    EXPECT_EQ(texel(no_tlut, 0), magenta);

    // Texels that do not fit show palette entry 0 (of the chosen palette) everywhere.
    const auto zeros = decode_texture(segments, 0x06000001, format_ci, size_4bit, 4, 1, 0x03000000, 2);
    // Four nibbles need two bytes but one is left at offset 1, so each index becomes 0. Palette 2
    // then maps it to entry 2 * 16 = 32.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(texel(zeros, i), entry(32)) << i;
}

TEST(DecodeTexture, DimensionsBeyondAnyTextureGiveOneMagentaTexel) {
    // The texel count would be 2^32, which no longer fits 32 bits, and the pixels would take 16
    // GiB. A one-texel result avoids that allocation.
    const auto t = decode_texture(SegmentTable{}, 0, format_rgba, size_16bit, 0x10000, 0x10000, 0, 0);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(t.height, 1u);
    EXPECT_EQ(texel(t, 0), magenta);
    // A 4096 by 4096 texture is still decoded at full size, 64 MiB of pixels, even though its
    // source segment is absent.
    const auto edge = decode_texture(SegmentTable{}, 0, format_i, size_8bit, 4096, 4096, 0, 0);
    EXPECT_EQ(edge.width, 4096u);
    EXPECT_EQ(edge.pixels.size(), 4096u * 4096u * 4u);
}

}  // namespace
