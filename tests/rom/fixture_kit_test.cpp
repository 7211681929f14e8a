// The kit's own checks: later cartridge tests trust these builders.
#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

TEST(FixtureKit, DeflateHelpersRoundTrip) {
    for (const std::size_t size : {0u, 1u, 70000u}) {
        SCOPED_TRACE(size);
        const auto plain = support::noise(size, 9);
        EXPECT_EQ(support::inflate_raw(support::deflate_raw(plain)), plain);
        EXPECT_EQ(support::zlib_decompress(support::zlib_compress(plain)), plain);
    }
    const auto packed = support::zlib_compress(support::noise(100, 1));
    EXPECT_EQ(packed[0], 0x78);  // a zlib header, unlike the raw form
    EXPECT_FALSE(support::inflate_raw(std::span(packed).first(10)));
    EXPECT_FALSE(support::zlib_decompress(support::deflate_raw(support::noise(100, 1))));
}

TEST(FixtureKit, ByteOrdersAndImages) {
    const std::vector<std::uint8_t> z64{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(support::in_byte_order(z64, support::ByteOrder::V64), (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 7}));
    EXPECT_EQ(support::in_byte_order(z64, support::ByteOrder::N64), (std::vector<std::uint8_t>{4, 3, 2, 1, 5, 6, 7}));

    support::ImageBuilder b(support::Game::Cruisn);
    b.u32s(0x5000, {0x11223344, 0x55667788}).f32(0x5008, 1.0f).i16(0x500C, -2);
    const std::size_t end = b.deflate_block(0x6000, support::noise(300, 2));
    EXPECT_EQ(b.size(), end);
    const auto image = b.image();
    EXPECT_EQ(image.data[0], 0x80);
    EXPECT_EQ(image.data[0x5004], 0x55);
    EXPECT_EQ(image.data[0x5008], 0x3F);
    EXPECT_EQ(image.data[0x500D], 0xFE);
    EXPECT_EQ(support::inflate_raw(std::span(image.data).subspan(0x6004)), support::noise(300, 2));
    EXPECT_EQ(support::cartridge_size(support::Game::Mk64), 12u << 20);
}

}  // namespace
