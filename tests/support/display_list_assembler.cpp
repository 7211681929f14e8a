/*
 * Turns chained method calls into command bytes for three display-list encodings, and lays out a
 * model file around the F3DEX2 kind. The two microcode lists send each command through raw, which
 * appends two big-endian words; the packed list's commands go through op, which also advances the
 * unpacked position. The file class appends blocks and hands back their offsets, so data must go
 * in before whatever points at it: vertices, then the list that loads them, then the model that
 * names the list.
 */
#include "support/display_list_assembler.hpp"

#include <cassert>

namespace support {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Overwrites four bytes in place, growing the buffer with zeros when the word would reach past its
// end.
void set_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void align8(std::vector<std::uint8_t>& out) {
    while (out.size() % 8 != 0) out.push_back(0);
}

// Three vertex slots at bits 17, 9 and 1, as both microcodes' triangles hold them.
std::uint32_t slot_bits(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Slots 0, 1, 2 give 0x000204. The masks keep an oversized slot out of its neighbour's field
    // and out of the opcode byte above bit 23.
    return (a & 0x7F) << 17 | (b & 0x7F) << 9 | (c & 0x7F) << 1;
}

// Five bits per corner with the first lowest: 1, 2, 3 give 1 + 64 + 3072 = 0x0C41.
std::uint16_t packed_slots(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return static_cast<std::uint16_t>((a & 31) | (b & 31) << 5 | (c & 31) << 10);
}

}  // namespace

std::vector<std::uint8_t> vertex_bytes(std::span<const N64Vertex> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 16);
    for (const N64Vertex& v : vertices) {
        // The zero fills the vertex's unused halfword between position and texture coordinates;
        // six halfwords and four colour bytes make the 16.
        for (const std::int16_t h : {v.x, v.y, v.z, std::int16_t{0}, v.s, v.t}) {
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(h) >> 8));
            out.push_back(static_cast<std::uint8_t>(h));
        }
        out.insert(out.end(), {v.r, v.g, v.b, v.a});
    }
    return out;
}

std::vector<std::uint8_t> vertex_bytes(std::initializer_list<N64Vertex> vertices) {
    return vertex_bytes(std::span<const N64Vertex>(vertices.begin(), vertices.size()));
}

// --- F3DEX ---

F3dexList& F3dexList::raw(std::uint32_t w0, std::uint32_t w1) {
    put_u32(bytes_, w0);
    put_u32(bytes_, w1);
    return *this;
}

F3dexList& F3dexList::vertices(std::uint32_t address, std::uint32_t count, std::uint32_t first_slot) {
    // The field holds the byte count less one, so 3 vertices give 47 and the first word 0x04000C2F
    // for slot 0. A count of zero wraps and is masked to 0x3FF.
    const std::uint32_t length = (16 * count - 1) & 0x3FF;
    return raw(0x04000000 | (first_slot & 0x7F) << 17 | (count & 0x3F) << 10 | length, address);
}

F3dexList& F3dexList::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return raw(0xBF000000, slot_bits(a, b, c));
}

F3dexList& F3dexList::two_triangles(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                    std::uint32_t e, std::uint32_t f) {
    return raw(0xB1000000 | slot_bits(a, b, c), slot_bits(d, e, f));
}

F3dexList& F3dexList::call(std::uint32_t address) { return raw(0x06000000, address); }
// The 1 in the second byte is what tells this from a call: no return address is pushed.
F3dexList& F3dexList::jump(std::uint32_t address) { return raw(0x06010000, address); }
F3dexList& F3dexList::end() { return raw(0xB8000000, 0); }
F3dexList& F3dexList::set_geometry(std::uint32_t bits) { return raw(0xB7000000, bits); }
F3dexList& F3dexList::clear_geometry(std::uint32_t bits) { return raw(0xB6000000, bits); }

F3dexList& F3dexList::texture(bool on, std::uint16_t scale_s, std::uint16_t scale_t) {
    return raw(0xBB000000 | (on ? 1u : 0u), std::uint32_t{scale_s} << 16 | scale_t);
}

// The low bytes 0x03 and 0x1D are the shift and length of the field being replaced: 29 bits
// starting at bit 3.
F3dexList& F3dexList::render_mode(std::uint32_t bits) { return raw(0xB900031D, bits); }

F3dexList& F3dexList::texture_image(std::uint32_t address, std::uint32_t format, std::uint32_t size) {
    return raw(0xFD000000 | (format & 7) << 21 | (size & 3) << 19, address);
}

F3dexList& F3dexList::tile(std::uint32_t format, std::uint32_t size, std::uint32_t palette, std::uint32_t cms,
                           std::uint32_t cmt, std::uint32_t tile, std::uint32_t shift_s, std::uint32_t shift_t) {
    // The line, texture-memory and mask fields stay zero. In the second word the t settings sit
    // above the s settings, which is why cmt and shift_t come before cms and shift_s.
    return raw(0xF5000000 | (format & 7) << 21 | (size & 3) << 19,
               (tile & 7) << 24 | (palette & 15) << 20 | (cmt & 3) << 18 | (shift_t & 15) << 10 | (cms & 3) << 8 |
                   (shift_s & 15));
}

F3dexList& F3dexList::tile_size(std::uint32_t width, std::uint32_t height, std::uint32_t uls, std::uint32_t ult,
                                std::uint32_t tile) {
    // The far corner is the last texel inside, in quarter texels: a width of 16 from 0 gives 15 *
    // 4 = 60. A width of zero at origin 0 wraps to 0xFFC after the mask.
    const std::uint32_t lrs = (uls + width - 1) * 4, lrt = (ult + height - 1) * 4;
    return raw(0xF2000000 | (uls * 4 & 0xFFF) << 12 | (ult * 4 & 0xFFF),
               (tile & 7) << 24 | (lrs & 0xFFF) << 12 | (lrt & 0xFFF));
}

// The three loads name tile 7 and leave their coordinate and size fields zero, so they mark that a
// load happens without saying how much.
F3dexList& F3dexList::load_block() { return raw(0xF3000000, 0x07000000); }
F3dexList& F3dexList::load_tile() { return raw(0xF4000000, 0x07000000); }
F3dexList& F3dexList::load_tlut() { return raw(0xF0000000, 0x07000000); }

// --- F3DEX2 ---

F3dex2List& F3dex2List::raw(std::uint32_t w0, std::uint32_t w1) {
    put_u32(bytes_, w0);
    put_u32(bytes_, w1);
    return *this;
}

F3dex2List& F3dex2List::vertices(std::uint32_t offset, std::uint32_t count, std::uint32_t first_slot) {
    // F3DEX2 stores the slot after the last one loaded, not the first: 3 vertices from slot 4 give
    // end slot 7 and the first word 0x0100300E.
    return vertices_raw(offset, count, first_slot + count);
}

F3dex2List& F3dex2List::vertices_raw(std::uint32_t offset, std::uint32_t count, std::uint32_t end_slot) {
    return raw(0x01000000 | (count & 0xFF) << 12 | (end_slot & 0x7F) << 1, offset);
}

F3dex2List& F3dex2List::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return raw(0x05000000 | slot_bits(a, b, c), 0);
}

F3dex2List& F3dex2List::two_triangles(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                      std::uint32_t e, std::uint32_t f) {
    return raw(0x06000000 | slot_bits(a, b, c), slot_bits(d, e, f));
}

F3dex2List& F3dex2List::quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // The split runs along the a-c diagonal, so the corners must go round the outline in order; a
    // crossed order would make the triangles overlap.
    return raw(0x07000000 | slot_bits(a, b, c), slot_bits(a, c, d));
}

F3dex2List& F3dex2List::end() { return raw(0xDF000000, 0); }

// The table entries stay zero until a model or header call fills them. Three slots take 12 bytes
// and are padded to 16.
F3dex2File::F3dex2File(std::size_t model_slots) : bytes_(model_slots * 4, 0) { align8(bytes_); }

// The offset is read after the padding, so it is where the bytes really start. Later appends leave
// it valid, as nothing is inserted in front. The span must not view this file's own buffer, which
// may move as it grows.
std::uint32_t F3dex2File::append(std::span<const std::uint8_t> bytes) {
    align8(bytes_);
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
}

std::uint32_t F3dex2File::append(const F3dex2List& list) { return append(list.bytes()); }

F3dex2File::Record F3dex2File::record(const F3dex2List& list, std::uint8_t state) {
    // The count is kept in one byte, so a list must stay within 255 commands for the record to
    // cover it.
    return Record{state, append(list), static_cast<std::uint8_t>(list.count())};
}

// Builds from the leaves up, since each table holds offsets of blocks already appended: state
// table, record tables, group table, then the header.
std::uint32_t F3dex2File::model(std::size_t slot, std::span<const std::uint32_t> state_lists,
                                std::span<const Group> groups) {
    std::vector<std::uint8_t> states;
    for (const std::uint32_t list : state_lists) {
        // A state entry is eight bytes: a zero word, then the offset of its set-up list.
        put_u32(states, 0);
        put_u32(states, list);
    }
    const std::uint32_t state_table = append(states);

    std::vector<std::uint32_t> record_tables;
    for (const Group& group : groups) {
        std::vector<std::uint8_t> table;
        for (const Record& r : group) {
            // A record is eight bytes too, with the state index in byte 1, the command count in
            // byte 2 and the list offset in the second word.
            table.insert(table.end(), {0, r.state, r.commands, 0});
            put_u32(table, r.list);
        }
        record_tables.push_back(append(table));
    }
    std::vector<std::uint8_t> group_table;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t at = group_table.size();
        group_table.resize(at + 16, 0);
        // A group row is 16 bytes, with the record count in byte 5 and the record table's offset
        // at byte 12. The one-byte count limits a group to 255 records.
        group_table[at + 5] = static_cast<std::uint8_t>(groups[g].size());
        set_u32(group_table, at + 12, record_tables[g]);
    }
    const std::uint32_t groups_at = append(group_table);
    return header(slot, static_cast<std::uint32_t>(state_lists.size()), state_table,
                  static_cast<std::uint32_t>(groups.size()), groups_at);
}

std::uint32_t F3dex2File::header(std::size_t slot, std::uint32_t state_count, std::uint32_t state_table,
                                 std::uint32_t group_count, std::uint32_t group_table) {
    std::vector<std::uint8_t> h;
    for (const std::uint32_t v : {state_count, state_table, group_count, group_table}) put_u32(h, v);
    const std::uint32_t at = append(h);
    // The slot must be one the constructor reserved; a higher one would write over data appended
    // after the table.
    set_u32(bytes_, 4 * slot, at);
    return at;
}

F3dex2File& F3dex2File::u32_at(std::size_t offset, std::uint32_t v) {
    set_u32(bytes_, offset, v);
    return *this;
}

// --- packed byte code ---

std::uint32_t packed_unpacked_count(std::uint8_t op) {
    if (op <= 0x14) return 3;
    // Tile opcodes unpack to three commands and image opcodes to five. What falls through to the
    // last return, such as vertices, triangles and calls, stands for one.
    if ((op >= 0x1A && op <= 0x1F) || op == 0x2C) return 3;
    if (op >= 0x20 && op <= 0x25) return 5;
    if (op == 0x31 || op == 0x32 || op >= 0x59) return 0;
    return 1;
}

PackedList& PackedList::op(std::uint8_t opcode, std::initializer_list<std::uint8_t> args) {
    bytes_.push_back(opcode);
    bytes_.insert(bytes_.end(), args.begin(), args.end());
    // Positions count unpacked commands, not bytes: an image (5), a tile (3) and a vertex load (1)
    // from an empty list end at position 9, address 0x07000048.
    position_ += packed_unpacked_count(opcode);
    return *this;
}

PackedList& PackedList::vertices(std::uint16_t first_vertex, std::uint8_t count, std::uint8_t first_slot) {
    // Multi-byte arguments go low byte first here, unlike the big-endian microcode words.
    return op(0x28, {static_cast<std::uint8_t>(first_vertex), static_cast<std::uint8_t>(first_vertex >> 8), count,
                     first_slot});
}

PackedList& PackedList::vertices_short(std::uint16_t first_vertex, std::uint8_t count) {
    // The count is folded into the opcode, so zero would turn into 0x32, a different opcode, and
    // 33 would run into 0x53, which combine uses.
    assert(count >= 1 && count <= 32);
    return op(static_cast<std::uint8_t>(0x32 + count),
              {static_cast<std::uint8_t>(first_vertex), static_cast<std::uint8_t>(first_vertex >> 8)});
}

PackedList& PackedList::triangle(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::uint16_t v = packed_slots(a, b, c);
    return op(0x29, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

PackedList& PackedList::two_triangles(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                      std::uint8_t e, std::uint8_t f) {
    const std::uint16_t v1 = packed_slots(a, b, c), v2 = packed_slots(d, e, f);
    return op(0x58, {static_cast<std::uint8_t>(v1), static_cast<std::uint8_t>(v1 >> 8), static_cast<std::uint8_t>(v2),
                     static_cast<std::uint8_t>(v2 >> 8)});
}

PackedList& PackedList::quad(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // The first corner goes in the highest five bits.
    const std::uint32_t v = (b & 31u) | (c & 31u) << 5 | (d & 31u) << 10 | (a & 31u) << 15;
    // Twenty bits in three bytes, low byte first: corners 0, 1, 2, 3 give 0x000C41, written 41 0C
    // 00.
    return op(0x30, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)});
}

PackedList& PackedList::call(std::uint16_t position) {
    // The target is an unpacked position, so take it from position() before writing the commands
    // to be called, not from the byte size.
    return op(0x2B, {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8)});
}

PackedList& PackedList::end() { return op(0x2A); }
PackedList& PackedList::texture_switch(bool on) { return op(on ? 0x26 : 0x27); }

PackedList& PackedList::combine(std::uint8_t code) {
    // The opcodes are not consecutive, so the code indexes a table instead of being added to a
    // base.
    static constexpr std::uint8_t ops[] = {0x15, 0x16, 0x17, 0x53};
    assert(code < 4);
    return op(ops[code]);
}

PackedList& PackedList::render(std::uint8_t code) {
    static constexpr std::uint8_t ops[] = {0x18, 0x19, 0x2F, 0x54, 0x55};
    assert(code < 5);
    return op(ops[code]);
}

PackedList& PackedList::texture_tile(std::uint8_t opcode, std::uint8_t s_bits, std::uint8_t t_bits) {
    return op(opcode, {s_bits, t_bits});
}

PackedList& PackedList::texture_image(std::uint8_t opcode, std::uint8_t block) { return op(opcode, {block, 0, 0}); }

PackedList& PackedList::other(std::uint8_t opcode) { return op(opcode); }

PackedList& PackedList::append(const PackedList& more) {
    // The argument must be another list, since inserting a vector's own range into itself is not
    // allowed.
    bytes_.insert(bytes_.end(), more.bytes_.begin(), more.bytes_.end());
    position_ += more.position_;
    return *this;
}

std::vector<std::uint8_t> PackedList::finish() const {
    // The mark goes on a copy, so the list stays open: more commands can follow and finish can be
    // called again.
    std::vector<std::uint8_t> out = bytes_;
    out.push_back(0xFF);
    return out;
}

}  // namespace support
