// The course layer diagnostics: the drawn-height test, the gap rule and its
// limits, the section filter, the detail lines, the surfaces listing and
// its dumps, on small courses built here.
#include "main/layer_diagnostics.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_io.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "support/worlds.hpp"
#include "support/regex_matcher.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dunevar;
using support::text_lines;

// Two triangles covering [x0, x1] x [z0, z1] at height y.
world::CourseMesh drawn_quad(float x0, float z0, float x1, float z1, float y,
                             std::uint32_t list_id = world::no_list_id) {
    world::CourseMesh m;
    m.list_id = list_id;
    // Six corners, three per triangle, with the shared edge running from (x0, z0) to (x1, z1). The
    // side of that edge a point lies on decides which triangle a detail line prints for it.
    for (const glm::vec3 p : {glm::vec3{x0, y, z0}, glm::vec3{x1, y, z0}, glm::vec3{x1, y, z1},  //
                              glm::vec3{x0, y, z0}, glm::vec3{x1, y, z1}, glm::vec3{x0, y, z1}}) {
        world::CourseVertex v;
        v.pos = p;
        m.vertices.push_back(v);
    }
    return m;
}

// A floor [-200, 200] x [-200, 200] at height 0 with the given tag, under a
// square path of four nodes 100 apart at height 0 (twelve samples).
world::Course square_course(std::uint16_t tag = 0) {
    // Each node gives three samples: one on the path and one 24 to either side of the way to the
    // next node. They reach at most 74 from the centre along an axis, well inside the floor.
    std::vector<world::CollisionTri> floor;
    support::push_floor_rect(floor, -200.0f, -200.0f, 200.0f, 200.0f, 0.0f, 0, tag);
    return support::course_of(std::move(floor), {{-50.0f, 0.0f, -50.0f},
                                                 {50.0f, 0.0f, -50.0f},
                                                 {50.0f, 0.0f, 50.0f},
                                                 {-50.0f, 0.0f, 50.0f}});
}

TEST(CoveredHeight, BarycentricBlendInsideTheHorizontalProjection) {
    const glm::vec3 a{0.0f, 0.0f, 0.0f}, b{10.0f, 10.0f, 0.0f}, c{0.0f, 0.0f, 10.0f};
    struct Case {
        const char* name;
        glm::vec3 a, b, c;
        float x, z;
        std::optional<float> height;
    };
    // The corners a, b and c span a plane where the height equals x, so (2.5, 2.5) weighs b by
    // 0.25 and gives 0.25 * 10 = 2.5. (6, 6) is still inside the bounding box, but x + z = 12
    // passes the long edge at 10. The last two triangles project to a line without area, so they
    // give no height even for a point on that line.
    const Case cases[] = {
        {"inside", a, b, c, 2.5f, 2.5f, 2.5f},
        {"corner", a, b, c, 0.0f, 0.0f, 0.0f},
        {"on the long edge", a, b, c, 5.0f, 5.0f, 5.0f},
        {"beyond the long edge", a, b, c, 6.0f, 6.0f, std::nullopt},
        {"outside the bounds", a, b, c, -1.0f, 0.0f, std::nullopt},
        {"corners in a line", a, {10.0f, 5.0f, 0.0f}, {20.0f, 0.0f, 0.0f}, 5.0f, 0.0f, std::nullopt},
        {"standing upright", a, {0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 10.0f}, 0.0f, 5.0f, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(main::covered_height(k.a, k.b, k.c, k.x, k.z), k.height);
    }
}

TEST(FormatAlphaClass, Names) {
    EXPECT_EQ(main::format_alpha_class(world::AlphaMode::Opaque), "Opaque");
    EXPECT_EQ(main::format_alpha_class(world::AlphaMode::Cutout), "Cutout");
    EXPECT_EQ(main::format_alpha_class(world::AlphaMode::Translucent), "Translucent");
}

TEST(MeasureLayers, DrawnRoadMoreThanSixAboveTheFloorWithinTheProbe) {
    struct Case {
        const char* name;
        float drawn;
        bool water;
        std::size_t gaps;
    };
    // The limit is strict: 6 above is no gap, 6.01 is one. The probe starts 40 above, so a surface
    // at 40.5 is out of its reach. Water at 20 lies between the two limits, so its flag is what
    // excludes it.
    const Case cases[] = {
        {"level", 0.0f, false, 0},
        {"exactly six above", 6.0f, false, 0},
        {"just over six", 6.01f, false, 12},
        {"at the probe start", 40.0f, false, 12},
        {"above the probe start", 40.5f, false, 0},
        {"water", 20.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::Course course = square_course();
        // The sheet covers all the samples at one height, so the count is either 0 or 12.
        course.meshes.push_back(drawn_quad(-300.0f, -300.0f, 300.0f, 300.0f, c.drawn));
        course.meshes.back().water = c.water ? 1 : 0;
        const main::LayerSummary s = main::measure_layers(course, false, nullptr);
        EXPECT_EQ(s.samples, 12u);
        EXPECT_EQ(s.gaps, c.gaps);
        if (c.gaps > 0) {
            // The floor is at 0, so the gap equals the drawn height. Twelve equal gaps tie, and
            // the first one stays the worst.
            EXPECT_FLOAT_EQ(s.worst, c.drawn);
            // The first sample: node 0, 24 to the left of the way to node 1.
            EXPECT_EQ(s.worst_point, glm::vec3(-50.0f, 0.0f, -74.0f));
        } else {
            EXPECT_EQ(s.worst, 0.0f);
            EXPECT_EQ(s.worst_point, glm::vec3(0.0f));
        }
    }
}

TEST(MeasureLayers, OnlyTheFloorSectionsDrawListsCount) {
    // Lists 0..3 belong to section 1, lists 4..7 to section 2.
    const std::vector<std::vector<std::uint32_t>> two_sections{{9}, {}, {}, {}, {}, {7}, {}, {}};
    struct Case {
        const char* name;
        std::uint16_t floor_tag;
        std::uint32_t list_id;
        std::vector<std::vector<std::uint32_t>> draw_lists;
        bool all_lists;
        bool gaps;
    };
    // The high byte of the tag is the floor's section, and section n owns the four lists from (n -
    // 1) * 4. 0x0205 is section 2 with lists 4 to 7, which hold 7 but not 9. 0x0905 would start at
    // list 32 of 8 and matches nothing, while 0xFF means no section and lifts the filter.
    const Case cases[] = {
        {"drawn from the floor's section", 0x0205, 7, two_sections, false, true},
        {"drawn from another section", 0x0205, 9, two_sections, false, false},
        {"every list asked for", 0x0205, 9, two_sections, true, true},
        {"section 0 reads as section 1", 0x0005, 9, two_sections, false, true},
        {"no section", 0xFF05, 9, two_sections, false, true},
        {"a section past the lists", 0x0905, 7, two_sections, false, false},
        {"drawn everywhere", 0x0205, world::no_list_id, two_sections, false, true},
        {"a course without draw lists", 0x0205, 9, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::Course course = square_course(c.floor_tag);
        course.draw_lists = c.draw_lists;
        // A height of 10 is a gap by the height rule alone, so the section filter decides the
        // result.
        course.meshes.push_back(drawn_quad(-300.0f, -300.0f, 300.0f, 300.0f, 10.0f, c.list_id));
        const main::LayerSummary s = main::measure_layers(course, c.all_lists, nullptr);
        EXPECT_EQ(s.gaps, c.gaps ? 12u : 0u);
    }
}

// Two nodes at one spot: the way ahead is +x, so the samples lie 24 either
// side in z. Only the one at z = -24 has a drawn surface over it.
TEST(MeasureLayers, DetailLinesOfTheGapsAndTheWorstPoint) {
    std::vector<world::CollisionTri> floor;
    support::push_floor_rect(floor, -100.0f, -100.0f, 100.0f, 100.0f, 0.0f, 0, 0x0102);
    world::Course course = support::course_of(std::move(floor), {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}});
    // The strip spans z from -30 to -20 and misses the samples at z = 0 and z = 24, so each of the
    // two nodes adds one gap.
    course.meshes.push_back(drawn_quad(-5.0f, -30.0f, 5.0f, -20.0f, 10.0f));
    std::string detail;
    const std::function<void(std::string_view)> write = [&detail](std::string_view t) { detail += t; };
    const main::LayerSummary s = main::measure_layers(course, false, &write);
    EXPECT_EQ(s.samples, 6u);
    EXPECT_EQ(s.gaps, 2u);
    const auto lines = text_lines(detail);
    // One line per gap comes first; the drawn triangle and the floor triangle follow once, for the
    // worst point.
    ASSERT_EQ(lines.size(), 2u + 1u + 1u);
    EXPECT_EQ(lines[0], "gap node 0 offset -24 pos Vec3(0.0, 0.0, -24.0) floor 0 drawn 10 tag 0102");
    EXPECT_EQ(lines[1], "gap node 1 offset -24 pos Vec3(0.0, 0.0, -24.0) floor 0 drawn 10 tag 0102");
    // The chunk number is world::no_list_id in decimal. The quad's shared edge passes x = 0 at z =
    // -25, so the sample at z = -24 falls in the second triangle, the one printed here.
    EXPECT_EQ(lines[2], "   drawn chunk 4294967295 [[-5.0, 10.0, -30.0], [5.0, 10.0, -20.0], [-5.0, 10.0, -20.0]] "
                        "Opaque tex None alpha 1.00");
    // The corners depend on how push_floor_rect splits the floor, so the pattern checks the tag
    // and the number format alone.
    EXPECT_THAT(lines[3], support::MatchesRegex("   collide tag 0102 \\[\\[-?[0-9]+\\.[0-9], .*\\]\\]"));
}

TEST(ListSurfaces, ListsLargeTranslucentAndGeneratedChunks) {
    world::Course course;
    const auto triangle = [](float legs_x, float legs_z, std::uint32_t list_id) {
        world::CourseMesh m;
        m.list_id = list_id;
        for (const glm::vec3 p : {glm::vec3{0.0f}, glm::vec3{legs_x, 0.0f, 0.0f}, glm::vec3{0.0f, 0.0f, legs_z}}) {
            world::CourseVertex v;
            v.pos = p;
            m.vertices.push_back(v);
        }
        return m;
    };
    // The area is half the product of the legs: 200 * 200 / 2 = 20000 is not over the limit, while
    // 200 * 200.005 / 2 = 20000.5 is, though it also prints as 20000.
    course.meshes.push_back(triangle(200.0f, 200.0f, 1));       // area 20000 exactly: left out
    course.meshes.push_back(triangle(200.0f, 200.005f, 2));     // just over
    world::CourseMesh glass = triangle(2.0f, 2.0f, 3);
    // The area is just 2, so being translucent is what gets this chunk listed.
    glass.alpha = world::AlphaMode::Translucent;
    glass.texture = 0;
    glass.decal = 1;
    course.meshes.push_back(glass);
    course.meshes.push_back(triangle(2.0f, 2.0f, 4));           // small and opaque: left out
    // The default list number prints as FFFFFFFF, and averages over no vertices print as NaN.
    course.meshes.push_back(world::CourseMesh{});               // generated, without vertices
    rom::DecodedTexture tex;
    tex.width = 2;
    tex.height = 1;
    // The listing averages each channel and drops the fraction: (10 + 21) / 2 = 15.5 becomes 15.
    tex.pixels = {10, 20, 30, 255, 21, 31, 41, 255};
    course.textures.push_back(tex);

    support::CapturedIo io;
    ASSERT_TRUE(main::list_surfaces(course, io.io()).ok());
    EXPECT_EQ(text_lines(io.out),
              (std::vector<std::string>{
                  "chunk 00000002 Opaque decal false tex None rgba avg [1.00, 1.00, 1.00, 1.00] y 0 area 20000",
                  "chunk 00000003 Translucent decal true tex Some((0, 2, 1, [15, 25, 35, 255])) rgba avg [1.00, 1.00, "
                  "1.00, 1.00] y 0 area 2",
                  "chunk FFFFFFFF Opaque decal false tex None rgba avg [NaN, NaN, NaN, NaN] y NaN area -0",
              }));
}

TEST(ListSurfaces, Dumps) {
    support::TempDir dir;
    world::Course course;
    // The length counts height and the way back to the first node: sqrt(3.5^2 + 2^2 + 9^2) is
    // about 9.86, and twice that rounds to 20. The laps are printed but not multiplied in.
    course.path = {{1.0f, 2.0f, 3.0f}, {4.5f, 0.0f, -6.0f}};
    course.sections = {{"Start", 0}, {"Bridge", 1}};
    course.laps = 3;
    rom::DecodedTexture tex;
    tex.width = 1;
    tex.height = 1;
    tex.pixels = {1, 2, 3, 4};
    course.textures = {tex, tex};
    const std::string path_file = (dir.path() / "path.txt").string();
    const std::string stages_file = (dir.path() / "stages.txt").string();
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool ok;
        const char* out;
        bool path, stages, textures;
    };
    // A missing texture folder is passed over and the call still succeeds, while a path file that
    // cannot be written is an error and keeps the length line from being printed.
    const Case cases[] = {
        {"every dump",
         {{"DUNEVAR_DUMP_PATH", path_file}, {"DUNEVAR_DUMP_STAGES", stages_file}, {"DUNEVAR_DUMP_TEX", dir.path().string()}},
         true, "Course length 20 units, 2 nodes, 3 lap(s)\n", true, true, true},
        {"sections only go with the path", {{"DUNEVAR_DUMP_STAGES", stages_file}}, true, "", false, false, false},
        {"a texture folder that is not there", {{"DUNEVAR_DUMP_TEX", (dir.path() / "none").string()}}, true, "",
         false, false, false},
        {"a path file that cannot be written", {{"DUNEVAR_DUMP_PATH", (dir.path() / "none" / "p.txt").string()}},
         false, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so files left by the first would upset the checks of the
        // later ones.
        for (const char* f : {"path.txt", "stages.txt", "tex00_1x1.rgba", "tex01_1x1.rgba"}) fs::remove(dir.path() / f);
        support::CapturedIo io;
        io.env = c.env;
        EXPECT_EQ(main::list_surfaces(course, io.io()).ok(), c.ok);
        EXPECT_EQ(io.out, c.out);
        EXPECT_EQ(support::read_text_file(dir.path() / "path.txt"),
                  c.path ? std::optional<std::string>("1,2,3\n4.5,0,-6") : std::nullopt);
        EXPECT_EQ(support::read_text_file(dir.path() / "stages.txt"),
                  c.stages ? std::optional<std::string>("0,Start\n1,Bridge") : std::nullopt);
        EXPECT_EQ(support::read_text_file(dir.path() / "tex01_1x1.rgba"),
                  c.textures ? std::optional<std::string>("\x01\x02\x03\x04") : std::nullopt);
    }
}

TEST(RunLayerDiagnostics, SummaryLinesAndCourseChoice) {
    auto courses = std::make_shared<support::FakeCourseSource>();
    courses->names = {"No path", "Square", "Broken"};
    courses->build = [](std::size_t index) -> base::Result<world::Course> {
        if (index == 2) return base::fail("course 2 cannot be built");
        if (index == 0) return support::course_of({});
        world::Course c = square_course();
        // The sheet ends at z = 0. The samples of nodes 0 and 1 lie between z = -74 and z = -26
        // and count, those of nodes 2 and 3 lie beyond 0, which gives 6 of 12. The worst gap of
        // 8.4 prints as 8.
        c.meshes.push_back(drawn_quad(-300.0f, -300.0f, 300.0f, 0.0f, 8.4f));
        return c;
    };
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::vector<std::string> lines;
        std::optional<std::string> error;
    };
    const std::string no_path =
        " 0 No path                     0/0 samples where the drawn road is >6 above collision; worst 0 at (0,0,0)";
    const std::string square =
        " 1 Square                      6/12 samples where the drawn road is >6 above collision; worst 8 at (-50,0,-74)";
    // Without an index the courses run in order; lines already written stay when course 2 fails,
    // and its error is returned. With DUNEVAR_SURFACES set, the summary is left out: "abc" lists
    // nothing, course 0 has no meshes, and course 1 has one sheet of 600 * 300 = 180000.
    const Case cases[] = {
        {{"dunevar", "--layers", "1"}, {}, {square}, std::nullopt},
        {{"dunevar", "--layers", "+0"}, {}, {no_path}, std::nullopt},
        {{"dunevar", "--layers"}, {}, {no_path, square}, "course 2 cannot be built"},
        {{"dunevar", "--layers", "1"}, {{"DUNEVAR_SURFACES", "abc"}}, {}, std::nullopt},
        {{"dunevar", "--layers", "1"}, {{"DUNEVAR_SURFACES", "0"}}, {}, std::nullopt},
        {{"dunevar", "--layers", "1"}, {{"DUNEVAR_SURFACES", "1"}},
         {"chunk FFFFFFFF Opaque decal false tex None rgba avg [1.00, 1.00, 1.00, 1.00] y 8 area 180000"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        support::CapturedIo io;
        io.env = c.env;
        const base::Status s = main::run_layer_diagnostics(c.args, *courses, io.io());
        EXPECT_EQ(text_lines(io.out), c.lines);
        EXPECT_EQ(support::error_text(s), c.error);
    }
}

}  // namespace
