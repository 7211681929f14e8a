#include "rom/texture_state.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::rom;
using Rgba = std::array<std::uint8_t, 4>;

// A display list and its texels in one buffer, as the Exotica data holds them.
struct ListBuilder {
    std::vector<std::uint8_t> data;

    ListBuilder& cmd(std::uint32_t w0, std::uint32_t w1) {
        for (const std::uint32_t w : {w0, w1})
            for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<std::uint8_t>(w >> s));
        return *this;
    }
    ListBuilder& image(std::uint32_t offset) { return cmd(0xFD100000, 0x06000000 | offset); }
    ListBuilder& load_block() { return cmd(0xF3000000, 0x07000000); }
    ListBuilder& load_tlut() { return cmd(0xF0000000, 0x07000000); }
    ListBuilder& tile(std::uint32_t format, std::uint32_t size, std::uint32_t w1_fields = 0) {
        return cmd(0xF5000000 | format << 21 | size << 19, w1_fields);
    }
    // Tile size from texel counts, origin (0, 0).
    ListBuilder& tile_size(std::uint32_t width, std::uint32_t height, std::uint32_t tile = 0) {
        return cmd(0xF2000000, tile << 24 | (width - 1) << 14 | (height - 1) << 2);
    }
    ListBuilder& end() { return cmd(0xB8000000, 0); }
    // Pads to `offset` and lays bytes there.
    ListBuilder& at(std::size_t offset, std::vector<std::uint8_t> bytes) {
        if (data.size() < offset) data.resize(offset, 0);
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

Rgba texel(const DecodedTexture& t, std::size_t x, std::size_t y) {
    const std::size_t i = 4 * (y * t.width + x);
    return {t.pixels[i], t.pixels[i + 1], t.pixels[i + 2], t.pixels[i + 3]};
}

TEST(TextureState, NothingSetGivesTheDefaults) {
    std::vector<DecodedTexture> textures;
    const auto state = scan_texture_state(ListBuilder().end().data, 0, textures);
    EXPECT_EQ(state, TextureState{});
    EXPECT_FALSE(state.texture);
    EXPECT_EQ(state.size_s, 32.0f);
    EXPECT_EQ(state.size_t, 32.0f);
    EXPECT_TRUE(textures.empty());
    // A start past the data reads no command at all.
    EXPECT_EQ(scan_texture_state(ListBuilder().end().data, 1000, textures), TextureState{});
}

TEST(TextureState, DecodesTheLoadedTextureWithOddRowsExchanged) {
    // RGBA16, 4 x 2: a row is 8 bytes; the second row's 4-byte halves are swapped.
    ListBuilder list;
    list.image(0x100).tile(format_rgba, size_16bit).load_block().tile_size(4, 2).end();
    list.at(0x100, {0xF8, 0x01, 0x07, 0xC1, 0x00, 0x3F, 0xFF, 0xFF,    // red, green, blue, white
                    0x00, 0x3F, 0xFF, 0xFF, 0xF8, 0x01, 0x07, 0xC1});  // as stored: blue, white, red, green
    std::vector<DecodedTexture> textures(2);  // positions count from the caller's list
    const auto state = scan_texture_state(list.data, 0, textures);
    ASSERT_EQ(state.texture, 2u);
    ASSERT_EQ(textures.size(), 3u);
    const DecodedTexture& t = textures[2];
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_EQ(state.size_s, 4.0f);
    EXPECT_EQ(state.size_t, 2.0f);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(texel(t, 0, 0), red);
    EXPECT_EQ(texel(t, 3, 0), white);
    EXPECT_EQ(texel(t, 0, 1), red);
    EXPECT_EQ(texel(t, 1, 1), green);
    EXPECT_EQ(texel(t, 2, 1), blue);
    EXPECT_EQ(texel(t, 3, 1), white);
}

TEST(TextureState, ConvertsEachFormatAndSize) {
    struct Case {
        const char* name;
        std::uint32_t format, size;
        std::vector<std::uint8_t> texels;  // row 0 of a 2 x 1 tile
        Rgba first, second;
    };
    const Rgba m = magenta;
    const Case cases[] = {
        {"RGBA32", format_rgba, size_32bit, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {"IA8", format_ia, size_8bit, {0x3C, 0xF0}, {51, 51, 51, 204}, {255, 255, 255, 0}},
        {"IA16", format_ia, size_16bit, {0x80, 0x40, 0x01, 0xFF}, {128, 128, 128, 64}, {1, 1, 1, 255}},
        // Unlike decode_texture, I8 keeps alpha 255.
        {"I8", format_i, size_8bit, {0x40, 0xC8}, {64, 64, 64, 255}, {200, 200, 200, 255}},
        {"I4", format_i, size_4bit, {0x2F}, m, m},
        {"IA4", format_ia, size_4bit, {0x2F}, m, m},
        {"RGBA8", format_rgba, size_8bit, {1, 2}, m, m},
        {"YUV16", format_yuv, size_16bit, {1, 2, 3, 4}, m, m},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListBuilder list;
        list.image(0x80).tile(c.format, c.size).load_block().tile_size(2, 1).end().at(0x80, c.texels);
        std::vector<DecodedTexture> textures;
        const auto state = scan_texture_state(list.data, 0, textures);
        ASSERT_EQ(state.texture, 0u);
        EXPECT_EQ(texel(textures[0], 0, 0), c.first);
        EXPECT_EQ(texel(textures[0], 1, 0), c.second);
    }
}

TEST(TextureState, ColourIndexedTexelsIgnoreThePaletteField) {
    // TLUT at 0x40: entry i holds (i << 1) | 1. The tile names palette 3, which is not used.
    ListBuilder list;
    list.image(0x40).load_tlut().image(0x80).tile(format_ci, size_4bit, 3u << 20).load_block().tile_size(2, 1).end();
    std::vector<std::uint8_t> tlut;
    for (std::uint16_t i = 0; i < 16; ++i) {
        tlut.push_back(0);
        tlut.push_back(static_cast<std::uint8_t>(i << 1 | 1));
    }
    list.at(0x40, tlut).at(0x80, {0x1F});
    std::vector<DecodedTexture> textures;
    ASSERT_EQ(scan_texture_state(list.data, 0, textures).texture, 0u);
    EXPECT_EQ(texel(textures[0], 0, 0), rgba5551_to_rgba8(1 << 1 | 1));
    EXPECT_EQ(texel(textures[0], 1, 0), rgba5551_to_rgba8(15 << 1 | 1));
}

TEST(TextureState, BytesOutsideTheDataReadAsZero) {
    // CI8 whose texels run off the end; entries past the end are transparent black.
    ListBuilder list;
    list.image(0x40).load_tlut().image(0x48).tile(format_ci, size_8bit).load_block().tile_size(4, 1).end();
    list.at(0x40, {0x00, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 1, 200});  // the data ends after texel 1
    std::vector<DecodedTexture> textures;
    ASSERT_EQ(scan_texture_state(list.data, 0, textures).texture, 0u);
    const auto& t = textures[0];
    EXPECT_EQ(texel(t, 0, 0), rgba5551_to_rgba8(0x0005));  // index 1
    EXPECT_EQ(texel(t, 1, 0), (Rgba{0, 0, 0, 0}));         // index 200: entry outside the data
    EXPECT_EQ(texel(t, 2, 0), rgba5551_to_rgba8(0x0003));  // missing byte: index 0
}

TEST(TextureState, StopRules) {
    std::vector<DecodedTexture> textures;
    // A tile size before the load only records the size; the one after it ends the scan.
    ListBuilder before;
    before.tile_size(8, 8).image(0x100).tile(format_i, size_8bit).load_block().tile_size(2, 2);
    before.tile(format_i, size_8bit, 2u << 8).end().at(0x100, {1, 2, 3, 4});
    auto state = scan_texture_state(before.data, 0, textures);
    EXPECT_EQ(state.size_s, 2.0f);
    EXPECT_EQ(state.wrap_s, WrapMode::Repeat);  // the set-tile after the stop was not read

    // End of list, in either microcode, ends the scan.
    for (const std::uint32_t end : {0xB8000000u, 0xDF000000u}) {
        ListBuilder list;
        list.cmd(end, 0).tile(format_i, size_8bit, 1u << 8);
        EXPECT_EQ(scan_texture_state(list.data, 0, textures).wrap_s, WrapMode::Repeat);
    }

    // At most 64 commands are read.
    for (const std::size_t fillers : {63u, 64u}) {
        ListBuilder list;
        for (std::size_t i = 0; i < fillers; ++i) list.cmd(0xE7000000, 0);
        list.tile(format_i, size_8bit, 1u << 8);
        EXPECT_EQ(scan_texture_state(list.data, 0, textures).wrap_s,
                  fillers == 63 ? WrapMode::Mirror : WrapMode::Repeat);
    }

    // A command cut short by the end of the data is not read.
    ListBuilder cut;
    cut.tile(format_i, size_8bit, 1u << 8);
    cut.data.pop_back();
    EXPECT_EQ(scan_texture_state(cut.data, 0, textures).wrap_s, WrapMode::Repeat);
}

TEST(TextureState, TileFieldsAndLimits) {
    std::vector<DecodedTexture> textures;
    // Shifts: s in bits 0-3, t in bits 10-13; cm s in bits 8-9, cm t in bits 18-19.
    struct Shift {
        std::uint32_t shift;
        float scale;
    };
    const Shift shifts[] = {{0, 1.0f}, {1, 0.5f}, {10, 1.0f / 1024}, {11, 32.0f}, {15, 2.0f}};
    for (const Shift& s : shifts) {
        SCOPED_TRACE(s.shift);
        ListBuilder list;
        list.tile(format_i, size_8bit, s.shift | s.shift << 10 | 1u << 8 | 3u << 18);
        const auto state = scan_texture_state(list.data, 0, textures);
        EXPECT_EQ(state.scale_s, s.scale);
        EXPECT_EQ(state.scale_t, s.scale);
        EXPECT_EQ(state.wrap_s, WrapMode::Mirror);
        EXPECT_EQ(state.wrap_t, WrapMode::Clamp);
    }

    // Set-tile for another tile changes nothing; set-tile-size for any tile sets size and origin.
    ListBuilder other;
    other.tile(format_i, size_8bit, 1u << 24 | 1u << 8 | 5);
    other.cmd(0xF2000000 | 8 << 12 | 4, 1u << 24 | 20 << 12 | 12);  // tile 1, (2, 1) to (5, 3)
    other.image(0x100).load_block().end().at(0x100, std::vector<std::uint8_t>(32, 0));
    textures.clear();
    auto state = scan_texture_state(other.data, 0, textures);
    EXPECT_EQ(state.wrap_s, WrapMode::Repeat);
    EXPECT_EQ(state.scale_s, 1.0f);
    EXPECT_EQ(state.origin_s, 2.0f);
    EXPECT_EQ(state.origin_t, 1.0f);
    ASSERT_EQ(state.texture, 0u);
    EXPECT_EQ(textures[0].width, 4u);  // ((20 - 8) >> 2) + 1
    EXPECT_EQ(textures[0].height, 3u);

    // A tile of 257 texels is not decoded; its scale and wraps are still reported.
    for (const bool wide : {true, false}) {
        ListBuilder big;
        big.image(0x100).tile(format_i, size_8bit, 2u << 8 | 1).load_block();
        big.tile_size(wide ? 257 : 1, wide ? 1 : 257).end();
        textures.clear();
        state = scan_texture_state(big.data, 0, textures);
        EXPECT_FALSE(state.texture);
        EXPECT_TRUE(textures.empty());
        EXPECT_EQ(state.size_s, 32.0f);
        EXPECT_EQ(state.scale_s, 0.5f);
        EXPECT_EQ(state.wrap_s, WrapMode::Clamp);
    }

    // A load from address 0 counts as no load.
    ListBuilder zero;
    zero.image(0).tile(format_i, size_8bit).load_block().tile_size(2, 2).end();
    EXPECT_FALSE(scan_texture_state(zero.data, 0, textures).texture);
}

// The size a state's texture will take is known without decoding it.
TEST(TextureState, BytesOfTheTextureWithoutDecodingIt) {
    struct Case {
        const char* name;
        ListBuilder list;
    };
    Case cases[] = {
        {"nothing loaded", ListBuilder().tile(format_i, size_8bit).tile_size(8, 8).end()},
        {"8 x 4", ListBuilder().image(0x100).tile(format_i, size_8bit).load_block().tile_size(8, 4).end()},
        {"256 x 256", ListBuilder().image(0x100).tile(format_rgba, size_16bit).load_block().tile_size(256, 256).end()},
        {"257 wide", ListBuilder().image(0x100).tile(format_i, size_8bit).load_block().tile_size(257, 1).end()},
        {"load from 0", ListBuilder().image(0).tile(format_i, size_8bit).load_block().tile_size(2, 2).end()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DecodedTexture> textures;
        scan_texture_state(c.list.data, 0, textures);
        const std::uint64_t decoded = textures.empty() ? 0 : textures[0].pixels.size();
        EXPECT_EQ(texture_state_bytes(c.list.data, 0), decoded);
    }
    EXPECT_EQ(texture_state_bytes(cases[2].list.data, 0), 256u * 256 * 4);

    // Two entries name the same list, a third one past the data.
    std::vector<DecodedTexture> textures;
    ListBuilder two;
    two.cmd(0, 0x100).cmd(0, 0x100).cmd(0, 0x9999).at(0x100, cases[1].list.data);
    scan_texture_state_table(two.data, 0, 0, 3, textures);
    std::uint64_t decoded = 0;
    for (const DecodedTexture& t : textures) decoded += t.pixels.size();
    EXPECT_EQ(texture_state_table_bytes(two.data, 0, 0, 3), decoded);
}

TEST(TextureState, Tables) {
    // Entry k of the table at 0 names the display list at its second word.
    ListBuilder list;
    list.cmd(0, 0x40).cmd(0, 0x60).cmd(0, 0x2000);
    list.at(0x40, {}).tile(format_i, size_8bit, 1u << 8).end();
    list.at(0x60, {}).tile(format_i, size_8bit, 2u << 8).end();
    std::vector<DecodedTexture> textures;
    const auto states = scan_checked_texture_state_table(list.data, 0, 0, 2, textures);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].wrap_s, WrapMode::Mirror);
    EXPECT_EQ(states[1].wrap_s, WrapMode::Clamp);

    // The lenient form: a list past the data gives the defaults; an entry outside the data
    // counts as offset 0, whose commands here lead on to the list at 0x40.
    const auto past = scan_texture_state_table(list.data, 8, 1, 2, textures);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(past[0], TextureState{});
    const auto outside = scan_texture_state_table(list.data, list.data.size() - 4, 0, 1, textures);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].wrap_s, WrapMode::Mirror);
    EXPECT_TRUE(scan_texture_state_table(list.data, 0, 2, 2, textures).empty());
}

}  // namespace
