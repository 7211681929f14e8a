/*
 * Serves three course indices by handing the program's builder a null cartridge, which
 * build_course does only after own_course has accepted the index.
 */
#include "support/own_courses.hpp"

#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"

namespace support {

namespace {

bool own_course(std::size_t index) {
    return index >= 22 && index <= 24;
}

}  // namespace

std::string_view OwnCourses::source_name() const { return "own courses"; }

std::string_view OwnCourses::course_game_name(std::size_t) const { return "Mario Kart 64"; }

std::vector<std::string> OwnCourses::course_names() const { return dunevar::mk64::mk64_course_names(); }

base::Result<dunevar::world::Course> OwnCourses::build_course(std::size_t index) const {
    if (!own_course(index)) return base::fail("course {} needs the cartridge", index);
    return dunevar::mk64::build_mk64_course(nullptr, index);
}

// Builds the whole course to read its lap count; an index outside 22 to 24, or a failed build,
// gives 0.
std::uint32_t OwnCourses::default_laps(std::size_t index) const {
    if (!own_course(index)) return 0;
    const auto course = build_course(index);
    return course.ok() ? course->laps : 0;
}

}  // namespace support
