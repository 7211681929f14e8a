#pragma once
// Display lists written by their commands instead of by hex: F3DEX lists for
// the object interpreter, F3DEX2 lists and whole car-model files for the
// Exotica decoder, and the packed byte code of the course lists.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace support {

// One 16-byte vertex as both microcodes read it. The last four bytes are a
// colour, or with lighting (and always in F3DEX2 models) a normal and alpha.
struct N64Vertex {
    std::int16_t x = 0, y = 0, z = 0;
    std::int16_t s = 0, t = 0;  // texels * 32
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

std::vector<std::uint8_t> vertex_bytes(std::initializer_list<N64Vertex> vertices);
std::vector<std::uint8_t> vertex_bytes(std::span<const N64Vertex> vertices);

// F3DEX commands, 8 bytes each, big-endian. Slots are vertex-buffer slots
// (0 to 31 usable); addresses are segmented.
class F3dexList {
public:
    F3dexList& raw(std::uint32_t w0, std::uint32_t w1);
    F3dexList& vertices(std::uint32_t address, std::uint32_t count, std::uint32_t first_slot = 0);
    F3dexList& triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    F3dexList& two_triangles(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                             std::uint32_t f);
    F3dexList& call(std::uint32_t address);
    F3dexList& jump(std::uint32_t address);  // no return
    F3dexList& end();
    F3dexList& set_geometry(std::uint32_t bits);
    F3dexList& clear_geometry(std::uint32_t bits);
    F3dexList& lighting(bool on) { return on ? set_geometry(0x20000) : clear_geometry(0x20000); }
    // Scales 0xFFFF mean 1.0, else value / 65536.
    F3dexList& texture(bool on, std::uint16_t scale_s = 0xFFFF, std::uint16_t scale_t = 0xFFFF);
    // The render-mode field of the other mode, low half.
    F3dexList& render_mode(std::uint32_t bits);
    F3dexList& texture_image(std::uint32_t address, std::uint32_t format = 0, std::uint32_t size = 2);
    // cms / cmt: two-bit mirror (1) and clamp (2) fields; shifts 1-10 divide, 11-15 multiply.
    F3dexList& tile(std::uint32_t format, std::uint32_t size, std::uint32_t palette = 0, std::uint32_t cms = 0,
                    std::uint32_t cmt = 0, std::uint32_t tile = 0, std::uint32_t shift_s = 0,
                    std::uint32_t shift_t = 0);
    // In texels from the origin (uls, ult), written in 10.2 fixed point.
    F3dexList& tile_size(std::uint32_t width, std::uint32_t height, std::uint32_t uls = 0, std::uint32_t ult = 0,
                         std::uint32_t tile = 0);
    F3dexList& load_block();
    F3dexList& load_tile();
    F3dexList& load_tlut();

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }  // also the offset of the next command

private:
    std::vector<std::uint8_t> bytes_;
};

// F3DEX2 commands as Exotica car models use them; slots 0 to 63.
class F3dex2List {
public:
    F3dex2List& raw(std::uint32_t w0, std::uint32_t w1);
    // Loads `count` vertices from a file offset into first_slot onward.
    F3dex2List& vertices(std::uint32_t offset, std::uint32_t count, std::uint32_t first_slot = 0);
    // The raw count and end-slot fields, for loads a real encoder never makes.
    F3dex2List& vertices_raw(std::uint32_t offset, std::uint32_t count, std::uint32_t end_slot);
    F3dex2List& triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    F3dex2List& two_triangles(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                              std::uint32_t f);
    F3dex2List& quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);  // (a,b,c), (a,c,d)
    F3dex2List& end();

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::uint32_t count() const { return static_cast<std::uint32_t>(bytes_.size() / 8); }

private:
    std::vector<std::uint8_t> bytes_;
};

// An inflated Exotica car file: the model offset table at 0, then whatever is
// appended (8-byte aligned), with models laid out as header, texture-state
// table, group table and record tables.
class F3dex2File {
public:
    struct Record {
        std::uint8_t state = 0;     // texture-state index
        std::uint32_t list = 0;     // offset of the command list
        std::uint8_t commands = 0;  // command count
    };
    using Group = std::vector<Record>;

    explicit F3dex2File(std::size_t model_slots = 2);

    std::uint32_t append(std::span<const std::uint8_t> bytes);
    std::uint32_t append(const F3dex2List& list);
    // Appends the list and gives the record that runs all of it.
    Record record(const F3dex2List& list, std::uint8_t state = 0);

    // A model from texture set-up list offsets and groups of records; points
    // model slot `slot` at its header and returns the header offset.
    std::uint32_t model(std::size_t slot, std::span<const std::uint32_t> state_lists,
                        std::span<const Group> groups);
    // A header with any values, for the limits.
    std::uint32_t header(std::size_t slot, std::uint32_t state_count, std::uint32_t state_table,
                         std::uint32_t group_count, std::uint32_t group_table);
    F3dex2File& u32_at(std::size_t offset, std::uint32_t v);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The packed course display-list byte code. Tracks the unpacked position, so
// a test can call or look up what it wrote.
class PackedList {
public:
    // Unpacked position of the next command and its segment-7 address.
    std::uint32_t position() const { return position_; }
    std::uint32_t address() const { return 0x07000000 + 8 * position_; }

    // Any opcode with its argument bytes; the position follows the opcode.
    PackedList& op(std::uint8_t opcode, std::initializer_list<std::uint8_t> args = {});
    // 0x28: any first slot and count up to 63.
    PackedList& vertices(std::uint16_t first_vertex, std::uint8_t count, std::uint8_t first_slot = 0);
    // 0x33-0x52: 1 to 32 vertices into slot 0.
    PackedList& vertices_short(std::uint16_t first_vertex, std::uint8_t count);
    PackedList& triangle(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    PackedList& two_triangles(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t e,
                              std::uint8_t f);
    PackedList& quad(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    PackedList& call(std::uint16_t position);
    PackedList& end();
    PackedList& texture_switch(bool on);
    PackedList& combine(std::uint8_t code);  // 0 to 3
    PackedList& render(std::uint8_t code);   // 0 to 4
    // opcode 0x1A-0x1F or 0x2C; s_bits / t_bits: mirror 1, clamp 2.
    PackedList& texture_tile(std::uint8_t opcode, std::uint8_t s_bits = 0, std::uint8_t t_bits = 0);
    // opcode 0x20-0x25; the image sits at block * 2048 in the texture segment.
    PackedList& texture_image(std::uint8_t opcode, std::uint8_t block);
    PackedList& other(std::uint8_t opcode = 0x2D);
    // Another stream's commands after these; its calls keep their targets.
    PackedList& append(const PackedList& more);

    // The stream so far, without and with the end mark 0xFF.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> finish() const;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t position_ = 0;
};

// F3DEX commands one packed opcode stands for (0 for opcodes that leave no record).
std::uint32_t packed_unpacked_count(std::uint8_t opcode);

}  // namespace support
