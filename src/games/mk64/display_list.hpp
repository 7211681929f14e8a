#pragma once
// The packed byte code in which Mario Kart 64 keeps its course display lists:
// one opcode byte (with up to four argument bytes) stands for one to five
// F3DEX commands, and the unpacked lists form the course's segment 7. The
// bytes are decoded once into fixed-size records; walks then follow the
// lists and the lists they call, with a callback per command.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

enum class CommandKind : std::uint8_t {
    Vertices = 0,       // w4 first course vertex, w8 count, w12 first slot
    Triangle = 1,       // b1, b2, b3 slots
    TwoTriangles = 2,   // b1, b2, b3; then bytes 0, 1, 2 of w4
    Quad = 3,           // b1, b2, b3 and byte 0 of w4: four corners
    Call = 4,           // w4 unpacked position of the called list
    End = 5,
    TextureSwitch = 6,  // b1 code 0 or 1
    CombineMode = 7,    // b1 code 0 to 3
    RenderMode = 8,     // b1 code 0 to 4
    TextureTile = 9,    // w4 width, w8 height, w12 format, w16/w20 s/t addressing bits
    TextureImage = 10,  // w4 offset in the course texture segment, w8 format
    Other = 11,
};

struct DisplayCommand {
    CommandKind kind = CommandKind::Other;
    std::uint8_t b1 = 0, b2 = 0, b3 = 0;
    std::uint32_t w4 = 0;  // bytes 0, 1, 2 (lowest first) carry small arguments for some kinds
    std::uint32_t w8 = 0, w12 = 0, w16 = 0, w20 = 0;

    bool operator==(const DisplayCommand&) const = default;
};

// Byte k (0 lowest) of a command word.
inline constexpr std::uint8_t word_byte(std::uint32_t word, unsigned k) {
    return static_cast<std::uint8_t>(word >> (8 * k));
}

struct DisplayList {
    std::vector<DisplayCommand> commands;  // in byte-stream order
    // Unpacked position of each command (parallel to `commands`), counted in
    // 8-byte F3DEX commands from the start of the stream. Strictly ascending,
    // so a position finds its command by binary search.
    std::vector<std::uint32_t> positions;
};

// Decodes the packed byte code up to its end mark (0xFF) or the end of the
// bytes; an argument byte past the end reads as 0xFF. Never fails.
DisplayList decode_display_list(std::span<const std::uint8_t> packed);

// The command at an unpacked position.
std::optional<std::size_t> command_index_at(const DisplayList& list, std::uint32_t position);

// The command at segment-7 address 0x07000000 + 8p; the segment byte is ignored.
inline std::optional<std::size_t> command_index_of(const DisplayList& list, std::uint32_t address) {
    return command_index_at(list, (address >> 3) & 0x1FFFFF);
}

// Walks go at most this many calls deep (depth 0 to 16 run).
inline constexpr std::uint32_t max_walk_depth = 16;
// Commands one walk may visit, nested calls included. Real course lists visit
// a few thousand; lists that call themselves several times would otherwise
// grow exponentially with the depth.
inline constexpr std::size_t walk_visit_limit = std::size_t{1} << 20;
// Commands all the walks of one pass over a course's lists may visit
// together: a course of many root lists, each within walk_visit_limit, is
// still bounded as a whole. A real course's pass visits some tens of thousands.
inline constexpr std::size_t pass_visit_limit = std::size_t{1} << 22;

// The visits left to one pass over a course's lists (a texture, mesh or
// collision pass over every root list). Hand the same budget to every walk of
// the pass: once it is spent the walks visit nothing more, and cut_short()
// tells the pass that its output is incomplete.
class WalkBudget {
public:
    explicit WalkBudget(std::size_t visits = pass_visit_limit) : left_(visits) {}

    std::size_t left() const { return left_; }
    // True once a walk stopped early, for this budget or its own limit.
    bool cut_short() const { return cut_short_; }

    // For the walks: what one walk may visit, and then what it did visit.
    std::size_t lend() const { return left_ < walk_visit_limit ? left_ : walk_visit_limit; }
    void settle(std::size_t lent, std::size_t unused, bool whole) {
        left_ -= lent - unused;
        cut_short_ = cut_short_ || !whole;
    }

private:
    std::size_t left_;
    bool cut_short_ = false;
};

// Fails, naming the pass, once its walks were cut short: lists that call
// themselves that often come from a damaged image, and a partial mesh or
// collision set must not pass for the whole course.
base::Status require_whole_pass(const WalkBudget& pass, std::string_view what);

namespace detail {

// False once the visit budget is spent, which ends the whole walk.
template <typename Visit>
bool walk_level(const DisplayList& list, std::size_t start, std::uint32_t depth, std::size_t& budget,
                Visit& visit) {
    if (depth > max_walk_depth) return true;
    for (std::size_t i = start; i < list.commands.size(); ++i) {
        if (budget == 0) return false;
        --budget;
        const DisplayCommand& command = list.commands[i];
        if (command.kind == CommandKind::End) return true;
        if (command.kind == CommandKind::Call) {
            if (auto target = command_index_at(list, command.w4))
                if (!walk_level(list, *target, depth + 1, budget, visit)) return false;
            continue;
        }
        visit(i, command);
    }
    return true;
}

template <typename Visit>
void walk_with(const DisplayList& list, std::size_t start, std::uint32_t depth, WalkBudget& pass, Visit& visit) {
    const std::size_t lent = pass.lend();
    std::size_t budget = lent;
    const bool whole = walk_level(list, start, depth, budget, visit);
    pass.settle(lent, budget, whole);
}

}  // namespace detail

// Visits the list from `start` to its End, entering every resolvable Call
// (the Call itself is not visited); callback(context, command index, command).
// A start at or past the end visits nothing. Callers start at depth 0. The
// walk takes its visits from `pass`, at most walk_visit_limit of them.
template <typename Context, typename Callback>
void walk_display_list_indexed(const DisplayList& list, std::size_t start, std::uint32_t depth, Context& context,
                               Callback&& callback, WalkBudget& pass) {
    auto visit = [&](std::size_t index, const DisplayCommand& command) { callback(context, index, command); };
    detail::walk_with(list, start, depth, pass, visit);
}

// One walk on its own, bounded by walk_visit_limit alone.
template <typename Context, typename Callback>
void walk_display_list_indexed(const DisplayList& list, std::size_t start, std::uint32_t depth, Context& context,
                               Callback&& callback) {
    WalkBudget own(walk_visit_limit);
    walk_display_list_indexed(list, start, depth, context, callback, own);
}

// As walk_display_list_indexed with callback(context, command). A start past
// the end is the caller's bug; a start equal to the length visits nothing.
template <typename Context, typename Callback>
void walk_display_list_from(const DisplayList& list, std::size_t start, std::uint32_t depth, Context& context,
                            Callback&& callback, WalkBudget& pass) {
    assert(start <= list.commands.size() && "walk start past the end of the display list");
    auto visit = [&](std::size_t, const DisplayCommand& command) { callback(context, command); };
    detail::walk_with(list, start, depth, pass, visit);
}

template <typename Context, typename Callback>
void walk_display_list_from(const DisplayList& list, std::size_t start, std::uint32_t depth, Context& context,
                            Callback&& callback) {
    WalkBudget own(walk_visit_limit);
    walk_display_list_from(list, start, depth, context, callback, own);
}

// A set of command indices that remembers the order of insertion.
class CommandSet {
public:
    // False when the index was already in the set.
    bool insert(std::size_t index);
    bool contains(std::size_t index) const { return index < member_.size() && member_[index]; }
    const std::vector<std::size_t>& indices() const { return order_; }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

private:
    std::vector<bool> member_;
    std::vector<std::size_t> order_;
};

// Adds every command index reachable from `start` through Calls, with no
// depth limit: indices already in the set end a path, so cycles end too.
void collect_reachable_lists(const DisplayList& list, std::size_t start, CommandSet& reached);

// Ascending command indices where a list starts (index 0 and every index
// after an End) that no Call targets.
std::vector<std::size_t> find_root_lists(const DisplayList& list);

// Vertex-slot triples of a triangle command, without allocating.
struct SlotTriples {
    std::array<std::array<std::uint8_t, 3>, 2> triples{};
    std::size_t count = 0;

    const std::array<std::uint8_t, 3>* begin() const { return triples.data(); }
    const std::array<std::uint8_t, 3>* end() const { return triples.data() + count; }
};

// Triangle: one triple; TwoTriangles: two; Quad: (b1, b2, b3) and (b1, b3, w4
// byte 0); every other kind: none.
SlotTriples expand_triangle_command(const DisplayCommand& command);

// Course-vertex index per vertex slot while a list is walked.
inline constexpr std::size_t vertex_slot_count = 64;
inline constexpr std::uint32_t unset_slot = 0xFFFFFFFFu;  // never a course-vertex index
using VertexSlots = std::array<std::uint32_t, vertex_slot_count>;

inline VertexSlots unset_vertex_slots() {
    VertexSlots slots;
    slots.fill(unset_slot);
    return slots;
}

// A Vertices command: slot w12 + k holds course vertex w4 + k for k < w8;
// slots past the table are skipped.
void load_vertex_slots(VertexSlots& slots, const DisplayCommand& command);

// Working state of the collision pass over a course's lists.
struct CollisionContext {
    VertexSlots slots = unset_vertex_slots();  // reset before each list
    std::span<const world::RomVertex> vertices;
    std::uint16_t section_flags = 0;       // 0x8000 leaves out flat, 0x2000 steep triangles
    std::optional<std::uint8_t> surface;   // tag low byte; 255 when absent
    std::uint8_t section = 0;              // tag high byte
    std::vector<world::CollisionTri> triangles;  // output
};

// The collision-pass callback for walk_display_list_from: follows the vertex
// slots and turns every usable triangle into a collision triangle.
void process_f3dex_command(CollisionContext& context, const DisplayCommand& command);

}  // namespace dunevar::mk64
