#include "games/cruisn/tracks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::cruisn;

TEST(ExoticaTracks, NamesInCourseOrder) {
    const auto names = exotica_course_names();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0], "Exotica: Korea");
    EXPECT_EQ(names[3], "Exotica: Hong Kong");
    EXPECT_EQ(names[11], "Exotica: Mars");
}

TEST(ExoticaTracks, IndexBeyondTheTableFails) {
    auto built = build_exotica_course({}, 12);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().short_form(), "no such Exotica course");
}

}  // namespace
