/*
 * Decodes the packed byte code of a course into commands and derives from them which lists are
 * roots, which commands a list reaches, and which collision triangles they yield. Every command is
 * stored with its position in the unpacked list, because calls name their target by that position
 * and not by index. Drawing depends on order: vertex commands fill numbered slots, and later
 * triangle commands refer to those slots. The collision step therefore has to see the commands in
 * walk order with one shared context.
 */
#include "games/mk64/display_list.hpp"

#include <algorithm>
#include <cmath>

namespace dunevar::mk64 {
namespace {

constexpr std::uint8_t end_of_stream = 0xFF;

// Reads the opcodes' argument bytes; bytes past the end read as 0xFF, which
// also makes the next opcode read end the stream.
class PackedReader {
public:
    explicit PackedReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool done() const { return at_ >= bytes_.size(); }
    std::uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : (++at_, end_of_stream); }
    // May move past the end; done() and next() compare with the size, so no byte out there is
    // read.
    void skip(std::size_t n) { at_ += n; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Three 5-bit slots packed lowest first.
void split_slots(std::uint32_t v, std::uint8_t& s1, std::uint8_t& s2, std::uint8_t& s3) {
    // 0x0C41 splits into slots 1, 2 and 3. Bit 15 is ignored.
    s1 = static_cast<std::uint8_t>(v & 31);
    s2 = static_cast<std::uint8_t>((v >> 5) & 31);
    s3 = static_cast<std::uint8_t>((v >> 10) & 31);
}

DisplayCommand with_kind(CommandKind kind, std::uint8_t b1 = 0) {
    DisplayCommand c;
    c.kind = kind;
    c.b1 = b1;
    return c;
}

// The fixed-size tile opcodes 0x1A-0x1F and 0x2C.
DisplayCommand texture_tile(std::uint8_t op, std::uint8_t a1, std::uint8_t a2) {
    // Size and format both follow from the opcode: 0x1E gives 64 x 32 in format 3, while 0x2C
    // gives 32 x 32 in format 0. Only the low four bits of each argument are kept.
    DisplayCommand c = with_kind(CommandKind::TextureTile);
    const bool wide = op == 0x1B || op == 0x1E;
    const bool tall = op == 0x1C || op == 0x1F;
    c.w4 = wide ? 64 : 32;
    c.w8 = tall ? 64 : 32;
    c.w12 = (op >= 0x1D && op <= 0x1F) ? 3 : 0;
    c.w16 = a1 & 15u;
    c.w20 = a2 & 15u;
    return c;
}

// A missing surface and a code not listed here both count as road.
std::uint8_t ground_class(const std::optional<std::uint8_t>& surface) {
    if (!surface) return world::class_road;
    switch (*surface) {
        case 252: return 3;
        case 253: return 4;
        case 254: return 3;
        case 7:
        case 8:
        case 11:
        case 12:
        case 13: return world::class_offroad;
        case 9: return world::class_snow;
        default: return world::class_road;
    }
}

// Vertex flag values with a meaning for the collision pass.
constexpr std::uint8_t flags_special_ground = 2;
constexpr std::uint8_t flags_no_collision = 4;

constexpr std::uint16_t section_skip_flat = 0x8000;
constexpr std::uint16_t section_skip_steep = 0x2000;

}  // namespace

DisplayList decode_display_list(std::span<const std::uint8_t> packed) {
    DisplayList list;
    PackedReader in(packed);
    std::uint32_t position = 0;
    // Records the position before advancing it by the number of commands this one stands for when
    // unpacked. A tile opcode followed by an end gets positions 0 and 3; a wrong count would shift
    // every later position and break the call targets.
    const auto emit = [&](const DisplayCommand& c, std::uint32_t unpacked) {
        list.commands.push_back(c);
        list.positions.push_back(position);
        position += unpacked;
    };

    while (!in.done()) {
        const std::uint8_t op = in.next();
        if (op == end_of_stream) break;
        if (op <= 0x14) {
            emit(with_kind(CommandKind::Other), 3);
        } else if (op == 0x15 || op == 0x16 || op == 0x2E || op == 0x17 || op == 0x53) {
            const std::uint8_t code = op == 0x15 ? 0 : op == 0x17 ? 2 : op == 0x53 ? 3 : 1;
            emit(with_kind(CommandKind::CombineMode, code), 1);
        } else if (op == 0x18 || op == 0x19 || op == 0x2F || op == 0x54 || op == 0x55) {
            const std::uint8_t code = op == 0x18 ? 0 : op == 0x19 ? 1 : op == 0x2F ? 2 : op == 0x54 ? 3 : 4;
            emit(with_kind(CommandKind::RenderMode, code), 1);
        } else if (op == 0x26 || op == 0x27) {
            emit(with_kind(CommandKind::TextureSwitch, op == 0x26 ? 1 : 0), 1);
        } else if (op == 0x2A) {
            emit(with_kind(CommandKind::End), 1);
        } else if (op == 0x2D || op == 0x56 || op == 0x57) {
            emit(with_kind(CommandKind::Other), 1);
        } else if (op == 0x28) {
            DisplayCommand c = with_kind(CommandKind::Vertices);
            const std::uint32_t a1 = in.next(), a2 = in.next(), a3 = in.next(), a4 = in.next();
            // Arguments are low byte first: 34 12 means vertex 0x1234. w4 is the first vertex, w8
            // the count and w12 the first slot to fill, as load_vertex_slots reads them.
            c.w4 = a1 + 256 * a2;
            c.w8 = a3 & 0x3F;
            c.w12 = a4 & 0x3F;
            emit(c, 1);
        } else if (op >= 0x33 && op <= 0x52) {
            DisplayCommand c = with_kind(CommandKind::Vertices);
            const std::uint32_t a1 = in.next(), a2 = in.next();
            c.w4 = a1 + 256 * a2;
            // The count is part of the opcode: 0x33 loads one vertex and 0x52 loads 32.
            c.w8 = op - 0x32u;
            emit(c, 1);
        } else if (op == 0x29) {
            DisplayCommand c = with_kind(CommandKind::Triangle);
            const std::uint32_t a1 = in.next(), a2 = in.next();
            split_slots(a1 + 256 * a2, c.b1, c.b2, c.b3);
            emit(c, 1);
        } else if (op == 0x58) {
            DisplayCommand c = with_kind(CommandKind::TwoTriangles);
            const std::uint32_t a1 = in.next(), a2 = in.next(), a3 = in.next(), a4 = in.next();
            split_slots(a1 + 256 * a2, c.b1, c.b2, c.b3);
            std::uint8_t s1, s2, s3;
            split_slots(a3 + 256 * a4, s1, s2, s3);
            // The second triangle travels one slot per byte, lowest first, so slots 4, 5, 6 become
            // 0x060504; expand_triangle_command unpacks them in the same order.
            c.w4 = std::uint32_t{s1} | std::uint32_t{s2} << 8 | std::uint32_t{s3} << 16;
            emit(c, 1);
        } else if (op == 0x30) {
            DisplayCommand c = with_kind(CommandKind::Quad);
            const std::uint32_t a1 = in.next(), a2 = in.next(), a3 = in.next();
            const std::uint32_t v = a1 + 256 * a2 + 65536 * a3;
            // The first corner sits in the highest five bits.
            c.b2 = static_cast<std::uint8_t>(v & 31);
            c.b3 = static_cast<std::uint8_t>((v >> 5) & 31);
            c.w4 = (v >> 10) & 31;
            c.b1 = static_cast<std::uint8_t>((v >> 15) & 31);
            emit(c, 1);
        } else if (op == 0x2B) {
            DisplayCommand c = with_kind(CommandKind::Call);
            const std::uint32_t a1 = in.next(), a2 = in.next();
            // The target stays a position here, since it may lie further on and not be decoded
            // yet; command_index_at resolves it later.
            c.w4 = a1 + 256 * a2;
            emit(c, 1);
        } else if ((op >= 0x1A && op <= 0x1F) || op == 0x2C) {
            const std::uint8_t a1 = in.next(), a2 = in.next();
            emit(texture_tile(op, a1, a2), 3);
        } else if (op >= 0x20 && op <= 0x25) {
            DisplayCommand c = with_kind(CommandKind::TextureImage);
            // Image offsets come in steps of 2048 bytes, so an argument of 3 means 6144. The two
            // bytes after it are not used but must be consumed, or they would be read as opcodes.
            c.w4 = std::uint32_t{in.next()} * 2048;
            in.skip(2);
            c.w8 = op >= 0x23 ? 3 : 0;
            emit(c, 5);
        }
        // 0x31, 0x32 and 0x59-0xFE stand for nothing.
    }
    return list;
}

base::Status require_whole_pass(const WalkBudget& pass, std::string_view what) {
    if (pass.cut_short()) return base::fail("{} pass cut short: the display lists call themselves too often", what);
    return base::ok();
}

std::optional<std::size_t> command_index_at(const DisplayList& list, std::uint32_t position) {
    // Each command advances the position by at least one, so the positions are strictly ascending
    // and can be searched by halves. A position inside a longer command, such as 1 when the
    // entries are 0 and 3, matches nothing.
    const auto it = std::lower_bound(list.positions.begin(), list.positions.end(), position);
    if (it == list.positions.end() || *it != position) return std::nullopt;
    return static_cast<std::size_t>(it - list.positions.begin());
}

// Returns true only for a new index. The flags answer membership quickly, while order_ keeps the
// order of first insertion.
bool CommandSet::insert(std::size_t index) {
    if (index >= member_.size()) member_.resize(index + 1, false);
    if (member_[index]) return false;
    member_[index] = true;
    order_.push_back(index);
    return true;
}

void collect_reachable_lists(const DisplayList& list, std::size_t start, CommandSet& reached) {
    // Pending list starts wait on this stack, so deep call chains do not deepen the native one. A
    // called list is visited after the current one ends, so the order of insertion is not the
    // drawing order.
    std::vector<std::size_t> starts{start};
    while (!starts.empty()) {
        const std::size_t from = starts.back();
        starts.pop_back();
        for (std::size_t i = from; i < list.commands.size(); ++i) {
            // If a command was reached before, the rest of its list was walked then too. Stopping
            // here is also what ends the walk when lists call themselves.
            if (!reached.insert(i)) break;
            const DisplayCommand& c = list.commands[i];
            if (c.kind == CommandKind::End) break;
            if (c.kind == CommandKind::Call)
                if (auto target = command_index_at(list, c.w4)) starts.push_back(*target);
        }
    }
}

std::vector<std::size_t> find_root_lists(const DisplayList& list) {
    const std::size_t n = list.commands.size();
    // A root is a list start that no call names. A list called only by itself is therefore not a
    // root, and a call into the middle of a list leaves its start one.
    std::vector<bool> called(n, false);
    for (const DisplayCommand& c : list.commands)
        if (c.kind == CommandKind::Call)
            if (auto target = command_index_at(list, c.w4)) called[*target] = true;

    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < n; ++i) {
        const bool starts_list = i == 0 || list.commands[i - 1].kind == CommandKind::End;
        if (starts_list && !called[i]) roots.push_back(i);
    }
    return roots;
}

SlotTriples expand_triangle_command(const DisplayCommand& c) {
    SlotTriples out;
    switch (c.kind) {
        case CommandKind::Triangle:
            out.triples[0] = {c.b1, c.b2, c.b3};
            out.count = 1;
            break;
        case CommandKind::TwoTriangles:
            out.triples[0] = {c.b1, c.b2, c.b3};
            out.triples[1] = {word_byte(c.w4, 0), word_byte(c.w4, 1), word_byte(c.w4, 2)};
            out.count = 2;
            break;
        case CommandKind::Quad:
            out.triples[0] = {c.b1, c.b2, c.b3};
            // Both triangles share the diagonal from the first to the third corner: corners 0, 1,
            // 2, 3 give 0-1-2 and 0-2-3.
            out.triples[1] = {c.b1, c.b3, word_byte(c.w4, 0)};
            out.count = 2;
            break;
        default:
            break;
    }
    return out;
}

void load_vertex_slots(VertexSlots& slots, const DisplayCommand& command) {
    for (std::uint32_t k = 0; k < command.w8; ++k) {
        // With w4 = 100, w8 = 3 and w12 = 5, slots 5, 6 and 7 take vertices 100, 101 and 102. The
        // 64-bit sum cannot wrap, and a load running past the last slot is cut there. The vertex
        // numbers are not checked until a triangle uses them.
        const std::uint64_t slot = std::uint64_t{command.w12} + k;
        if (slot >= vertex_slot_count) break;
        slots[slot] = command.w4 + k;
    }
}

void process_f3dex_command(CollisionContext& context, const DisplayCommand& command) {
    if (command.kind == CommandKind::Vertices) {
        load_vertex_slots(context.slots, command);
        return;
    }
    const std::size_t vertex_count = context.vertices.size();
    for (const auto& triple : expand_triangle_command(command)) {
        const world::RomVertex* corner[3];
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            const std::size_t slot = triple[k];
            // The slot number is tested before it indexes the table, then the vertex number it
            // holds. One bad corner drops this triangle but not the other one of the same command.
            if (slot >= vertex_slot_count || context.slots[slot] >= vertex_count) {
                usable = false;
                break;
            }
            corner[k] = &context.vertices[context.slots[slot]];
        }
        if (!usable) continue;
        // All three corners must carry the value; a triangle with only one or two such corners
        // still collides.
        if (corner[0]->flags == flags_no_collision && corner[1]->flags == flags_no_collision &&
            corner[2]->flags == flags_no_collision)
            continue;

        const glm::vec3 a = corner[0]->pos, b = corner[1]->pos, c = corner[2]->pos;
        const glm::vec3 e1 = b - a, e2 = c - a;
        // The cross product of two edges, so the corner order decides which way the normal points.
        glm::vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Written as a negation so that a NaN length is skipped as well as a near-zero one, which
        // would spoil the division below.
        if (!(length > 1e-6f)) continue;
        n = glm::vec3{n.x / length, n.y / length, n.z / length};
        // The absolute value treats floors and ceilings alike. Above 0.9 the face lies within
        // about 26 degrees of level; below 0.1 it is within about 6 degrees of upright.
        if ((context.section_flags & section_skip_flat) && std::fabs(n.y) > 0.9f) continue;
        if ((context.section_flags & section_skip_steep) && std::fabs(n.y) < 0.1f) continue;

        world::CollisionTri tri;
        tri.a = a;
        tri.b = b;
        tri.c = c;
        tri.normal = n;
        // Section 2 with surface 5 gives 517, or 0x0205; a missing surface puts 255 in the low
        // byte. The fall-out rules take the tag apart the same way.
        tri.tag = static_cast<std::uint16_t>(context.section * 256u + context.surface.value_or(255));
        const bool special = corner[0]->flags == flags_special_ground && corner[1]->flags == flags_special_ground &&
                             corner[2]->flags == flags_special_ground;
        // Three specially flagged corners override whatever class the surface code would give.
        tri.ground = special ? 4 : ground_class(context.surface);
        // The face counts as floor when its normal leans at least as much along y as along x and
        // z, so a tie still counts, and so does a face pointing down.
        tri.floor = std::fabs(n.y) >= std::fabs(n.x) && std::fabs(n.y) >= std::fabs(n.z);
        context.triangles.push_back(tri);
    }
}

}  // namespace dunevar::mk64
