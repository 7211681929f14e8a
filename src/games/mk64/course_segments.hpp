#pragma once
// Where a cartridge course's data lies and how it is unpacked: the course
// table record, the decompressed segment 6, the course vertices, the packed
// display lists and the segment-5 texture image built from the course's
// texture list. Also the two small readers of segment-6 tables (points with
// a parameter) that the path, item-box and actor-spawn tables share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "games/mk64/display_list.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t course_table_offset = 0x122390;
inline constexpr std::size_t course_table_record_size = 48;
// Course texture and actor texture blocks are addressed from here.
inline constexpr std::size_t texture_block_base = 0x641F70;
inline constexpr std::size_t rom_vertex_size = 14;
// Segment addresses carry 24-bit offsets, so nothing beyond this is addressable.
inline constexpr std::size_t segment_span = std::size_t{1} << 24;

struct CourseTableRecord {
    std::uint32_t seg6_start = 0;         // MIO0 block of segment 6
    std::uint32_t seg6_end = 0;           // exclusive
    std::uint32_t data_base = 0;          // ROM base of the vertex and list addresses
    std::uint32_t seg9_base = 0;          // segment 9 starts here, uncompressed
    std::uint32_t vertex_addr = 0;        // segmented; low 24 bits + data_base
    std::uint32_t vertex_count = 0;       // 14-byte course vertices
    std::uint32_t packed_addr = 0;        // segmented; low 24 bits + data_base
    std::uint32_t texture_list_addr = 0;  // segment 9

    bool operator==(const CourseTableRecord&) const = default;
};

// Fails when the record does not lie inside the image.
base::Result<CourseTableRecord> read_course_table_record(std::span<const std::uint8_t> image, std::uint64_t index);

struct CourseSegments {
    std::vector<std::uint8_t> segment6;
    std::vector<std::uint8_t> vertices;  // exactly vertex_count 14-byte records
    DisplayList lists;
    // The course textures back to back, each padded to a multiple of 16 bytes;
    // segment-5 addresses are offsets into it.
    std::vector<std::uint8_t> segment5;
    std::uint32_t seg9_base = 0;
};

// Unpacks course `index` (0 to 19). A MIO0 error comes back with the context
// "segment 6", "vertices" or "course texture"; blocks or tables that do not
// lie inside the image fail the same way, never reading outside it.
base::Result<CourseSegments> decode_course_segments(std::span<const std::uint8_t> image, std::uint64_t index);

// One working vertex per 14-byte record, in order: colour without the two
// flag bits of red and green, raw s, t and position, the flags.
std::vector<world::RomVertex> convert_rom_vertices(std::span<const std::uint8_t> records);

// One record of a segment-6 point table: x, y, z as i16 and a u16 parameter.
struct SegmentRecord {
    glm::vec3 position{0.0f};
    std::uint16_t parameter = 0;

    bool operator==(const SegmentRecord&) const = default;
};

inline constexpr std::int16_t end_of_points = -32768;

// Records of `stride` bytes from `offset`, up to `limit` of them, ending
// before a record whose x is -32768 or one that would pass the end of the
// bytes. A table whose first record does not fit is empty.
std::vector<SegmentRecord> read_segment_records(std::span<const std::uint8_t> segment, std::size_t offset,
                                                std::size_t stride, std::size_t limit);

}  // namespace dunevar::mk64
