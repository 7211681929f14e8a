#include "games/mk64/list_selection.hpp"

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using mk64::PrimedCall;
using mk64::PrimedState;
using support::F3dexList;

constexpr std::uint32_t ia = 3;

PrimedState primed(std::uint32_t image, std::uint32_t format, std::uint32_t width = 32, std::uint32_t height = 32,
                   std::uint32_t tile_format = 0, std::uint32_t s = 0, std::uint32_t t = 0) {
    return {1, image, format, width, height, tile_format, s, t};
}

std::vector<PrimedCall> calls_of(const support::SegmentBytes& seg6, std::uint32_t address, std::uint32_t depth = 0) {
    PrimedState state;
    std::vector<PrimedCall> out;
    mk64::collect_primed_calls(seg6.data(), address, depth, state, out);
    return out;
}

TEST(PrimedCalls, FollowTheWrapperTextureSetUp) {
    struct Case {
        const char* name;
        F3dexList wrapper;  // at segment-6 offset 0; a nested list may sit at 0x100
        F3dexList nested;
        std::vector<PrimedCall> calls;
    };
    const PrimedState fresh;
    const Case cases[] = {
        {"image, tile and size, then two lists",
         F3dexList().texture_image(0x05000800, ia, 2).tile(ia, 2, 0, 1, 2).tile_size(64, 32)
             .call(0x07000010).call(0x07000020).end(),
         {},
         {{0x07000010, primed(0x800, ia, 64, 32, ia, 1, 2)}, {0x07000020, primed(0x800, ia, 64, 32, ia, 1, 2)}}},
        {"the tile format replaces the image's",
         F3dexList().texture_image(0x05000800, ia, 2).tile(0, 2).call(0x07000010).end(), {},
         {{0x07000010, primed(0x800, 0, 32, 32, 0)}}},
        {"tile commands before the image are ignored",
         F3dexList().tile(ia, 2, 0, 1, 1).tile_size(64, 64).texture_image(0x05001000, 0, 2).call(0x07000010).end(),
         {}, {{0x07000010, primed(0x1000, 0)}}},
        {"tiles other than 0 are ignored",
         F3dexList().texture_image(0x05001000, 0, 2).tile(ia, 2, 0, 1, 1, 1).tile_size(64, 64, 0, 0, 1)
             .call(0x07000010).end(),
         {}, {{0x07000010, primed(0x1000, 0)}}},
        {"an image outside segment 5 primes nothing",
         F3dexList().texture_image(0x03001000, 0, 2).tile_size(64, 64).call(0x07000010).end(), {},
         {{0x07000010, fresh}}},
        {"a set-up inside a called list stays in force",
         F3dexList().call(0x06000100).call(0x07000010).end(),
         F3dexList().texture_image(0x05002000, ia, 2).tile_size(32, 64).call(0x07000030).end(),
         {{0x07000030, primed(0x2000, ia, 32, 64)}, {0x07000010, primed(0x2000, ia, 32, 64)}}},
        {"a branch ends the list", F3dexList().jump(0x07000010).call(0x07000020).end(), {},
         {{0x07000010, fresh}}},
        {"the end stops the list", F3dexList().end().call(0x07000010), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::SegmentBytes seg6;
        seg6.bytes(0, c.wrapper.bytes());
        seg6.bytes(0x100, c.nested.bytes());
        EXPECT_EQ(calls_of(seg6, 0x06000000), c.calls);
    }
}

TEST(PrimedCalls, AddressesDepthAndBudget) {
    support::SegmentBytes seg6;
    seg6.bytes(0, F3dexList().call(0x07000010).call(0x06000000).end().bytes());
    // A segment-7 address is its own call; other segments give nothing.
    EXPECT_EQ(calls_of(seg6, 0x07000040), (std::vector<PrimedCall>{{0x07000040, {}}}));
    EXPECT_TRUE(calls_of(seg6, 0x05000000).empty());
    EXPECT_TRUE(calls_of(seg6, 0x07000040, 13).empty());
    EXPECT_EQ(calls_of(seg6, 0x07000040, 12).size(), 1u);
    // A list calling itself runs at depths 0 to 12; what the deepest one calls lies at 13.
    EXPECT_EQ(calls_of(seg6, 0x06000000).size(), 12u);
    // A list outside segment 6, or running off its end, reads what fits.
    EXPECT_TRUE(calls_of(seg6, 0x06001000).empty());
    EXPECT_EQ(calls_of(seg6, 0x06000000 + 8 * 3 - 4).size(), 0u);

    // 1,000 calls to itself per level would be 1000^12 commands: the budget ends it.
    support::SegmentBytes loop;
    F3dexList self;
    for (int i = 0; i < 1000; ++i) self.call(0x06000000);
    self.call(0x07000010).end();
    loop.bytes(0, self.bytes());
    const auto calls = calls_of(loop, 0x06000000);
    EXPECT_LT(calls.size(), mk64::primed_command_budget);
}

TEST(MarkLoadedVertices, TintsTheVerticesALoadNames) {
    std::vector<world::RomVertex> v(5);
    for (auto& x : v) x = {0.5f, 0.5f, 0.5f, 1.0f, 0, 0, glm::vec3{1.0f}, 3};
    mk64::DisplayCommand load;
    load.kind = mk64::CommandKind::Vertices;
    load.w4 = 3;
    load.w8 = 4;  // runs past the end: stops there
    mk64::mark_loaded_vertices(v, 51, std::array<std::uint8_t, 3>{255, 0, 102}, load);
    EXPECT_EQ(v[2].a, 1.0f);
    EXPECT_EQ(v[3].a, 0.2f);
    EXPECT_EQ(v[3].r, 1.0f);
    EXPECT_EQ(v[3].g, 0.0f);
    EXPECT_EQ(v[4].b, 0.4f);
    EXPECT_EQ(v[4].pos, glm::vec3(1.0f));
    EXPECT_EQ(v[4].flags, 3);

    // Without a colour only alpha changes; other commands and empty loads change nothing.
    load.w4 = 0;
    load.w8 = 1;
    mk64::mark_loaded_vertices(v, 255, std::nullopt, load);
    EXPECT_EQ(v[0].a, 1.0f);
    EXPECT_EQ(v[0].r, 0.5f);
    const std::vector<world::RomVertex> before = v;
    load.w8 = 0;
    mk64::mark_loaded_vertices(v, 0, std::nullopt, load);
    load.kind = mk64::CommandKind::Triangle;
    load.w8 = 3;
    mk64::mark_loaded_vertices(v, 0, std::nullopt, load);
    EXPECT_EQ(v, before);
}

// Counts what a walk from `address` visits.
std::size_t visited(const mk64::DisplayList& lists, std::uint32_t address) {
    std::size_t n = 0;
    walk_display_list_from(lists, *mk64::command_index_of(lists, address), 0, n,
                           [](std::size_t& count, const mk64::DisplayCommand&) { ++count; });
    return n;
}

TEST(CourseEdits, CutPointsEndListsAndTintsChangeSharedVertices) {
    support::PackedList p;
    const std::uint32_t a = p.address();
    p.vertices(0, 3).triangle(0, 1, 2);
    const std::uint32_t cut = p.address();
    p.triangle(2, 1, 0).end();
    const std::uint32_t b = p.address();
    p.call(static_cast<std::uint16_t>((a >> 3) & 0xFFFF)).triangle(0, 2, 1).end();
    const std::uint32_t c = p.address();
    p.vertices(1, 2, 0).end();
    mk64::DisplayList lists = mk64::decode_display_list(p.finish());
    EXPECT_EQ(visited(lists, a), 3u);
    EXPECT_EQ(visited(lists, b), 4u);

    const std::uint32_t cuts[] = {cut, 0x07008000};
    const mk64::TintedList tints[] = {{b, 102, std::nullopt},
                                      {c, 51, std::array<std::uint8_t, 3>{0, 255, 0}},
                                      {0x07008000, 0, std::nullopt}};
    mk64::Mk64CourseInfo info;
    info.cut_points = cuts;
    info.tinted_lists = tints;
    std::vector<world::RomVertex> v(4);
    ASSERT_TRUE(mk64::apply_course_edits(info, lists, v).ok());
    EXPECT_EQ(lists.commands[*mk64::command_index_of(lists, cut)].kind, mk64::CommandKind::End);
    EXPECT_EQ(visited(lists, a), 2u);  // shorter
    EXPECT_EQ(visited(lists, b), 3u);  // returns from the call at the cut
    // The second tint overwrites what the first gave vertices 1 and 2.
    EXPECT_EQ(v[0].a, 0.4f);
    EXPECT_EQ(v[1].a, 0.2f);
    EXPECT_EQ(v[2].g, 1.0f);
    EXPECT_EQ(v[3].a, 0.0f);
}

// Lists L0, L1, L2 in segment 7 and two wrappers in segment 6: W0 primes L0
// with image 0x800; W1 primes L0 with 0x1000, then calls L1.
struct SectionFixture {
    mk64::CourseSegments segments;
    std::vector<std::uint8_t> image;  // segment 9 starts at 0x40
    std::uint32_t l0 = 0, l1 = 0, l2 = 0;
    std::size_t i0 = 0, i1 = 0, i2 = 0;

    SectionFixture() {
        support::PackedList p;
        l0 = p.address();
        p.vertices(0, 3).triangle(0, 1, 2).end();
        l1 = p.address();
        p.triangle(0, 2, 1).end();
        l2 = p.address();
        p.call(static_cast<std::uint16_t>((l1 >> 3) & 0xFFFF)).end();
        segments.lists = mk64::decode_display_list(p.finish());
        i0 = *mk64::command_index_of(segments.lists, l0);
        i1 = *mk64::command_index_of(segments.lists, l1);
        i2 = *mk64::command_index_of(segments.lists, l2);

        support::SegmentBytes seg6;
        seg6.bytes(0x100, F3dexList().texture_image(0x05000800, 0, 2).call(l0).end().bytes());
        seg6.bytes(0x200, F3dexList().texture_image(0x05001000, ia, 2).call(l0).call(l1).end().bytes());
        // A table in segment 6 of two entries: L2, then W1.
        seg6.u32(0x300, l2).u32(0x304, 0x06000200);
        segments.segment6 = seg6.data();
        segments.seg9_base = 0x40;
        // A segment-9 table of four entries: W0, W1, W0, L2.
        image.assign(0x80, 0);
        const std::uint32_t entries[] = {0x06000100, 0x06000200, 0x06000100, l2};
        for (std::size_t e = 0; e < 4; ++e)
            for (int k = 0; k < 4; ++k) image[0x40 + 0x10 + 4 * e + k] = static_cast<std::uint8_t>(entries[e] >> (24 - 8 * k));
    }
};

TEST(SelectDrawnLists, SectionTablesGiveIdsChunksAndPrimedStates) {
    SectionFixture f;
    const mk64::SectionTable tables[] = {{0x09000010, 4}, {0x06000300, 2}};
    mk64::Mk64CourseInfo info;
    info.section_tables = tables;
    const std::uint32_t extras[] = {0x07000000, 0x07000FF8};  // the second names no command
    info.extra_lists = extras;

    auto s = mk64::select_drawn_lists(info, f.image, f.segments, {});
    ASSERT_TRUE(s.ok()) << s.error().long_form();
    EXPECT_EQ(s->drawn, (std::vector<mk64::DrawnList>{{f.i0, 0}, {f.i1, 1}, {f.i2, 2}, {f.i0, world::no_list_id}}));
    // Entry i of both tables feeds chunk list i.
    EXPECT_EQ(s->chunk_lists, (std::vector<std::vector<std::uint32_t>>{{0, 2}, {0, 1}, {0}, {2}}));
    // The first state found for a list stays; a list reached directly is not primed.
    ASSERT_EQ(s->primed.size(), 2u);
    EXPECT_EQ(s->primed.at(f.i0), primed(0x800, 0));
    EXPECT_EQ(s->primed.at(f.i1), primed(0x1000, ia));

    // With every list drawn, the section tables give no chunks but their primed states stay.
    auto all = mk64::select_drawn_lists(info, f.image, f.segments, {.all_lists = true});
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(all->chunk_lists.empty());
    EXPECT_EQ(all->drawn, (std::vector<mk64::DrawnList>{
                              {f.i0, world::no_list_id}, {f.i2, world::no_list_id}, {f.i0, world::no_list_id}}));
    EXPECT_EQ(all->primed, s->primed);

    // A table whose entries run past its data.
    const mk64::SectionTable long_table[] = {{0x09000010, 13}};
    info.section_tables = long_table;
    const auto broken = mk64::select_drawn_lists(info, f.image, f.segments, {});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().short_form(), "section table 09000010 runs past its data at entry 12");
}

TEST(SelectDrawnLists, ArenasDrawTheirRootLists) {
    SectionFixture f;
    mk64::Mk64CourseInfo info;
    info.battle = true;
    const std::uint32_t extras[] = {f.l1};
    info.extra_lists = extras;
    testing::internal::CaptureStderr();
    auto s = mk64::select_drawn_lists(info, f.image, f.segments, {.debug_prime = true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course 0 primed lists: []\n");
    ASSERT_TRUE(s.ok());
    // L1 is called by L2, so it is no root; as an extra list it is drawn all the same.
    EXPECT_EQ(s->drawn, (std::vector<mk64::DrawnList>{
                            {f.i0, world::no_list_id}, {f.i2, world::no_list_id}, {f.i1, world::no_list_id}}));
    EXPECT_TRUE(s->chunk_lists.empty());
    EXPECT_TRUE(s->primed.empty());
}

TEST(SelectDrawnLists, ScrollValuesCoverEveryReachableCommand) {
    // Royal Raceway: two marked rows at fixed addresses, one calling a shared list.
    support::PackedList p;
    const std::uint32_t shared = p.address();
    p.triangle(0, 1, 2).end();
    support::seek_packed(p, 0x0700A648);
    p.vertices(0, 3).call(static_cast<std::uint16_t>((shared >> 3) & 0xFFFF)).end();
    support::seek_packed(p, 0x0700A6A8);
    p.triangle(1, 2, 3).end();
    const std::uint32_t untouched = p.address();
    p.triangle(0, 0, 0).end();
    mk64::CourseSegments segments;
    segments.lists = mk64::decode_display_list(p.finish());
    const auto index = [&](std::uint32_t a) { return *mk64::command_index_of(segments.lists, a); };

    mk64::Mk64CourseInfo info;
    info.index = 7;
    auto s = mk64::select_drawn_lists(info, {}, segments, {});
    ASSERT_TRUE(s.ok());
    for (const std::size_t i : {index(shared), index(shared) + 1, index(0x0700A648), index(0x0700A648) + 2,
                                index(0x0700A6A8)}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s->values.at(i), -150);
        EXPECT_TRUE(s->marked.contains(i));
    }
    EXPECT_FALSE(s->values.contains(index(untouched)));
    EXPECT_FALSE(s->marked.contains(index(untouched)));

    // Diduvur Ezizizaro's row names a segment-6 wrapper: the lists it calls take the value.
    support::SegmentBytes seg6;
    seg6.bytes(0xB278, F3dexList().call(shared).call(0x07FFFFF8).end().bytes());
    segments.segment6 = seg6.data();
    info.index = 3;
    auto wrapped = mk64::select_drawn_lists(info, {}, segments, {});
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped->values.size(), 2u);
    EXPECT_EQ(wrapped->values.at(index(shared)), 8);
    EXPECT_TRUE(wrapped->marked.empty());
}

}  // namespace
