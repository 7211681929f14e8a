/*
 * Feeds hand-written and generated byte code to the packed display-list decoder, then to the code
 * that consumes its output. Most tests build bytes directly or with support::PackedList, decode
 * them into a DisplayList and compare commands, positions or visits. The walkers start at a
 * command index, follow calls and pass commands to a callback along with a caller-owned state
 * object. The collision tests use mk64::process_f3dex_command as that callback, with a
 * CollisionContext as the state, so vertex loads have to come before the triangles that name their
 * slots.
 */
#include "games/mk64/display_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using mk64::CommandKind;
using mk64::DisplayCommand;
using mk64::DisplayList;

// The byte vector is gone once this returns, so the tests depend on the DisplayList holding its
// own commands and positions.
DisplayList decode(std::vector<std::uint8_t> bytes) { return mk64::decode_display_list(bytes); }

// Each opcode is followed by a marker command, and the marker's position tells how many unpacked
// commands the opcode stands for. Opcode 0x20, for example, takes three argument bytes but fills
// five unpacked commands, so its marker lands at position 5.
TEST(DisplayList, DecodesEachOpcodeClass) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        CommandKind kind;
        std::uint8_t b1;
        std::uint32_t unpacked;  // position of a following Other
    };
    const Case cases[] = {
        {{0x00}, CommandKind::Other, 0, 3},
        {{0x14}, CommandKind::Other, 0, 3},
        {{0x15}, CommandKind::CombineMode, 0, 1},
        {{0x16}, CommandKind::CombineMode, 1, 1},
        {{0x2E}, CommandKind::CombineMode, 1, 1},
        {{0x17}, CommandKind::CombineMode, 2, 1},
        {{0x53}, CommandKind::CombineMode, 3, 1},
        {{0x18}, CommandKind::RenderMode, 0, 1},
        {{0x19}, CommandKind::RenderMode, 1, 1},
        {{0x2F}, CommandKind::RenderMode, 2, 1},
        {{0x54}, CommandKind::RenderMode, 3, 1},
        {{0x55}, CommandKind::RenderMode, 4, 1},
        {{0x26}, CommandKind::TextureSwitch, 1, 1},
        {{0x27}, CommandKind::TextureSwitch, 0, 1},
        {{0x2A}, CommandKind::End, 0, 1},
        {{0x2D}, CommandKind::Other, 0, 1},
        {{0x56}, CommandKind::Other, 0, 1},
        {{0x57}, CommandKind::Other, 0, 1},
        {{0x28, 1, 2, 3, 4}, CommandKind::Vertices, 0, 1},
        {{0x33, 1, 2}, CommandKind::Vertices, 0, 1},
        {{0x29, 1, 2}, CommandKind::Triangle, 1, 1},
        {{0x58, 1, 2, 3, 4}, CommandKind::TwoTriangles, 1, 1},
        {{0x30, 1, 2, 3}, CommandKind::Quad, 6, 1},
        {{0x2B, 1, 2}, CommandKind::Call, 0, 1},
        {{0x1A, 1, 2}, CommandKind::TextureTile, 0, 3},
        {{0x2C, 1, 2}, CommandKind::TextureTile, 0, 3},
        {{0x20, 1, 2, 3}, CommandKind::TextureImage, 0, 5},
        {{0x25, 1, 2, 3}, CommandKind::TextureImage, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << int(c.bytes[0]));
        std::vector<std::uint8_t> bytes = c.bytes;
        // The marker 0x2D also checks the argument length. A decoder that took too many bytes
        // would swallow it, and one that took too few would decode an argument as a command of its
        // own; either way the count would not be 2.
        bytes.push_back(0x2D);
        bytes.push_back(0xFF);
        const DisplayList list = decode(bytes);
        ASSERT_EQ(list.commands.size(), 2u);
        EXPECT_EQ(list.commands[0].kind, c.kind);
        EXPECT_EQ(list.commands[0].b1, c.b1);
        EXPECT_EQ(list.positions, (std::vector<std::uint32_t>{0, c.unpacked}));
        EXPECT_EQ(list.commands[1].kind, CommandKind::Other);
    }
}

// These streams hold one command each and mostly no end mark, so decoding also has to stop cleanly
// at the end of the bytes. Fields that an expected command leaves out take their defaults, and
// they are compared too.
TEST(DisplayList, DecodesArgumentFields) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        DisplayCommand expected;
    };
    // Corners are five-bit fields of a little-endian word. For the triangle, 0x41 0x08 is 0x0841,
    // which splits from the low end into 1, 2 and 2. The second triangle's 0x0C22 gives 2, 1 and
    // 3, kept one per byte as 0x030102. In the long vertex form, 0x45 and 0x7F are masked to six
    // bits, giving 5 and 63; missing arguments read as 0xFF and so become 63 as well.
    const Case cases[] = {
        {"triangle", {0x29, 0x41, 0x08, 0xFF}, {CommandKind::Triangle, 1, 2, 2}},
        {"two triangles", {0x58, 0x41, 0x08, 0x22, 0x0C}, {CommandKind::TwoTriangles, 1, 2, 2, 0x030102}},
        {"quad, first corner in the high bits", {0x30, 0x21, 0x04, 0x00}, {CommandKind::Quad, 0, 1, 1, 1}},
        {"quad b1", {0x30, 0x00, 0x80, 0x0F}, {CommandKind::Quad, 31, 0, 0, 0}},
        {"vertices, long form", {0x28, 0x34, 0x12, 0x45, 0x7F}, {CommandKind::Vertices, 0, 0, 0, 0x1234, 5, 63}},
        {"vertices, short form", {0x52, 0x34, 0x12}, {CommandKind::Vertices, 0, 0, 0, 0x1234, 32, 0}},
        {"vertices, 0x28 past the end", {0x28, 0x10, 0x00}, {CommandKind::Vertices, 0, 0, 0, 0x10, 63, 63}},
        {"call", {0x2B, 0x34, 0x12}, {CommandKind::Call, 0, 0, 0, 0x1234}},
        {"tile 64 x 32 RGBA", {0x1B, 0x13, 0x22}, {CommandKind::TextureTile, 0, 0, 0, 64, 32, 0, 3, 2}},
        {"tile 32 x 64 RGBA", {0x1C, 0, 0}, {CommandKind::TextureTile, 0, 0, 0, 32, 64, 0}},
        {"tile 32 x 32 IA", {0x1D, 1, 0}, {CommandKind::TextureTile, 0, 0, 0, 32, 32, 3, 1, 0}},
        {"tile 64 x 32 IA", {0x1E, 0, 0}, {CommandKind::TextureTile, 0, 0, 0, 64, 32, 3}},
        {"tile 32 x 64 IA", {0x1F, 0, 0}, {CommandKind::TextureTile, 0, 0, 0, 32, 64, 3}},
        {"image RGBA", {0x21, 3, 9, 9}, {CommandKind::TextureImage, 0, 0, 0, 3 * 2048, 0}},
        {"image IA", {0x23, 7, 9, 9}, {CommandKind::TextureImage, 0, 0, 0, 7 * 2048, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayList list = decode(c.bytes);
        ASSERT_EQ(list.commands.size(), 1u);
        EXPECT_EQ(list.commands[0], c.expected);
    }
}

// Positions count unpacked commands of eight bytes, and addresses are built on them. The image
// fills positions 0 to 4, so the next command is at 5, which is byte offset 40 or 0x28.
TEST(DisplayList, UnpackedPositionsAndAddresses) {
    support::PackedList packed;
    packed.texture_image(0x20, 1);
    // This has to be read before the next append, because it is the address at which the following
    // command will be placed.
    const std::uint32_t after_image = packed.address();
    // The four raw opcodes between the plain command and the triangle are ones the decoder skips,
    // so the triangle directly follows at position 6 instead of 10.
    packed.other().op(0x31).op(0x32).op(0x59).op(0xFE).triangle(1, 2, 3);
    const DisplayList list = decode(packed.finish());
    // Skipped opcodes leave neither a record nor a position.
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_EQ(list.positions, (std::vector<std::uint32_t>{0, 5, 6}));
    EXPECT_EQ(after_image, 0x07000028u);
    EXPECT_EQ(mk64::command_index_of(list, 0x07000028), 1u);
    EXPECT_EQ(mk64::command_index_of(list, 0x0F000028), 1u);  // segment byte ignored
    // Offset 0x30 is 48, or position 6, the triangle. Offset 0x38 below is position 7, one past
    // the last command, and has no index.
    EXPECT_EQ(mk64::command_index_of(list, 0x07000030), 2u);
    EXPECT_EQ(mk64::command_index_of(list, 0x07000008), std::nullopt);  // inside the image's five
    EXPECT_EQ(mk64::command_index_of(list, 0x07000038), std::nullopt);
}

// Bytes after the 0xFF mark are ignored, and a stream without the mark ends with its bytes. An
// empty input is valid and gives an empty list.
TEST(DisplayList, StreamEndsAtEndMarkOrEndOfBytes) {
    EXPECT_TRUE(decode({}).commands.empty());
    EXPECT_TRUE(decode({0xFF, 0x2D}).commands.empty());
    EXPECT_EQ(decode({0x2D, 0xFF, 0x2D}).commands.size(), 1u);
    EXPECT_EQ(decode({0x2D, 0x2D}).commands.size(), 2u);
    // Arguments past the end read as the end mark.
    EXPECT_EQ(decode({0x2B}).commands.size(), 1u);
    // An image command with two of its three arguments missing still yields one record; a
    // truncated command is not dropped.
    EXPECT_EQ(decode({0x20, 1}).commands.size(), 1u);
}

TEST(DisplayList, ExpandsTriangleCommands) {
    struct Case {
        DisplayCommand command;
        std::vector<std::array<std::uint8_t, 3>> triples;
    };
    // The second triangle is unpacked from the low byte up, so 0x060504 gives 4, 5, 6. A quad
    // becomes a fan around its first corner: 1, 2, 3, 4 gives (1, 2, 3) and (1, 3, 4). Commands
    // that draw nothing give no triples, even when their corner fields are set.
    const Case cases[] = {
        {{CommandKind::Triangle, 1, 2, 3}, {{1, 2, 3}}},
        {{CommandKind::TwoTriangles, 1, 2, 3, 0x060504}, {{1, 2, 3}, {4, 5, 6}}},
        {{CommandKind::Quad, 1, 2, 3, 4}, {{1, 2, 3}, {1, 3, 4}}},
        {{CommandKind::Vertices, 1, 2, 3, 4}, {}},
        {{CommandKind::Other}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command.kind));
        const auto triples = mk64::expand_triangle_command(c.command);
        const std::vector<std::array<std::uint8_t, 3>> got(triples.begin(), triples.end());
        EXPECT_EQ(got, c.triples);
    }
}

// Records (index, kind) of every visited command.
struct Visits {
    std::vector<std::pair<std::size_t, CommandKind>> seen;
};

// Runs the indexed walk with a Visits object as the state. The walk hands the same object to the
// callback on each visit, so the order in seen is the order of execution across nested calls.
std::vector<std::pair<std::size_t, CommandKind>> walk(const DisplayList& list, std::size_t start,
                                                      std::uint32_t depth) {
    Visits visits;
    mk64::walk_display_list_indexed(list, start, depth, visits,
                                    [](Visits& v, std::size_t i, const DisplayCommand& c) {
                                        v.seen.emplace_back(i, c.kind);
                                    });
    return visits.seen;
}

TEST(DisplayList, WalksEnterCallsAndStopAtEnd) {
    // 0: leaf list; 2: a list calling the leaf and an unknown position.
    support::PackedList packed;
    packed.other(0x2D).end();
    const std::uint32_t caller = packed.position();
    // These commands get indices 2 to 6. Position 999 holds no command, so that call has to be
    // passed over without ending the walk, and the command after the End at index 5 must not be
    // reached.
    packed.call(0).call(999).texture_switch(true).end().other(0x2D);
    const DisplayList list = decode(packed.finish());
    // A walk starts from an index, not a position, so the position is looked up first. The
    // dereference relies on a command starting exactly there.
    const std::size_t start = *mk64::command_index_at(list, caller);

    using V = std::vector<std::pair<std::size_t, CommandKind>>;
    // Call and End commands steer the walk but do not reach the callback, which is why indices 1,
    // 2, 3 and 5 are absent.
    EXPECT_EQ(walk(list, start, 0), (V{{0, CommandKind::Other}, {4, CommandKind::TextureSwitch}}));
    // The deepest level still runs; its calls do not.
    EXPECT_EQ(walk(list, start, 15), (V{{0, CommandKind::Other}, {4, CommandKind::TextureSwitch}}));
    // At depth 16 the list's own commands still run but the call to the leaf is not entered, so
    // index 0 disappears. At depth 17 nothing runs at all.
    EXPECT_EQ(walk(list, start, 16), (V{{4, CommandKind::TextureSwitch}}));
    EXPECT_EQ(walk(list, start, 17), V{});
    // A start equal to the command count, or beyond it, is accepted and visits nothing.
    EXPECT_EQ(walk(list, list.commands.size(), 0), V{});
    EXPECT_EQ(walk(list, list.commands.size() + 10, 0), V{});
    // Without an End the walk runs to the end of the vector.
    EXPECT_EQ(walk(list, 6, 0), (V{{6, CommandKind::Other}}));

    int count = 0;
    // The variant without indices follows the same path, so it counts the same two commands as the
    // depth 0 walk above.
    mk64::walk_display_list_from(list, start, 0, count, [](int& n, const DisplayCommand&) { ++n; });
    EXPECT_EQ(count, 2);
}

TEST(DisplayList, WalkOfSelfCallingListsIsBounded) {
    // Four calls back to its own start at every level: 4^17 visits unbounded.
    support::PackedList packed;
    packed.other(0x2D).call(0).call(0).call(0).call(0).end();
    const DisplayList list = decode(packed.finish());
    std::size_t visited = 0;
    mk64::walk_display_list_from(list, 0, 0, visited, [](std::size_t& n, const DisplayCommand&) { ++n; });
    // The lower bound shows that the recursion really ran before it was cut, and the upper bound
    // that the visit limit held. The depth limit alone would still allow billions of visits.
    EXPECT_GT(visited, 1000u);
    EXPECT_LT(visited, mk64::walk_visit_limit);
}

// Many root lists each within the walk limit: one budget bounds the pass.
TEST(DisplayList, OneBudgetBoundsAWholePass) {
    support::PackedList packed;
    const std::uint32_t shared = packed.position();
    // This list calls itself, so it is not a root, and the twelve lists after it are the roots
    // expected below.
    packed.other(0x2D).call(shared).call(shared).call(shared).call(shared).end();  // 4^17 visits unbounded
    for (int i = 0; i < 12; ++i) packed.other(0x2D).call(shared).end();          // twelve roots calling it
    const DisplayList list = decode(packed.finish());
    const auto roots = mk64::find_root_lists(list);
    ASSERT_EQ(roots.size(), 12u);

    std::size_t visited = 0;
    // The budget lives outside the loop on purpose: each walk draws on what earlier walks left. A
    // fresh budget per root would allow twelve times the work.
    mk64::WalkBudget pass;
    for (const std::size_t root : roots)
        mk64::walk_display_list_from(list, root, 0, visited, [](std::size_t& n, const DisplayCommand&) { ++n; }, pass);
    EXPECT_TRUE(pass.cut_short());
    EXPECT_EQ(pass.left(), 0u);
    EXPECT_LE(visited, mk64::pass_visit_limit);

    // A pass of ordinary lists takes what it visits and stays whole.
    support::PackedList plain;
    for (int i = 0; i < 5; ++i) plain.other().other().end();
    const DisplayList small = decode(plain.finish());
    // Five lists of three commands cost 15 visits, so 85 of 100 remain. The callback counts 10
    // because the Ends are charged to the budget without being passed on.
    mk64::WalkBudget enough(100);
    std::size_t seen = 0;
    for (const std::size_t root : mk64::find_root_lists(small))
        mk64::walk_display_list_indexed(small, root, 0, seen,
                                        [](std::size_t& n, std::size_t, const DisplayCommand&) { ++n; }, enough);
    EXPECT_EQ(seen, 10u);
    EXPECT_EQ(enough.left(), 85u);  // the End of each list is a visit too
    EXPECT_FALSE(enough.cut_short());
}

TEST(DisplayList, ReachableListsFollowCallsWithoutLimit) {
    // Two lists that call each other, and a third nobody reaches.
    support::PackedList packed;
    packed.other().call(3).end();  // 0..2
    packed.call(0).other().end();  // 3..5
    packed.other().end();          // 6..7
    const DisplayList list = decode(packed.finish());

    mk64::CommandSet reached;
    // The order shows that a called list is taken up after the calling one has ended: index 2
    // comes before 3, although the call sits at index 1. The End commands belong to the set too,
    // and the call back to 0 ends because 0 is already present.
    mk64::collect_reachable_lists(list, 0, reached);
    EXPECT_EQ(reached.indices(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(reached.contains(6));

    // Indices already in the set end the path; the set keeps insertion order.
    mk64::CommandSet again;
    again.insert(4);
    // Starting at 3, the path notes the call to 0 and stops at 4, which was inserted beforehand,
    // so 5 is not reached. The called list then adds 0, 1 and 2, and its call to 3 finds that
    // index already present.
    mk64::collect_reachable_lists(list, 3, again);
    EXPECT_EQ(again.indices(), (std::vector<std::size_t>{4, 3, 0, 1, 2}));

    mk64::CommandSet none;
    // A start past the last command leaves the set empty instead of failing.
    mk64::collect_reachable_lists(list, 99, none);
    EXPECT_TRUE(none.empty());
}

TEST(DisplayList, RootListsAreListStartsNobodyCalls) {
    support::PackedList packed;
    packed.other().call(3).end();  // 0: calls the second list
    packed.other().end();          // 3
    packed.other().end();          // 5
    EXPECT_EQ(mk64::find_root_lists(decode(packed.finish())), (std::vector<std::size_t>{0, 5}));

    support::PackedList uncalled;
    uncalled.other().end().other().call(500).end().end();
    // A list starts at index 0 and after each End, so the lone End at index 5 is a list of its
    // own. The call to position 500 matches no command and rules out no root.
    EXPECT_EQ(mk64::find_root_lists(decode(uncalled.finish())), (std::vector<std::size_t>{0, 2, 5}));
    EXPECT_TRUE(mk64::find_root_lists(decode({})).empty());
}

// A course vertex at a position with flags.
world::RomVertex rom_vertex(float x, float y, float z, std::uint8_t flags = 0) {
    world::RomVertex v;
    v.pos = {x, y, z};
    v.flags = flags;
    return v;
}

// The last three fields are in the order the decoder fills them: first vertex, count, first slot.
DisplayCommand vertices(std::uint32_t first_vertex, std::uint32_t count, std::uint32_t first_slot) {
    return {CommandKind::Vertices, 0, 0, 0, first_vertex, count, first_slot};
}

TEST(DisplayList, VertexLoadsSkipSlotsPastTheTable) {
    mk64::VertexSlots slots = mk64::unset_vertex_slots();
    // Eight vertices from slot 60 would need slots up to 67. Slots 60 to 63 take vertices 100 to
    // 103 and the other four are dropped; they do not wrap round to slot 0.
    mk64::load_vertex_slots(slots, vertices(100, 8, 60));
    EXPECT_EQ(slots[59], mk64::unset_slot);
    EXPECT_EQ(slots[60], 100u);
    EXPECT_EQ(slots[63], 103u);
}

TEST(DisplayList, CollisionTrianglesFromWalkedCommands) {
    const std::vector<world::RomVertex> flat{rom_vertex(0, 0, 0), rom_vertex(0, 0, 10), rom_vertex(10, 0, 0)};
    struct Case {
        const char* name;
        std::vector<world::RomVertex> vertices;
        std::optional<std::uint8_t> surface;
        std::uint16_t section_flags;
        DisplayCommand triangle;
        std::size_t count;  // triangles out
    };
    // The edges (0, 10, 0) and (10, 0, 0) give a normal along z with no vertical part. The three
    // points of the next array lie on one line, so their cross product is zero and the triangle
    // has no normal.
    const std::vector<world::RomVertex> wall{rom_vertex(0, 0, 0), rom_vertex(0, 10, 0), rom_vertex(10, 0, 0)};
    const std::vector<world::RomVertex> line{rom_vertex(0, 0, 0), rom_vertex(1, 1, 1), rom_vertex(2, 2, 2)};
    const std::vector<world::RomVertex> hidden{rom_vertex(0, 0, 0, 4), rom_vertex(0, 0, 10, 4),
                                               rom_vertex(10, 0, 0, 4)};
    const std::vector<world::RomVertex> half_hidden{rom_vertex(0, 0, 0, 4), rom_vertex(0, 0, 10, 4),
                                                    rom_vertex(10, 0, 0)};
    const DisplayCommand tri{CommandKind::Triangle, 0, 1, 2};
    // Flag 4 drops a triangle when all three corners carry it, so two out of three are not enough.
    // Section flag 0x8000 leaves out flat triangles and 0x2000 leaves out walls, each keeping the
    // other kind. In the last case, 0x050403 names slots 3, 4 and 5, which point past the three
    // vertices, so one of the two triangles survives.
    const Case cases[] = {
        {"floor", flat, 1, 0, tri, 1},
        {"unset slot", flat, 1, 0, {CommandKind::Triangle, 0, 1, 20}, 0},
        {"vertex past the array", {flat[0], flat[1]}, 1, 0, tri, 0},
        {"every corner without collision", hidden, 1, 0, tri, 0},
        {"some corners without collision", half_hidden, 1, 0, tri, 1},
        {"degenerate", line, 1, 0, tri, 0},
        {"flat left out", flat, 1, 0x8000, tri, 0},
        {"wall kept where flats are left out", wall, 1, 0x8000, tri, 1},
        {"wall left out", wall, 1, 0x2000, tri, 0},
        {"floor kept where walls are left out", flat, 1, 0x2000, tri, 1},
        {"quad", {flat[0], flat[1], flat[2], rom_vertex(10, 0, 10)}, 1, 0, {CommandKind::Quad, 0, 1, 3, 2}, 2},
        {"two triangles, one past the array", flat, 1, 0, {CommandKind::TwoTriangles, 0, 1, 2, 0x050403}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mk64::CollisionContext context;
        context.vertices = c.vertices;
        context.surface = c.surface;
        context.section_flags = c.section_flags;
        // Eight slots are loaded whatever the array holds, so slots can refer to vertices that do
        // not exist. That has to be caught when the triangle is built. Slot 20 stays unset for the
        // case that needs it.
        mk64::process_f3dex_command(context, vertices(0, 8, 0));
        mk64::process_f3dex_command(context, c.triangle);
        EXPECT_EQ(context.triangles.size(), c.count);
    }
}

TEST(DisplayList, CollisionTriangleFields) {
    // Corners A, B, C = (0,0,0), (0,0,10), (10,0,0): (B - A) x (C - A) points up.
    mk64::CollisionContext context;
    const std::vector<world::RomVertex> verts{rom_vertex(0, 0, 0), rom_vertex(0, 0, 10), rom_vertex(10, 0, 0)};
    context.vertices = verts;
    context.surface = 9;
    context.section = 3;
    // Loading at slot 5 keeps slot numbers and vertex numbers apart: corners 5, 6, 7 must resolve
    // to vertices 0, 1, 2.
    mk64::process_f3dex_command(context, vertices(0, 3, 5));
    mk64::process_f3dex_command(context, {CommandKind::Triangle, 5, 6, 7});
    ASSERT_EQ(context.triangles.size(), 1u);
    const world::CollisionTri& t = context.triangles[0];
    EXPECT_EQ(t.a, verts[0].pos);
    EXPECT_EQ(t.b, verts[1].pos);
    EXPECT_EQ(t.c, verts[2].pos);
    EXPECT_EQ(t.normal, glm::vec3(0, 1, 0));
    // The tag holds the section above the surface byte: 3 * 256 + 9 is 777. With no surface the
    // low byte is 255, which gives 1023.
    EXPECT_EQ(t.tag, 3 * 256 + 9);
    EXPECT_EQ(t.ground, world::class_snow);
    EXPECT_TRUE(t.floor);

    // No surface: tag low byte 255 and road class.
    context.surface.reset();
    // Clearing the triangles leaves the slots loaded, so the same corners can be drawn again
    // without another vertex load.
    context.triangles.clear();
    mk64::process_f3dex_command(context, {CommandKind::Triangle, 5, 6, 7});
    ASSERT_EQ(context.triangles.size(), 1u);
    EXPECT_EQ(context.triangles[0].tag, 3 * 256 + 255);
    EXPECT_EQ(context.triangles[0].ground, world::class_road);
}

TEST(DisplayList, GroundClassFromSurfaceAndVertexFlags) {
    struct Case {
        std::optional<std::uint8_t> surface;
        std::uint8_t flags;
        std::uint8_t ground;
    };
    // Vertex flag 2 forces class 4 whatever the surface is, even with none set, while flag 1
    // leaves surface 9 at class 2. Surfaces 1, 10 and 255 fall back to class 0, the same as no
    // surface.
    const Case cases[] = {
        {252, 0, 3}, {253, 0, 4}, {254, 0, 3}, {7, 0, 1},  {8, 0, 1},  {9, 0, 2},          {11, 0, 1},
        {12, 0, 1},  {13, 0, 1},  {10, 0, 0},  {1, 0, 0},  {255, 0, 0}, {std::nullopt, 0, 0}, {9, 2, 4},
        {std::nullopt, 2, 4}, {9, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "surface " << (c.surface ? int(*c.surface) : -1) << " flags "
                                          << int(c.flags));
        const std::vector<world::RomVertex> verts{rom_vertex(0, 0, 0, c.flags), rom_vertex(0, 0, 10, c.flags),
                                                  rom_vertex(10, 0, 0, c.flags)};
        mk64::CollisionContext context;
        context.vertices = verts;
        context.surface = c.surface;
        mk64::process_f3dex_command(context, vertices(0, 3, 0));
        mk64::process_f3dex_command(context, {CommandKind::Triangle, 0, 1, 2});
        ASSERT_EQ(context.triangles.size(), 1u);
        EXPECT_EQ(context.triangles[0].ground, c.ground);
    }
}

TEST(DisplayList, FloorWhenTheNormalIsMostlyVertical) {
    struct Case {
        const char* name;
        glm::vec3 c;  // third corner; A = origin, B = (0, 0, 10)
        bool floor;
    };
    // With C = (10, y, 0) the cross product has an x part of size 10y and a y part of 100. At y =
    // 11 that is 110 against 100, a wall; at y = 9 it is 90 against 100, a floor. Equality counts
    // as floor.
    const Case cases[] = {
        {"|y| equal to |x|", {10, 10, 0}, true},   // normal (1, -1, 0) / sqrt 2
        {"steeper", {10, 11, 0}, false},
        {"flatter", {10, 9, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<world::RomVertex> verts{rom_vertex(0, 0, 0), rom_vertex(0, 0, 10),
                                                  rom_vertex(c.c.x, c.c.y, c.c.z)};
        mk64::CollisionContext context;
        context.vertices = verts;
        mk64::process_f3dex_command(context, vertices(0, 3, 0));
        mk64::process_f3dex_command(context, {CommandKind::Triangle, 0, 1, 2});
        ASSERT_EQ(context.triangles.size(), 1u);
        EXPECT_EQ(context.triangles[0].floor, c.floor);
    }
}

TEST(DisplayList, CollisionPassOverAWalkedList) {
    support::PackedList packed;
    packed.vertices(0, 4, 0).call(3).end();  // 0..2
    packed.quad(0, 1, 3, 2).end();           // 3..4: called
    const DisplayList list = decode(packed.finish());
    const std::vector<world::RomVertex> verts{rom_vertex(0, 0, 0), rom_vertex(0, 0, 10), rom_vertex(10, 0, 0),
                                              rom_vertex(10, 0, 10)};
    mk64::CollisionContext context;
    context.vertices = verts;
    context.surface = 1;
    // The context is shared across the call, so the quad in the called list finds the slots its
    // caller loaded. With separate slots per list it would yield no triangles instead of two.
    mk64::walk_display_list_from(list, 0, 0, context, mk64::process_f3dex_command);
    EXPECT_EQ(context.triangles.size(), 2u);
}

// Random and mutated byte code must decode, walk and collect without hanging
// or reading outside the bytes.
TEST(DisplayList, SurvivesRandomAndMutatedStreams) {
    support::PackedList valid;
    // The image fills positions 1 to 5 and the tile 6 to 8, so the second list starts at position
    // 12, the target of this call. That list calls back to 0, which gives the mutations a
    // recursive stream to start from.
    valid.vertices(0, 8, 0).texture_image(0x20, 1).texture_tile(0x1A).call(12).triangle(0, 1, 2).end();
    valid.quad(0, 1, 2, 3).two_triangles(4, 5, 6, 1, 2, 3).call(0).end();
    const std::vector<std::uint8_t> base = valid.finish();

    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    std::vector<world::RomVertex> verts(40);
    for (std::size_t i = 0; i < verts.size(); ++i)
        verts[i] = rom_vertex(float(i % 7), float(i % 3), float(i % 5), std::uint8_t(i & 6));

    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes;
        if (round % 2 == 0) {
            bytes = support::noise(1 + rng() % 600, static_cast<std::uint32_t>(round + 1));
        } else {
            bytes = base;
            // Odd rounds overwrite two, four, six or eight bytes, possibly the same one twice, so
            // much of the valid structure survives and the later stages see plausible commands.
            for (int m = 0; m < 1 + round % 8; ++m) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        }
        const DisplayList list = mk64::decode_display_list(bytes);
        // Whatever the input, each command has one position, and positions do not decrease.
        ASSERT_EQ(list.positions.size(), list.commands.size());
        ASSERT_TRUE(std::is_sorted(list.positions.begin(), list.positions.end()));

        for (const std::size_t root : mk64::find_root_lists(list)) {
            // Each root gets a fresh context, so slots loaded under one root are not visible to
            // the next.
            mk64::CollisionContext context;
            context.vertices = verts;
            context.surface = static_cast<std::uint8_t>(round);
            mk64::walk_display_list_from(list, root, 0, context, mk64::process_f3dex_command);
            mk64::CommandSet reached;
            mk64::collect_reachable_lists(list, root, reached);
            // The set keeps an index once, so even a list that calls itself cannot make it larger
            // than the command count.
            ASSERT_LE(reached.size(), list.commands.size());
        }
        (void)mk64::command_index_of(list, static_cast<std::uint32_t>(rng()));
    }
}

}  // namespace
