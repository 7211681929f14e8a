/*
 * Writes a small synthetic course 2 into a cartridge image, decodes it again and checks the
 * pieces, from the course table record to segments, vertices, display lists and textures. Failure
 * cases damage either the course description before it is written or the finished image
 * afterwards. The later tests call the vertex converter and the segment record reader directly on
 * byte buffers, to pin where each stops on partial or ended data.
 */
#include "games/mk64/course_segments.hpp"

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using support::RomCourseData;

// Table records are 48 bytes long. The failure cases patch fields at offsets from here.
constexpr std::size_t record_of_2 = 0x122390 + 48 * 2;

// Course 2 with three vertices, one list and the given textures.
RomCourseData small_course(std::vector<support::RomCourseTexture> textures = {}) {
    RomCourseData d;
    d.index = 2;
    d.segment6.u32(0x10, 0xCAFEF00D);
    // Order is position, s, t, red, green, blue, alpha. The low bits of red and green are set on
    // purpose, so that the conversion test can tell flags from colour.
    d.vertices = {{1, 2, 3, 64, -32, 0xFF, 0x02, 7, 0}, {-4, 5, -6, 0, 0, 0x10, 0x11, 0x20, 9}, {}};
    d.lists.vertices(0, 3).triangle(0, 1, 2).end();
    d.segment9.u32(0x20, 0x12345678);
    d.texture_list = 0x09000100;
    d.textures = std::move(textures);
    return d;
}

std::vector<std::uint8_t> image_with(const RomCourseData& d) {
    support::ImageBuilder b(support::Game::Mk64);
    support::write_rom_course(b, d, support::kit_course_data_at);
    return b.data();
}

TEST(CourseSegments, DecodesEveryPiece) {
    const std::vector<std::uint8_t> image = image_with(small_course());
    auto s = mk64::decode_course_segments(image, 2);
    ASSERT_TRUE(s.ok()) << s.error().long_form();
    EXPECT_EQ(rom::read_be_u32(s->segment6, 0x10), 0xCAFEF00Du);
    // Vertices stay as raw 14-byte records at this stage; convert_rom_vertices turns them into
    // floats later.
    EXPECT_EQ(s->vertices.size(), 3u * 14u);
    ASSERT_EQ(s->lists.commands.size(), 3u);
    EXPECT_EQ(s->lists.commands[1].kind, mk64::CommandKind::Triangle);
    EXPECT_TRUE(s->segment5.empty());
    // Segment 9 is not copied out. The base is an offset into the image, so it is of use just
    // together with that image.
    EXPECT_EQ(rom::read_be_u32(image, s->seg9_base + 0x20), 0x12345678u);

    const auto record = mk64::read_course_table_record(image, 2);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->vertex_count, 3u);
    EXPECT_EQ(record->seg9_base, s->seg9_base);
}

// Each stated size is rounded up to a multiple of 16 and the textures follow one another without
// gaps. The starts here are 0, 0x800, 0xFF0 and 0x1030, and the end is 0x1050. The second texture
// guards against rounding to whole 0x800 blocks, which would move everything after it.
TEST(CourseSegments, TexturesTakeTheirStatedSizeInSixteens) {
    const auto pattern = [](std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); };
    const std::vector<std::uint8_t> image = image_with(small_course({
        {pattern(0x7F4, 0xA1), 0x7F4, std::nullopt},  // occupies 0x800, the last 12 bytes zero
        {pattern(0x7F0, 0xB2), 0x7F0, std::nullopt},  // exactly 0x7F0
        {pattern(100, 0xC3), 64, std::nullopt},       // cut to its size
        {pattern(10, 0xD4), 20, std::nullopt},        // padded to 32
    }));
    auto s = mk64::decode_course_segments(image, 2);
    ASSERT_TRUE(s.ok()) << s.error().long_form();
    const std::vector<std::uint8_t>& seg5 = s->segment5;
    ASSERT_EQ(seg5.size(), 0x800u + 0x7F0u + 64u + 32u);
    EXPECT_EQ(seg5[0x7F3], 0xA1);
    EXPECT_EQ(seg5[0x7F4], 0);
    EXPECT_EQ(seg5[0x7FF], 0);
    EXPECT_EQ(seg5[0x800], 0xB2);
    EXPECT_EQ(seg5[0xFEF], 0xB2);
    EXPECT_EQ(seg5[0xFF0], 0xC3);
    EXPECT_EQ(seg5[0x102F], 0xC3);
    EXPECT_EQ(seg5[0x1030], 0xD4);
    EXPECT_EQ(seg5[0x1039], 0xD4);
    EXPECT_EQ(seg5[0x103A], 0);
}

TEST(CourseSegments, RefusesWhatDoesNotFit) {
    struct Case {
        const char* name;
        // Runs on the description before the image is built; the image edit below runs on the
        // finished bytes. A null entry means that stage is left alone.
        std::function<void(RomCourseData&)> course;
        std::function<void(std::vector<std::uint8_t>&)> image;
        std::string error;
    };
    // Stores the value with its highest byte first, as the image's table fields are read.
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The address 0x17fffff in two messages is 0x800000 plus the patched offset 0xFFFFFF. In the
    // last case the sizes are 0x800000 and 0x800001; the second rounds up to 0x800010, so the sum
    // passes 0x1000000. The few bytes of data behind them show that the stated sizes decide.
    const Case cases[] = {
        {"record past the image", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(record_of_2 + 40); },
         "course table record 2 lies outside the image"},
        {"segment 6 backwards", nullptr,
         [&](std::vector<std::uint8_t>& b) { put32(b, record_of_2 + 4, rom::read_be_u32(b, record_of_2) - 1); },
         "segment 6: block 0x800000..0x7fffff lies outside the image"},
        {"vertices past the image", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, record_of_2 + 24, 0xFFFFFF); },
         "vertices: block at 0x17fffff lies outside the image"},
        {"too few vertices", [](RomCourseData& d) { d.vertex_count = 4; }, nullptr,
         "vertex data shorter than the course table says"},
        {"lists past the image", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, record_of_2 + 32, 0x07FFFFFF); },
         "display lists at 0x17fffff lie outside the image"},
        {"texture list past the image", nullptr,
         [&](std::vector<std::uint8_t>& b) { put32(b, record_of_2 + 40, 0x09FFFFFF); },
         "course texture list runs past the end of the image"},
        {"texture not MIO0", [](RomCourseData& d) { d.textures = {{{}, 16, std::vector<std::uint8_t>(32, 7)}}; },
         nullptr, "course texture: missing MIO0 header"},
        {"textures beyond 16 MiB",
         [](RomCourseData& d) { d.textures = {{{1, 2, 3}, 0x800000, std::nullopt}, {{1}, 0x800001, std::nullopt}}; },
         nullptr, "course textures exceed the 16 MiB texture segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The course starts out valid and has one texture, so the texture list is read and each
        // case fails for the one thing it changes.
        RomCourseData d = small_course({{std::vector<std::uint8_t>(32, 1), 32, std::nullopt}});
        if (c.course) c.course(d);
        std::vector<std::uint8_t> image = image_with(d);
        if (c.image) c.image(image);
        const auto s = mk64::decode_course_segments(image, 2);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().short_form(), c.error);
    }
}

TEST(CourseSegments, ConvertsRomVertices) {
    const RomCourseData d = small_course();
    const auto v = mk64::convert_rom_vertices(support::rom_vertex_bytes(d.vertices));
    ASSERT_EQ(v.size(), 3u);
    // The two low bits of red and green are flags; the alpha byte is ignored.
    EXPECT_EQ(v[0].r, 0xFC / 255.0f);
    EXPECT_EQ(v[0].g, 0.0f);
    EXPECT_EQ(v[0].b, 7 / 255.0f);
    EXPECT_EQ(v[0].a, 1.0f);
    // Green's two low bits sit above red's. Green 0x02 and red 0xFF give (2 << 2) | 3 = 11, and
    // the colours left are 0x00 and 0xFC.
    EXPECT_EQ(v[0].flags, (2 << 2) | 3);
    EXPECT_EQ(v[0].pos, glm::vec3(1, 2, 3));
    EXPECT_EQ(v[0].s, 64.0f);
    EXPECT_EQ(v[0].t, -32.0f);
    EXPECT_EQ(v[1].pos, glm::vec3(-4, 5, -6));
    EXPECT_EQ(v[1].g, 0x10 / 255.0f);
    EXPECT_EQ(v[1].flags, (1 << 2) | 0);
    // A partial record at the end is not a vertex.
    std::vector<std::uint8_t> bytes = support::rom_vertex_bytes(d.vertices);
    // Leaves 41 of 42 bytes: two whole records of 14 and 13 bytes over.
    bytes.resize(bytes.size() - 1);
    EXPECT_EQ(mk64::convert_rom_vertices(bytes).size(), 2u);
}

TEST(CourseSegments, SegmentRecordsEndWhereTheTableOrTheBytesEnd) {
    support::SegmentBytes seg;
    std::vector<glm::vec3> points;
    for (int i = 0; i < 600; ++i) points.push_back({static_cast<float>(i), -1.0f, 2.0f});
    const std::uint16_t params[] = {5, 9};
    // Returns the offset just after the end mark. The three points written there next must not
    // show up in the results.
    const std::size_t end = seg.points(0x10, points, params);
    seg.points(end, std::vector<glm::vec3>(3, glm::vec3{1.0f}));  // beyond the end mark

    const auto all = mk64::read_segment_records(seg.data(), 0x10, 8, 1000);
    ASSERT_EQ(all.size(), 600u);
    EXPECT_EQ(all[1], (mk64::SegmentRecord{{1, -1, 2}, 9}));
    // The limit of 512 is reached before the end mark at record 600. With the limit of 1000 above,
    // the end mark stops the read first.
    EXPECT_EQ(mk64::read_segment_records(seg.data(), 0x10, 8, 512).size(), 512u);

    struct Case {
        const char* name;
        std::size_t bytes, offset, stride, count;
    };
    // A record counts just when it fits whole, so 7 bytes of an 8-byte record add nothing. With a
    // stride of 10, the mark 600 * 8 = 4800 bytes in is met at record 4800 / 10 = 480. An offset
    // beyond the buffer must give no records, so the remaining length must not wrap below zero.
    const Case cases[] = {
        {"first record cut off", 0x10 + 7, 0x10, 8, 0},
        {"last record cut off", 0x10 + 8 * 3 + 7, 0x10, 8, 3},
        {"wider records", seg.size(), 0x10, 10, 480},
        {"offset past the end", seg.size(), seg.size() + 8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> bytes(seg.data().data(), c.bytes);
        EXPECT_EQ(mk64::read_segment_records(bytes, c.offset, c.stride, 1000).size(), c.count);
    }
}

}  // namespace
