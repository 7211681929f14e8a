// The wheels and exhaust flames of the race's car models.
#include <cmath>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/effects/exhaust_flames.hpp"
#include "game/effects/particle_assets.hpp"
#include "game/effects/particles.hpp"
#include "game/effects/wheels.hpp"
#include "game/game_test_app.hpp"
#include "game/race_fixture.hpp"
#include "support/client_race.hpp"

namespace {

using dunevar::game::Flame;
using dunevar::game::Wheel;

constexpr float two_pi = 6.2831855f;

// A small angle moved into [0, 2 pi).
float wrapped(float a) { return a < 0.0f ? a + two_pi : a; }

// The right-hand factor applies first: the wheel spins about its own axle (x) and the result is
// then steered about y. The other order would spin a steered wheel about the car's axle.
glm::quat wheel_turn(float steer, float spin) {
    return glm::angleAxis(steer, glm::vec3(0, 1, 0)) * glm::angleAxis(spin, glm::vec3(1, 0, 0));
}

// A race whose karts stand still on the ground, facing -z.
class CarScene : public ::testing::Test {
protected:
    // The karts are put at rest so that each test sets just the motion it is about.
    CarScene() {
        game_test::add_scene_basics(app);
        dunevar::race::Race race = support::flat_loop_race();
        for (auto& k : race.karts) {
            k.grounded = true;
            k.vel = {0, 0, 0};
            k.yaw = 0.0f;
        }
        app.insert_resource(game_test::active_race_of(std::move(race)));
    }
    // The race was moved into the world, so it is looked up there on each call; changes made
    // through the reference are what the systems see.
    dunevar::race::Race& race() { return app.world().resource_mut<dunevar::game::ActiveRace>()->race; }
    dunevar::kart::RaceKart& kart(std::size_t i) { return race().karts[i]; }

    engine::App app;
};

// A wheel names its car entity, and that entity's Car holds the kart index, so wheels made for
// this car follow kart 0.
class WheelScene : public CarScene {
protected:
    WheelScene() {
        car = app.world().spawn(dunevar::game::Car{0}, engine::Transform{});
        app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::animate_wheels));
    }
    engine::Entity wheel(float radius, std::uint8_t steering, engine::Entity of) {
        // The wheel is spawned away from the origin, so a system that overwrote its position would
        // be noticed.
        return app.world().spawn(Wheel{of, radius, 0.0f, 0.0f, steering},
                                 engine::Transform::from_xyz(-5, 2, 10));
    }
    const Wheel& state(engine::Entity e) { return *app.world().get<Wheel>(e); }
    const engine::Transform& place(engine::Entity e) { return *app.world().get<engine::Transform>(e); }

    engine::Entity car;
};

// The angle is forward speed * time / radius: 120 units/s for 1/60 s is 2 units, which is 1 radian
// at radius 2. A shrunk kart's wheels count as 0.55 of their radius and so turn 1 / 0.55, about
// 1.82 radians.
TEST_F(WheelScene, RollsWithTheForwardSpeed) {
    struct Case {
        const char* name;
        glm::vec3 vel;
        float yaw;
        float shrink;
        float turned;  // radians rolled forward in one 1/60 s frame
    };
    const Case cases[] = {
        {"forward", {0, 0, -120}, 0.0f, 0.0f, 1.0f},
        {"backward", {0, 0, 60}, 0.0f, 0.0f, -0.5f},
        {"sideways does not roll", {120, 0, 0}, 0.0f, 0.0f, 0.0f},
        {"forward along yaw", {-120, 0, 0}, 1.5707964f, 0.0f, 1.0f},
        {"shrunk", {0, 0, -120}, 0.0f, 2.0f, 1.0f / 0.55f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Entity w = wheel(2.0f, 0, car);
        // All the cases share kart 0, so each sets velocity, yaw and shrink again; a value left
        // from the case before would change the result.
        kart(0).vel = c.vel;
        kart(0).yaw = c.yaw;
        kart(0).shrink = c.shrink;
        game_test::step_time(app, 1.0f / 60.0f);
        // Rolling forward lowers the angle, and the stored spin is kept in [0, 2 pi), so 1 radian
        // forward from zero reads as about 5.28.
        const float expected = wrapped(-c.turned);
        EXPECT_NEAR(state(w).spin, expected, 1e-4f);
        EXPECT_GE(state(w).spin, 0.0f);
        EXPECT_LT(state(w).spin, two_pi);
        app.world().despawn(w);
    }
}

// The ground speed is remembered in the wheel. In the air the last value keeps turning it, and
// during a respawn a new value is taken but the angle stands still.
TEST_F(WheelScene, KeepsRollingInTheAirAndStandsWhileRespawning) {
    const engine::Entity w = wheel(2.0f, 0, car);
    kart(0).vel = {0, 0, -120};
    game_test::step_time(app, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(state(w).rolling, 120.0f);

    kart(0).grounded = false;
    // The velocity now has no forward part, so a speed measured in the air would drop to 0 instead
    // of staying at 120.
    kart(0).vel = {0, 300, 0};
    game_test::step_time(app, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(state(w).rolling, 120.0f);
    // The second frame adds another radian at the remembered 120 units/s, making 2 in all.
    EXPECT_NEAR(state(w).spin, two_pi - 2.0f, 1e-4f);

    kart(0).grounded = true;
    kart(0).vel = {0, 0, -60};
    kart(0).respawning = 1.0f;
    game_test::step_time(app, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(state(w).rolling, 60.0f);             // measured
    EXPECT_NEAR(state(w).spin, two_pi - 2.0f, 1e-4f);     // but not turned
}

// The steer angle is -0.65 * drift, held within 0.5 radians either way: a drift of 0.4 gives
// -0.26, and 1.0 would give -0.65 but stops at -0.5. Any nonzero steering value marks a wheel that
// steers, as the 7 shows.
TEST_F(WheelScene, FrontWheelsSteerAgainstTheDrift) {
    struct Case {
        float drift;
        std::uint8_t steering;
        float steer;
    };
    const Case cases[] = {
        {0.4f, 1, -0.26f}, {-0.4f, 1, 0.26f}, {1.0f, 1, -0.5f}, {-2.0f, 7, 0.5f}, {0.4f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drift);
        const engine::Entity w = wheel(2.0f, c.steering, car);
        kart(0).drift_angle = c.drift;
        kart(0).vel = {0, 0, -60};
        game_test::step_time(app, 1.0f / 60.0f);
        // The wheel's own spin goes into the expected rotation, so only the steering is under test
        // here.
        const glm::quat expected = wheel_turn(c.steer, state(w).spin);
        // Two unit quaternions have a dot product of 1 when they are the same rotation with the
        // same sign.
        EXPECT_NEAR(glm::dot(place(w).rotation, expected), 1.0f, 1e-6f);
        EXPECT_EQ(place(w).translation, glm::vec3(-5, 2, 10));  // left where it was spawned
        app.world().despawn(w);
    }
}

TEST_F(WheelScene, StepsByTheRaceFrame) {
    const engine::Entity w = wheel(2.0f, 0, car);
    kart(0).vel = {0, 0, -120};
    game_test::step_time(app, 0.5f);  // capped at 0.05 s: 3 radians
    EXPECT_NEAR(state(w).spin, two_pi - 3.0f, 1e-4f);
    // With ShotMode present the real step is ignored: 0.5 s turns the wheel by 1 radian, not by
    // the 3 of the capped step.
    app.insert_resource(dunevar::game::ShotMode{});
    game_test::step_time(app, 0.5f);  // a screenshot run: exactly 1/60 s
    EXPECT_NEAR(state(w).spin, two_pi - 4.0f, 1e-4f);
}

// Kart index 99 is out of range and the default entity is no car, so those two wheels must be
// passed over. The drift set below would visibly steer them if they were matched to kart 0.
TEST_F(WheelScene, LeavesWheelsWithoutAKartOrSize) {
    const engine::Entity stranger = app.world().spawn(dunevar::game::Car{99}, engine::Transform{});
    const engine::Entity loose = wheel(2.0f, 1, stranger);
    const engine::Entity orphan = wheel(2.0f, 1, engine::Entity{});
    // Dividing by a zero radius would give an infinite angle, and wrapping that gives NaN, which
    // would then stay in the spin for good.
    const engine::Entity flat = wheel(0.0f, 0, car);
    kart(0).vel = {0, 0, -120};
    kart(0).drift_angle = 0.4f;
    game_test::step_time(app, 1.0f / 60.0f);
    EXPECT_EQ(place(loose).rotation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(place(orphan).rotation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(state(flat).spin, 0.0f);  // no size: it keeps its angle instead of turning by NaN
    EXPECT_FALSE(std::isnan(place(flat).rotation.w));
}

class FlameScene : public CarScene {
protected:
    FlameScene() { app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::animate_exhaust_flames)); }
    engine::Entity flame(std::uint64_t k, std::uint8_t kind) {
        // The flame is spawned visible and at its unstretched position, so hiding it or moving it
        // has to be the system's work.
        return app.world().spawn(Flame{k, glm::vec3(0, 3, 12), kind}, engine::Transform::from_xyz(0, 3, 19),
                                 engine::Visibility::Inherited);
    }
    engine::Visibility shown(engine::Entity e) { return *app.world().get<engine::Visibility>(e); }
    const engine::Transform& place(engine::Entity e) { return *app.world().get<engine::Transform>(e); }
};

TEST(ExhaustFlames, StretchFlickersOutOfStep) {
    // At time 0 this kart and kind already stand at phase 7.2, so the stretch is about 1.064 and
    // not the 0.925 of phase 0.
    const float s = dunevar::game::flame_stretch(0.0f, 2, 1);
    EXPECT_FLOAT_EQ(s, (std::sin(7.2f) * 0.5f + 0.5f) * 0.35f + 0.75f);
    // The sine is mapped to 0..1, then scaled by 0.35 and raised by 0.75, which bounds the stretch
    // to 0.75..1.1. The upper check leaves a little room for float rounding.
    for (float t = 0.0f; t < 1.0f; t += 0.013f) {
        const float v = dunevar::game::flame_stretch(t, 5, 0);
        EXPECT_GE(v, 0.75f);
        EXPECT_LE(v, 1.1f + 1e-6f);
    }
    // The base stays put: the cone's centre moves by half its height.
    EXPECT_EQ(dunevar::game::flame_offset(Flame{0, {0, 3, 12}, 0}, 1.0f), glm::vec3(0, 3, 19));
    // The distance from base to centre depends on the kind: 7 for kind 0 and 4.5 for kind 1, each
    // multiplied by the stretch.
    EXPECT_EQ(dunevar::game::flame_offset(Flame{0, {0, 3, 12}, 1}, 1.0f), glm::vec3(0, 3, 16.5f));
}

// A flame needs an active kart that is not respawning, and then either boost or nitro. The last
// two cases have both and still stay dark.
TEST_F(FlameScene, BurnWhileBoostingOrOnNitro) {
    struct Case {
        const char* name;
        bool active;
        bool nitro;
        float boost;
        float respawning;
        bool burns;
    };
    const Case cases[] = {
        {"idle", true, false, 0.0f, 0.0f, false},
        {"boost", true, false, 0.5f, 0.0f, true},
        {"nitro", true, true, 0.0f, 0.0f, true},
        {"inactive", false, true, 0.5f, 0.0f, false},
        {"respawning", true, true, 0.5f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Entity f = flame(2, 1);
        race().active[2] = c.active;
        kart(2).nitro = c.nitro;
        kart(2).boost = c.boost;
        kart(2).respawning = c.respawning;
        // No time has been stepped, so the expected stretch below can be worked out for time 0.
        app.update();  // engine time 0
        EXPECT_EQ(shown(f), c.burns ? engine::Visibility::Inherited : engine::Visibility::Hidden);
        if (c.burns) {
            const float s = dunevar::game::flame_stretch(0.0f, 2, 1);
            EXPECT_EQ(place(f).scale, glm::vec3(1, s, 1));
            // With a stretch of about 1.064 the centre lies near 12 + 4.79 = 16.79, which keeps
            // the base at 12.
            EXPECT_EQ(place(f).translation, glm::vec3(0, 3, 12 + s * 4.5f));
        } else {
            EXPECT_EQ(place(f).translation, glm::vec3(0, 3, 19));  // untouched while hidden
            EXPECT_EQ(place(f).scale, glm::vec3(1));
        }
        app.world().despawn(f);
    }
}

TEST_F(FlameScene, FollowTheEngineClock) {
    const engine::Entity outer = flame(0, 0);
    const engine::Entity lost = flame(40, 0);  // no such kart
    kart(0).nitro = true;
    // The flames take the full 0.25 s, unlike the wheels, whose step is capped at 0.05 s.
    game_test::step_time(app, 0.25f);
    const float s = dunevar::game::flame_stretch(0.25f, 0, 0);
    EXPECT_EQ(place(outer).scale, glm::vec3(1, s, 1));
    EXPECT_EQ(place(outer).translation, glm::vec3(0, 3, 12 + s * 7.0f));
    EXPECT_EQ(place(lost).translation, glm::vec3(0, 3, 19));
    // A flame whose kart does not exist is skipped altogether, not hidden, so it keeps the
    // visibility it was spawned with.
    EXPECT_EQ(shown(lost), engine::Visibility::Inherited);
}

}  // namespace

namespace {

// The game's own table runs the effects on the race screen.
TEST(RaceEffects, TheGameRunsThemOnTheRaceScreen) {
    // No system is added by hand here, so the results below depend on the game itself scheduling
    // the effects for this screen.
    auto app = race_fixture::race_screen_app();
    auto& world = app->world();
    // The scene is emptied first, so the particle count and the effects below come from what this
    // test spawns.
    race_fixture::clear_race_scene(world);
    dunevar::race::Race race = race_fixture::race_of(2);
    race.karts[0].pos = {0, 0, 0};
    race.karts[0].mushroom = 1.0f;
    race.karts[0].boost = 1.0f;
    race.karts[0].respawning = 0.0f;
    race.karts[0].grounded = true;
    race.karts[0].yaw = 0.0f;
    race.karts[0].vel = {0, 0, -120};
    world.insert_resource(game_test::active_race_of(std::move(race)));
    world.insert_resource(dunevar::game::make_particle_assets(*world.resource_mut<engine::Assets<engine::Mesh>>(),
                                                              *world.resource_mut<engine::Assets<engine::StandardMaterial>>(),
                                                              *world.resource_mut<engine::Assets<engine::Image>>()));
    world.spawn(engine::Transform::from_xyz(0, 18, 48), dunevar::game::ChaseCam{});
    const engine::Entity car = world.spawn(dunevar::game::Car{0}, engine::Transform{}, engine::Visibility::Inherited);
    // The flame starts hidden, so being visible after the update proves that the flame system ran.
    const engine::Entity flame =
        world.spawn(Flame{0, glm::vec3(0, 3, 12), 0}, engine::Transform::from_xyz(0, 3, 19), engine::Visibility::Hidden);
    const engine::Entity w = world.spawn(Wheel{car, 2.0f, 0.0f, 0.0f, 1}, engine::Transform{});
    app->update();

    EXPECT_EQ(*world.get<engine::Visibility>(flame), engine::Visibility::Inherited);
    // Both particles come from a single update.
    EXPECT_EQ(engine::Query<const dunevar::game::Particle>(world).count(), 2u);
    EXPECT_FLOAT_EQ(world.get<Wheel>(w)->rolling, 120.0f);
}

}  // namespace
