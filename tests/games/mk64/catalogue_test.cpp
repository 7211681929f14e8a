#include "games/mk64/catalogue.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::mk64;

TEST(Mk64Catalogue, Names) {
    const auto names = mk64_course_names();
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names[0], "Mario Raceway");
    EXPECT_EQ(names[19], "Big Donut");
    EXPECT_EQ(names[20], "Zidar Eduz Raceway");
    EXPECT_EQ(names[21], "Derod Uvez Ultra");
    EXPECT_EQ(names[22], "Derod Uvez Sky Circuit");
    EXPECT_EQ(names[23], "Derod Uvez Pacific Coast");
    EXPECT_EQ(names[24], "Test");
    for (std::size_t i = 0; i < MK64_COURSES.size(); ++i) {
        EXPECT_EQ(MK64_COURSES[i].index, i);
        EXPECT_EQ(names[i], MK64_COURSES[i].name);
    }
}

TEST(Mk64Catalogue, Records) {
    // Present and zero differs from absent.
    EXPECT_EQ(MK64_COURSES[13].fall_height, 0.0f);
    EXPECT_FALSE(MK64_COURSES[0].fall_height);
    EXPECT_EQ(MK64_COURSES[19].fall_height, 100.0f);
    for (std::size_t arena : {15, 16, 17, 19}) {
        SCOPED_TRACE(arena);
        const Mk64CourseInfo& c = MK64_COURSES[arena];
        EXPECT_TRUE(c.battle);
        EXPECT_FALSE(c.track_sections);
        EXPECT_EQ(c.path_offset, 0u);
        EXPECT_FALSE(c.collision_lists.empty());
        EXPECT_TRUE(c.section_tables.empty());
    }
    EXPECT_FALSE(MK64_COURSES[18].battle);

    const Mk64CourseInfo& mario = MK64_COURSES[0];
    EXPECT_EQ(mario.track_sections, 0x9650u);
    EXPECT_EQ(mario.path_offset, 0x57B0u);
    ASSERT_EQ(mario.extra_lists.size(), 9u);
    EXPECT_EQ(mario.extra_lists.back(), 0x070008E8u);
    ASSERT_EQ(mario.collision_lists.size(), 2u);
    EXPECT_FALSE(mario.collision_lists[0].surface);

    const Mk64CourseInfo& beach = MK64_COURSES[6];
    ASSERT_EQ(beach.section_tables.size(), 2u);
    EXPECT_EQ(beach.section_tables[1].address, 0x06019578u);
    EXPECT_EQ(beach.section_tables[1].count, 148);
    ASSERT_EQ(beach.tinted_lists.size(), 4u);
    EXPECT_EQ(beach.tinted_lists[3].alpha, 150);

    const Mk64CourseInfo& bowser = MK64_COURSES[13];
    ASSERT_EQ(bowser.tinted_lists.size(), 4u);
    EXPECT_EQ(bowser.tinted_lists[2].colour, (std::array<std::uint8_t, 3>{255, 255, 0}));
    EXPECT_TRUE(bowser.extra_lists.empty());
    EXPECT_FALSE(MK64_COURSES[2].tinted_lists[0].colour);

    EXPECT_EQ(MK64_COURSES[1].cut_points.size(), 6u);
    EXPECT_EQ(MK64_COURSES[14].tinted_lists.size(), 8u);
    ASSERT_EQ(MK64_COURSES[19].collision_lists.size(), 5u);
    for (const CollisionList& l : MK64_COURSES[19].collision_lists) EXPECT_EQ(l.surface, 6);
}

}  // namespace
