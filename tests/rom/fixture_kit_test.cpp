// The kit's own checks: later cartridge tests trust these builders.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/cartridge.hpp"

namespace {

TEST(FixtureKit, DeflateHelpersRoundTrip) {
    // Covers empty input, a single byte, and a size beyond both the 65535 bytes of one stored
    // deflate block and the 32 KiB window.
    for (const std::size_t size : {0u, 1u, 70000u}) {
        SCOPED_TRACE(size);
        const auto plain = support::noise(size, 9);
        EXPECT_EQ(support::inflate_raw(support::deflate_raw(plain)), plain);
        EXPECT_EQ(support::zlib_decompress(support::zlib_compress(plain)), plain);
    }
    const auto packed = support::zlib_compress(support::noise(100, 1));
    EXPECT_EQ(packed[0], 0x78);  // a zlib header, unlike the raw form
    // The helpers return no value for input they cannot decode: here a cut zlib stream given to
    // the raw form, then raw data without a zlib header.
    EXPECT_FALSE(support::inflate_raw(std::span(packed).first(10)));
    EXPECT_FALSE(support::zlib_decompress(support::deflate_raw(support::noise(100, 1))));
}

TEST(FixtureKit, ByteOrdersAndImages) {
    const std::vector<std::uint8_t> z64{1, 2, 3, 4, 5, 6, 7};
    // V64 swaps bytes in pairs and N64 reverses groups of four. A tail too short for a full group
    // keeps its order: 7 here, and 5, 6, 7 below.
    EXPECT_EQ(support::in_byte_order(z64, support::ByteOrder::V64), (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 7}));
    EXPECT_EQ(support::in_byte_order(z64, support::ByteOrder::N64), (std::vector<std::uint8_t>{4, 3, 2, 1, 5, 6, 7}));

    support::ImageBuilder b(support::Game::Cruisn);
    // Values are stored high byte first: 1.0f is 3F 80 00 00, and -2 is FF FE, so its low byte is
    // at 0x500D.
    b.u32s(0x5000, {0x11223344, 0x55667788}).f32(0x5008, 1.0f).i16(0x500C, -2);
    const std::size_t end = b.deflate_block(0x6000, support::noise(300, 2));
    EXPECT_EQ(b.size(), end);
    const auto image = b.image();
    EXPECT_EQ(image.data[0], 0x80);
    EXPECT_EQ(image.data[0x5004], 0x55);
    EXPECT_EQ(image.data[0x5008], 0x3F);
    EXPECT_EQ(image.data[0x500D], 0xFE);
    // The deflate stream starts four bytes into the block.
    EXPECT_EQ(support::inflate_raw(std::span(image.data).subspan(0x6004)), support::noise(300, 2));
    EXPECT_EQ(support::cartridge_size(support::Game::Mk64), 12u << 20);
}

TEST(FixtureKit, Mk64CourseLayoutsCheckThemselves) {
    // Yoshi Valley's spawn table would run into its item boxes.
    EXPECT_THROW(support::kit_course({.index = 4, .spawn_records = 40}), std::logic_error);
    EXPECT_THROW(support::kit_course({.index = 20}), std::logic_error);
    EXPECT_THROW(support::kit_course({.lanes = 16}), std::logic_error);
    EXPECT_THROW(support::kit_course({.path_nodes = 5000, .lanes = 15}), std::logic_error);

    // Padding ends in an End, so a list starts at the address sought.
    support::PackedList p;
    p.end();
    support::seek_packed(p, 0x07000028);
    // Positions count unpacked commands of 8 bytes: 0x28 / 8 is 5, although only three packed
    // bytes are stored. Seeking the current address adds nothing, and an earlier one throws
    // because written commands cannot be taken back.
    EXPECT_EQ(p.position(), 5u);
    EXPECT_EQ(p.bytes(), (std::vector<std::uint8_t>{0x2A, 0x00, 0x2A}));
    support::seek_packed(p, 0x07000028);
    EXPECT_EQ(p.position(), 5u);
    EXPECT_THROW(support::seek_packed(p, 0x07000020), std::logic_error);

    const support::KitCourse kit = support::kit_course({.index = 0, .path_nodes = 10, .lanes = 2, .road_lists = 2});
    // Ten nodes by two lanes give 20 quads of two triangles each, 40 in all. Two lanes have three
    // edges, hence three vertices per node below.
    EXPECT_EQ(kit.road_triangles, 10u * 2u * 2u);
    EXPECT_EQ(kit.sections, 17u);
    EXPECT_EQ(kit.data.vertices.size(), 10u * 3u + 4u * kit.named_lists.size());
}

}  // namespace
