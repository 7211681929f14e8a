// What the largest courses build and prepare into, pinned by digest: the
// joined courses (20 and 21) from synthetic cartridge courses of realistic
// size, the sky courses (22, 23) and the test track (24), a synthetic
// cartridge course and a synthetic Exotica track. Work meant only to make
// building faster must leave every byte as it was.

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "games/cruisn/tracks.hpp"
#include "games/mk64/build.hpp"
#include "support/course_digest.hpp"
#include "support/sized_courses.hpp"
#include "world/course_geometry.hpp"

namespace {

using namespace dunevar;

struct PinnedCourse {
    const char* name;
    std::function<base::Result<world::Course>()> build;
    std::uint64_t built;     // course_digest of the built course
    std::uint64_t prepared;  // prepared_digest of its preparation
};

base::Result<world::Course> mk64_course(std::size_t index, const rom::RomImage* image = nullptr) {
    return mk64::build_mk64_course(image, index);
}

const rom::RomImage* joined() {
    return &support::realistic_joined_image();
}

const PinnedCourse pinned[] = {
    {"Cartridge",
     [] { return mk64_course(support::realistic_cartridge_course.index, &support::realistic_course_image()); },
     0x7636d8d38060e389, 0x9a2ee691e2b5a374},
    {"Exotica", [] { return cruisn::build_exotica_course(support::exotica_track_image(120), 0); },
     0x22c07496e77dc36b, 0xf784a5bdc85dcfb7},
    {"Course20", [] { return mk64_course(20, joined()); }, 0x9054bdae1b8638ba, 0x6c0b0fabda3cc687},
    {"Course21", [] { return mk64_course(21, joined()); }, 0xc7f747d0b474aa51, 0x2d2dcf26834cdce7},
    {"Course22", [] { return mk64_course(22); }, 0xcac3a06336e9d7b4, 0x5876873cd44e3f07},
    {"Course23", [] { return mk64_course(23); }, 0xec6488c4fdc0d65e, 0x506fe10fbc3d2990},
    {"Course24", [] { return mk64_course(24); }, 0xf771cdf00de89e9f, 0x72526d353bf3b96e},
};

void PrintTo(const PinnedCourse& pin, std::ostream* out) {
    *out << pin.name;
}

class CoursePin : public testing::TestWithParam<PinnedCourse> {};

TEST_P(CoursePin, BuildsAndPreparesAsPinned) {
    const PinnedCourse& pin = GetParam();
    auto course = pin.build();
    ASSERT_TRUE(course.ok()) << course.error().short_form();
    const std::uint64_t built = support::course_digest(*course);
    const world::PreparedCourse prepared = world::prepare_course_geometry(std::move(*course));
    const std::uint64_t prep = support::prepared_digest(prepared);
    EXPECT_EQ(built, pin.built) << std::hex << "built 0x" << built;
    EXPECT_EQ(prep, pin.prepared) << std::hex << "prepared 0x" << prep;
}

INSTANTIATE_TEST_SUITE_P(Courses, CoursePin, testing::ValuesIn(pinned),
                         [](const testing::TestParamInfo<PinnedCourse>& info) { return std::string(info.param.name); });

}  // namespace
