/*
 * Checks the F3DEX2 car-model walker on small files assembled in memory. F3dex2File appends
 * vertices, texture setups and command lists, then lays out a model whose header leads to texture
 * states and groups, whose groups lead to records and whose records lead to lists. The pieces are
 * added in that order because each one stores the offset of an earlier one, and several tests then
 * overwrite single words to break or bend the result. The walker returns either a whole decoded
 * model or nothing, so limits are tested by placing a model just inside and just outside them.
 */
#include "games/mk64/f3dex2.hpp"

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using support::F3dex2File;
using support::F3dex2List;
using support::F3dexList;
using support::N64Vertex;
using Group = F3dex2File::Group;

// Vertices as car models store them: the last four bytes a normal and a pad.
std::vector<std::uint8_t> floor_vertices() {
    // The values are position, two texture coordinates, then the normal bytes and the pad. The
    // normal (0, 127, 0) points straight up.
    return support::vertex_bytes({{0, 0, 0, 0, 0, 0, 127, 0}, {0, 0, 10, 0, 0, 0, 127, 0}, {10, 0, 0, 0, 0, 0, 127, 0}});
}

// One model of one group with one record drawing a floor triangle.
struct OneTriangle {
    F3dex2File file;
    std::uint32_t header = 0;

    OneTriangle() {
        const std::uint32_t verts = file.append(floor_vertices());
        const auto record = file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2));
        header = file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{record}});
    }
};

// The model number selects a four-byte offset word at the start of the file, at model * 4, which
// leads to that model's header.
std::optional<world::DecodedModel> decode(const F3dex2File& file, std::uint32_t model = 0) {
    return mk64::walk_f3dex2_mesh(file.bytes(), model);
}

TEST(F3dex2, HeaderLimits) {
    struct Case {
        const char* name;
        std::uint32_t states;
        std::uint32_t groups;
        bool decodes;
    };
    const Case cases[] = {
        {"256 states, 512 groups", 256, 512, true},
        {"257 states", 257, 512, false},
        {"no group", 1, 0, false},
        {"513 groups", 1, 513, false},
        {"one group", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F3dex2File file;
        const std::uint32_t verts = file.append(floor_vertices());
        const std::uint32_t setup = file.append(F3dexList().end().bytes());
        // The tables are laid out at one more than either limit and the counts are patched
        // afterwards. A refusal then comes from the count itself and not from a table that runs
        // out of the file. Groups after the first are empty and add nothing.
        std::vector<Group> groups(513);
        groups[0].push_back(file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2)));
        const std::vector<std::uint32_t> states(257, setup);
        const std::uint32_t header = file.model(0, states, groups);
        // The header starts with the number of texture states and has the number of groups at byte
        // 8.
        file.u32_at(header, c.states).u32_at(header + 8, c.groups);
        EXPECT_EQ(decode(file).has_value(), c.decodes);
    }
}

TEST(F3dex2, HeaderOutsideTheFile) {
    OneTriangle t;
    ASSERT_TRUE(decode(t.file));
    const std::size_t size = t.file.bytes().size();
    struct Case {
        const char* name;
        std::uint32_t header_at;
    };
    // A 16-byte header fits no later than size - 16, so size - 15 is the first offset that fails.
    const Case cases[] = {{"past the end", 0xFFFFFF00}, {"16 bytes do not fit", static_cast<std::uint32_t>(size - 15)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches its own copy, so the intact file stays usable for the checks after the
        // loop.
        F3dex2File file = t.file;
        file.u32_at(0, c.header_at);
        EXPECT_FALSE(decode(file));
    }
    // A model number whose offset word lies past the end.
    EXPECT_FALSE(decode(t.file, static_cast<std::uint32_t>(size / 4)));
    // Multiplied by four in 32 bits this index becomes 0xFFFFFFFC, and the end of that word wraps
    // to 0. The lookup must still find no model.
    EXPECT_FALSE(decode(t.file, 0xFFFFFFFF));
    // Model 1's word is 0: a header at the start of the file, with 0 groups.
    EXPECT_FALSE(decode(t.file, 1));
}

// Reads a big-endian word and does no range check, so the offset must leave four bytes inside the
// vector. The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(F3dex2, AnythingOutsideTheFileMakesTheWholeModelNothing) {
    // Two groups: the first draws a triangle, the second is broken one way,
    // in its record before the tables are laid or in the tables after.
    using Record = F3dex2File::Record;
    // A null function means that stage is left intact, so the case with two nulls is the control
    // that has to decode.
    struct Case {
        const char* name;
        void (*record)(Record& second);
        void (*tables)(F3dex2File& file, std::uint32_t header);
    };
    const Case cases[] = {
        {"nothing broken", nullptr, nullptr},
        {"group past the end", nullptr,
         [](F3dex2File& file, std::uint32_t header) {
             // Group 2 is the header read as a group (no records), group 3 lies past the end.
             file.u32_at(header + 8, 4);
         }},
        {"record table past the end", nullptr,
         [](F3dex2File& file, std::uint32_t header) {
             // The word at header + 12 is the offset of the group table. Groups are 16 bytes, so +
             // 16 reaches the second one, and its word at 12 is the offset of its records.
             file.u32_at(be32(file.bytes(), header + 12) + 16 + 12, 0xFFFFFFF0);
         }},
        {"commands run off the end", [](Record& r) { r.commands = 200; }, nullptr},
        {"list past the end", [](Record& r) { r.list = 0xFFFFFFF8; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F3dex2File file;
        const std::uint32_t verts = file.append(floor_vertices());
        const Record first = file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2));
        Record second = file.record(F3dex2List().triangle(0, 1, 2));
        // The record has to be changed before model() is called, since that call writes it into
        // the tables.
        if (c.record) c.record(second);
        const std::uint32_t header = file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{first}, {second}});
        if (c.tables) c.tables(file, header);
        // The first group is sound in each case, yet one broken piece in the second refuses the
        // whole model; there is no partial result.
        EXPECT_EQ(decode(file).has_value(), !c.record && !c.tables);
    }
}

// A count of zero means there is nothing to read, so the offset beside it is not checked. The
// second record still draws its three vertices.
TEST(F3dex2, CountsOfZeroSkipGroupsAndRecords) {
    F3dex2File file;
    const std::uint32_t verts = file.append(floor_vertices());
    const auto draw = file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2));
    F3dex2File::Record skipped{0, 0xFFFFFFF8, 0};  // a list past the end, but no command to read
    file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{}, {skipped, draw}});
    const auto model = decode(file);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->meshes.at(0).vertices.size(), 3u);
}

TEST(F3dex2, VertexLoadsByCountAndEndSlot) {
    struct Case {
        const char* name;
        std::uint32_t count, end_slot;
        std::uint32_t triangle_slot;  // a slot that gets vertex 3 (x = 3), if any
        bool loaded;
    };
    // A load names its count and the slot after its last, so the first slot is end minus count and
    // is held at 0 when that is negative. 4 ending at 10 starts at 6, which puts vertex 3 in slot
    // 9; 4 ending at 1 would start at -3 and starts at 0 instead.
    const Case cases[] = {
        {"4 ending at 4 fills slots 0 to 3", 4, 4, 3, true},
        {"4 ending at 1 also starts at slot 0", 4, 1, 3, true},
        {"4 ending at 10 starts at slot 6", 4, 10, 9, true},
        {"none", 0, 4, 3, false},
        {"past slot 63", 4, 127, 126, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F3dex2File file;
        const std::uint32_t verts = file.append(support::vertex_bytes({{0}, {1}, {2}, {3}}));
        // The tested slot is the first corner, so the first vertex written shows what it held.
        // Slot 126 does not exist, so that triangle is dropped and the mesh stays empty.
        const auto record = file.record(
            F3dex2List().vertices_raw(verts, c.count, c.end_slot).triangle(c.triangle_slot, c.triangle_slot, 0));
        file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{record}});
        const auto model = decode(file);
        ASSERT_TRUE(model);
        const auto& vertices = model->meshes.at(0).vertices;
        if (c.triangle_slot >= 64) {
            EXPECT_TRUE(vertices.empty());
        } else {
            ASSERT_EQ(vertices.size(), 3u);
            // A load of no vertices leaves slot 3 at zero, which reads as x = 0.
            EXPECT_EQ(vertices[0].pos.x, c.loaded ? 3.0f : 0.0f);
        }
    }
}

TEST(F3dex2, VertexRunsStopAtTheSlotsAndTheFile) {
    F3dex2File file;
    // Three vertices from slot 62: only two slots remain. Then a run of three
    // from the last vertex of the file.
    const auto record = file.record(F3dex2List()
                                        .vertices(0, 3, 62)
                                        .triangle(62, 63, 0)
                                        .vertices(0, 3, 10)
                                        .triangle(10, 11, 12));
    file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{record}});
    // The vertices go in last so that the file ends right after them. That is why the list was
    // recorded with address 0 and is patched below.
    const std::uint32_t verts = file.append(support::vertex_bytes({{1}, {2}, {3}}));
    // Commands are eight bytes with the address in the second half, so the two loads have theirs
    // at bytes 4 and 20 of the list. Vertices are 16 bytes, and verts + 32 is the third and last
    // one.
    file.u32_at(record.list + 4, verts).u32_at(record.list + 16 + 4, verts + 32);
    ASSERT_EQ(file.bytes().size(), verts + 48u);

    const auto model = decode(file);
    ASSERT_TRUE(model);
    // The bounds come from loaded vertices. Corners from unloaded slots sit at x = 0, yet the
    // minimum stays at 1.
    EXPECT_EQ(model->bounds_min.x, 1.0f);
    EXPECT_EQ(model->bounds_max.x, 3.0f);
    std::vector<float> xs;
    for (const auto& v : model->meshes.at(0).vertices) xs.push_back(v.pos.x);
    // Slots 62 and 63 take the vertices 1 and 2, and slot 0 was not loaded. The second run finds a
    // single vertex before the file ends, so slot 10 holds 3 and slots 11 and 12 stay zero.
    EXPECT_EQ(xs, (std::vector<float>{1, 2, 0, 3, 0, 0}));
}

TEST(F3dex2, UnloadedSlotsAreAllZeroAndDroppedTrianglesKeepTheirMesh) {
    F3dex2File file;
    const auto unloaded = file.record(F3dex2List().triangle(5, 6, 7));
    const auto dropped = file.record(F3dex2List().triangle(64, 1, 2), 3);  // state 3: another key
    file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{unloaded, dropped}});
    const auto model = decode(file);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);  // both keys are untextured Repeat Cutout
    const world::CourseVertex zero{0, 0, 0, 0, 0, 0, glm::vec3(0)};
    EXPECT_EQ(model->meshes[0].vertices, std::vector<world::CourseVertex>(3, zero));
    EXPECT_EQ(model->normals[0], std::vector<glm::vec3>(3, glm::vec3(0)));
    // No vertex was loaded, so the minimum keeps its starting value, the largest float. Code that
    // uses the bounds has to expect this.
    EXPECT_EQ(model->bounds_min, glm::vec3(std::numeric_limits<float>::max()));

    F3dex2File only_dropped;
    // Each of the two triangles has one corner past slot 63, so both are dropped. The draw command
    // still creates its mesh and the model decodes, with no vertices in it.
    only_dropped.model(0, std::vector<std::uint32_t>{},
                       std::vector<Group>{{only_dropped.record(F3dex2List().two_triangles(64, 1, 2, 1, 2, 100))}});
    const auto empty = decode(only_dropped);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->meshes.size(), 1u);
    EXPECT_TRUE(empty->meshes[0].vertices.empty());
}

// A model needs at least one draw command. Loading vertices is not enough, in contrast to a
// dropped triangle, which still counts.
TEST(F3dex2, NothingWithoutATriangleCommand) {
    F3dex2File file;
    const std::uint32_t verts = file.append(floor_vertices());
    file.model(0, std::vector<std::uint32_t>{},
               std::vector<Group>{{file.record(F3dex2List().vertices(verts, 3).raw(0xD9000000, 0).end())}});
    EXPECT_FALSE(decode(file));
}

TEST(F3dex2, VerticesTakeTheirRecordsTextureState) {
    F3dex2File file;
    const std::uint32_t texels = file.append(std::vector<std::uint8_t>(16 * 8 * 2, 0xFF));
    // RGBA16 16 x 8 from (2, 0), s halved, clamped in s and mirrored in t.
    F3dexList setup;
    setup.texture_image(texels, rom::format_rgba, rom::size_16bit)
        .tile(rom::format_rgba, rom::size_16bit, 0, 2, 1, 0, 1, 0)
        .load_block()
        .tile_size(16, 8, 2, 0)
        .end();
    const std::uint32_t setup_at = file.append(setup.bytes());
    // The last four bytes are a signed normal: 127 becomes 1 and 0x81, which is -127, becomes -1.
    // They must not end up in the vertex colour, which is expected to be white.
    const std::uint32_t verts = file.append(support::vertex_bytes({{5, 6, 7, 512, 512, 127, 0x81, 0}}));
    const auto textured = file.record(F3dex2List().vertices(verts, 1).triangle(0, 0, 0), 0);
    // The model has one texture state, so state 1 is out of range. The triangle is kept and drawn
    // untextured.
    const auto out_of_range = file.record(F3dex2List().vertices(verts, 1).triangle(0, 0, 0), 1);
    file.model(0, std::vector<std::uint32_t>{setup_at}, std::vector<Group>{{textured, out_of_range}});

    const auto model = decode(file);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->textures.size(), 1u);
    EXPECT_EQ(model->textures[0].width, 16u);
    ASSERT_EQ(model->meshes.size(), 2u);

    const world::CourseMesh& a = model->meshes[0];
    EXPECT_EQ(a.texture, 0u);
    EXPECT_EQ(a.wrap_s, rom::WrapMode::Clamp);
    EXPECT_EQ(a.wrap_t, rom::WrapMode::Mirror);
    EXPECT_EQ(a.alpha, world::AlphaMode::Cutout);
    EXPECT_EQ(a.list_id, world::no_list_id);
    const world::CourseVertex& v = a.vertices[0];
    EXPECT_EQ((std::array<float, 4>{v.r, v.g, v.b, v.a}), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(v.pos, glm::vec3(5, 6, 7));
    // 512 / 32 is 16 texels, halved twice to 4, less the tile origin 2, which leaves 2 of 16, so u
    // is 0.125. For v there is one halving and no origin: 8 of 8, or 1.
    EXPECT_EQ(v.u, (512.0f / 32.0f * 0.5f * 0.5f - 2.0f) / 16.0f);
    EXPECT_EQ(v.v, (512.0f / 32.0f * 0.5f * 1.0f - 0.0f) / 8.0f);
    EXPECT_EQ(model->normals[0][0], glm::vec3(1.0f, -1.0f, 0.0f));

    // No such state: untextured, Repeat, and a 32-texel tile from the origin.
    const world::CourseMesh& b = model->meshes[1];
    EXPECT_EQ(b.texture, std::nullopt);
    EXPECT_EQ(b.wrap_s, rom::WrapMode::Repeat);
    EXPECT_EQ(b.alpha, world::AlphaMode::Cutout);
    // Without a state the same coordinate is 8 texels of 32, or 0.25.
    EXPECT_EQ(b.vertices[0].u, (512.0f / 32.0f * 0.5f) / 32.0f);
}

TEST(F3dex2, StateEntryOutsideTheFileScansFromTheStart) {
    // Model 2's offset word sits at 8, so the file's first command (0..7) is
    // free: a set tile clamping s, then an end at 16.
    F3dex2File file(6);
    // The scan from offset 0 passes over the eight bytes at 8, where model 2's offset word sits,
    // before it meets the end command at 16.
    file.u32_at(0, 0xF5100000).u32_at(4, 0x00000200).u32_at(16, 0xB8000000);
    const std::uint32_t verts = file.append(floor_vertices());
    const auto first = file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2), 0);
    // The two records differ in their state number alone, so the difference in wrap mode below
    // comes from how each state entry was resolved.
    const auto second = file.record(F3dex2List().triangle(0, 1, 2), 1);
    const std::uint32_t header = file.model(2, std::vector<std::uint32_t>{}, std::vector<Group>{{first, second}});
    // Two states at the very end: entry 0 points past the end, entry 1 lies past it.
    const std::uint32_t table = file.append(std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    // A state entry is eight bytes with its list offset in the second half. Entry 0 holds
    // 0xFFFFFF00, where nothing can be read, and entry 1 would start exactly at the end of the
    // file, so its offset counts as 0.
    file.u32_at(header, 2).u32_at(header + 4, table);
    const auto model = decode(file, 2);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->meshes[0].wrap_s, rom::WrapMode::Repeat);  // nothing read: defaults
    EXPECT_EQ(model->meshes[1].wrap_s, rom::WrapMode::Clamp);   // read from offset 0
    EXPECT_TRUE(model->textures.empty());
}

TEST(F3dex2, QuadsAndPairsDrawTwoTriangles) {
    F3dex2File file;
    const std::uint32_t verts = file.append(support::vertex_bytes({{0}, {1}, {2}, {3}}));
    // The quad is split around its first corner into 0, 1, 2 and 0, 2, 3. The pair's second
    // triangle repeats one vertex three times and is kept: degenerate triangles are not filtered
    // out here.
    const auto record =
        file.record(F3dex2List().vertices(verts, 4).quad(0, 1, 2, 3).two_triangles(3, 2, 1, 1, 1, 1));
    file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{{record}});
    const auto model = decode(file);
    ASSERT_TRUE(model);
    std::vector<float> xs;
    for (const auto& v : model->meshes.at(0).vertices) xs.push_back(v.pos.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 0, 2, 3, 3, 2, 1, 1, 1, 1}));
}

TEST(F3dex2, MeshesInFirstUseOrderAndRepeatable) {
    F3dex2File file;
    std::vector<std::uint32_t> setups;
    for (std::uint32_t k = 0; k < 4; ++k) {
        // The texels differ between states so the four textures can be told apart. States 0 and 3
        // share the same tile settings because 3 % 3 is 0, and they must still end up in separate
        // meshes.
        const std::uint32_t texels = file.append(std::vector<std::uint8_t>(8 * 8 * 2, std::uint8_t(k * 40)));
        F3dexList setup;
        setup.texture_image(texels).tile(rom::format_rgba, rom::size_16bit, 0, k % 3).load_block().tile_size(8, 8).end();
        setups.push_back(file.append(setup.bytes()));
    }
    const std::uint32_t verts = file.append(floor_vertices());
    std::vector<Group> groups;
    // Each state gets its own group. States 3 and 1 return later, and their triangles must join
    // the mesh made at first use, so mesh 0 ends up with six vertices while the order stays 3, 1,
    // 0, 2.
    for (const std::uint8_t state : {3, 1, 3, 0, 2, 1}) {
        groups.push_back({file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2), state)});
    }
    file.model(0, setups, groups);
    const auto model = decode(file);
    ASSERT_TRUE(model);
    std::vector<std::optional<std::uint64_t>> order;
    for (const auto& mesh : model->meshes) order.push_back(mesh.texture);
    EXPECT_EQ(order, (std::vector<std::optional<std::uint64_t>>{3, 1, 0, 2}));
    EXPECT_EQ(model->meshes[0].vertices.size(), 6u);
    EXPECT_EQ(model->normals[0].size(), 6u);
    // A second decode has to compare equal in full, so the result may not depend on anything but
    // the file.
    EXPECT_EQ(decode(file), model);
}

TEST(F3dex2, CommandBudgetEndsModelsThatRepeatOneListMillionsOfTimes) {
    F3dex2File file;
    const std::uint32_t verts = file.append(floor_vertices());
    const auto draw = file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2));
    F3dex2List idle;
    for (int i = 0; i < 255; ++i) idle.raw(0xE7000000, 0);
    const auto filler = file.record(idle);
    Group group(255, filler);
    // One record has to draw, or the model would be refused for having no triangle command and the
    // budget would not be what is tested. A group runs 2 + 254 * 255 = 64,772 commands.
    group[0] = draw;
    // 10 groups run about 650,000 commands; 512 would run 33 million.
    file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>(10, group));
    ASSERT_TRUE(decode(file));
    // 512 groups is within the header limit and the model draws just 1,536 vertices, so neither of
    // those bounds explains the refusal.
    file.model(1, std::vector<std::uint32_t>{}, std::vector<Group>(512, group));
    EXPECT_FALSE(decode(file, 1));
}

// A few KB of records sharing one list can draw millions of vertices; a
// model is refused at f3dex2_max_vertices, found before anything is built.
TEST(F3dex2, VertexBoundRefusesModelsThatRepeatTriangles) {
    F3dex2File file;
    const std::uint32_t verts = file.append(floor_vertices());
    // Slots keep their contents from one record to the next, so one load serves the triangle
    // records that follow.
    const auto load = file.record(F3dex2List().vertices(verts, 3));
    F3dex2List many;
    for (int i = 0; i < 255; ++i) many.triangle(0, 1, 2);
    const auto full = file.record(many);
    // 43,690 triangles are 131,070 vertices, just below the bound.
    const std::size_t full_records = 43690 / 255;
    const std::uint32_t rest = 43690 % 255;
    for (const std::uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        Group group{load};
        group.insert(group.end(), full_records, full);
        // The last record points at the same list with a smaller command count, 85 or 86, so no
        // second list is needed to hit an exact total.
        group.push_back(F3dex2File::Record{0, full.list, static_cast<std::uint8_t>(rest + extra)});
        // 171 + 2 records fit one group's 255.
        file.model(0, std::vector<std::uint32_t>{}, std::vector<Group>{group});
        const auto model = decode(file);
        if (extra == 0) {
            ASSERT_TRUE(model);
            EXPECT_EQ(model->meshes[0].vertices.size(), 131070u);
        } else {
            EXPECT_FALSE(model);
        }
    }
    // The bound is 131,072 vertices. One more triangle gives 131,073, so the two cases lie on
    // either side of it.
    EXPECT_EQ(43690u * 3, mk64::f3dex2_max_vertices - 2);
}

// Texture states may all load the largest tile: their texels count against
// f3dex2_max_model_bytes with the vertices.
TEST(F3dex2, ByteBoundCountsTexelsAndVertices) {
    F3dex2File file;
    const std::uint32_t verts = file.append(floor_vertices());
    // A 256 x 256 tile of 16-bit texels covers 128 KiB, far more than these 64 bytes and the rest
    // of the file. The texture is still decoded at full size, so the bound has to count the
    // decoded texels and not the bytes in the file.
    const std::uint32_t texels = file.append(support::noise(64, 3));
    F3dexList setup;
    setup.texture_image(texels, rom::format_rgba, rom::size_16bit).tile(rom::format_rgba, rom::size_16bit)
        .load_block().tile_size(256, 256).end();
    const std::uint32_t setup_at = file.append(setup.bytes());
    const auto draw = file.record(F3dex2List().vertices(verts, 3).triangle(0, 1, 2));
    // 256 x 256 RGBA8 texels are 256 KiB a state: 31 states and a triangle fit 8 MiB, 32 do not.
    for (const std::size_t states : {31u, 32u}) {
        SCOPED_TRACE(states);
        // The states share one setup and the single record can use just one of them, yet each
        // state counts and yields its own texture. 32 states fill 8 MiB exactly, which leaves no
        // room for the triangle.
        file.model(0, std::vector<std::uint32_t>(states, setup_at), std::vector<Group>{{draw}});
        const auto model = decode(file);
        if (states == 31) {
            ASSERT_TRUE(model);
            EXPECT_EQ(model->textures.size(), 31u);
            EXPECT_EQ(model->textures[0].pixels.size(), 256u * 256 * 4);
        } else {
            EXPECT_FALSE(model);
        }
    }
}

}  // namespace
