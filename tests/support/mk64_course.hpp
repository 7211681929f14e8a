#pragma once
// Mario Kart 64 cartridge courses for synthetic images. RomCourseData holds
// the pieces of one course (segment 6, segment 9, the 14-byte course
// vertices, the packed display lists, the course textures) and
// write_rom_course lays them out with the course-table record that points at
// them. kit_course builds a whole drivable course for any index 0 to 19,
// shaped by the catalogue: a road ring split into lists drawn through
// segment-6 wrappers from the section tables, a list at every address the
// catalogue names, the racing path, item boxes, a track-section table, the
// actor spawn tables and actor display lists. Every size is configurable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "support/display_list_assembler.hpp"
#include "support/image_builder.hpp"

namespace support {

// One 14-byte course vertex. The low two bits of r and g are vertex flags.
struct RomCourseVertex {
    std::int16_t x = 0, y = 0, z = 0;
    std::int16_t s = 0, t = 0;  // texels * 32
    std::uint8_t r = 200, g = 200, b = 200, a = 255;
};

std::vector<std::uint8_t> rom_vertex_bytes(std::span<const RomCourseVertex> vertices);

// Bytes that grow (zero-filled) to cover every write: a segment's content.
class SegmentBytes {
public:
    SegmentBytes& bytes(std::size_t offset, std::span<const std::uint8_t> data);
    SegmentBytes& u8(std::size_t offset, std::uint8_t v);
    SegmentBytes& u16(std::size_t offset, std::uint16_t v);
    SegmentBytes& u32(std::size_t offset, std::uint32_t v);
    SegmentBytes& i16(std::size_t offset, std::int16_t v);
    // Records of `stride` bytes (x, y, z as i16, the parameter as u16, zero
    // beyond), then a record with x = -32768; returns the offset past it.
    std::size_t points(std::size_t offset, std::span<const glm::vec3> positions,
                       std::span<const std::uint16_t> parameters = {}, std::size_t stride = 8);
    SegmentBytes& pad_to(std::size_t size);

    std::size_t size() const { return data_.size(); }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

struct RomCourseTexture {
    std::vector<std::uint8_t> texels;        // decompressed
    std::uint32_t stated_size = 0;           // the list entry's size (rounded up to 16 by the loader)
    std::optional<std::vector<std::uint8_t>> stored;  // written in place of the MIO0 block
};

struct RomCourseData {
    std::uint32_t index = 0;  // the course-table record written
    SegmentBytes segment6;
    SegmentBytes segment9;
    std::vector<RomCourseVertex> vertices;
    PackedList lists;
    std::vector<RomCourseTexture> textures;
    std::uint32_t texture_list = 0x09000800;  // segment-9 address the texture list is written at
    std::optional<std::uint32_t> vertex_count;  // the record's count; default: every vertex
};

// Segment 6 (MIO0), the vertices (MIO0), the packed lists, the texture blocks
// (MIO0 each) and segment 9 (raw, with the texture list filled in) from
// `data_at` on, which must lie at 0x641F70 or above (texture blocks are
// addressed from there), and the course-table record; returns the offset
// past what it wrote.
std::size_t write_rom_course(ImageBuilder& image, const RomCourseData& data, std::size_t data_at);

// Pads the packed stream so its next command sits at the segment-7 address,
// ending the padding with an End so a list starts there.
void seek_packed(PackedList& lists, std::uint32_t address);

// A 32 x 32 RGBA5551 course texture (2048 bytes, so texture j sits at
// segment-5 block j): opaque, in a pattern of its own per `seed`.
std::vector<std::uint8_t> kit_course_texture(std::uint32_t seed);

struct KitCourseOptions {
    std::uint32_t index = 0;        // 0 to 19: the catalogue record followed
    std::size_t path_nodes = 48;    // ring nodes; also the racing path of a race course
    std::size_t lanes = 2;          // road quads across each path segment, 1 to 15
    std::size_t road_lists = 4;     // display lists the road is split into (at most the sections)
    std::size_t textures = 2;       // course textures; road list r uses texture r % textures
    std::size_t item_boxes = 8;
    std::size_t spawn_records = 3;  // records in each actor spawn table
    float radius = 1500.0f;         // of the ring
    float road_width = 160.0f;
    // When not empty, the closed centre line of the road in place of the
    // ring (path_nodes and radius then go unused), turning either way; the
    // road is built across it to its right and left.
    std::vector<glm::vec3> centre_line{};
};

// What the kit wrote, for tests to check a build against.
struct KitCourse {
    RomCourseData data;  // may still be edited before it is written
    std::vector<glm::vec3> path;        // the ring's nodes (written only for race courses)
    std::vector<glm::vec3> item_boxes;
    std::vector<std::uint32_t> road_lists;   // segment-7 addresses
    std::vector<std::uint32_t> named_lists;  // every address the catalogue names, ascending
    std::size_t road_triangles = 0;
    std::size_t sections = 0;                // track sections of the section tables (entries / 4)
    std::size_t actor_lists = 0;             // actor display lists written
};

inline constexpr std::size_t kit_decoration_triangles = 2;  // one quad per named list

KitCourse kit_course(const KitCourseOptions& options);

// A closed centre line for Royal Raceway (course 7) of 883 nodes whose
// copies Zidar Eduz Raceway can join: nodes 10 to 882 run round a wide
// clockwise loop that keeps clear of the connectors' arc, and nodes 882 to
// 10 close it along a straight the connectors take over. Flat at height 0.
std::vector<glm::vec3> kit_royal_centre_line();

// The sixteen race courses, in table order, each shaped by `shape` (its
// index and centre line unused) except Royal Raceway, which runs along
// kit_royal_centre_line: what Derod Uvez Ultra and Zidar Eduz Raceway join.
std::vector<KitCourse> kit_race_courses(const KitCourseOptions& shape);

// Spawn-table parameters the kit cycles through, per course and table offset
// (a single 0 where the course's steps take any parameter).
std::vector<std::uint16_t> kit_spawn_parameters(std::uint32_t index, std::size_t table);

}  // namespace support
