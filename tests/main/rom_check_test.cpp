/*
 * Runs the ROM check on fake course and car sources and compares the text it prints with exact
 * expected lines. Check passes a callback that gathers the printed pieces in one string, hands
 * back the status and splits the text into lines on request. The item box and the karts take the
 * first two lines, so in the course tests the line of course i is at index 2 + i. A course that
 * cannot be built gets a line of its own and counts towards the final error, but does not stop the
 * run.
 */
#include "main/rom_check.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/mk64/props.hpp"
#include "support/fake_sources.hpp"
#include "support/text_lines.hpp"

namespace {

using namespace dunevar;
using world::Course;
using world::CourseMesh;
using world::DecodedModel;

// The vertices keep their default values, because the report is checked for counts and these tests
// set bounds by hand. Three vertices make a triangle. Without a texture index the mesh is
// untextured.
CourseMesh mesh_of(std::size_t vertices, std::optional<std::uint64_t> texture = std::nullopt) {
    CourseMesh m;
    m.texture = texture;
    m.vertices.resize(vertices);
    return m;
}

struct Check {
    std::string printed;
    // The text is appended and not cleared first, so a Check serves one run; a second would add
    // its lines to those of the first.
    base::Status run(const world::CourseSource& courses, const cruisn::CarSource& cars) {
        return main::run_rom_check(courses, cars, [this](std::string_view s) { printed += s; });
    }
    std::vector<std::string> lines() const { return support::text_lines(printed); }
};

TEST(RomCheck, EmptySourcesPrintTheirLines) {
    support::FakeCourseSource courses;
    support::FakeCarSource cars;
    Check c;
    EXPECT_TRUE(c.run(courses, cars).ok());
    // A missing item box is reported but is no failure, and an empty kart list still prints its
    // label with the blank after it.
    EXPECT_EQ(c.printed, "item box: NOT FOUND\nkarts: \n");
}

TEST(RomCheck, ItemBoxKartsAndCars) {
    support::FakeCourseSource courses;
    auto box = std::make_shared<mk64::ItemBoxModel>();
    box->cube.meshes = {mesh_of(7), mesh_of(3)};  // a part triangle does not count
    // The values cover the printed forms of a bound: 0 keeps one decimal, while 1e-5 and 3e20
    // appear with an exponent.
    box->cube.bounds_min = {-12.5f, 0.0f, 40.0f};
    box->cube.bounds_max = {1e-5f, 0.1f, 3e20f};
    box->mark.meshes = {mesh_of(6, 0)};
    box->mark.textures.resize(2);
    box->pieces.resize(5);
    courses.item_box = box;
    world::CarEntry mario = support::catalogue_entry("Mario", "Mario");
    // The 35 textures become "35 views"; Toad has no sprites and is listed with 0.
    mario.rom_kart = std::make_shared<world::KartSprites>(world::KartSprites{std::vector<rom::DecodedTexture>(35)});
    courses.karts = {mario, support::catalogue_entry("Toad", "Toad")};

    auto model = std::make_shared<DecodedModel>();
    model->meshes = {mesh_of(3000), mesh_of(6)};
    model->textures.resize(3);
    // -0.4 rounds to zero but keeps its sign, hence "-0" in the expected line.
    model->bounds_min = {-20.5f, -0.4f, -1.5f};
    model->bounds_max = {21.5f, 2.5f, 1234.6f};
    support::FakeCarSource cars;
    // A car without a model gets a short line and the status stays ok. The long id and title are
    // not cut; they push the rest of their line to the right.
    cars.cars = {support::catalogue_entry("DIABLO", "Lamborghini Diablo", model), support::catalogue_entry("NOMODEL", "Nothing"),
                 support::catalogue_entry("LONGNAMECAR", "A Very Long Display Name Indeed", model)};
    Check c;
    EXPECT_TRUE(c.run(courses, cars).ok());
    EXPECT_EQ(c.lines(),
              (std::vector<std::string>{
                  "item box: cube 3 tris (bounds [-12.5, 0.0, 40.0]..[1e-5, 0.1, 3e20]), mark 2 tris (2 textures), 5 pieces",
                  "karts: Mario (35 views), Toad (0 views)",
                  // Halves round to even: -20.5 -> -20, 2.5 -> 2, -1.5 -> -2.
                  "car DIABLO    \"Lamborghini Diablo\"      1002 tris  3 textures  bounds x -20..22 y -0..2 z -2..1235",
                  "car NOMODEL   NO MODEL",
                  "car LONGNAMECAR \"A Very Long Display Name Indeed\"  1002 tris  3 textures  bounds x -20..22 y -0..2 "
                  "z -2..1235",
              }));
}

Course counted_course() {
    Course c;
    c.meshes = {mesh_of(7, 0), mesh_of(3)};
    c.textures.resize(1);
    c.collision.resize(5);
    for (std::size_t i = 0; i < 3; ++i) c.collision[i].floor = true;
    c.path.resize(4);
    c.item_boxes.resize(2);
    c.props.resize(1);
    c.models.resize(1);
    c.sky.resize(2);
    return c;
}

TEST(RomCheck, CourseLinesByIndex) {
    support::FakeCourseSource courses;
    // Runs up to 100 so that one index is wider than its two columns and shifts the line by one
    // character.
    for (std::size_t i = 0; i <= 100; ++i) courses.names.push_back("Course " + std::to_string(i));
    courses.names[7] = "Royal Raceway";
    courses.build = [](std::size_t) -> base::Result<Course> { return counted_course(); };
    support::FakeCarSource cars;
    Check c;
    ASSERT_TRUE(c.run(courses, cars).ok());
    const auto lines = c.lines();
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_EQ(lines[2 + 7],
              " 7 Royal Raceway                 3 tris   2 materials   1 textures | collision     5 (3 floor) | path    4 "
              "|  2 item boxes |   1 props (1 models) |  2 sky");
    EXPECT_TRUE(lines[2 + 12].starts_with("12 Course 12                ")) << lines[2 + 12];
    EXPECT_TRUE(lines[2 + 100].starts_with("100 Course 100               ")) << lines[2 + 100];
}

TEST(RomCheck, FailedCoursesAreCountedAndTheRestStillBuilt) {
    support::FakeCourseSource courses;
    for (std::size_t i = 0; i < 20; ++i) courses.names.push_back("Course " + std::to_string(i));
    courses.build = [](std::size_t i) -> base::Result<Course> {
        // The context goes in front of the cause, so the line for course 3 reads "extracting
        // Course 3: segment 6: ...". The final status gives only the number of failures.
        if (i == 3 || i == 11)
            return base::Result<Course>(base::fail("segment 6: missing MIO0 header")).context("extracting Course {}", i);
        return counted_course();
    };
    support::FakeCarSource cars;
    Check c;
    const base::Status result = c.run(courses, cars);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().short_form(), "2 course(s) failed");
    std::vector<std::size_t> all(20);
    for (std::size_t i = 0; i < 20; ++i) all[i] = i;
    // Each course was built once and in order, including those after a failure.
    EXPECT_EQ(courses.built, all);
    const auto lines = c.lines();
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[2 + 3], " 3 Course 3                 FAILED: extracting Course 3: segment 6: missing MIO0 header");
    EXPECT_EQ(lines[2 + 11], "11 Course 11                FAILED: extracting Course 11: segment 6: missing MIO0 header");
    for (std::size_t i : {0, 4, 10, 12, 19}) EXPECT_EQ(lines[2 + i].find("FAILED"), std::string::npos) << i;
}

}  // namespace
