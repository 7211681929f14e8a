#include <gtest/gtest.h>

#include "kart/kart_step.hpp"
#include "kart/tuning.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

TEST(KartTuning, StatsScaleGripEngineAndTopSpeed) {
    struct Case {
        float grip, acceleration, top_speed;
        float tire_grip, engine_force, top_speed_mps;
    };
    const Case cases[] = {
        {0.875f, 450.0f, 13.34f, 4.0f, 6800.0f, 1.45f},
        {0.0f, 100.0f, 0.0f, 3.4f, 4760.0f, 0.0f},     // both ratios below their floors
        {2.0f, 4000.0f, 0.0f, 4.6f, 40800.0f, 0.0f},   // both above their ceilings
        {NAN, NAN, 0.0f, 3.4f, 4760.0f, 0.0f},         // a NaN ratio lands on the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grip);
        kart::Stats s = stats(c.top_speed, c.acceleration);
        s.grip = c.grip;
        const wheelbase::CarConfigRaw cfg = kart::kart_car_config(s);
        EXPECT_FLOAT_EQ(cfg.tire.grip, c.tire_grip);
        EXPECT_FLOAT_EQ(cfg.max_engine_force, c.engine_force);
        EXPECT_NEAR(cfg.top_speed_mps, c.top_speed_mps, 1e-6f);
        EXPECT_FLOAT_EQ(cfg.downforce_coefficient, 5.5f);
        EXPECT_FLOAT_EQ(cfg.handbrake_force, 1600.0f);
        EXPECT_FLOAT_EQ(cfg.tire.slide_grip, 0.95f);
        EXPECT_FLOAT_EQ(cfg.counter_steer_assist, 2.0f);
        EXPECT_TRUE(cfg.assists.esc_enabled);
    }
}

TEST(KartTuning, DriftVariantHalvesGripOnEveryWheel) {
    const wheelbase::CarConfigRaw normal = kart::kart_car_config(stats());
    const wheelbase::CarConfigRaw drift = kart::kart_drift_car_config(stats());
    EXPECT_FLOAT_EQ(drift.tire.grip, 2.0f);
    EXPECT_FLOAT_EQ(drift.downforce_coefficient, 0.8f);
    EXPECT_FALSE(drift.assists.tcs_enabled);
    EXPECT_FALSE(drift.assists.esc_enabled);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_FLOAT_EQ(drift.wheels[w].tire_model.grip, normal.wheels[w].tire_model.grip * 0.5f);
    }
}

// The car follows the wanted variant: drift only with a turn rate and either
// a drift target or a drift angle still above 0.1.
TEST(KartTuning, VariantFollowsTheDriver) {
    const world::CollisionWorld world = support::wall_box_world();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 180.0f});
    k.vel = {0.0f, 0.0f, -150.0f};
    const kart::Stats s = stats();
    const auto step = [&](kart::KartInput in) { kart::step_kart(k, in, s, world, tick, 1.0f, 0); };

    kart::KartInput drifting = pedal(0.0f);
    drifting.yaw_rate = 0.0f;
    drifting.drift_amount = 0.3f;
    step(drifting);
    ASSERT_TRUE(k.car);
    EXPECT_TRUE(kart::runs_drift_config(*k.car));
    for (int i = 0; i < 120; ++i) step(drifting);
    ASSERT_GT(std::fabs(k.drift_angle), 0.2f);

    // The target drops to 0: the drift variant stays while the angle is above
    // 0.1 and goes in the first step after it fell to 0.1 or below.
    kart::KartInput settling = drifting;
    settling.drift_amount = 0.0f;
    int steps = 0;
    while (std::fabs(k.drift_angle) > 0.1f && steps < 1000) {
        step(settling);
        EXPECT_TRUE(kart::runs_drift_config(*k.car));
        ++steps;
    }
    step(settling);
    EXPECT_FALSE(kart::runs_drift_config(*k.car));

    // A player's input (no turn rate) puts a drifting car back on the normal variant.
    step(drifting);
    ASSERT_TRUE(kart::runs_drift_config(*k.car));
    step(pedal(0.0f));
    EXPECT_FALSE(kart::runs_drift_config(*k.car));
}

}  // namespace
