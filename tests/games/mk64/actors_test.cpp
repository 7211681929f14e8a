#include "games/mk64/actors.hpp"

#include <numbers>

#include <gtest/gtest.h>

#include "games/mk64/course_segments.hpp"
#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using world::PropMotionKind;
using world::PropPlacement;

const std::vector<std::uint8_t>& shared_image() {
    static const std::vector<std::uint8_t> image = [] {
        support::ImageBuilder b(support::Game::Mk64);
        support::write_mk64_shared(b);
        return b.data();
    }();
    return image;
}

mk64::CourseActors actors_of(std::uint32_t index, std::size_t records = 5) {
    const support::KitCourse kit = support::kit_course({.index = index, .spawn_records = records});
    return mk64::place_actors(shared_image(), index, kit.data.segment6.data());
}

TEST(Actors, WhatEachCoursePlaces) {
    struct Case {
        std::uint32_t index;
        std::size_t models, placements, sky, sky_textures;
    };
    // Five records per spawn table; the kit cycles each table's parameters.
    const Case cases[] = {
        {0, 1 + 9 + 1, 5 + 5 + 2, 5, 4},  // trees, animated plants, two spinning signs; clouds of set 5
        {1, 0, 0, 0, 0},
        {2, 1, 5, 0, 0},
        {3, 0, 0, 0, 0},
        {4, 2, 5 + 1, 4, 3},              // trees and a circling model; clouds of set 0
        {5, 1, 5, 0, 0},
        {6, 3, 4, 4, 4},                  // parameters 0, 1, 2, 3, 0: 3 places nothing
        {7, 2 + 9, 4 + 5, 5, 4},          // parameters 7, 6, 5, 7, 6: 5 places nothing
        {8, 1, 5, 3, 3},
        {9, 1 + 5, 5 + 5, 4, 3},
        {10, 0, 0, 6, 1},                 // stars
        {11, 3, 3, 5, 4},                 // parameters 5, 6, 7, 4, 8: 4 and 8 place nothing
        {12, 0, 0, 4, 3},
        {13, 0, 0, 6, 1},
        {14, 1, 3, 4, 1},
        {15, 0, 0, 0, 0},
        {18, 4, 4, 0, 0},                 // kinds 0, 4, 5, 6, 1: 1 has no model
        {19, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const mk64::CourseActors a = actors_of(c.index);
        EXPECT_EQ(a.models.size(), c.models);
        EXPECT_EQ(a.placements.size(), c.placements);
        EXPECT_EQ(a.sky.size(), c.sky);
        EXPECT_EQ(a.sky_textures.size(), c.sky_textures);
        for (const PropPlacement& p : a.placements) {
            EXPECT_EQ(p.frame_time, 0.1f);
            EXPECT_EQ(p.range, 0.0f);
            EXPECT_EQ(p.scale, glm::vec3(1.0f));
            EXPECT_EQ(p.yaw, 0.0f);
            for (const std::uint64_t m : p.models) EXPECT_LT(m, a.models.size());
        }
    }
}

TEST(Actors, MarioRacewayPlacements) {
    const support::KitCourse kit = support::kit_course({.index = 0, .spawn_records = 2});
    const mk64::CourseActors a = mk64::place_actors(shared_image(), 0, kit.data.segment6.data());
    ASSERT_EQ(a.placements.size(), 6u);
    const PropPlacement& tree = a.placements[0];
    EXPECT_EQ(tree.models, std::vector<std::uint64_t>{0});
    EXPECT_EQ(tree.motion.kind, PropMotionKind::FaceViewer);
    EXPECT_EQ(tree.spin, 18.0f);
    EXPECT_TRUE(tree.snap_to_floor);
    EXPECT_EQ(tree.flag, 0);
    EXPECT_EQ(a.placements[1].models, tree.models);  // one model for both records

    const PropPlacement& plant = a.placements[2];
    EXPECT_EQ(plant.models, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9}));
    EXPECT_EQ(plant.flag, 1);
    EXPECT_FALSE(plant.snap_to_floor);
    EXPECT_EQ(plant.spin, 0.0f);

    for (std::size_t k = 4; k < 6; ++k) {
        EXPECT_EQ(a.placements[k].models, std::vector<std::uint64_t>{10});
        EXPECT_EQ(a.placements[k].motion, (world::PropMotion{PropMotionKind::Spinning, 1.0471976f, 0, 0}));
        EXPECT_FALSE(a.placements[k].snap_to_floor);
    }
    EXPECT_EQ(a.placements[4].position, glm::vec3(150, 40, -1300));
    EXPECT_EQ(a.placements[5].position, glm::vec3(2520, 0, 1240));
}

TEST(Actors, FixedAndKindMappedPlacements) {
    const mk64::CourseActors yoshi = actors_of(4, 1);
    const PropPlacement& circling = yoshi.placements.back();
    EXPECT_EQ(circling.motion, (world::PropMotion{PropMotionKind::Circling, 70.0f, 0.523471f, -std::numbers::pi_v<float>}));
    EXPECT_EQ(circling.position, glm::vec3(-2300, 0, 704));
    EXPECT_EQ(circling.spin, 60.0f);

    const mk64::CourseActors beach = actors_of(6, 4);
    ASSERT_EQ(beach.placements.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(beach.placements[k].models, std::vector<std::uint64_t>{k});  // parameter k, model k
        EXPECT_EQ(beach.placements[k].motion.kind, PropMotionKind::Fixed);
        EXPECT_EQ(beach.placements[k].spin, 12.0f);
        EXPECT_FALSE(beach.placements[k].snap_to_floor);
    }

    const support::KitCourse jungle = support::kit_course({.index = 18, .spawn_records = 4});
    const mk64::CourseActors dk = mk64::place_actors(shared_image(), 18, jungle.data.segment6.data());
    ASSERT_EQ(dk.placements.size(), 4u);
    // Kinds 0, 4, 5, 6 in ten-byte records; kind 6 does not turn to the viewer.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(dk.placements[k].models, std::vector<std::uint64_t>{k});
        EXPECT_EQ(dk.placements[k].motion.kind, k == 3 ? PropMotionKind::Fixed : PropMotionKind::FaceViewer);
    }
    const auto records = mk64::read_segment_records(jungle.data.segment6.data(), 0x13F78, 10, 512);
    EXPECT_EQ(dk.placements[3].position, records[3].position);

    const mk64::CourseActors zaroz = actors_of(14);
    EXPECT_EQ(zaroz.placements[2].position, glm::vec3(-2622, 79, 739));
    EXPECT_EQ(zaroz.placements[2].motion.kind, PropMotionKind::Spinning);
}

TEST(Actors, SpawnTablesEndAtTheMarkOrAfter512Records) {
    support::KitCourse kit = support::kit_course({.index = 8, .spawn_records = 3});
    std::vector<glm::vec3> many(600, glm::vec3{10, 0, 10});
    kit.data.segment6.points(0xFE80, many);
    EXPECT_EQ(mk64::place_actors(shared_image(), 8, kit.data.segment6.data()).placements.size(), 512u);
    // A mark after the second record ends the table, whatever follows it.
    kit.data.segment6.i16(0xFE80 + 16, -32768);
    EXPECT_EQ(mk64::place_actors(shared_image(), 8, kit.data.segment6.data()).placements.size(), 2u);
    // A table cut off by the end of segment 6.
    const std::vector<std::uint8_t> cut(kit.data.segment6.data().begin(), kit.data.segment6.data().begin() + 0xFE80 + 20);
    EXPECT_EQ(mk64::place_actors(shared_image(), 8, cut).placements.size(), 2u);
}

TEST(Actors, AListThatDrawsNothingPlacesNothing) {
    support::KitCourse kit = support::kit_course({.index = 7, .spawn_records = 3});
    kit.data.segment6.bytes(0xD578, support::F3dexList().end().bytes());  // parameter 6's list
    kit.data.segment6.bytes(0xD850, support::F3dexList().end().bytes());  // the animated list
    const mk64::CourseActors a = mk64::place_actors(shared_image(), 7, kit.data.segment6.data());
    EXPECT_EQ(a.models.size(), 1u);
    ASSERT_EQ(a.placements.size(), 1u);  // parameter 7 only
}

TEST(Actors, AnimationFrames) {
    struct Case {
        std::vector<std::uint64_t> built, frames;
    };
    const Case cases[] = {
        {{}, {}},
        {{4}, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {{0, 1, 2}, {0, 1, 2, 2, 2, 2, 2, 2, 2, 2}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}},
    };
    for (const Case& c : cases) EXPECT_EQ(mk64::animation_frames(c.built), c.frames);
}

TEST(Actors, MarioRacewayCloudsReadTwoLists) {
    const mk64::CourseActors a = actors_of(0);
    // Angles from the list at 0xE7638 (three records), the rest from 0xE7810
    // (five): clouds 3 and 4 take their own angle.
    ASSERT_EQ(a.sky.size(), 5u);
    const float pi = std::numbers::pi_v<float>;
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const support::KitSkyRecord v = support::kit_sky_record(0xE7810, i);
        const std::uint16_t angle_a = i < 3 ? support::kit_sky_record(0xE7638, i).a : v.a;
        const world::SkyObject& s = a.sky[i];
        EXPECT_EQ(s.texture, v.d);
        EXPECT_EQ(s.angle, -static_cast<float>(angle_a) / 32768.0f * pi);
        EXPECT_EQ(s.height, static_cast<float>(v.b) * 0.25f);
        EXPECT_EQ(s.scale, static_cast<float>(v.c) * 64.0f / 100.0f * 0.25f);
        EXPECT_EQ(s.star, 0);
    }
    // Cloud textures: 64 x 32 intensity, white with the intensity as alpha.
    ASSERT_EQ(a.sky_textures.size(), 4u);
    const rom::DecodedTexture& t = a.sky_textures[0];
    EXPECT_EQ(t.width, 64u);
    EXPECT_EQ(t.height, 32u);
    bool some_alpha = false;
    for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
        ASSERT_EQ(t.pixels[i], 255);
        ASSERT_EQ(t.pixels[i + 2], 255);
        some_alpha = some_alpha || (t.pixels[i + 3] != 0 && t.pixels[i + 3] != 255);
    }
    EXPECT_TRUE(some_alpha);
}

TEST(Actors, StarsAndEmptySkyLists) {
    const mk64::CourseActors stars = actors_of(14);
    ASSERT_EQ(stars.sky_textures.size(), 1u);
    EXPECT_EQ(stars.sky_textures[0].width, 16u);
    const support::KitSkyRecord r = support::kit_sky_record(0xE79E0, 1);
    EXPECT_EQ(stars.sky[1].scale, static_cast<float>(r.c) * 16.0f / 100.0f * 0.25f);
    EXPECT_EQ(stars.sky[1].texture, 0u);
    EXPECT_EQ(stars.sky[1].star, 1);

    // A list whose first record ends it: no clouds, the textures all the same.
    std::vector<std::uint8_t> image = shared_image();
    image[0xE77A8] = image[0xE77A9] = 0xFF;
    const support::KitCourse sherbet = support::kit_course({.index = 12});
    const mk64::CourseActors none = mk64::place_actors(image, 12, sherbet.data.segment6.data());
    EXPECT_TRUE(none.sky.empty());
    EXPECT_EQ(none.sky_textures.size(), 3u);
}

TEST(Actors, TextureBankAndImagesWithoutTheirData) {
    EXPECT_EQ(mk64::actor_texture_bank(shared_image(), 0).size(), 0x9000u + 10 * 2048);
    EXPECT_EQ(mk64::actor_texture_bank(shared_image(), 18).size(), 0x9000u + 3 * 1024);
    EXPECT_EQ(mk64::actor_texture_bank(shared_image(), 3).size(), 0x9000u);
    const auto bank = mk64::actor_texture_bank(shared_image(), 2);
    EXPECT_EQ(std::count(bank.begin(), bank.begin() + 0x9000, 0), 0x9000);
    EXPECT_NE(std::count(bank.begin() + 0x9000, bank.end(), 0), 2048);

    // An image without any of it: blocks count as zeros, lists in segment 6 still build.
    const std::vector<std::uint8_t> bare = support::ImageBuilder(support::Game::Mk64).data();
    const support::KitCourse kit = support::kit_course({.index = 0, .spawn_records = 1});
    const mk64::CourseActors a = mk64::place_actors(bare, 0, kit.data.segment6.data());
    EXPECT_EQ(a.placements.size(), 1u + 1u + 2u);
    EXPECT_TRUE(a.sky.empty());
    EXPECT_EQ(a.sky_textures.size(), 4u);
    EXPECT_EQ(mk64::actor_texture_bank(bare, 0), std::vector<std::uint8_t>(0x9000 + 10 * 2048, 0));
}

TEST(Actors, PropDiagnostics) {
    const support::KitCourse kit = support::kit_course({.index = 14});
    mk64::ActorBuild build(shared_image(), 14, kit.data.segment6.data());
    build.debug_props = true;
    const std::uint32_t starts[] = {0x0600CA60};
    testing::internal::CaptureStderr();
    const auto model = mk64::add_prop_model(build, starts, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prop [0600CA60]: bounds [0.0, 0.0, 0.0]..[20.0, 30.0, 0.0] 1 surfaces [(Opaque, [0.0, 0.0, 0.0])]\n");
    EXPECT_EQ(model, std::optional<std::uint64_t>{0});
    const std::uint32_t nothing[] = {0x06FFFFF8};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mk64::add_prop_model(build, nothing, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(build.actors.models.size(), 1u);
}

}  // namespace
