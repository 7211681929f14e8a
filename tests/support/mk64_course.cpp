/*
 * Builds a complete synthetic course and writes it into a cartridge image. kit_course fixes the
 * road shape and vertices, plans the position of each packed list, and then writes those lists and
 * the segment 6 and 9 tables that point at them. Planning comes before writing because lists call
 * others that lie further on. write_rom_course takes such data, lays it out as blocks, and records
 * their places in the course table. Layout conflicts within the kit raise std::logic_error.
 */
#include "support/mk64_course.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "games/mk64/catalogue.hpp"
#include "games/mk64/list_selection.hpp"
#include "support/mio0_writer.hpp"

namespace support {
namespace {

using dunevar::mk64::Mk64CourseInfo;

constexpr std::size_t course_table = 0x122390;
constexpr std::size_t texture_base = 0x641F70;
constexpr std::uint32_t segment7 = 0x07000000;

// Where each course keeps its item-box placements in segment 6.
constexpr std::size_t item_box_offsets[20] = {0x9498,  0x7250,  0x9370, 0xB3D0,  0x18110, 0x7810, 0x18E78,
                                              0xDB80,  0xFDE8,  0x143E0, 0x23AE0, 0x22E88, 0x9B80, 0x16338,
                                              0xCB40,  0x38,    0x80,    0x28,    0x13EC0, 0x58};

// One table of point records: a segment-6 offset, the bytes from one record to the next, and the
// values for the half at byte 6 of successive records.
struct SpawnTable {
    std::size_t offset;
    std::size_t stride;
    std::vector<std::uint16_t> parameters;  // cycled through
};

// The actor spawn tables each course reads.
std::vector<SpawnTable> spawn_tables(std::uint32_t index) {
    switch (index) {
        case 0: return {{0x9570, 8, {0}}, {0x9518, 8, {0}}};
        case 2: return {{0x9290, 8, {0}}};
        case 4: return {{0x180A0, 8, {0}}};
        case 5: return {{0x7718, 8, {0}}};
        case 6: return {{0x18F70, 8, {0, 1, 2, 3}}};
        case 7: return {{0xDA78, 8, {7, 6, 5}}, {0xD9F0, 8, {0}}};
        case 8: return {{0xFE80, 8, {0}}};
        case 9: return {{0x14330, 8, {0}}, {0x14200, 8, {0, 1, 2, 3, 4, 5}}};
        case 11: return {{0x22F08, 8, {5, 6, 7, 4, 8}}};
        case 18: return {{0x13F78, 10, {0, 4, 5, 6, 1}}};
        default: return {};
    }
}

// A Drawer list has no vertex command of its own, so it depends on its Loader having run just
// before. The table in actor_lists keeps each pair in that order.
enum class ActorListKind {
    Plain,     // untextured triangle
    Textured,  // a triangle textured by the start state
    Loader,    // loads the vertices only: the first of a pair
    Drawer,    // draws from the vertices already loaded: the second of a pair
};

struct ActorList {
    std::uint32_t address;  // segment 6
    ActorListKind kind;
};

// The actor display lists each course's actor steps run.
std::vector<ActorList> actor_lists(std::uint32_t index) {
    using K = ActorListKind;
    switch (index) {
        case 0: return {{0x06006A68, K::Plain}, {0x06006990, K::Textured}, {0x06009330, K::Plain}};
        case 2: return {{0x060090C8, K::Plain}};
        case 4: return {{0x06015B48, K::Plain}, {0x06016D70, K::Plain}};
        case 5: return {{0x060075A0, K::Plain}};
        case 6:
            return {{0x060186B8, K::Loader}, {0x060185F8, K::Drawer}, {0x06018A08, K::Loader},
                    {0x06018948, K::Drawer}, {0x06018D58, K::Loader}, {0x06018C98, K::Drawer}};
        case 7: return {{0x0600D4A0, K::Plain}, {0x0600D578, K::Plain}, {0x0600D850, K::Textured}};
        case 8: return {{0x0600FC70, K::Plain}};
        case 9:
            return {{0x06013F20, K::Plain}, {0x06013C00, K::Plain}, {0x06013CA0, K::Plain},
                    {0x06013D20, K::Plain}, {0x06013DA0, K::Plain}, {0x06013E20, K::Plain}};
        case 11: return {{0x06008528, K::Plain}, {0x06008628, K::Plain}, {0x06008728, K::Plain}};
        case 14: return {{0x0600CA60, K::Plain}};
        case 18: return {{0x06010CC0, K::Plain}, {0x06011DC8, K::Plain}, {0x06012EF0, K::Plain}, {0x060138D0, K::Plain}};
        default: return {};
    }
}

// Drops the segment number and divides the offset by 8, the size of an unpacked command:
// 0x07000010 is position 2. The reverse, used for the road lists, is segment7 + 8 * position.
std::uint32_t position_of(std::uint32_t address) { return (address >> 3) & 0x1FFFFF; }
// Rounds v up to a multiple of `to`: 17 to 16 gives 32, while 16 stays 16.
std::size_t align(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

// Segment-6 ranges already taken; a kit layout that overlaps itself is a bug of the kit.
class Claims {
public:
    // Ranges are half-open, so one may begin exactly where another ends. A conflict throws before
    // the new range is recorded.
    void claim(std::size_t begin, std::size_t size, const std::string& what) {
        for (const auto& [b, e, name] : taken_) {
            if (begin < e && b < begin + size)
                throw std::logic_error(fmt::format("kit course: {} at {:#x} overlaps {}", what, begin, name));
        }
        taken_.push_back({begin, begin + size, what});
        // Claims arrive in no particular order, so the end is the highest seen and not that of the
        // latest claim.
        end_ = std::max(end_, begin + size);
    }
    std::size_t end() const { return end_; }

private:
    struct Range {
        std::size_t begin, end;
        std::string name;
    };
    std::vector<Range> taken_;
    std::size_t end_ = 0;
};

// Pads the stream so the next command sits at `position`, ending the padding
// with an End so a list starts there.
void pad_to(PackedList& lists, std::uint32_t position) {
    // A stream can't go backwards, so callers have to write their lists in rising position order.
    // The check also keeps the unsigned subtractions below from wrapping.
    if (lists.position() > position)
        throw std::logic_error(fmt::format("kit course: list position {} already passed", position));
    // Already in place: no padding and no extra End. Otherwise the first loop brings the gap down
    // to three positions or fewer, and the second to the one that the End takes.
    if (lists.position() == position) return;
    while (position - lists.position() > 3) lists.op(0x00);
    while (position - lists.position() > 1) lists.op(0x2D);
    lists.end();
}

}  // namespace

// Only the offset part of the address counts; the segment number is ignored. Throws if the stream
// is already past that position.
void seek_packed(PackedList& lists, std::uint32_t address) { pad_to(lists, position_of(address)); }

// Each vertex takes 14 bytes: five big-endian halves (x, y, z, s, t), then the four colour bytes.
std::vector<std::uint8_t> rom_vertex_bytes(std::span<const RomCourseVertex> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 14);
    for (const RomCourseVertex& v : vertices) {
        for (const std::int16_t h : {v.x, v.y, v.z, v.s, v.t}) {
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(h) >> 8));
            out.push_back(static_cast<std::uint8_t>(h));
        }
        out.insert(out.end(), {v.r, v.g, v.b, v.a});
    }
    return out;
}

// Grows the segment as needed. Unlike ImageBuilder::bytes, an empty span still extends it to the
// offset.
SegmentBytes& SegmentBytes::bytes(std::size_t offset, std::span<const std::uint8_t> data) {
    if (data_.size() < offset + data.size()) data_.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), data_.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
}

SegmentBytes& SegmentBytes::u8(std::size_t offset, std::uint8_t v) { return bytes(offset, std::span(&v, 1)); }

SegmentBytes& SegmentBytes::u16(std::size_t offset, std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return bytes(offset, b);
}

SegmentBytes& SegmentBytes::u32(std::size_t offset, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return bytes(offset, b);
}

SegmentBytes& SegmentBytes::i16(std::size_t offset, std::int16_t v) {
    return u16(offset, static_cast<std::uint16_t>(v));
}

// Writes each point as x, y, z and a parameter, all 16-bit, then an end record whose x is -32768.
// The table takes (count + 1) * stride bytes, which is what the claims in kit_course reserve: 3
// points at stride 8 fill 32 bytes. Returns the offset past the end record.
std::size_t SegmentBytes::points(std::size_t offset, std::span<const glm::vec3> positions,
                                 std::span<const std::uint16_t> parameters, std::size_t stride) {
    std::size_t at = offset;
    for (std::size_t i = 0; i < positions.size(); ++i, at += stride) {
        pad_to(at + stride);
        // Coordinates are rounded to the nearest whole unit and must fit 16 signed bits.
        i16(at, static_cast<std::int16_t>(std::lround(positions[i].x)));
        i16(at + 2, static_cast<std::int16_t>(std::lround(positions[i].y)));
        i16(at + 4, static_cast<std::int16_t>(std::lround(positions[i].z)));
        // Parameters repeat when there are more points than values: with four of them, point 5
        // takes parameters[1]. An empty list writes 0.
        u16(at + 6, parameters.empty() ? 0 : parameters[i % parameters.size()]);
    }
    // Only the x half of the end record is written. Its other bytes keep what they held, which is
    // zero in newly grown space.
    pad_to(at + stride);
    i16(at, -32768);
    return at + stride;
}

SegmentBytes& SegmentBytes::pad_to(std::size_t size) {
    if (data_.size() < size) data_.resize(size, 0);
    return *this;
}

// Lays the blocks out in the order segment 6, vertices, packed lists, textures, segment 9, each
// starting on a 16-byte boundary after the first. The course record goes in last, once the offsets
// are known. Returns the aligned offset after the data, where another course can begin.
std::size_t write_rom_course(ImageBuilder& image, const RomCourseData& data, std::size_t data_at) {
    // Texture blocks are named by their distance above texture_base, and a lower start would make
    // that unsigned distance wrap.
    if (data_at < texture_base) throw std::logic_error("course data must lie above the texture base");
    std::size_t at = data_at;
    const std::size_t seg6_start = at;
    at = image.mio0(at, data.segment6.data());
    const std::size_t seg6_end = at;
    at = align(at, 16);
    const std::size_t vertices_at = at;
    at = image.mio0(at, rom_vertex_bytes(data.vertices));
    at = align(at, 16);
    const std::size_t packed_at = at;
    const std::vector<std::uint8_t> packed = data.lists.finish();
    image.bytes(at, packed);
    at = align(at + packed.size(), 16);

    // The texture blocks first, so their offsets can go into segment 9's list.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // block offset, stated size
    for (const RomCourseTexture& t : data.textures) {
        // stated_size goes into the list as given, whether or not it matches the texels, so a test
        // can state a size of its own.
        entries.emplace_back(static_cast<std::uint32_t>(at - texture_base), t.stated_size);
        // Stored bytes go in as they are, without compression; otherwise the texels are packed as
        // MIO0.
        if (t.stored) {
            image.bytes(at, *t.stored);
            at += t.stored->size();
        } else {
            at = image.mio0(at, t.texels);
        }
        at = align(at, 16);
    }
    // A copy, because the texture list is written into segment 9 here while the caller's data
    // stays unchanged.
    SegmentBytes segment9 = data.segment9;
    std::size_t list_at = data.texture_list & 0xFFFFFF;
    for (const auto& [block, size] : entries) {
        // An entry is 16 bytes, with the block address at 0 and the size at 8. The block offset
        // has to stay below 0x1000000, or it would run into the segment byte.
        segment9.u32(list_at, 0x0F000000 | block).u32(list_at + 8, size);
        list_at += 16;
    }
    // A zero address ends the list, and the padding makes that last entry a full 16 bytes.
    segment9.u32(list_at, 0).pad_to(list_at + 16);
    const std::size_t seg9_base = at;
    image.bytes(at, segment9.data());
    at = align(at + segment9.size(), 16);

    // An explicit vertex_count overrides the true count in the record only; the vertex block still
    // holds all the vertices.
    const std::uint32_t count = data.vertex_count.value_or(static_cast<std::uint32_t>(data.vertices.size()));
    // A record is twelve words, 48 bytes: course 2 sits at 0x122390 + 96 = 0x1223F0. Segment 6,
    // segment 9 and data_at are given as image offsets, while the vertices and packed lists are
    // given as segment addresses relative to data_at.
    image.u32s(course_table + 48 * std::size_t{data.index},
               {static_cast<std::uint32_t>(seg6_start), static_cast<std::uint32_t>(seg6_end),
                static_cast<std::uint32_t>(data_at), 0, static_cast<std::uint32_t>(seg9_base), 0,
                0x04000000 | static_cast<std::uint32_t>(vertices_at - data_at), count,
                segment7 | static_cast<std::uint32_t>(packed_at - data_at), 0, data.texture_list, 0});
    return at;
}

// Makes 32 by 32 texels of 16 bits: red changes by row, green by column, and blue depends on the
// seed alone. Seed 1 starts with r 7, g 13, b 3, which packs to 0x3B47. Every channel is taken
// modulo 32, so seeds 32 apart give the same picture.
std::vector<std::uint8_t> kit_course_texture(std::uint32_t seed) {
    std::vector<std::uint8_t> out(2048);
    for (std::size_t i = 0; i < 1024; ++i) {
        // Stripes whose colour follows the seed; bit 0 set: every texel opaque.
        const std::uint32_t r = (seed * 7 + i / 32) & 31, g = (seed * 13 + i % 32) & 31, b = (seed * 3) & 31;
        const std::uint16_t v = static_cast<std::uint16_t>(r << 11 | g << 6 | b << 1 | 1);
        out[2 * i] = static_cast<std::uint8_t>(v >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(v);
    }
    return out;
}

// Looks a table up by its segment-6 offset. The result is empty when the course has no table
// there.
std::vector<std::uint16_t> kit_spawn_parameters(std::uint32_t index, std::size_t table) {
    for (const SpawnTable& t : spawn_tables(index))
        if (t.offset == table) return t.parameters;
    return {};
}

// Builds the course in dependent stages: path and road vertices, the set of list addresses to
// fill, the positions of all packed lists, the lists themselves, then segments 6 and 9. An empty
// centre_line gives a circle of path_nodes nodes around the origin; otherwise the given line is
// used as a closed loop and path_nodes is ignored.
KitCourse kit_course(const KitCourseOptions& options) {
    if (options.index >= 20) throw std::logic_error("kit course index must be 0 to 19");
    // A road strip loads two rows of lanes + 1 vertices, so 15 lanes fill all 32 slots of the
    // F3DEX vertex buffer.
    if (options.lanes < 1 || options.lanes > 15) throw std::logic_error("kit course lanes must be 1 to 15");
    const bool ring = options.centre_line.empty();
    const std::size_t nodes = ring ? options.path_nodes : options.centre_line.size();
    if (nodes < 3 || options.road_lists < 1 || options.textures < 1)
        throw std::logic_error("kit course needs a ring, a road list and a texture");
    // Packed lists name textures by a byte of 2048-byte blocks and vertices by 16 bits.
    if (options.textures > 256 || nodes * (options.lanes + 1) > 60000)
        throw std::logic_error("kit course has more textures or vertices than packed lists can name");
    const Mk64CourseInfo& info = dunevar::mk64::MK64_COURSES[options.index];
    KitCourse kit;
    RomCourseData& data = kit.data;
    data.index = options.index;

    // The ring: node i on a circle, road vertices from the outer edge inwards
    // so the triangles face up.
    const std::size_t n = nodes, lanes = options.lanes, row = lanes + 1;
    // Right of the travel from node i - 1 to node i + 1, which is outwards on the ring.
    const auto right_of = [&](std::size_t i) {
        const glm::vec3 t = options.centre_line[(i + 1) % n] - options.centre_line[(i + n - 1) % n];
        return glm::vec3{t.z, 0.0f, -t.x} / std::sqrt(t.x * t.x + t.z * t.z);
    };
    std::vector<glm::vec3> outward;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        // Nodes are rounded to whole units, so kit.path holds the same values as the 16-bit path
        // table written from it.
        const glm::vec3 node = ring ? glm::vec3{std::round(options.radius * std::cos(a)), 0.0f,
                                                std::round(options.radius * std::sin(a))}
                                    : glm::round(options.centre_line[i]);
        kit.path.push_back(node);
        const glm::vec3 out = ring ? glm::vec3{std::cos(a), 0.0f, std::sin(a)} : right_of(i);
        outward.push_back(out);
        for (std::size_t j = 0; j <= lanes; ++j) {
            // Runs from the outer edge to the inner one: a width of 100 with 2 lanes gives 50, 0
            // and -50. Vertex j of node i therefore has index i * row + j, which the road lists
            // rely on.
            const float across = options.road_width * (0.5f - static_cast<float>(j) / static_cast<float>(lanes));
            const glm::vec3 p = node + out * across;
            // s goes from 0 to 1024 across the road, and t switches between 0 and 1024 from one
            // node to the next.
            data.vertices.push_back({static_cast<std::int16_t>(std::lround(p.x)), 0,
                                     static_cast<std::int16_t>(std::lround(p.z)),
                                     static_cast<std::int16_t>(1024 * j / lanes), static_cast<std::int16_t>((i % 2) * 1024),
                                     200, 200, 200, 255});
        }
    }
    for (std::size_t t = 0; t < options.textures; ++t)
        data.textures.push_back({kit_course_texture(static_cast<std::uint32_t>(t)), 2048, std::nullopt});

    // Every address the catalogue names gets a list of its own.
    std::vector<std::uint32_t> named;
    // Keeps the catalogue's order, because named is sorted below and a hub's share of the roads
    // depends on the place in this order.
    std::vector<std::uint32_t> collision;
    for (const auto& c : info.collision_lists) {
        named.push_back(c.address);
        collision.push_back(c.address);
    }
    for (const std::uint32_t a : info.cut_points) named.push_back(a);
    for (const auto& t : info.tinted_lists) named.push_back(t.address);
    for (const std::uint32_t a : info.extra_lists) named.push_back(a);
    std::vector<std::uint32_t> wrapped_values;  // segment-6 value rows: wrappers at fixed offsets
    for (const auto& v : dunevar::mk64::course_list_values(options.index)) {
        // These addresses lie in segment 6, outside the packed stream, so each gets a small
        // unpacked list there that calls its decoration.
        if ((v.address >> 24) == 6) wrapped_values.push_back(v.address);
        else named.push_back(v.address);
    }
    // The stream is written front to back, so the addresses must rise. An address that several
    // tables name gets one list; a second one at the same position would make pad_to throw.
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    kit.named_lists = named;

    // Packed layout: the named lists (each a call and an end), then their
    // targets (a decoration quad, or for an arena's collision list a hub
    // calling its share of the road lists), then the road lists.
    const std::size_t named_end = named.empty() ? 0 : position_of(named.back()) + 2;
    const std::size_t roads = options.road_lists;
    const std::size_t decorations = named.size() + wrapped_values.size();
    // Holds the named lists' targets first, then those of the segment-6 wrappers, which is why
    // wrapper v later reads index named.size() + v.
    std::vector<std::uint32_t> target(decorations);
    std::uint32_t next = static_cast<std::uint32_t>(named_end);
    constexpr std::uint32_t decoration_size = 12;  // switch 1, image 5, tile 3, vertices 1, quad 1, end 1
    const bool arena = info.battle;
    // Deals the road lists out in turn among an arena's collision lists: with 3 collision lists
    // and 8 roads, the second gets roads 1, 4 and 7. The share is empty on race courses and for
    // other addresses.
    const auto hub_share = [&](std::size_t k) {
        std::vector<std::size_t> share;
        const auto c = std::find(collision.begin(), collision.end(), named[k]);
        if (!arena || c == collision.end()) return share;
        for (std::size_t r = static_cast<std::size_t>(c - collision.begin()); r < roads; r += collision.size())
            share.push_back(r);
        return share;
    };
    std::vector<bool> is_hub(decorations, false);
    // Positions are only reserved in this pass. The sizes used here must match what the writing
    // loops emit, or later targets would be padded or already passed.
    for (std::size_t k = 0; k < decorations; ++k) {
        target[k] = next;
        is_hub[k] = k < named.size() && arena &&
                    std::find(collision.begin(), collision.end(), named[k]) != collision.end();
        // A hub is one call per road list and an End, so with an empty share it is the End alone.
        next += is_hub[k] ? static_cast<std::uint32_t>(hub_share(k).size() + 1) : decoration_size;
    }

    // Bodies are built apart from the stream, so their lengths are known before their positions
    // are handed out.
    std::vector<PackedList> road_bodies(roads);
    for (std::size_t r = 0; r < roads; ++r) {
        PackedList& body = road_bodies[r];
        body.texture_switch(true).texture_image(0x20, static_cast<std::uint8_t>(r % options.textures)).texture_tile(0x1A);
        // Splits the strips evenly without gaps: 10 nodes over 3 lists give 0 to 2, 3 to 5 and 6
        // to 9. With more lists than nodes, some lists hold no strip.
        for (std::size_t i = r * n / roads; i < (r + 1) * n / roads; ++i) {
            const auto slot1 = static_cast<std::uint8_t>(row);
            body.vertices(static_cast<std::uint16_t>(i * row), static_cast<std::uint8_t>(row), 0);
            // The modulo applies before the multiplication, so the last strip takes node 0's row
            // as its far edge and closes the loop.
            body.vertices(static_cast<std::uint16_t>((i + 1) % n * row), static_cast<std::uint8_t>(row), slot1);
            for (std::size_t j = 0; j < lanes; ++j) {
                const auto a = static_cast<std::uint8_t>(j);
                // Goes round the quad's corners: with 2 lanes the second row starts at slot 3, and
                // the first quad is 0, 1, 4, 3.
                body.quad(a, a + 1, static_cast<std::uint8_t>(slot1 + a + 1), static_cast<std::uint8_t>(slot1 + a));
            }
            kit.road_triangles += 2 * lanes;
        }
        body.end();
    }
    std::vector<std::uint32_t> road_at(roads);
    for (std::size_t r = 0; r < roads; ++r) {
        road_at[r] = next;
        next += road_bodies[r].position();
        kit.road_lists.push_back(segment7 + 8 * road_at[r]);
    }

    // Calls carry a 16-bit position. The check comes before any of the narrowing casts below,
    // which would otherwise cut a target silently.
    if (next > 0xFFFF) throw std::logic_error("kit course lists reach past what a packed call can name");
    PackedList& lists = data.lists;
    // Writing follows the planned order: named lists, their targets, then the road lists.
    for (std::size_t k = 0; k < named.size(); ++k) {
        pad_to(lists, position_of(named[k]));
        lists.call(static_cast<std::uint16_t>(target[k])).end();
    }
    // Decorations stand beyond the road's far side in x.
    float beyond = options.radius;
    if (!ring)
        for (const glm::vec3& p : kit.path) beyond = std::max(beyond, p.x + options.road_width);
    for (std::size_t k = 0; k < decorations; ++k) {
        pad_to(lists, target[k]);
        if (is_hub[k]) {
            // The hub calls the roads' final positions, which were fixed above although their
            // bodies are appended later.
            for (const std::size_t r : hub_share(k)) lists.call(static_cast<std::uint16_t>(road_at[r]));
            lists.end();
            continue;
        }
        // Decoration vertices go after the road's, so the indices already stored in the road
        // bodies stay right. Each quad is 40 wide and they stand 80 apart, which leaves gaps of
        // 40.
        const auto first = static_cast<std::uint16_t>(data.vertices.size());
        const auto x = static_cast<std::int16_t>(beyond + 400.0f + 80.0f * static_cast<float>(k));
        const std::int16_t s = 40;
        data.vertices.push_back({x, 20, 0, 0, 0, 200, 200, 200, 255});
        data.vertices.push_back({x, 20, s, 0, 1024, 200, 200, 200, 255});
        data.vertices.push_back({static_cast<std::int16_t>(x + s), 20, s, 1024, 1024, 200, 200, 200, 255});
        data.vertices.push_back({static_cast<std::int16_t>(x + s), 20, 0, 1024, 0, 200, 200, 200, 255});
        // This chain has to fill exactly decoration_size positions; a command added here must be
        // counted there too.
        lists.texture_switch(true).texture_image(0x20, 0).texture_tile(0x1A).vertices(first, 4, 0).quad(0, 1, 2, 3).end();
    }
    for (std::size_t r = 0; r < roads; ++r) {
        pad_to(lists, road_at[r]);
        lists.append(road_bodies[r]);
    }

    // Segment 6: the fixed tables first, each claimed, then a free area for
    // the wrappers and actor vertices.
    Claims claims;
    SegmentBytes& seg6 = data.segment6;
    const std::vector<SpawnTable> spawns = spawn_tables(options.index);
    const std::vector<ActorList> actors = actor_lists(options.index);
    // The largest section count among the tables, at four entries per section; 0 when the course
    // has no section tables.
    const std::size_t sections_total = [&] {
        std::size_t s = 0;
        for (const auto& t : info.section_tables) s = std::max<std::size_t>(s, t.count / 4);
        return s;
    }();
    kit.sections = sections_total;
    // One record per node and the end record. Arenas get no path table, although kit.path is still
    // filled for them.
    if (!info.battle) claims.claim(info.path_offset, (n + 1) * 8, "path");
    claims.claim(item_box_offsets[options.index], (options.item_boxes + 1) * 8, "item boxes");
    if (info.track_sections) claims.claim(*info.track_sections, (roads + 1) * 8, "track sections");
    for (const SpawnTable& t : spawns)
        claims.claim(t.offset, (options.spawn_records + 1) * t.stride, fmt::format("spawn table {:#x}", t.offset));
    for (const auto& t : info.section_tables)
        if ((t.address >> 24) == 6) claims.claim(t.address & 0xFFFFFF, 4u * t.count, "section table");
    for (const ActorList& a : actors) claims.claim(a.address & 0xFFFFFF, 32, fmt::format("actor list {:08X}", a.address));
    for (const std::uint32_t w : wrapped_values) claims.claim(w & 0xFFFFFF, 16, "value wrapper");
    // Starts past the highest claim, so what is written from here on can't touch a fixed table.
    const std::size_t free_at = align(claims.end(), 16);

    if (!info.battle) seg6.points(info.path_offset, kit.path);
    // Boxes are spread evenly by node and raised by 5: with 40 nodes and 4 boxes they stand at
    // nodes 0, 10, 20 and 30.
    for (std::size_t b = 0; b < options.item_boxes; ++b)
        kit.item_boxes.push_back(kit.path[b * n / std::max<std::size_t>(options.item_boxes, 1)] + glm::vec3{0, 5, 0});
    seg6.points(item_box_offsets[options.index], kit.item_boxes);

    // Wrappers: set the road list's texture, then call it.
    std::vector<std::uint32_t> wrapper(roads);
    std::size_t at = free_at;
    for (std::size_t r = 0; r < roads; ++r) {
        F3dexList w;
        // The texture is chosen by the same r % textures as in the packed road body, at 2048 bytes
        // each in segment 5, so both name the same picture.
        w.texture_image(0x05000000 + 2048 * static_cast<std::uint32_t>(r % options.textures), 0, 2)
            .tile(0, 2)
            .tile_size(32, 32)
            .call(kit.road_lists[r])
            .end();
        seg6.bytes(at, w.bytes());
        wrapper[r] = 0x06000000 | static_cast<std::uint32_t>(at);
        at += w.size();
    }
    // A call and an End are two 8-byte commands, which exactly fill the 16 bytes claimed for each
    // wrapper.
    for (std::size_t v = 0; v < wrapped_values.size(); ++v) {
        F3dexList w;
        w.call(segment7 + 8 * target[named.size() + v]).end();
        seg6.bytes(wrapped_values[v] & 0xFFFFFF, w.bytes());
    }

    // Section tables: the four quadrants of section s draw road list s * R / S.
    for (const auto& table : info.section_tables) {
        const std::size_t sections = table.count / 4;
        for (std::size_t e = 0; e < table.count; ++e) {
            // Four entries in a row share a section: with 4 sections and 2 road lists, sections 0
            // and 1 draw list 0, and 2 and 3 draw list 1. The minimum catches entries left over
            // when the count is not a multiple of 4.
            const std::size_t r = std::min(roads - 1, (e / 4) * roads / std::max<std::size_t>(sections, 1));
            const std::size_t offset = (table.address & 0xFFFFFF) + 4 * e;
            // A table may live in segment 9 or segment 6, but its entries point at the segment-6
            // wrappers either way.
            if ((table.address >> 24) == 9) data.segment9.u32(offset, wrapper[r]);
            else seg6.u32(offset, wrapper[r]);
        }
    }
    if (info.track_sections) {
        for (std::size_t r = 0; r < roads; ++r) {
            // The first section whose entries draw this list.
            const std::size_t section = sections_total ? (r * sections_total + roads - 1) / roads + 1 : r + 1;
            const std::size_t e = *info.track_sections + 8 * r;
            seg6.u32(e, kit.road_lists[r]).u8(e + 4, 1).u8(e + 5, static_cast<std::uint8_t>(section)).u16(e + 6, 0);
        }
        // Eight zero bytes end the table; they are the extra record in its claim.
        seg6.bytes(*info.track_sections + 8 * roads, std::vector<std::uint8_t>(8, 0));
    }

    // Actors: spawn records beside the ring, and small lists over one
    // vertex triangle in the free area.
    for (const SpawnTable& t : spawns) {
        std::vector<glm::vec3> at_points;
        for (std::size_t k = 0; k < options.spawn_records; ++k) {
            // Spreads the records evenly, shifted by a seventh of the loop: with 70 nodes and 5
            // records they start at nodes 10 and 24. The final modulo wraps the shift.
            const std::size_t i = (k * n / std::max<std::size_t>(options.spawn_records, 1) + n / 7) % n;
            const glm::vec3 p = kit.path[i];
            // The ring is centred on the origin, so scaling a node moves it straight outwards by
            // road_width. On a given line the same distance is taken along that node's right.
            // Either way the record lies half a width beyond the road's edge.
            at_points.push_back(ring ? p * ((options.radius + options.road_width) / options.radius)
                                     : p + outward[i] * options.road_width);
        }
        seg6.points(t.offset, at_points, t.parameters, t.stride);
    }
    // `at` stands just past the last wrapper here, so the shared triangle goes into unused space.
    const std::uint32_t triangle = 0x06000000 | static_cast<std::uint32_t>(align(at, 16));
    seg6.bytes(triangle & 0xFFFFFF, vertex_bytes({{0, 0, 0, 0, 0, 255, 255, 255, 255},
                                                  {0, 30, 0, 0, 2048, 255, 255, 255, 255},
                                                  {20, 30, 0, 1024, 2048, 255, 255, 255, 255}}));
    for (const ActorList& a : actors) {
        F3dexList list;
        // Plain and Loader switch texturing off first, while Textured and Drawer leave it as the
        // earlier state set it. No list here may outgrow the 32 bytes claimed for it.
        switch (a.kind) {
            case ActorListKind::Plain: list.texture(false).vertices(triangle, 3).triangle(0, 1, 2).end(); break;
            case ActorListKind::Textured: list.vertices(triangle, 3).triangle(0, 1, 2).end(); break;
            case ActorListKind::Loader: list.texture(false).vertices(triangle, 3).end(); break;
            case ActorListKind::Drawer: list.triangle(0, 1, 2).end(); break;
        }
        seg6.bytes(a.address & 0xFFFFFF, list.bytes());
        ++kit.actor_lists;
    }

    // Segment 9: the texture list goes past the section tables.
    std::size_t seg9_end = 0x100;
    for (const auto& t : info.section_tables)
        if ((t.address >> 24) == 9) seg9_end = std::max<std::size_t>(seg9_end, (t.address & 0xFFFFFF) + 4u * t.count);
    data.texture_list = 0x09000000 | static_cast<std::uint32_t>(align(seg9_end, 16));
    return kit;
}

// Traces the loop as a dense polyline, measures its length, and picks 883 nodes from it: 10 to 882
// at equal distances along the outline, and 0 to 9 on the straight that closes it.
std::vector<glm::vec3> kit_royal_centre_line() {
    // Laid out where the first copy stands, turned half a circle about the
    // centre of the copies' ring (6000, 0): a point (X, Z) there is (6000 - X, -Z)
    // in the course's own frame. The loop runs up its left side from node 10
    // at (4800, 400), clockwise round a rectangle with rounded corners, and
    // back up the left side to node 882 at (4800, -700).
    constexpr float left = 4800.0f, right = 7600.0f, bottom = -2200.0f, top = 1800.0f, corner = 600.0f;
    constexpr float start_z = 400.0f, end_z = -700.0f;
    std::vector<glm::vec3> dense;
    const auto line_to = [&](float x, float z) {
        // The start is copied, because push_back may move the storage that back() refers to. Steps
        // are about 2 units long, with at least one so that the end point is always added.
        const glm::vec3 from = dense.back(), to{x, 0.0f, z};
        const int steps = std::max(1, static_cast<int>(glm::length(to - from) / 2.0f));
        for (int i = 1; i <= steps; ++i) dense.push_back(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
    };
    // A quarter turn to the right around (cx, cz), from angle a0.
    const auto corner_round = [&](float cx, float cz, float a0) {
        // Starts at 1, since the line before has already added the arc's first point. The angle
        // falls: the first corner goes from (4800, 1200) to (5400, 1800).
        for (int i = 1; i <= 200; ++i) {
            const float a = a0 - 1.5707963f * static_cast<float>(i) / 200.0f;
            dense.push_back(glm::vec3{cx + corner * std::cos(a), 0.0f, cz + corner * std::sin(a)});
        }
    };
    dense.push_back(glm::vec3{left, 0.0f, start_z});
    line_to(left, top - corner);
    corner_round(left + corner, top - corner, 3.1415927f);
    line_to(right - corner, top);
    corner_round(right - corner, top - corner, 1.5707963f);
    line_to(right, bottom + corner);
    corner_round(right - corner, bottom + corner, 0.0f);
    line_to(left + corner, bottom);
    corner_round(left + corner, bottom + corner, -1.5707963f);
    line_to(left, end_z);

    // run[i] is the distance along the outline up to dense[i], so it never falls and can be
    // searched in one forward pass.
    std::vector<float> run{0.0f};
    for (std::size_t i = 1; i < dense.size(); ++i) run.push_back(run.back() + glm::length(dense[i] - dense[i - 1]));
    constexpr std::size_t first = 10, last = 882, count = 883;
    std::vector<glm::vec3> world(count);
    std::size_t at = 0;
    for (std::size_t node = first; node <= last; ++node) {
        // Nodes 10 to 882 span 872 equal gaps, so node 446 lies at exactly half the length.
        const float target = run.back() * static_cast<float>(node - first) / static_cast<float>(last - first);
        while (at + 2 < dense.size() && run[at + 1] < target) ++at;
        // `at` carries over between nodes because the targets rise, and it stops early enough for
        // at + 1 to stay a valid index. The small minimum prevents division by zero on a segment
        // without length, and the clamp keeps rounding from overshooting it.
        const float t = std::clamp((target - run[at]) / std::max(run[at + 1] - run[at], 1e-6f), 0.0f, 1.0f);
        world[node] = dense[at] + (dense[at + 1] - dense[at]) * t;
    }
    // Nodes 0 to 9 on the straight from node 882 back to node 10.
    for (std::size_t j = 0; j < first; ++j) {
        // Ten nodes make eleven gaps over the 1100 units of straight, so they stand 100 apart:
        // node 0 at z = -600 and node 9 at z = 300.
        const float t = static_cast<float>(j + 1) / static_cast<float>(first + 1);
        world[j] = world[last] + (world[first] - world[last]) * t;
    }
    std::vector<glm::vec3> own;
    // Applies the half turn described above: node 10 at (4800, 400) becomes (1200, -400) in the
    // course's own frame.
    for (const glm::vec3& p : world) own.push_back(glm::vec3{6000.0f - p.x, 0.0f, -p.z});
    return own;
}

// Builds one kit course per race course, in catalogue order, and leaves the arenas out. The index
// and centre line in `shape` are replaced each time, so only its other options count. Course 7
// gets the 883-node line, and the rest get rings of path_nodes nodes.
std::vector<KitCourse> kit_race_courses(const KitCourseOptions& shape) {
    std::vector<KitCourse> courses;
    for (const Mk64CourseInfo& info : dunevar::mk64::MK64_COURSES) {
        if (info.battle) continue;
        KitCourseOptions options = shape;
        options.index = info.index;
        options.centre_line = info.index == 7 ? kit_royal_centre_line() : std::vector<glm::vec3>{};
        courses.push_back(kit_course(options));
    }
    return courses;
}

}  // namespace support
