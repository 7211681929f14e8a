/*
 * Checks that a RomSet joins two games behind one course index: 0 to 24 lead to the cartridge's
 * courses, 25 and up to the Exotica tracks, for names, laps and building alike. The fixture's set
 * holds an image with no course data written by the test and an empty ExoticaData, which is enough
 * for names, laps and error paths. Tests that need content write it into an ImageBuilder first,
 * because a RomSet is given the finished image when it is constructed.
 */
#include "games/rom_set.hpp"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "audio/sound_data.hpp"
#include "games/mk64/build.hpp"
#include "games/mk64/props.hpp"
#include "support/cartridge.hpp"
#include "support/sound_image.hpp"

namespace {

using dunevar::games::RomSet;

class RomSetTest : public testing::Test {
protected:
    RomSet set{support::ImageBuilder(support::Game::Mk64).image(),
               std::make_shared<const dunevar::cruisn::ExoticaData>()};
};

TEST_F(RomSetTest, NamesBothGames) {
    EXPECT_EQ(set.source_name(), "Mario Kart 64 / Cruis'n Exotica");
    EXPECT_EQ(set.course_game_name(0), "Mario Kart 64");
    // Indices 24 and 25 sit on the two sides of the boundary. The game lookup has no upper limit:
    // 1000 still gets the second game's name, although the list below ends at 36.
    EXPECT_EQ(set.course_game_name(24), "Mario Kart 64");
    EXPECT_EQ(set.course_game_name(25), "Cruis'n Exotica");
    EXPECT_EQ(set.course_game_name(1000), "Cruis'n Exotica");
    const auto names = set.course_names();
    ASSERT_EQ(names.size(), 37u);
    EXPECT_EQ(names[0], "Mario Raceway");
    EXPECT_EQ(names[24], "Test");
    EXPECT_EQ(names[25], "Exotica: Korea");
    EXPECT_EQ(names[36], "Exotica: Mars");
}

TEST_F(RomSetTest, DefaultLapsWithoutBuilding) {
    struct Case {
        std::size_t index;
        std::uint32_t laps;
    };
    // Zero is a real answer here, not an error. Index 37 is one past the last course and gets 1
    // lap, as does 100000, so the lookup needs no range check by its caller.
    const Case cases[] = {{0, 3},  {14, 3}, {15, 0}, {16, 0},  {17, 0},  {18, 3},
                          {19, 0}, {20, 1}, {24, 1}, {25, 1}, {36, 1}, {37, 1}, {100000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(set.default_laps(c.index), c.laps);
    }
}

TEST(RomSetExotica, TracksBuildFromTheSharedExoticaImage) {
    support::ImageBuilder b(support::Game::Cruisn);
    // Track 3 of the Exotica image appears as course 28, since those tracks follow the 25
    // cartridge courses: 25 + 3.
    support::write_exotica_track(b, 3, support::exotica_sample_track());
    auto exotica = std::make_shared<dunevar::cruisn::ExoticaData>();
    exotica->image = b.image();
    const RomSet set{support::ImageBuilder(support::Game::Mk64).image(), exotica};
    auto hong_kong = set.build_course(28);
    ASSERT_TRUE(hong_kong.ok()) << hong_kong.error().short_form();
    EXPECT_EQ(hong_kong->name, set.course_names()[28]);
    EXPECT_EQ(hong_kong->laps, set.default_laps(28));
    EXPECT_TRUE(hong_kong->point_to_point);
    auto korea = set.build_course(25);  // no record written: an empty texture range
    ASSERT_FALSE(korea.ok());
    EXPECT_EQ(korea.error().short_form(), "bad Exotica block range");
}

TEST_F(RomSetTest, BuildsThroughEachGamesBuilder) {
    auto test = set.build_course(24);
    ASSERT_TRUE(test.ok()) << test.error().short_form();
    EXPECT_EQ(test->name, "Test");
    EXPECT_EQ(test->laps, set.default_laps(24));

    // Errors pass unchanged; an index past the Exotica tracks ends there.
    auto beyond = set.build_course(37);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().short_form(), "no such Exotica course");
    auto rom_course = set.build_course(0);
    ASSERT_FALSE(rom_course.ok());
    // The expected text comes from calling the cartridge builder directly on the same image, so
    // its wording may change freely, but RomSet must not wrap or replace the error.
    EXPECT_EQ(rom_course.error().short_form(), dunevar::mk64::build_mk64_course(&set.mk64(), 0).error().short_form());
}

TEST(RomSetContent, SoundDataDecodedAfreshOrAbsent) {
    const auto cruisn = std::make_shared<const dunevar::cruisn::ExoticaData>();
    const RomSet bare{support::ImageBuilder(support::Game::Mk64).image(), cruisn};
    EXPECT_EQ(bare.sound_data(), nullptr);  // its tables lie outside the image

    const auto tables = support::one_bank_image({{0x01, 0x02}, {0xFF}}, support::looped_sine_sample(64, 2));
    const RomSet set{tables.image().image(), cruisn};
    const auto first = set.sound_data();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sequences, (std::vector<std::vector<std::uint8_t>>{{0x01, 0x02}, {0xFF}}));
    // The first result is still held here, so its address cannot be reused, and unequal pointers
    // prove two separate objects.
    EXPECT_NE(set.sound_data(), first);  // every call builds its own
}

// The kit's image: every cartridge model, the eight drivers and Mario Raceway.
RomSet kit_set(const std::function<void(support::ImageBuilder&)>& edit = nullptr) {
    const support::KitCourse courses[] = {support::kit_course({.index = 0})};
    support::ImageBuilder b = support::kit_mk64_image(courses);
    // The edit runs after the kit is written and before the image is taken, so it can overwrite
    // kit data. The default is an empty function, which would throw if called, hence the test.
    if (edit) edit(b);
    return RomSet(b.image(), std::make_shared<const dunevar::cruisn::ExoticaData>());
}

TEST(RomSetContent, CartridgeModelsKartsAndCourses) {
    const RomSet set = kit_set();
    const auto box = set.item_box_model();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->pieces.size(), 5u);
    EXPECT_NE(set.item_box_model(), box);  // every call builds its own
    const auto props = set.prop_models();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->player_items, support::kit_item_rows(false));

    const auto karts = set.kart_sprites();
    std::vector<std::string> ids;
    for (const auto& k : karts) ids.push_back(k.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Mario", "Luigi", "Yoshi", "Toad", "Donkey Kong", "Wario", "Peach",
                                             "Bowser"}));

    auto mario = set.build_course(0);
    ASSERT_TRUE(mario.ok()) << mario.error().long_form();
    EXPECT_EQ(mario->name, "Mario Raceway");
    EXPECT_EQ(mario->laps, set.default_laps(0));

    // Without the data: nothing, and no karts.
    const RomSet bare{support::ImageBuilder(support::Game::Mk64).image(),
                      std::make_shared<const dunevar::cruisn::ExoticaData>()};
    EXPECT_EQ(bare.item_box_model(), nullptr);
    EXPECT_EQ(bare.prop_models(), nullptr);
    EXPECT_TRUE(bare.kart_sprites().empty());
}

TEST(RomSetContent, ADriverWhoseTablesPointOutsideTheImageIsSkipped) {
    // Overwrites the fourth four-byte entry, index 3, which is Toad's place in the driver order.
    // The other seven must keep their order, with no blank entry left in the gap.
    const RomSet set = kit_set([](support::ImageBuilder& b) { b.u32(0xE2AE0 + 4 * 3, 0xFFFFFFF0); });
    std::vector<std::string> ids;
    for (const auto& k : set.kart_sprites()) ids.push_back(k.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Mario", "Luigi", "Yoshi", "Donkey Kong", "Wario", "Peach", "Bowser"}));
}

}  // namespace
