/*
 * Builds synthetic Exotica data and places it in a cartridge image. Car files, track pieces and
 * texture blocks are first assembled uncompressed, with offsets counted from their own start; the
 * two write functions then compress them one after another into the image and fill tables with the
 * places they landed. A road description becomes a piece through the piece writer, and the sample
 * track joins several such pieces with one texture block and a layout that names pieces by index.
 */
#include "support/exotica_writer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace support {

// Each entry lays down its name, a nul and its compressed file, back to back from data_at. The
// padding reserves all 28 rows of 12 bytes even when fewer entries are given. The result is the
// offset just past the last block.
std::size_t write_exotica_table(ImageBuilder& b, std::span<const ExoticaEntry> entries, std::size_t data_at) {
    b.pad_to(exotica_table_offset + 28 * 12);
    std::size_t at = data_at;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ExoticaEntry& e = entries[i];
        const std::size_t name_at = at;
        b.text(name_at, e.name).u8(name_at + e.name.size(), 0);
        const std::size_t start = name_at + e.name.size() + 1;
        const std::size_t end = b.deflate_block(start, e.file);
        // The row comes last because the end is known only after compression. The name is stored
        // as a virtual address, but the data bounds are plain image offsets.
        b.u32s(exotica_table_offset + 12 * i, {static_cast<std::uint32_t>(name_at + n64_virtual_base),
                                               static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
        at = end;
    }
    return at;
}

std::vector<std::uint8_t> exotica_title_file(std::string_view title, bool nul) {
    std::vector<std::uint8_t> file(12 + title.size() + (nul ? 1 : 0), 0);
    // The big-endian word at 8 gives the title's offset, and 12 is the first byte after it.
    // Without the nul, the title runs to the very end of the file.
    file[11] = 12;
    std::copy(title.begin(), title.end(), file.begin() + 12);
    return file;
}

std::vector<std::uint8_t> exotica_car_file(std::string_view title, bool textured) {
    F3dex2File file(3);  // slot 2, the word at 8, holds the title offset
    file.u32_at(0, 0xFFFFFFF0);  // model slot 0 past the end: no model there
    std::vector<std::uint32_t> states;
    if (textured) {
        std::vector<std::uint8_t> texels;
        for (int i = 0; i < 16 * 8; ++i) {
            const std::uint16_t c = (i % 3) != 0 ? 0xF83F : 0x07FF;  // opaque magenta and cyan
            texels.push_back(static_cast<std::uint8_t>(c >> 8));
            texels.push_back(static_cast<std::uint8_t>(c));
        }
        const std::uint32_t at = file.append(texels);
        F3dexList setup;
        // The image command carries the texels' file offset, so the texels had to be appended
        // first.
        setup.texture_image(at, 0, 2).tile(0, 2).load_block().tile_size(16, 8).end();
        states.push_back(file.append(setup.bytes()));
    }
    // The eight corners of the box; the normal bytes are left zero.
    std::vector<N64Vertex> corners;
    // Bit 0 of k picks x, bit 1 picks y and bit 2 picks z: corner 5 is (20, 0, 40). Texture
    // coordinates 512 and 256 are 16 and 8 texels times 32, so the image spans the box once in x
    // and once in z.
    for (int k = 0; k < 8; ++k) {
        corners.push_back({static_cast<std::int16_t>(k & 1 ? 20 : -20), static_cast<std::int16_t>(k & 2 ? 20 : 0),
                           static_cast<std::int16_t>(k & 4 ? 40 : -40), static_cast<std::int16_t>(k & 1 ? 512 : 0),
                           static_cast<std::int16_t>(k & 4 ? 256 : 0), 0, 0, 0, 0});
    }
    const std::uint32_t verts = file.append(vertex_bytes(corners));
    F3dex2List list;
    // Neighbouring corners in each quad differ in one bit of their index, which keeps them in
    // outline order. All six faces share one vertex load, making seven commands.
    list.vertices(verts, 8).quad(0, 1, 3, 2).quad(4, 6, 7, 5).quad(0, 4, 5, 1).quad(2, 3, 7, 6).quad(0, 2, 6, 4)
        .quad(1, 5, 7, 3);
    file.model(1, states, std::vector<F3dex2File::Group>{{file.record(list, 0)}});
    std::vector<std::uint8_t> text(title.begin(), title.end());
    text.push_back(0);
    // The append runs before the patch, as it is an argument of it, so the word at 8 gets the
    // title's final offset.
    file.u32_at(8, file.append(text));
    return file.bytes();
}

// --- Tracks ---

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Unlike a push, this needs the four bytes to exist already; it does not grow the buffer.
void set_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t offset_of(std::size_t at) { return static_cast<std::uint32_t>(at); }

std::int16_t cartridge_unit(float v) {
    // Rounds to the nearest unit, then clamps, so 40000 becomes 32767 instead of wrapping
    // negative.
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

constexpr std::uint32_t piece_header_size = 24;
constexpr std::uint32_t part_size = 64;
constexpr std::uint32_t setup_list_size = 40;  // five commands
constexpr std::uint32_t recipe_header_size = 64;
constexpr std::uint32_t piece_record_size = 24;
constexpr std::uint32_t layout_entry_size = 16;
// Where the recipe's piece table sits in the cartridge's memory map; only
// the distance to the layout table counts.
constexpr std::uint32_t piece_table_address = 0x80246000;

}  // namespace

// The header is only reserved here and stays zero in bytes_; bytes() fills it in on its copy.
ExoticaPieceWriter::ExoticaPieceWriter() : bytes_(piece_header_size, 0) {}

// Pads first, then takes the offset, so each block starts on eight bytes and the result points at
// its first byte.
std::uint32_t ExoticaPieceWriter::append(std::span<const std::uint8_t> bytes) {
    while (bytes_.size() % 8 != 0) bytes_.push_back(0);
    const std::uint32_t at = offset_of(bytes_.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
}

std::uint32_t ExoticaPieceWriter::vertices(std::span<const N64Vertex> vertices) {
    return append(vertex_bytes(vertices));
}

ExoticaPieceWriter::Draw ExoticaPieceWriter::draw(const F3dex2List& list, std::uint16_t texture) {
    return Draw{texture, append(list.bytes()), static_cast<std::uint8_t>(list.count())};
}

ExoticaPieceWriter& ExoticaPieceWriter::part(std::uint32_t flags, std::span<const Draw> draws) {
    std::vector<std::uint8_t> records;
    for (const Draw& d : draws) {
        // Eight bytes per draw: texture number high byte first, command count, a zero, then the
        // offset of the command run.
        records.insert(records.end(), {static_cast<std::uint8_t>(d.texture >> 8), static_cast<std::uint8_t>(d.texture),
                                       d.commands, 0});
        put_u32(records, d.run);
    }
    // The records go into the piece at once, but the part itself is only remembered, because the
    // part table has to be one unbroken run and bytes() writes it after all other data.
    parts_.push_back(Part{flags, append(records), static_cast<std::uint8_t>(draws.size())});
    return *this;
}

ExoticaPieceWriter& ExoticaPieceWriter::part(std::uint32_t flags, std::initializer_list<Draw> draws) {
    return part(flags, std::span<const Draw>(draws.begin(), draws.size()));
}

ExoticaPieceWriter& ExoticaPieceWriter::triangle_part(std::uint32_t flags, const std::array<N64Vertex, 3>& corners,
                                                      std::uint16_t texture) {
    // The vertices go in first, since the load command needs their offset.
    const std::uint32_t at = vertices(corners);
    return part(flags, {draw(F3dex2List().vertices(at, 3).triangle(0, 1, 2), texture)});
}

ExoticaPieceWriter& ExoticaPieceWriter::quad_part(std::uint32_t flags, const std::array<N64Vertex, 4>& corners,
                                                  std::uint16_t texture) {
    const std::uint32_t at = vertices(corners);
    // The quad is split along corners 0 and 2, so the four must be given in order round the
    // outline.
    return part(flags, {draw(F3dex2List().vertices(at, 4).two_triangles(0, 1, 2, 0, 2, 3), texture)});
}

// Works on a copy, so parts can still be added afterwards and the call repeated.
std::vector<std::uint8_t> ExoticaPieceWriter::bytes() const {
    std::vector<std::uint8_t> out = bytes_;
    while (out.size() % 8 != 0) out.push_back(0);
    const std::uint32_t table = offset_of(out.size());
    for (const Part& p : parts_) {
        std::vector<std::uint8_t> row(part_size, 0);
        // In a 64-byte part row the flags are at 4, the draw count at 24 and the record offset at
        // 32; the rest is zero.
        set_u32(row, 4, p.flags);
        row[24] = p.count;
        set_u32(row, 32, p.records);
        out.insert(out.end(), row.begin(), row.end());
    }
    // The header's first two words are the part count and the offset of the part table.
    set_u32(out, 0, static_cast<std::uint32_t>(parts_.size()));
    set_u32(out, 4, table);
    return out;
}

// The block is a directory of eight bytes per state, then the set-up lists, then the texels. Two
// states put their lists at 16 and 56 and the first texels at 96.
std::vector<std::uint8_t> exotica_texture_block(std::span<const ExoticaTextureState> states) {
    const std::uint32_t directory = static_cast<std::uint32_t>(8 * states.size());
    std::vector<std::uint8_t> out(std::max<std::uint32_t>(directory, 8), 0);
    // This is known before any list is written only because each list takes exactly
    // setup_list_size bytes.
    std::uint32_t texels_at = directory + setup_list_size * static_cast<std::uint32_t>(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        const ExoticaTextureState& s = states[i];
        // Read before the list is appended, so the current size is the offset where it will start.
        set_u32(out, 8 * i + 4, offset_of(out.size()));
        F3dexList list;
        list.texture_image(texels_at, s.format, s.size)
            .tile(s.format, s.size, 0, s.cms, s.cmt, 0, s.shift_s, s.shift_t);
        // Both branches add one command, which keeps the list at five and the texel offsets right.
        if (s.texels.empty()) {
            list.raw(0xE7000000, 0);  // a pipe sync in place of the load
        } else {
            list.load_block();
        }
        list.tile_size(s.width, s.height, s.uls, s.ult).end();
        out.insert(out.end(), list.bytes().begin(), list.bytes().end());
        // A state without texels does not advance this, so its image address equals that of the
        // next state's texels.
        texels_at += static_cast<std::uint32_t>(s.texels.size());
    }
    // Same order as the loop above, or the addresses already written into the lists would point at
    // the wrong texels.
    for (const ExoticaTextureState& s : states) out.insert(out.end(), s.texels.begin(), s.texels.end());
    return out;
}

// The texture block goes at the given offset, the piece blocks follow, and the recipe starts at
// the next multiple of 16: blocks ending at 0x1234 put it at 0x1240. The returned struct holds the
// offset of each part, for callers that want to look at or alter it.
ExoticaTrackAt write_exotica_track(ImageBuilder& b, std::size_t course, const ExoticaTrack& track, std::size_t at) {
    ExoticaTrackAt where;
    where.textures = at;
    const std::size_t textures_end = b.deflate_block(at, track.textures);
    at = textures_end;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const ExoticaTrackPiece& piece : track.pieces) {
        where.piece_blocks.push_back(at);
        const std::size_t end = b.deflate_block(at, piece.block);
        // The bounds are kept because the piece table comes after all the blocks.
        ranges.emplace_back(offset_of(at), offset_of(end));
        at = end;
    }

    where.recipe = (at + 15) / 16 * 16;
    where.piece_table = where.recipe + recipe_header_size;
    const auto piece_bytes = static_cast<std::uint32_t>(piece_record_size * track.pieces.size());
    where.layout_table = where.piece_table + piece_bytes;
    // The recipe gives both tables as memory addresses. With six pieces of 24 bytes they are
    // 0x80246000 and 0x80246090, and that distance of 144 matches the gap between the tables in
    // the image.
    b.u32s(where.recipe, {0, static_cast<std::uint32_t>(track.layout.size()), piece_table_address,
                          piece_table_address + piece_bytes});
    b.pad_to(where.piece_table);
    for (std::size_t i = 0; i < track.pieces.size(); ++i) {
        const std::size_t row = where.piece_table + piece_record_size * i;
        const ExoticaTrackPiece& piece = track.pieces[i];
        // A piece row is the block's start and end, the exit point as three floats and the heading
        // as a fourth, 24 bytes in all.
        b.u32s(row, {ranges[i].first, ranges[i].second});
        b.f32(row + 8, piece.exit.x).f32(row + 12, piece.exit.y).f32(row + 16, piece.exit.z);
        b.f32(row + 20, piece.heading);
    }
    for (std::size_t k = 0; k < track.layout.size(); ++k) {
        const std::size_t row = where.layout_table + layout_entry_size * k;
        // The piece index takes bytes 0 and 1 and the flags byte 3; the padding completes the
        // 16-byte row, the last one included.
        b.u16(row, track.layout[k].piece).u8(row + 3, track.layout[k].flags).pad_to(row + layout_entry_size);
    }
    where.end = where.layout_table + layout_entry_size * track.layout.size();

    where.record = exotica_course_table_offset + 36 * course;
    // Reserves twelve course rows of 36 bytes, whichever course is written.
    b.pad_to(exotica_course_table_offset + 36 * 12);
    b.u32(where.record, offset_of(where.recipe));
    // The texture block's start and end go at 8 and 12 of the row, after the recipe offset at 0.
    b.u32s(where.record + 8, {offset_of(where.textures), offset_of(textures_end)});
    return where;
}

// The centre line is a circular arc in x and z with a steady climb in y. Length and segment count
// must not be zero, as both are divided by.
ExoticaTrackPiece exotica_road_piece(const ExoticaRoad& road) {
    const float turn = road.turn * 0.017453292f;
    // Arc length over angle, with the sign of the turn. For 3200 at -60 degrees the radius is
    // about -3056, and the road ends near x = -1528, z = 2646.
    const float radius = turn != 0.0f ? road.length / turn : 0.0f;
    const auto centre = [&](float d) {
        const float y = road.rise * d / road.length;
        // A straight road has no finite radius, so it takes its own branch.
        if (turn == 0.0f) return glm::vec3{0.0f, y, d};
        const float a = turn * d / road.length;
        return glm::vec3{radius * (1.0f - std::cos(a)), y, radius * std::sin(a)};
    };
    // Toward +x when the road runs along +z.
    const auto lateral = [&](float d) {
        // Square to the direction of travel and level, so a bend does not bank. With no turn this
        // is plain +x.
        const float a = turn * d / road.length;
        return glm::vec3{std::cos(a), 0.0f, -std::sin(a)};
    };
    const auto vertex = [](glm::vec3 p, std::int16_t s, std::int16_t t) {
        return N64Vertex{cartridge_unit(p.x), cartridge_unit(p.y), cartridge_unit(p.z), s, t, 255, 255, 255, 255};
    };

    std::vector<glm::vec3> left;
    std::vector<glm::vec3> right;
    // One more cross-section than segments; neighbouring quads share it, so they meet without a
    // gap.
    for (std::uint32_t i = 0; i <= road.segments; ++i) {
        const float d = road.length * static_cast<float>(i) / static_cast<float>(road.segments);
        left.push_back(centre(d) - lateral(d) * (road.width * 0.5f));
        right.push_back(centre(d) + lateral(d) * (road.width * 0.5f));
    }

    ExoticaPieceWriter w;
    for (std::uint32_t i = 0; i < road.segments; ++i) {
        // 128 is four texels at 32 units each, so a four-texel image repeats once per segment. The
        // 16-bit coordinate holds this up to 255 segments, where the last value is 32640.
        const auto t0 = static_cast<std::int16_t>(128 * i);
        const auto t1 = static_cast<std::int16_t>(128 * (i + 1));
        w.quad_part(exotica_route_part,
                    {vertex(left[i], 0, t0), vertex(right[i], 128, t0), vertex(right[i + 1], 128, t1),
                     vertex(left[i + 1], 0, t1)},
                    road.texture);
    }
    if (road.wall_height > 0.0f) {
        const glm::vec3 up{0.0f, road.wall_height, 0.0f};
        // Each edge becomes one wall part with a single command list.
        for (const std::vector<glm::vec3>* edge : {&left, &right}) {
            F3dex2List list;
            for (std::uint32_t i = 0; i < road.segments; ++i) {
                const glm::vec3 a = (*edge)[i];
                const glm::vec3 b = (*edge)[i + 1];
                const std::array<N64Vertex, 4> quad{vertex(a, 0, 0), vertex(b, 128, 0), vertex(b + up, 128, 128),
                                                    vertex(a + up, 0, 128)};
                // Each load reuses slots 0 to 3, which works because its triangles are drawn
                // before the next load. The list stays outside the piece until draw appends it, so
                // the vertices added here do not break it up. At two commands a segment, the
                // one-byte count allows 127 segments.
                list.vertices(w.vertices(quad), 4).two_triangles(0, 1, 2, 0, 2, 3);
            }
            w.part(exotica_wall_part, {w.draw(list, road.texture)});
        }
    }
    // The exit lies on the centre line at full length, and the heading is the turn in degrees, not
    // the radians used above.
    return ExoticaTrackPiece{w.bytes(), centre(road.length), road.turn};
}

ExoticaTrack exotica_sample_track() {
    // A 4 x 4 checker of two greys, RGBA 5551.
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 16; ++i) {
        // Adding the row number i / 4 shifts every other row by one texel; without it the pattern
        // would be stripes.
        const std::uint16_t c = ((i + i / 4) % 2) != 0 ? 0x8421 : 0xC631;
        texels.push_back(static_cast<std::uint8_t>(c >> 8));
        texels.push_back(static_cast<std::uint8_t>(c));
    }
    const ExoticaTextureState road_texture{texels};

    ExoticaTrack track;
    track.textures = exotica_texture_block(std::span<const ExoticaTextureState>(&road_texture, 1));
    const ExoticaRoad shapes[] = {
        {},                               // 0: straight
        {.turn = 45.0f},                  // 1: bend toward +x
        {.rise = 400.0f},                 // 2: climb
        {.length = 3200.0f, .turn = -60.0f},  // 3: long bend the other way
        {.rise = -400.0f},                // 4: descent
        {.turn = 30.0f},                  // 5: gentle bend
    };
    // The order matters, as the layout refers to pieces by their index here.
    for (const ExoticaRoad& shape : shapes) track.pieces.push_back(exotica_road_piece(shape));
    // Ten entries that use piece 0 five times, so one stored piece serves several places. The
    // climb of 400 is undone by the later descent, and one straight follows the entry flagged as
    // the finish.
    track.layout = {{0}, {0}, {1}, {2}, {3}, {4}, {5}, {0}, {0, exotica_finish}, {0}};
    return track;
}

}  // namespace support
