/*
 * Unpacks one course from the cartridge image and turns its raw tables into working values. The
 * course table record is read first, because it supplies the bases and addresses for the other
 * blocks. Each offset is checked against the image before a subspan or direct read uses it, and a
 * failure ends the whole decode. The vertex and point readers at the end work on already unpacked
 * bytes and stop quietly at the end of their input instead of failing.
 */
#include "games/mk64/course_segments.hpp"

#include <algorithm>
#include <limits>

#include "base/bytes.hpp"
#include "rom/mio0.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::mk64 {
namespace {

// Drops the top byte, which holds the segment number: 0x04001230 becomes 0x001230.
constexpr std::uint32_t low24(std::uint32_t address) { return address & 0xFFFFFF; }

base::Result<std::vector<std::uint8_t>> segment6_of(std::span<const std::uint8_t> image,
                                                    const CourseTableRecord& r) {
    // The first test keeps the subtraction below from wrapping, the second keeps the block inside
    // the image.
    if (r.seg6_start > r.seg6_end || r.seg6_end > image.size())
        return base::fail("block {:#x}..{:#x} lies outside the image", r.seg6_start, r.seg6_end);
    return rom::decompress_mio0(image.subspan(r.seg6_start, r.seg6_end - r.seg6_start));
}

// Appends the course textures to the segment-5 image in list order.
base::Status append_course_textures(std::span<const std::uint8_t> image, std::uint64_t list_offset,
                                    std::vector<std::uint8_t>& segment5) {
    constexpr std::size_t entry_size = 16;
    for (std::uint64_t at = list_offset;; at += entry_size) {
        // Testing at > size first matters: the sizes are unsigned, so the subtraction would wrap
        // for an offset past the end.
        if (at > image.size() || image.size() - at < entry_size)
            return base::fail("course texture list runs past the end of the image");
        // A zero first word ends the list, yet that closing entry must still have its full 16
        // bytes inside the image.
        const std::uint32_t block = rom::read_be_u32(image, static_cast<std::size_t>(at));
        if (block == 0) return base::ok();
        const std::uint32_t stated = rom::read_be_u32(image, static_cast<std::size_t>(at + 8));

        TRY_ASSIGN(std::vector<std::uint8_t> texture,
                   rom::decompress_mio0_at(image, texture_block_base + low24(block)).context("course texture"));
        // Rounds up to a multiple of 16, so 2049 becomes 2064. The 64-bit sum keeps a stated size
        // near 4 GiB from wrapping to a small one.
        const std::uint64_t size = (std::uint64_t{stated} + 15) / 16 * 16;
        // Segment-5 addresses reach 16 MiB; a list claiming more is damaged.
        if (segment5.size() + size > segment_span)
            return base::fail("course textures exceed the 16 MiB texture segment");
        // The stated size decides the length, not the decoded one: the data is cut or zero-filled
        // so the next texture starts at the offset the addresses expect.
        texture.resize(static_cast<std::size_t>(size), 0);
        segment5.insert(segment5.end(), texture.begin(), texture.end());
    }
}

}  // namespace

base::Result<CourseTableRecord> read_course_table_record(std::span<const std::uint8_t> image, std::uint64_t index) {
    // A huge index could wrap this product, but the index limit below is tested first and rejects
    // it before the offset is used.
    const std::uint64_t at = course_table_offset + course_table_record_size * index;
    if (index >= std::numeric_limits<std::uint32_t>::max() || !base::fits(image, at, course_table_record_size))
        return base::fail("course table record {} lies outside the image", index);
    // The cursor moves through the record, so the reads and skips must keep this order: data_base
    // is at byte 8, seg9_base at 16 and texture_list_addr at 40.
    base::BeCursor in(image, static_cast<std::size_t>(at));
    CourseTableRecord r;
    r.seg6_start = in.u32();
    r.seg6_end = in.u32();
    r.data_base = in.u32();
    in.skip(4);
    r.seg9_base = in.u32();
    in.skip(4);
    r.vertex_addr = in.u32();
    r.vertex_count = in.u32();
    r.packed_addr = in.u32();
    in.skip(4);
    r.texture_list_addr = in.u32();
    return r;
}

base::Result<CourseSegments> decode_course_segments(std::span<const std::uint8_t> image, std::uint64_t index) {
    TRY_ASSIGN(const CourseTableRecord r, read_course_table_record(image, index));
    CourseSegments out;
    out.seg9_base = r.seg9_base;
    TRY_ASSIGN(out.segment6, segment6_of(image, r).context("segment 6"));

    TRY_ASSIGN(out.vertices,
               rom::decompress_mio0_at(image, std::uint64_t{r.data_base} + low24(r.vertex_addr)).context("vertices"));
    // A count of 100 needs 1400 bytes. Fewer is an error; surplus bytes are cut so that only
    // whole, counted records remain.
    const std::uint64_t vertex_bytes = std::uint64_t{r.vertex_count} * rom_vertex_size;
    if (out.vertices.size() < vertex_bytes) return base::fail("vertex data shorter than the course table says");
    out.vertices.resize(static_cast<std::size_t>(vertex_bytes));

    // The byte code carries its own end mark.
    const std::uint64_t packed = std::uint64_t{r.data_base} + low24(r.packed_addr);
    if (packed > image.size()) return base::fail("display lists at {:#x} lie outside the image", packed);
    out.lists = decode_display_list(image.subspan(static_cast<std::size_t>(packed)));

    TRY_STATUS(append_course_textures(image, std::uint64_t{r.seg9_base} + low24(r.texture_list_addr), out.segment5));
    return out;
}

std::vector<world::RomVertex> convert_rom_vertices(std::span<const std::uint8_t> records) {
    std::vector<world::RomVertex> out;
    out.reserve(records.size() / rom_vertex_size);
    // The offset advances only past whole records, so the subtraction cannot wrap, and a trailing
    // partial record is dropped.
    for (std::size_t at = 0; records.size() - at >= rom_vertex_size; at += rom_vertex_size) {
        const std::uint8_t* p = records.data() + at;
        // Joins two big-endian bytes and takes the sign from the 16-bit cast: FF 38 becomes -200.
        const auto i16 = [p](int k) { return static_cast<float>(static_cast<std::int16_t>(p[k] << 8 | p[k + 1])); };
        world::RomVertex v;
        const std::uint8_t red = p[10], green = p[11], blue = p[12];
        // The low two bits of red and green are flags, not colour.
        v.r = static_cast<float>(red & 0xFC) / 255.0f;
        v.g = static_cast<float>(green & 0xFC) / 255.0f;
        v.b = static_cast<float>(blue) / 255.0f;
        v.a = 1.0f;
        v.s = i16(6);
        v.t = i16(8);
        v.pos = glm::vec3{i16(0), i16(2), i16(4)};
        // Red's flag bits land in bits 0 and 1, green's in bits 2 and 3: red ending in 2 and green
        // ending in 1 give 6.
        v.flags = static_cast<std::uint8_t>((green & 3) << 2 | (red & 3));
        out.push_back(v);
    }
    return out;
}

std::vector<SegmentRecord> read_segment_records(std::span<const std::uint8_t> segment, std::size_t offset,
                                                std::size_t stride, std::size_t limit) {
    std::vector<SegmentRecord> out;
    // A record takes 8 bytes, but only stride bytes are checked below; a smaller stride could read
    // past them, and a zero stride would not advance.
    if (stride < 8) return out;
    for (std::size_t at = offset; out.size() < limit && base::fits(segment, at, stride); at += stride) {
        const auto x = static_cast<std::int16_t>(rom::read_be_u16(segment, at));
        if (x == end_of_points) break;
        const auto y = static_cast<std::int16_t>(rom::read_be_u16(segment, at + 2));
        const auto z = static_cast<std::int16_t>(rom::read_be_u16(segment, at + 4));
        out.push_back({glm::vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)},
                       rom::read_be_u16(segment, at + 6)});
    }
    return out;
}

}  // namespace dunevar::mk64
