#include "game/effects/particle_assets.hpp"
#include "game/race/race_scene.hpp"

#include <gtest/gtest.h>

#include "support/client_race.hpp"

namespace {

using dunevar::network::StarTarget;

TEST(RaceScene, SkyLabelsBoxesAndFogByCourse) {
    using dunevar::game::race_sky_mode;
    EXPECT_EQ(race_sky_mode(13, 0), 2);
    EXPECT_EQ(race_sky_mode(0, 0), 1);
    EXPECT_EQ(race_sky_mode(13, 3), 3);
    EXPECT_EQ(dunevar::game::sky_seed(13), 94u);

    EXPECT_EQ(dunevar::game::race_course_label("Sky", dunevar::game::race_game_label(22, "x")),
              "Sky  (Custom sky track)");
    EXPECT_EQ(dunevar::game::race_game_label(23, "x"), "Custom Pacific coast");
    EXPECT_EQ(dunevar::game::race_game_label(3, "Mario Kart 64"), "Mario Kart 64");
    EXPECT_EQ(dunevar::game::race_fog_range(21), std::pair(8000.0f, 32000.0f));
    EXPECT_EQ(dunevar::game::race_fog_range(20), std::pair(3500.0f, 16000.0f));
}

TEST(RaceScene, LineupRosterAndStartNode) {
    std::vector<dunevar::world::CarEntry> catalogue(12);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        catalogue[i].id = "CAR" + std::to_string(i);
        catalogue[i].top_speed = 1200.0f;
        catalogue[i].acceleration = 100.0f;
    }
    const auto lineup = dunevar::game::race_lineup(catalogue, 5, 42);
    ASSERT_EQ(lineup.size(), 8u);
    EXPECT_EQ(lineup[7], 5u);
    EXPECT_EQ(std::count(lineup.begin(), lineup.end(), 5u), 1);
    const auto roster = dunevar::game::local_roster(lineup, catalogue, 400.0f);
    EXPECT_NEAR(roster[7].stats.top_speed, 788.18f, 0.01f);  // capped at the speed
    EXPECT_NEAR(roster[7].stats.acceleration, 94.69f, 0.01f);

    dunevar::network::RaceConfig config;
    config.cars = {{"CAR3", {}}, {"CAR1", {}}};
    config.cars[1].stats.top_speed = 321.0f;
    const auto online = dunevar::game::online_roster(config, catalogue);
    ASSERT_TRUE(online);
    EXPECT_EQ((*online)[0].car, 3u);
    EXPECT_EQ((*online)[1].stats.top_speed, 321.0f);
    config.cars[0].id = "car3";
    EXPECT_FALSE(dunevar::game::online_roster(config, catalogue));

    using dunevar::game::shot_start_node;
    EXPECT_EQ(shot_start_node("12"), 12u);
    EXPECT_EQ(shot_start_node("+12"), 12u);
    for (const char* bad : {"", "-1", "1x", " 1", "99999999999999999999"}) EXPECT_FALSE(shot_start_node(bad)) << bad;
    EXPECT_FALSE(shot_start_node(std::nullopt));
}

TEST(RaceScene, StarMasks) {
    using dunevar::game::local_star_mask;
    const std::tuple<StarTarget, std::size_t, std::size_t, std::uint8_t> cases[] = {
        {StarTarget::Off, 7, 8, 0x00},      {StarTarget::Everyone, 7, 8, 0xFF}, {StarTarget::Everyone, 2, 3, 0x07},
        {StarTarget::Humans, 7, 8, 0x80},   {StarTarget::Ai, 7, 8, 0x7F},       {StarTarget::Ai, 0, 4, 0x0E},
        {StarTarget::Host, 3, 8, 0x08},     {StarTarget::Host, 9, 12, 0x00},    {StarTarget::Humans, 9, 12, 0x02},
    };
    for (auto [target, player, karts, mask] : cases) {
        SCOPED_TRACE(static_cast<int>(target));
        SCOPED_TRACE(player);
        EXPECT_EQ(local_star_mask(target, player, karts), mask);
    }
}

TEST(RaceScene, LocalRulesKeepTheArenasOwnLaps) {
    dunevar::game::GameSettings settings;
    settings.laps = dunevar::network::lap_rule::Count{5};
    settings.drift = 0.5f;
    settings.ai_difficulty = dunevar::network::AiDifficulty::Expert;
    dunevar::race::Race race = support::flat_loop_race(3);
    dunevar::game::apply_local_race_rules(race, settings);
    EXPECT_EQ(race.lap_target, 5u);
    EXPECT_EQ(race.drift, 0.5f);
    EXPECT_EQ(race.difficulty, dunevar::network::AiDifficulty::Expert);
    race.lap_target = 0;  // no laps on this course
    dunevar::game::apply_local_race_rules(race, settings);
    EXPECT_EQ(race.lap_target, 0u);
}

TEST(RaceScene, ParticleTexture) {
    const auto t = dunevar::game::particle_texels();
    ASSERT_EQ(t.size(), 64u * 64u * 4u);
    EXPECT_EQ(t[3], 0);                            // corner
    EXPECT_GT(t[(32 * 64 + 32) * 4 + 3], 240);     // centre
    EXPECT_EQ(t[(32 * 64 + 32) * 4 + 0], 255);
}

}  // namespace
