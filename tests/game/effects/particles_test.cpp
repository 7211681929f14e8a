/*
 * Follows kart particles from emission to removal. An emitter turns the state of the karts into a
 * list of spawns, drawing its variation from a small seeded generator, and a second step ages,
 * moves, scales and turns each particle. The first tests call these functions directly and compare
 * generator states as well as results, since the number and order of draws is part of the
 * behaviour. The scene tests then run both systems chained in an app, where a particle is born and
 * first aged in the same frame.
 */
#include "game/effects/particles.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"
#include "engine/material.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/effects/particle_assets.hpp"
#include "game/game_test_app.hpp"
#include "support/client_race.hpp"

namespace {

using dunevar::game::Particle;
using dunevar::game::ParticleKind;
using dunevar::game::ParticleRandom;
using dunevar::game::ParticleSpawn;

// One kart at the origin facing -z (yaw 0), nothing running.
dunevar::race::Race one_kart_race() {
    dunevar::race::Race race = support::flat_loop_race();
    // The active flags run parallel to the karts, so both lists are cut to the same length.
    race.karts.resize(1);
    race.active.resize(1);
    dunevar::kart::RaceKart& k = race.karts[0];
    k.pos = {0, 0, 0};
    k.vel = {0, 0, 0};
    k.yaw = 0.0f;
    k.grounded = true;
    k.ground = dunevar::kart::Ground::Road;
    k.respawning = 0.0f;
    return race;
}

std::vector<ParticleKind> kinds(const std::vector<ParticleSpawn>& spawns) {
    std::vector<ParticleKind> out;
    for (const ParticleSpawn& s : spawns) out.push_back(s.kind);
    return out;
}

// The generator's state after `draws` draws from `state`.
std::uint32_t after_draws(std::uint32_t state, int draws) {
    // Every call to unit() moves the state on by one step, so the final state tells how many draws
    // were made.
    ParticleRandom rng(state);
    for (int i = 0; i < draws; ++i) rng.unit();
    return rng.state();
}

void expect_near(glm::vec3 a, glm::vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(ParticleRandom, FollowsTheLinearCongruentialSequenceFromZero) {
    // x' = 1664525 x + 1013904223 mod 2^32; the fraction is the top 24 bits.
    const std::uint32_t states[] = {1013904223u, 1196435762u, 3519870697u, 2868466484u};
    // A default generator starts at state 0, so the first step yields the increment 1013904223
    // itself. Dropping the low 8 bits leaves 24, which a float holds exactly, so the fraction can
    // be compared with plain equality.
    ParticleRandom rng;
    for (std::uint32_t expected : states) {
        const float u = rng.unit();
        EXPECT_EQ(rng.state(), expected);
        EXPECT_EQ(u, static_cast<float>(expected >> 8) / 16777216.0f);
    }
    ParticleRandom top(0xFFFFFFFFu - 1013904223u + 1664525u);  // any state: fractions stay below 1
    for (int i = 0; i < 1000; ++i) {
        const float s = top.signed_unit();
        ASSERT_GE(s, -1.0f);
        // The upper end is open because the underlying fraction never reaches 1, while -1 itself
        // is allowed.
        ASSERT_LT(s, 1.0f);
    }
}

TEST(Particles, EachEffectHasItsShapeAndDraws) {
    struct Case {
        const char* name;
        void (*pose)(dunevar::kart::RaceKart&);
        std::vector<ParticleKind> kinds;
        int draws;
    };
    // Speeds sit on either side of strict limits: drift smoke needs more than 80 and offroad dust
    // more than 150. Drift smoke also needs the kart on the ground. A flame costs 1 draw, a smoke
    // puff 3, a spark 3 and a dust puff 4, so two flames, two puffs, three sparks and one dust
    // puff make 2 + 6 + 9 + 4 = 21. Respawning suppresses everything, draws included.
    const Case cases[] = {
        {"standing", [](dunevar::kart::RaceKart&) {}, {}, 0},
        {"mushroom", [](dunevar::kart::RaceKart& k) { k.mushroom = 0.5f; }, {ParticleKind::Flame, ParticleKind::Flame}, 2},
        {"drift", [](dunevar::kart::RaceKart& k) { k.drifting = true; k.vel = {0, 0, -81}; },
         {ParticleKind::Smoke, ParticleKind::Smoke}, 6},
        {"slow drift", [](dunevar::kart::RaceKart& k) { k.drifting = true; k.vel = {0, 0, -80}; }, {}, 0},
        {"drift in the air", [](dunevar::kart::RaceKart& k) { k.drifting = true; k.grounded = false; k.vel = {0, 0, -200}; },
         {}, 0},
        {"wall", [](dunevar::kart::RaceKart& k) { k.wall_hit = 0.1f; },
         {ParticleKind::Spark, ParticleKind::Spark, ParticleKind::Spark}, 9},
        {"offroad", [](dunevar::kart::RaceKart& k) { k.ground = dunevar::kart::Ground::Offroad; k.vel = {0, 0, -151}; },
         {ParticleKind::Dust}, 4},
        {"slow offroad", [](dunevar::kart::RaceKart& k) { k.ground = dunevar::kart::Ground::Offroad; k.vel = {0, 0, -150}; },
         {}, 0},
        {"everything, in order",
         [](dunevar::kart::RaceKart& k) {
             k.mushroom = 0.5f;
             k.drifting = true;
             k.wall_hit = 0.1f;
             k.ground = dunevar::kart::Ground::Offroad;
             k.vel = {0, 0, -200};
         },
         {ParticleKind::Flame, ParticleKind::Flame, ParticleKind::Smoke, ParticleKind::Smoke, ParticleKind::Spark,
          ParticleKind::Spark, ParticleKind::Spark, ParticleKind::Dust},
         2 + 6 + 9 + 4},
        {"respawning", [](dunevar::kart::RaceKart& k) { k.mushroom = 0.5f; k.wall_hit = 0.1f; k.respawning = 1.0f; }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dunevar::race::Race race = one_kart_race();
        c.pose(race.karts[0]);
        ParticleRandom rng(77);
        // The camera sits on the kart and no particles are alive, so neither the range nor the cap
        // can hide a spawn.
        const auto spawns = dunevar::game::emit_race_particles(race, {0, 0, 0}, 0, rng);
        EXPECT_EQ(kinds(spawns), c.kinds);
        // The multiplier and increment give the generator its full period of 2^32, so equal states
        // here mean equal draw counts. An extra or missing draw would fail even where the list of
        // kinds is right.
        EXPECT_EQ(rng.state(), after_draws(77, c.draws));
    }
}

TEST(Particles, PlacedAndLaunchedBehindTheKart) {
    dunevar::race::Race race = one_kart_race();
    dunevar::kart::RaceKart& k = race.karts[0];
    k.pos = {100, 20, -50};
    k.yaw = 1.5707964f;  // facing -x: behind is +x
    k.vel = {-200, 0, 0};
    k.mushroom = 0.5f;
    k.drifting = true;
    k.wall_hit = 0.1f;
    k.wall_point = {90, 22, -60};
    ParticleRandom rng;
    const auto spawns = dunevar::game::emit_race_particles(race, {100, 20, -50}, 0, rng);
    ASSERT_EQ(spawns.size(), 7u);

    // A twin generator from the same state replays the emitter's draws. The expectations must take
    // them in emission order: one for each flame, then three for the first smoke puff. Checking
    // the effects in another order would compare against the wrong numbers.
    ParticleRandom draws;
    // 10 behind the kart and 1.5 above it: x goes from 100 to 110 and y from 20 to 21.5.
    const glm::vec3 behind{110, 21.5f, -50};
    // Boost flames: 4 to each side, 2 up, pushed backwards at 80..115.
    for (int i = 0; i < 2; ++i) {
        // The left flame comes first: h = -1 puts it at z = -50 + 4 = -46, and h = 1 puts the
        // right one at -54.
        const float h = i == 0 ? -1.0f : 1.0f;
        const ParticleSpawn& s = spawns[i];
        expect_near(s.position, behind + glm::vec3(0, 2, -4 * h));  // right of the kart is -z
        // The draw's sign is dropped, so a flame is pushed backwards at 80 or more whichever way
        // it falls. The kart's own 200 is not added.
        const float push = 80.0f + 35.0f * std::abs(draws.signed_unit());
        expect_near(s.particle.velocity, {push, 5, 0});
        EXPECT_EQ(s.particle.start_size, 3.0f);
        EXPECT_EQ(s.particle.end_size, 12.0f);
        EXPECT_EQ(s.particle.remaining, 0.35f);
        EXPECT_EQ(s.particle.total, 0.35f);
        EXPECT_EQ(s.particle.gravity, 0.0f);
    }
    // Drift smoke at the rear wheels, left then right, rising.
    expect_near(spawns[2].position, behind + glm::vec3(0, 0, 5.5f));
    expect_near(spawns[3].position, behind + glm::vec3(0, 0, -5.5f));
    const float s1 = draws.signed_unit(), s2 = draws.signed_unit(), s3 = draws.signed_unit();
    expect_near(spawns[2].particle.velocity, {12 * s1 + 10, 14 + 10 * std::abs(s2), 12 * s3});
    // Gravity is subtracted from the upward speed, so a negative value makes smoke rise faster as
    // it ages, while the sparks' 300 pulls them down.
    EXPECT_EQ(spawns[2].particle.gravity, -6.0f);
    EXPECT_EQ(spawns[2].particle.total, 0.9f);
    // Sparks fly from the wall point and shrink.
    for (int i = 4; i < 7; ++i) {
        // Unlike the other effects, sparks take their place from the recorded contact point and
        // not from the kart's pose, so no tolerance is needed.
        EXPECT_EQ(spawns[i].position, k.wall_point);
        EXPECT_EQ(spawns[i].particle.start_size, 1.6f);
        EXPECT_EQ(spawns[i].particle.end_size, 0.4f);
        EXPECT_EQ(spawns[i].particle.gravity, 300.0f);
    }
}

TEST(Particles, AFlierBoostsFromItsNozzles) {
    dunevar::race::Race race = one_kart_race();
    dunevar::kart::RaceKart& k = race.karts[0];
    k.flying = true;
    k.grounded = false;
    k.pos = {0, 300, 0};
    k.mushroom = 0.5f;
    ParticleRandom rng;
    const auto spawns = dunevar::game::emit_race_particles(race, k.pos, 0, rng);
    ASSERT_EQ(spawns.size(), 2u);
    // In flight the flames sit 0.5 to each side instead of 4, at the height and depth of the
    // nozzles. Yaw 0 faces -z, so -x is the left one and again comes first.
    expect_near(spawns[0].position, {-0.5f, 303.7357533f, 8.294023f});
    expect_near(spawns[1].position, {0.5f, 303.7357533f, 8.294023f});
}

TEST(Particles, OnlyNearTheCameraAndUnderTheCap) {
    struct Case {
        const char* name;
        float distance;
        std::size_t alive;
        std::size_t spawned;
    };
    // The range includes 600 itself. The cap is 700 living particles and is tested for each one,
    // so with 699 alive the first flame fits and the second is dropped.
    const Case cases[] = {
        {"at the range", 600.0f, 0, 2},
        {"past the range", 601.0f, 0, 0},
        {"one place left", 0.0f, 699, 1},
        {"full", 0.0f, 700, 0},
        {"over full", 0.0f, 900, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dunevar::race::Race race = one_kart_race();
        race.karts[0].mushroom = 0.5f;
        ParticleRandom rng;
        // A full cap drops the particles but still uses up their 2 draws, so the random sequence
        // does not depend on how many are alive. A kart beyond the range uses none.
        const auto spawns = dunevar::game::emit_race_particles(race, {c.distance, 0, 0}, c.alive, rng);
        EXPECT_EQ(spawns.size(), c.spawned);
        // Skipped particles still draw: the far kart is skipped whole.
        EXPECT_EQ(rng.state(), after_draws(0, c.distance > 600.0f ? 0 : 2));
    }
}

TEST(Particles, AgeMoveGrowAndFade) {
    // The argument is the share of life used. The fade holds 1 up to 0.66, then falls in a
    // straight line: at 0.83 it is 0.17 / 0.34 = 0.5.
    EXPECT_EQ(dunevar::game::particle_fade(0.66f), 1.0f);
    EXPECT_NEAR(dunevar::game::particle_fade(0.83f), 0.5f, 1e-5f);
    EXPECT_NEAR(dunevar::game::particle_fade(1.0f), 0.0f, 1e-6f);

    Particle p{2.0f, 6.0f, {10, 0, 0}, 1.0f, 1.0f, 300.0f};
    engine::Transform t = engine::Transform::from_xyz(0, 100, 0);
    const glm::quat facing = glm::angleAxis(0.7f, glm::vec3(0, 1, 0));
    ASSERT_TRUE(dunevar::game::advance_particle(p, t, 0.5f, &facing));
    EXPECT_EQ(p.velocity.y, -150.0f);  // gravity first, then the move
    // The new speed of -150 over 0.5 s takes y from 100 to 25. Moving before applying gravity
    // would have left it at 100.
    expect_near(t.translation, {5, 25, 0});
    EXPECT_EQ(t.scale, glm::vec3(4.0f));  // half-way from 2 to 6
    EXPECT_EQ(t.rotation, facing);
    ASSERT_TRUE(dunevar::game::advance_particle(p, t, 0.33f, nullptr));
    // Fading works through the size: at 0.83 of its life the particle would be 2 + 4 * 0.83 = 5.32
    // wide, and the fade of 0.5 halves that to 2.66.
    EXPECT_NEAR(t.scale.x, (2.0f + 4.0f * 0.83f) * 0.5f, 1e-4f);
    // Without a camera rotation to copy, the particle is reset to no rotation and does not keep
    // its earlier one.
    EXPECT_EQ(t.rotation, glm::quat(1, 0, 0, 0));
    EXPECT_FALSE(dunevar::game::advance_particle(p, t, 0.17f, nullptr));  // life used up
}

// The two particle systems in a null-renderer app with the race's assets.
class ParticleScene : public ::testing::Test {
protected:
    ParticleScene() {
        game_test::add_scene_basics(app);
        app.insert_resource(game_test::active_race_of(one_kart_race()));
        auto& world = app.world();
        app.insert_resource(dunevar::game::make_particle_assets(*world.resource_mut<engine::Assets<engine::Mesh>>(),
                                                                *world.resource_mut<engine::Assets<engine::StandardMaterial>>(),
                                                                *world.resource_mut<engine::Assets<engine::Image>>()));
        camera = world.spawn(engine::Transform::from_xyz(0, 18, 48).with_rotation(glm::angleAxis(0.3f, glm::vec3(0, 1, 0))),
                             dunevar::game::ChaseCam{});
        // The chain makes new particles visible to the ageing step in the same frame, which the
        // remaining times below count on.
        app.add_systems(engine::Update, engine::chain(ENGINE_SYSTEM(dunevar::game::emit_particles),
                                                      ENGINE_SYSTEM(dunevar::game::update_particles)));
    }
    dunevar::kart::RaceKart& kart() { return app.world().resource_mut<dunevar::game::ActiveRace>()->race.karts[0]; }
    std::vector<std::pair<Particle, engine::Transform>> particles() {
        std::vector<std::pair<Particle, engine::Transform>> out;
        for (auto [p, t] : engine::Query<const Particle, const engine::Transform>(app.world())) out.emplace_back(p, t);
        return out;
    }

    engine::App app;
    engine::Entity camera;
};

TEST_F(ParticleScene, SpawnedWithTheirMaterialAgedAndFacingTheCamera) {
    kart().mushroom = 0.5f;
    game_test::step_time(app, 0.1f);  // a long frame counts as 0.05 s
    const auto& assets = *app.world().resource<dunevar::game::ParticleAssets>();
    int flames = 0;
    for (auto [mesh, material, p, t] :
         engine::Query<const engine::Mesh3d, const engine::MeshMaterial3d<engine::StandardMaterial>, const Particle,
                       const engine::Transform>(app.world())) {
        EXPECT_EQ(mesh.handle, assets.quad);
        EXPECT_EQ(material.handle, assets.flame);
        // Born and aged in the same frame.
        EXPECT_NEAR(p.remaining, 0.3f, 1e-6f);
        EXPECT_NEAR(t.scale.x, 3.0f + 9.0f * (1.0f - 0.3f / 0.35f), 1e-4f);
        EXPECT_EQ(t.rotation, glm::angleAxis(0.3f, glm::vec3(0, 1, 0)));
        ++flames;
    }
    EXPECT_EQ(flames, 2);

    kart().mushroom = 0.0f;
    game_test::step_time(app, 0.1f);
    // Another 0.05 s is gone. The boost was switched off, so no younger flames mix in.
    for (const auto& [p, t] : particles()) EXPECT_NEAR(p.remaining, 0.25f, 1e-6f);
    // Each one-second frame also counts as 0.05 s: four of them take 0.25 down to 0.05, and the
    // fifth uses up the rest.
    for (int i = 0; i < 4; ++i) game_test::step_time(app, 1.0f);
    EXPECT_EQ(particles().size(), 2u);
    game_test::step_time(app, 1.0f);
    EXPECT_TRUE(particles().empty());
}

TEST_F(ParticleScene, NothingWithoutOneChaseCameraOrTheAssets) {
    kart().mushroom = 5.0f;
    // With a second chase camera there is no single one to face or to measure the range from, so
    // nothing is emitted even though the kart is boosting.
    app.world().spawn(engine::Transform{}, dunevar::game::ChaseCam{});
    game_test::step_time(app, 0.01f);
    EXPECT_TRUE(particles().empty());

    // Removing the first camera leaves exactly one, so the missing assets alone must now stop the
    // emission.
    app.world().despawn(camera);
    app.world().remove_resource<dunevar::game::ParticleAssets>();
    game_test::step_time(app, 0.01f);
    EXPECT_TRUE(particles().empty());
}

TEST_F(ParticleScene, ScreenshotRunsAgeBySixtiethsWhateverTheFrameTime) {
    app.insert_resource(dunevar::game::ShotMode{});
    kart().mushroom = 0.5f;
    game_test::step_time(app, 0.2f);
    kart().mushroom = 0.0f;
    game_test::step_time(app, 0.2f);
    // Two frames of 0.2 s age the flames by 1/60 s each. The usual limit of 0.05 s a frame would
    // have left 0.25.
    for (const auto& [p, t] : particles()) EXPECT_NEAR(p.remaining, 0.35f - 2.0f / 60.0f, 1e-6f);
    EXPECT_EQ(particles().size(), 2u);
}

}  // namespace
