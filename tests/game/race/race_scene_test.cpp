/*
 * Checks the pieces a race scene is built from, then the built scene itself. The first tests call
 * plain functions with fixed inputs: sky, labels and fog by course, line-up and rosters, star
 * masks, local rules and the particle texture. The last one builds a whole game app on a shared
 * sequencer, starts music on it, caches a course and calls setup_race_scene directly. It then
 * queries the world for the camera, light and shadows and reads the sequencer to see which players
 * run.
 */
#include "game/effects/particle_assets.hpp"
#include "game/race/race_scene.hpp"

#include <cmath>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "audio/sequencer.hpp"
#include "engine/camera.hpp"
#include "engine/fog.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/rotation.hpp"
#include "game/common/components.hpp"
#include "game/race_fixture.hpp"
#include "support/client_race.hpp"

namespace {

using dunevar::network::StarTarget;

TEST(RaceScene, SkyLabelsBoxesAndFogByCourse) {
    using dunevar::game::race_sky_mode;
    // With 0 as the second argument the first one picks the mode: 13 gives 2 and 0 gives 1. With 3
    // there, course 13 gives 3 instead.
    EXPECT_EQ(race_sky_mode(13, 0), 2);
    EXPECT_EQ(race_sky_mode(0, 0), 1);
    EXPECT_EQ(race_sky_mode(13, 3), 3);
    EXPECT_EQ(dunevar::game::sky_seed(13), 94u);

    // The inner call turns 22 into a fixed name and ignores the "x" passed with it; the outer one
    // adds it in brackets after two spaces. Number 3 has no fixed name, so the name passed in
    // comes back unchanged.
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
    // The chosen car, 5, takes the last of the eight seats and must not turn up in another seat as
    // well.
    const auto lineup = dunevar::game::race_lineup(catalogue, 5, 42);
    ASSERT_EQ(lineup.size(), 8u);
    EXPECT_EQ(lineup[7], 5u);
    EXPECT_EQ(std::count(lineup.begin(), lineup.end(), 5u), 1);
    const auto roster = dunevar::game::local_roster(lineup, catalogue, 400.0f);
    EXPECT_NEAR(roster[7].stats.top_speed, 788.18f, 0.01f);  // capped at the speed
    EXPECT_NEAR(roster[7].stats.acceleration, 94.69f, 0.01f);

    dunevar::network::RaceConfig config;
    // An online roster finds each car by its id, so CAR3 becomes catalogue index 3, but takes the
    // stats from the config: 321 here, not the catalogue's 1200.
    config.cars = {{"CAR3", {}}, {"CAR1", {}}};
    config.cars[1].stats.top_speed = 321.0f;
    const auto online = dunevar::game::online_roster(config, catalogue);
    ASSERT_TRUE(online);
    EXPECT_EQ((*online)[0].car, 3u);
    EXPECT_EQ((*online)[1].stats.top_speed, 321.0f);
    // Ids are matched with case. One unknown id voids the whole roster, even though CAR1 could
    // still be found.
    config.cars[0].id = "car3";
    EXPECT_FALSE(dunevar::game::online_roster(config, catalogue));

    using dunevar::game::shot_start_node;
    EXPECT_EQ(shot_start_node("12"), 12u);
    EXPECT_EQ(shot_start_node("+12"), 12u);
    // The whole text must be a number that fits: empty text, a minus sign, a trailing letter, a
    // leading space and a value beyond 64 bits are all refused. A leading plus is accepted, as
    // above.
    for (const char* bad : {"", "-1", "1x", " 1", "99999999999999999999"}) EXPECT_FALSE(shot_start_node(bad)) << bad;
    EXPECT_FALSE(shot_start_node(std::nullopt));
}

TEST(RaceScene, StarMasks) {
    using dunevar::game::local_star_mask;
    // Each row is target, player's kart, number of karts and expected mask, where bit i stands for
    // kart i. Three karts give 0x07 for Everyone; player 7 of 8 gives 0x80 for Humans, and Ai is
    // the rest, 0x7F. The mask has eight bits, so player 9 has no bit of its own: Host gives 0x00,
    // while Humans gives 0x02, which is bit 9 mod 8.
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
    // A target of 0 marks a course without laps. The same settings, still asking for 5 laps, must
    // not overwrite it.
    race.lap_target = 0;  // no laps on this course
    dunevar::game::apply_local_race_rules(race, settings);
    EXPECT_EQ(race.lap_target, 0u);
}

TEST(RaceScene, ParticleTexture) {
    const auto t = dunevar::game::particle_texels();
    // 64 by 64 texels of four bytes each. Texel (x, y) starts at (y * 64 + x) * 4 and its alpha is
    // 3 bytes on, so the centre's alpha is byte 8323. The size is asserted first because the
    // checks below index into the array.
    ASSERT_EQ(t.size(), 64u * 64u * 4u);
    EXPECT_EQ(t[3], 0);                            // corner
    EXPECT_GT(t[(32 * 64 + 32) * 4 + 3], 240);     // centre
    EXPECT_EQ(t[(32 * 64 + 32) * 4 + 0], 255);
}

TEST(RaceScene, SetUpSpawnsCameraFogLightShadowsAndMusic) {
    const dunevar::audio::SharedAudio audio = race_fixture::sequencer_with_sequences();
    dunevar::game::GameSetup setup;
    setup.args = {"dunevar"};
    setup.content = game_test::small_content();
    setup.content.cars = race_fixture::catalogue();
    // The app gets a handle to the same sequencer the test keeps, so the test can start music
    // before the set-up and read the players after it.
    setup.audio.sequencer = audio;
    auto app = game_test::make_game_app(std::move(setup));
    app->update();
    engine::World& w = app->world();
    {
        // The lock lasts to the end of this block and is given back before the scene is set up on
        // the same sequencer.
        auto seq = audio.lock();
        dunevar::audio::play_sequence(*seq, 0, 2);  // the menu's music
        dunevar::audio::play_sequence(*seq, 3, 5);
    }
    game_test::cache_race_course(*app);
    // Called directly rather than through a change of screen, so the menu's entities are still in
    // the world and the light query below has to skip them.
    dunevar::game::setup_race_scene(w);

    const dunevar::race::Race& race = w.resource<dunevar::game::ActiveRace>()->race;
    const dunevar::kart::RaceKart& player = race.karts[dunevar::race::focus_kart(race)];
    const engine::Color clear = w.resource<engine::ClearColor>()->color;

    std::size_t cameras = 0;
    for (auto [transform, projection, fog] :
         engine::Query<const engine::Transform, const engine::Projection, const engine::DistanceFog,
                       engine::With<dunevar::game::ChaseCam>>(w)) {
        ++cameras;
        // The eye sits 48 units from the kart on the ground plane, in the direction given by its
        // yaw, and 18 above it. At yaw 0 that is an offset of (0, 18, 48), from which the camera
        // looks along (0, -0.35, -0.94).
        const glm::vec3 eye = player.pos + glm::vec3(48.0f * std::sin(player.yaw), 18.0f, 48.0f * std::cos(player.yaw));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(transform.translation[i], eye[i], 1e-3f);
        const glm::vec3 forward = transform.rotation * glm::vec3(0, 0, -1);
        const glm::vec3 to_kart = glm::normalize(player.pos - eye);
        EXPECT_NEAR(glm::dot(forward, to_kart), 1.0f, 1e-5f) << "looks at the kart";
        // The dot product above stays 1 however the camera is rolled about its line of sight, so
        // the up vector is checked separately.
        EXPECT_GT((transform.rotation * glm::vec3(0, 1, 0)).y, 0.0f) << "upright";
        const auto* perspective = std::get_if<engine::PerspectiveProjection>(&projection.value);
        ASSERT_TRUE(perspective);
        // A third of pi, or 60 degrees.
        EXPECT_NEAR(perspective->fov, 1.0471976f, 1e-6f);
        EXPECT_EQ(perspective->near, 1.0f);
        EXPECT_EQ(perspective->far, 60000.0f);
        EXPECT_EQ(fog.start, 3500.0f);
        EXPECT_EQ(fog.end, 16000.0f);
        EXPECT_EQ(fog.color, clear) << "fog in the clear colour";
    }
    // If the query matched nothing, the loop would check nothing and pass; the count rules that
    // out and also catches a second camera.
    EXPECT_EQ(cameras, 1u);

    std::size_t lights = 0;
    for (auto [light, transform, scope] :
         engine::Query<const engine::DirectionalLight, const engine::Transform,
                       const engine::StateScoped<dunevar::game::Screen>>(w)) {
        if (scope.value != dunevar::game::Screen::Race) continue;  // the menu's light, not yet left
        ++lights;
        EXPECT_EQ(light.illuminance, 9000.0f);
        EXPECT_EQ(light.color, engine::Color::white());
        EXPECT_FALSE(light.shadows_enabled);
        EXPECT_EQ(light.shadow_depth_bias, 0.02f);
        EXPECT_EQ(light.shadow_normal_bias, 1.8f);
        const glm::quat want = engine::quat_from_euler_yxz(0.8f, -0.9f, 0.0f);
        // A quaternion and its negative are the same rotation, so the sign of the dot product is
        // dropped.
        EXPECT_NEAR(std::abs(glm::dot(transform.rotation, want)), 1.0f, 1e-6f);
    }
    EXPECT_EQ(lights, 1u);
    EXPECT_EQ(w.resource<engine::AmbientLight>()->brightness, 150.0f);
    EXPECT_EQ(w.resource<engine::AmbientLight>()->color, engine::Color::white());

    // One flag per kart: a flag already set shows a duplicate shadow, and the count after the loop
    // shows a missing one.
    std::vector<bool> shadow_of(race.karts.size(), false);
    const auto& materials = *w.resource<engine::Assets<engine::StandardMaterial>>();
    for (auto [shadow, material, transform] :
         engine::Query<const dunevar::game::CarShadow, const engine::MeshMaterial3d<engine::StandardMaterial>,
                       const engine::Transform>(w)) {
        ASSERT_LT(shadow.kart, shadow_of.size());
        EXPECT_FALSE(shadow_of[shadow.kart]) << "one shadow per kart";
        shadow_of[shadow.kart] = true;
        EXPECT_EQ(transform, engine::Transform{});
        const engine::StandardMaterial* m = materials.get(material.handle);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->base_color, engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.92f));
        EXPECT_FALSE(m->base_color_texture.is_null()) << "the blob";
        EXPECT_TRUE(m->unlit);
        EXPECT_TRUE(m->double_sided);
        EXPECT_FALSE(m->fog_enabled);
    }
    EXPECT_EQ(std::count(shadow_of.begin(), shadow_of.end(), true), static_cast<std::ptrdiff_t>(race.karts.size()));

    auto seq = audio.lock();
    EXPECT_FALSE(seq->players[0].enabled) << "the menu's music stops";
    EXPECT_FALSE(seq->players[3].enabled);
    // Player 2 is the one that effect postings go to. Neither it nor player 1 was started by this
    // test, so both were set running by the app or the scene set-up.
    EXPECT_TRUE(seq->players[2].enabled);
    EXPECT_EQ(seq->players[2].sequence_number, 0u);
    EXPECT_TRUE(seq->players[1].enabled);
    EXPECT_EQ(seq->players[1].sequence_number, 11u);
}

}  // namespace
