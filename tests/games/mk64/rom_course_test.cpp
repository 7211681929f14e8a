// Whole cartridge courses built from synthetic images through the build dispatch.
#include "games/mk64/rom_course.hpp"

#include <gtest/gtest.h>

#include <set>

#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "support/cartridge.hpp"
#include "world/collision_world.hpp"
#include "world/course_geometry.hpp"
#include "world/queries.hpp"

namespace {

using namespace dunevar;
using support::KitCourse;
using support::KitCourseOptions;
using world::Course;

constexpr std::size_t course_table = 0x122390;

rom::RomImage image_of(const KitCourse& course, bool karts = false) {
    const KitCourse courses[] = {course};
    return support::kit_mk64_image(courses, karts).image();
}

base::Result<Course> build(const rom::RomImage& image, std::uint32_t index) {
    return mk64::build_mk64_course(&image, index);
}

base::Result<Course> build(const KitCourse& course) { return build(image_of(course), course.data.index); }

std::size_t vertex_total(const Course& c) {
    std::size_t n = 0;
    for (const world::CourseMesh& m : c.meshes) n += m.vertices.size();
    return n;
}

std::size_t distinct_extras(const mk64::Mk64CourseInfo& info) {
    return std::set<std::uint32_t>(info.extra_lists.begin(), info.extra_lists.end()).size();
}

// Function rules compare by identity, so two builds' rules are compared by
// their answers and the rest of the record by value.
void expect_same_course(Course a, Course b) {
    for (const glm::vec3 p : {glm::vec3{0, 0, 0}, glm::vec3{1600, 10, -1200}, glm::vec3{-600, 0, -700}})
        for (const std::uint16_t tag : {0x0101, 0xFF05, 0xFF0F, 0x1501})
            EXPECT_EQ(a.fall_out(p, tag), b.fall_out(p, tag));
    a.fall_out = b.fall_out;
    EXPECT_TRUE(a == b);
}

TEST(RomCourse, BuildsRaceCoursesWithTheKitsCounts) {
    struct Case {
        std::uint32_t index;
        std::size_t nodes, lanes, roads, textures, boxes;
    };
    const Case cases[] = {
        {0, 64, 3, 4, 2, 8},    // Mario Raceway: a section table in segment 9
        {4, 40, 1, 5, 3, 12},   // Yoshi Valley: a section table in segment 6
        {6, 50, 2, 6, 4, 5},    // Koopa Troopa Beach: two section tables of 148 entries
        {7, 883, 2, 16, 4, 8},  // Royal Raceway at its real path length
        {18, 30, 4, 3, 1, 4},   // D.K.'s Jungle Parkway
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const KitCourse kit = support::kit_course({c.index, c.nodes, c.lanes, c.roads, c.textures, c.boxes});
        auto built = build(kit);
        ASSERT_TRUE(built.ok()) << built.error().long_form();
        const Course& course = *built;
        const mk64::Mk64CourseInfo& info = mk64::MK64_COURSES[c.index];
        EXPECT_EQ(course.name, info.name);
        EXPECT_EQ(course.path, kit.path);
        EXPECT_EQ(course.item_boxes, kit.item_boxes);
        EXPECT_EQ(course.laps, 3u);
        EXPECT_FALSE(course.point_to_point);
        EXPECT_TRUE(course.sections.empty());
        // Every road triangle drawn and colliding once, and a quad per extra list.
        EXPECT_EQ(vertex_total(course),
                  3 * (kit.road_triangles + distinct_extras(info) * support::kit_decoration_triangles));
        std::size_t road_collision = 0;
        for (const world::CollisionTri& t : course.collision) road_collision += (t.tag & 0xFF) == 1;
        EXPECT_EQ(road_collision, kit.road_triangles);
        // One chunk list per section-table entry (both of Koopa Troopa Beach's
        // tables feed the same entries), each naming the road list drawn there.
        EXPECT_EQ(course.draw_lists.size(), kit.sections * 4);
        for (const auto& chunk : course.draw_lists) EXPECT_EQ(chunk.size(), 1u);
        EXPECT_EQ(course.textures.size(), c.textures);
        // The road meshes carry the dense ids 0 .. roads - 1 of the section tables.
        std::set<std::uint32_t> ids, expected;
        for (const world::CourseMesh& m : course.meshes)
            if (m.list_id != world::no_list_id) ids.insert(m.list_id);
        for (std::uint32_t id = 0; id < c.roads; ++id) expected.insert(id);
        EXPECT_EQ(ids, expected);
    }
}

// All twenty courses in one image, each laid out as its catalogue record says.
TEST(RomCourse, EveryCartridgeCourseBuilds) {
    std::vector<KitCourse> kits;
    for (std::uint32_t index = 0; index < 20; ++index) kits.push_back(support::kit_course({.index = index}));
    const rom::RomImage image = support::kit_mk64_image(kits, false).image();
    for (const KitCourse& kit : kits) {
        const mk64::Mk64CourseInfo& info = mk64::MK64_COURSES[kit.data.index];
        SCOPED_TRACE(info.name);
        auto built = build(image, kit.data.index);
        ASSERT_TRUE(built.ok()) << built.error().long_form();
        EXPECT_EQ(built->laps, info.battle ? 0u : 3u);
        EXPECT_EQ(built->path.size(), info.battle ? 0u : kit.path.size());
        EXPECT_EQ(built->item_boxes, kit.item_boxes);
        EXPECT_EQ(built->draw_lists.size(), kit.sections * 4);
        const std::size_t extras = info.battle ? 0 : distinct_extras(info);
        EXPECT_EQ(vertex_total(*built), 3 * (kit.road_triangles + extras * support::kit_decoration_triangles));
        // Away from every rule's boxes, surfaces and sections, the course's own height.
        if (info.fall_height && kit.data.index != 18) {
            EXPECT_EQ(built->fall_out(glm::vec3{0.0f}, 0x0101), *info.fall_height);
        }
    }
}

TEST(RomCourse, MarioRacewayDetails) {
    const KitCourse kit = support::kit_course({0});
    auto built = build(kit);
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    const Course& c = *built;
    // No own fall height: the lowest collision corner (the road at 0) less 10.
    EXPECT_EQ(c.fall_out.constant_height(), -10.0f);
    // Two extra lists are extra collision lists without a surface: section 0xFF, surface 255.
    std::size_t untagged = 0;
    for (const world::CollisionTri& t : c.collision) untagged += t.tag == 0xFFFF;
    EXPECT_EQ(untagged, 2 * support::kit_decoration_triangles);
    EXPECT_EQ(c.draw_lists.size(), 68u);
    EXPECT_EQ(c.sky_top, glm::vec3(0x80 / 255.0f, 0xB8 / 255.0f, 0xF8 / 255.0f));
    EXPECT_EQ(c.sky_horizon, glm::vec3(0xD8 / 255.0f, 0xE8 / 255.0f, 0xF8 / 255.0f));
    EXPECT_EQ(c.clear_colour, c.sky_horizon);
    EXPECT_EQ(c.sky_bottom, glm::vec3(0.0f));
    // The actors: a spawned tree per record, one animated plant per record,
    // the two spinning signs; clouds from the sky lists.
    EXPECT_EQ(c.props.size(), 3u + 3u + 2u);
    EXPECT_EQ(c.models.size(), 1u + 9u + 1u);
    EXPECT_FALSE(c.sky.empty());
    EXPECT_EQ(c.sky_textures.size(), 4u);
}

TEST(RomCourse, ArenasDrawEveryRootListAndCollideWithTheirOwnLists) {
    struct Case {
        std::uint32_t index;
        std::uint16_t tag;         // section 0xFF, the lists' surface
        std::optional<float> fall;  // constant rule
    };
    const Case cases[] = {{15, 0xFF01, std::nullopt}, {16, 0xFF01, -480.0f}, {19, 0xFF06, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const KitCourse kit = support::kit_course({.index = c.index, .road_lists = 5});
        auto built = build(kit);
        ASSERT_TRUE(built.ok()) << built.error().long_form();
        EXPECT_EQ(built->laps, 0u);
        EXPECT_TRUE(built->path.empty());
        EXPECT_TRUE(built->draw_lists.empty());
        EXPECT_EQ(built->item_boxes, kit.item_boxes);
        for (const world::CourseMesh& m : built->meshes) EXPECT_EQ(m.list_id, world::no_list_id);
        EXPECT_EQ(vertex_total(*built), 3 * kit.road_triangles);
        ASSERT_EQ(built->collision.size(), kit.road_triangles);
        for (const world::CollisionTri& t : built->collision) EXPECT_EQ(t.tag, c.tag);
        EXPECT_EQ(built->fall_out.constant_height(), c.fall.value_or(-10.0f));
    }
}

TEST(RomCourse, ItemBoxesStopAt256) {
    const KitCourse kit = support::kit_course({.index = 15, .item_boxes = 300});
    auto built = build(kit);
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    ASSERT_EQ(built->item_boxes.size(), 256u);
    EXPECT_EQ(built->item_boxes.back(), kit.item_boxes[255]);
}

TEST(RomCourse, CollisionFromExtraListsThenTrackSections) {
    // Two floor triangles in list A, one in list B.
    support::PackedList p;
    const std::uint32_t a = p.address();
    p.vertices(0, 4).triangle(0, 1, 2).triangle(0, 2, 3).end();
    const std::uint32_t b = p.address();
    p.vertices(0, 3).triangle(0, 1, 2).end();
    mk64::CourseSegments segments;
    segments.lists = mk64::decode_display_list(p.finish());
    std::vector<world::RomVertex> v(4);
    v[1].pos = {0, 0, 10};
    v[2].pos = {10, 0, 10};
    v[3].pos = {10, 0, 0};

    support::SegmentBytes seg6;
    seg6.u32(0x40, b).u8(0x44, 9).u8(0x45, 3).u16(0x46, 0);           // snow in section 3
    seg6.u32(0x48, 0x07000FF8).u8(0x4C, 1).u8(0x4D, 4);                // names no list: skipped
    seg6.u32(0x50, a).u8(0x54, 1).u8(0x55, 5).u16(0x56, 0x8000);       // flat triangles left out
    seg6.u32(0x58, 0);
    segments.segment6 = seg6.data();
    const mk64::CollisionList extra[] = {{a, std::nullopt}};
    mk64::Mk64CourseInfo info;
    info.collision_lists = extra;
    info.track_sections = 0x40;

    auto tris = mk64::build_course_collision(info, segments, v);
    ASSERT_TRUE(tris.ok());
    ASSERT_EQ(tris->size(), 3u);
    EXPECT_EQ((*tris)[0].tag, 0xFFFF);
    EXPECT_EQ((*tris)[1].tag, 0xFFFF);
    EXPECT_EQ((*tris)[2].tag, 0x0309);
    EXPECT_EQ((*tris)[2].ground, world::class_snow);

    // A table that runs off the end of segment 6 before its end mark.
    segments.segment6.resize(0x58);
    const auto cut = mk64::build_course_collision(info, segments, v);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().short_form(), "track-section table runs past segment 6");
}

// Lists that call themselves: every pass over a course's lists (tinting,
// meshes, collision) walks all its lists on one budget and fails once cut
// short, whether one list runs past the walk limit or many bounded lists
// together run past the pass limit.
TEST(RomCourse, SelfCallingListsCutAPassShort) {
    support::PackedList p;
    // 2^16 instances of four commands: within one walk's limit, not within 24 walks'.
    const std::uint32_t twice = p.address();
    const auto twice_at = static_cast<std::uint16_t>(p.position());
    p.other().call(twice_at).call(twice_at).end();
    // 4^16 instances: past one walk's limit.
    const std::uint32_t four = p.address();
    const auto four_at = static_cast<std::uint16_t>(p.position());
    p.other().call(four_at).call(four_at).call(four_at).call(four_at).end();
    mk64::CourseSegments segments;
    segments.lists = mk64::decode_display_list(p.finish());
    std::vector<world::RomVertex> v(4);

    struct Shape {
        const char* name;
        std::uint32_t address;
        std::size_t walks;
        bool whole;
    };
    const Shape shapes[] = {
        {"one list past the walk limit", four, 1, false},
        {"bounded lists past the pass limit", twice, 24, false},
        {"bounded lists within it", twice, 8, true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<mk64::TintedList> tints(shape.walks, mk64::TintedList{shape.address, 10, std::nullopt});
        support::SegmentBytes seg6;
        for (std::size_t i = 0; i < shape.walks; ++i) seg6.u32(8 * i, shape.address).u8(8 * i + 4, 1).u8(8 * i + 5, 1);
        seg6.u32(8 * shape.walks, 0);
        segments.segment6 = seg6.data();
        mk64::Mk64CourseInfo info;
        info.tinted_lists = tints;
        info.track_sections = 0;
        mk64::ListSelection selection;
        for (std::size_t i = 0; i < shape.walks; ++i)
            selection.drawn.push_back({*mk64::command_index_of(segments.lists, shape.address), world::no_list_id});

        const base::Status tint = mk64::apply_course_edits(info, segments.lists, v);
        const auto meshes = mk64::build_course_meshes(info, segments, v, selection, {});
        const auto collision = mk64::build_course_collision(info, segments, v);
        const std::pair<const char*, std::optional<std::string>> passes[] = {
            {"tint", tint.ok() ? std::nullopt : std::optional(tint.error().short_form())},
            {"mesh", meshes.ok() ? std::nullopt : std::optional(meshes.error().short_form())},
            {"collision", collision.ok() ? std::nullopt : std::optional(collision.error().short_form())},
        };
        for (const auto& [pass, error] : passes) {
            SCOPED_TRACE(pass);
            if (shape.whole) {
                EXPECT_FALSE(error.has_value()) << *error;
            } else {
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(*error, std::string(pass) + " pass cut short: the display lists call themselves too often");
            }
        }
    }
}

// The same through the whole loader: an arena draws every root list.
TEST(RomCourse, SelfCallingRootListsFailTheLoad) {
    KitCourse kit = support::kit_course({.index = 15});
    support::PackedList& lists = kit.data.lists;
    const auto self = static_cast<std::uint16_t>(lists.position());
    lists.other().call(self).call(self).end();
    for (int i = 0; i < 24; ++i) lists.other().call(self).end();
    const auto built = build(kit);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().short_form(),
              "extracting Block Fort: mesh pass cut short: the display lists call themselves too often");
}

TEST(RomCourse, PathNeedsEightNodes) {
    for (const std::size_t nodes : {7u, 8u}) {
        SCOPED_TRACE(nodes);
        KitCourse kit = support::kit_course({.index = 8, .path_nodes = 40});
        // End the path after `nodes` records.
        kit.data.segment6.i16(mk64::MK64_COURSES[8].path_offset + 8 * nodes, -32768);
        auto built = build(kit);
        if (nodes == 7) {
            ASSERT_FALSE(built.ok());
            EXPECT_EQ(built.error().short_form(), "extracting Luigi Raceway: course path missing");
        } else {
            ASSERT_TRUE(built.ok()) << built.error().long_form();
            EXPECT_EQ(built->path.size(), 8u);
        }
    }
    // A path offset past the end of segment 6.
    mk64::Mk64CourseInfo info = mk64::MK64_COURSES[8];
    info.path_offset = 0x100;
    const std::vector<std::uint8_t> short_segment(0x104, 0);
    EXPECT_EQ(mk64::read_racing_path(short_segment, info).error().short_form(), "course path missing");
}

TEST(RomCourse, Failures) {
    struct Case {
        const char* name;
        std::uint32_t index;
        std::function<void(KitCourse&)> edit_course;
        std::function<void(support::ImageBuilder&)> edit_image;
        std::string error;  // short form, or its start when it ends in ": "
    };
    const auto record = [](std::uint32_t index, std::size_t field) { return course_table + 48 * index + field; };
    const Case cases[] = {
        {"vertex count", 0, [](KitCourse& k) { k.data.vertex_count = k.data.vertices.size() + 1; }, nullptr,
         "extracting Mario Raceway: vertex data shorter than the course table says"},
        {"segment 6 cut short", 0, nullptr,
         [&](support::ImageBuilder& b) { b.u32(record(0, 4), rom::read_be_u32(b.data(), record(0, 0)) + 20); },
         "extracting Mario Raceway: segment 6: "},
        {"segment 6 past the image", 0, nullptr, [&](support::ImageBuilder& b) { b.u32(record(0, 4), 0xFFFFFFF0); },
         "extracting Mario Raceway: segment 6: "},
        {"vertices not MIO0", 0, nullptr,
         [&](support::ImageBuilder& b) { b.u32(record(0, 24), rom::read_be_u32(b.data(), record(0, 32))); },
         "extracting Mario Raceway: vertices: "},
        {"course texture not MIO0", 0,
         [](KitCourse& k) { k.data.textures[1].stored = std::vector<std::uint8_t>(64, 0x11); }, nullptr,
         "extracting Mario Raceway: course texture: "},
        {"no collision", 8,
         [](KitCourse& k) { k.data.segment6.u32(*mk64::MK64_COURSES[8].track_sections, 0); }, nullptr,
         "extracting Luigi Raceway: no collision geometry found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitCourse kit = support::kit_course({.index = c.index});
        if (c.edit_course) c.edit_course(kit);
        const KitCourse courses[] = {kit};
        support::ImageBuilder b = support::kit_mk64_image(courses, false);
        if (c.edit_image) c.edit_image(b);
        auto built = build(b.image(), c.index);
        ASSERT_FALSE(built.ok());
        const std::string error = built.error().short_form();
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(error.starts_with(c.error)) << error;
            EXPECT_GT(error.size(), c.error.size());
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(built.error().message(), "extracting " + std::string(mk64::MK64_COURSES[c.index].name));
    }
}

TEST(RomCourse, DispatchOutsideTheCartridgeCourses) {
    const rom::RomImage image = support::ImageBuilder(support::Game::Mk64).image();
    EXPECT_EQ(build(image, 25).error().short_form(), "no such course");
    // An image without the course table fails inside the loader, never reading past the image.
    const std::string missing = build(image, 3).error().short_form();
    EXPECT_EQ(missing, "extracting Diduvur Ezizizaro: course table record 3 lies outside the image");
    // The courses built on cartridge courses pass their loaders' errors on as they are.
    for (const std::uint32_t index : {20u, 21u}) {
        const auto built = build(image, index);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().short_form(), index == 20 ? "course table record 7 lies outside the image"
                                                          : "course table record 0 lies outside the image");
    }
    EXPECT_EQ(mk64::build_mk64_course(nullptr, 0).error().short_form(),
              "extracting Mario Raceway: no Mario Kart 64 image");
}

TEST(RomCourse, BuildsTwiceToTheSameCourse) {
    for (const std::uint32_t index : {0u, 6u, 12u, 18u}) {
        SCOPED_TRACE(index);
        const rom::RomImage image = image_of(support::kit_course({.index = index, .textures = 3}));
        auto a = build(image, index);
        auto b = build(image, index);
        ASSERT_TRUE(a.ok() && b.ok());
        expect_same_course(std::move(*a), std::move(*b));
    }
}

TEST(RomCourse, AllListsSwitchDrawsEveryRootList) {
    const KitCourse kit = support::kit_course({.index = 8, .road_lists = 3});
    const rom::RomImage image = image_of(kit);
    auto built = mk64::load_rom_course(image, mk64::MK64_COURSES[8], {.all_lists = true});
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    EXPECT_TRUE(built->draw_lists.empty());
    for (const world::CourseMesh& m : built->meshes) EXPECT_EQ(m.list_id, world::no_list_id);
    // Road lists and extra lists are roots; the extras are drawn a second
    // time, which the repeated-triangle rule absorbs.
    EXPECT_EQ(vertex_total(*built), 3 * (kit.road_triangles + 3 * support::kit_decoration_triangles));
}

TEST(RomCourse, PrimeDiagnostics) {
    const KitCourse kit = support::kit_course({.index = 8, .road_lists = 2, .textures = 2});
    const rom::RomImage image = image_of(kit);
    testing::internal::CaptureStderr();
    auto built = mk64::load_rom_course(image, mk64::MK64_COURSES[8], {.debug_prime = true});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(built.ok());
    EXPECT_NE(err.find("course 8 primed lists: [("), std::string::npos) << err;
    EXPECT_NE(err.find("c8 texture 0 = seg5 0x0 fmt 0 32x32 first used by root "), std::string::npos) << err;
    EXPECT_NE(err.find("(primed true)"), std::string::npos) << err;
    EXPECT_NE(err.find("c8 texture 1 = seg5 0x800 fmt 0 32x32"), std::string::npos) << err;
}

TEST(RomCourse, PreparedForARace) {
    const KitCourse kit = support::kit_course({.index = 1, .path_nodes = 60, .lanes = 4});
    auto built = build(kit);
    ASSERT_TRUE(built.ok()) << built.error().long_form();
    EXPECT_EQ(built->fall_out.constant_height(), -80.0f);
    const world::PreparedCourse prepared = world::prepare_course_geometry(std::move(*built));
    const world::CollisionWorld& w = *prepared.world;
    EXPECT_EQ(w.nodes.size(), 60u);
    EXPECT_EQ(prepared.path_distance.size(), 60u);
    // Road under every path node, and none in the middle of the ring.
    for (const glm::vec3& node : kit.path) {
        const world::FloorHit hit = world::floor_below(w, node.x, node.z, 10.0f);
        ASSERT_TRUE(hit.found());
        EXPECT_EQ(hit.height, 0.0f);
        EXPECT_EQ(hit.tag & 0xFF, 1);
        EXPECT_GT(hit.normal.y, 0.99f);
    }
    EXPECT_FALSE(world::floor_below(w, 0.0f, 0.0f, 10.0f).found());
    EXPECT_TRUE(world::nearest_path_node(w, kit.path[5], 5).has_value());
    std::size_t drawn = 0;
    for (const world::PreparedChunk& chunk : prepared.chunks) drawn += chunk.vertex_count;
    EXPECT_EQ(drawn, 3 * (kit.road_triangles + 8 * support::kit_decoration_triangles));
}

}  // namespace
