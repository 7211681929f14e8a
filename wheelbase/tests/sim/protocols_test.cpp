// The standard protocols: their stop rules and formulas, the refusal of time
// steps that would never end a run, and their JSON form.

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "wheelbase/presets.hpp"
#include "wheelbase/sim/protocols.hpp"
#include "wheelbase/sim/test_run.hpp"

namespace wheelbase::sim {
namespace {

constexpr float dt = 1.0f / 120.0f;

TEST(TestRun, TimeStepsThatCannotEndARunAreRefused) {
    struct Case {
        const char* name;
        float dt;
        float limit;
        const char* message;
    };
    // The last row is about float rounding. Near 30 s neighbouring floats are about 0.0000019 s
    // apart, so adding 0.0000001 s rounds back to the same time and the clock would stand still.
    const Case cases[] = {
        {"zero", 0.0f, 30.0f, "time step must be a positive number of seconds, got 0"},
        {"negative", -0.01f, 30.0f, "time step must be a positive number of seconds, got -0.01"},
        {"nan", NAN, 30.0f, "time step must be a positive number of seconds, got NaN"},
        {"infinite", INFINITY, 30.0f, "time step must be a positive number of seconds, got inf"},
        {"endless limit", dt, INFINITY, "time limit must be a finite number of seconds, got inf"},
        {"below the clock's resolution", 1e-7f, 30.0f,
         "time step 0.0000001 s is too small to advance the clock to 30 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Status s = check_time_step(c.dt, c.limit);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message(), c.message);
    }
    EXPECT_TRUE(check_time_step(dt, 60.0f).ok());
    EXPECT_TRUE(check_time_step(dt, 0.0f).ok());
}

TEST(Protocols, EveryRunRefusesABadTimeStepAtOnce) {
    const CarConfigRaw config = default_car_config();
    const SurfaceType s = SurfaceType::Asphalt;
    // The lambdas give the five protocols one signature, hiding their differing third argument, so
    // the same bad steps go through all of them. A run that did not check first could loop forever
    // on a step of zero instead of failing.
    const std::vector<std::function<bool(float)>> runs = {
        [&](float step) { return run_acceleration_test(config, s, 30.0f, step).ok(); },
        [&](float step) { return run_braking_test(config, s, 100.0f, step).ok(); },
        [&](float step) { return run_skidpad_test(config, s, 40.0f, step).ok(); },
        [&](float step) { return run_step_steer_test(config, s, 80.0f, step).ok(); },
        [&](float step) { return run_coast_down_test(config, s, 100.0f, step).ok(); },
    };
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(runs[i](bad));
        }
}

TEST(TestRun, PlacedCarRollsWithoutSlipAndSamplesEveryStep) {
    TestRun run = place_test_car(new_test_run(default_car_config(), dt), 1.0f, 2.0f, 0.0f, 10.0f, 0.0f);
    EXPECT_EQ(run.car.position, (Vec2{1.0f, 2.0f}));
    for (int k = 0; k < 4; ++k) {
        // 31.25 rad/s is 10 m/s over a wheel radius of 0.32 m, the spin at which the wheel rolls
        // freely. The telemetry has to agree from the start, before any step has filled it.
        EXPECT_FLOAT_EQ(run.car.wheels[k].spin_rate, 31.25f);
        EXPECT_FLOAT_EQ(run.car.telemetry[k].spin_rate, 31.25f);
    }
    ASSERT_TRUE(step_test_run(run, CarControls{}, SurfaceType::Asphalt));
    ASSERT_TRUE(step_test_run(run, CarControls{}, SurfaceType::Asphalt));
    ASSERT_EQ(run.trace.size(), 2u);
    // A sample is taken after the car has moved and the clock has advanced, so the last one
    // matches the run's current state.
    EXPECT_EQ(run.trace[1].time_s, run.elapsed_s);
    EXPECT_FLOAT_EQ(run.trace[1].speed_kmh, run.trace[1].speed_mps * 3.6f);
    EXPECT_EQ(run.trace[1].position, run.car.position);
}

TEST(ProtocolA, NoDurationTakesNoStep) {
    const ProtocolAResult r = *run_acceleration_test(default_car_config(), SurfaceType::Asphalt, 0.0f, dt);
    EXPECT_FALSE(r.t50_s || r.t100_s || r.t160_s || r.t400m_s || r.v400m_kmh);
    EXPECT_EQ(r.peak_accel_g, 0.0f);
    EXPECT_EQ(r.v_terminal_kmh, 0.0f);
    EXPECT_EQ(r.total_sim_time_s, 0.0f);
}

TEST(ProtocolA, DefaultCarReachesEveryTargetAndStops) {
    const ProtocolAResult r = *run_acceleration_test(default_car_config(), SurfaceType::Asphalt, 60.0f, dt);
    ASSERT_TRUE(r.t50_s && r.t100_s && r.t160_s && r.t400m_s);
    EXPECT_LT(*r.t50_s, *r.t100_s);
    EXPECT_LT(*r.t100_s, *r.t160_s);
    // It stops at the first step with both 160 km/h and 400 m behind it.
    EXPECT_EQ(r.total_sim_time_s, std::max(*r.t160_s, *r.t400m_s));
    EXPECT_GE(r.v_terminal_kmh, 160.0f);
    EXPECT_GT(r.peak_accel_g, 0.3f);
    EXPECT_LT(r.peak_accel_g, 1.5f);
}

TEST(ProtocolA, SlowCarStopsAt400MetresAfter15Seconds) {
    CarConfigRaw slow = default_car_config();
    // 24 m/s is 86.4 km/h, so 400 m takes at least 16.7 s. That is past 15 s, when the 400 m mark
    // alone is enough to stop; otherwise the run would wait for 160 km/h until its 60 s limit.
    slow.top_speed_mps = 24.0f;  // never reaches 100 km/h
    const ProtocolAResult r = *run_acceleration_test(slow, SurfaceType::Asphalt, 60.0f, dt);
    ASSERT_TRUE(r.t400m_s);
    EXPECT_GT(*r.t400m_s, 15.0f);
    EXPECT_FALSE(r.t100_s);
    EXPECT_FALSE(r.t160_s);
    EXPECT_EQ(r.total_sim_time_s, *r.t400m_s);
}

TEST(ProtocolA, DriveShareChoosesTheWheelsCountedForWheelspin) {
    // Slips are averaged by magnitude, so -0.3 counts as 0.3: front (0.4 + 0.2) / 2 = 0.3, rear
    // (0.1 + 0.3) / 2 = 0.2, all four 1.0 / 4 = 0.25. The limits are not symmetric: a share of 0.8
    // still counts all four wheels, while 0.2 already counts the rear pair alone.
    const std::array<float, 4> r = {0.4f, 0.2f, 0.1f, -0.3f};
    struct Case {
        float drive_bias;
        float slip;
    };
    const Case cases[] = {
        {0.9f, 0.3f},   // front pair
        {0.8f, 0.25f},  // all four
        {0.5f, 0.25f},
        {0.2f, 0.2f},   // rear pair
        {0.0f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive_bias);
        EXPECT_FLOAT_EQ(driven_wheel_slip(r, c.drive_bias), c.slip);
    }
}

TEST(ProtocolB, EfficiencyIsCappedAtOneAndAHalf) {
    // Efficiency is the deceleration in g over the surface's friction coefficient. On sheet ice,
    // at 0.08, a deceleration of 0.15 g would give 1.875 and is cut to 1.5.
    EXPECT_FLOAT_EQ(braking_efficiency(0.08f, SurfaceType::SheetIce), 1.0f);
    EXPECT_EQ(braking_efficiency(0.15f, SurfaceType::SheetIce), 1.5f);
    EXPECT_FLOAT_EQ(braking_efficiency(0.5f, SurfaceType::Asphalt), 0.5f);
}

TEST(ProtocolB, DefaultCarStopsFrom100OnAsphalt) {
    const ProtocolBResult r = *run_braking_test(default_car_config(), SurfaceType::Asphalt, 100.0f, dt);
    EXPECT_EQ(r.v0_kmh, 100.0f);
    EXPECT_GT(r.stopping_distance_m, 30.0f);
    EXPECT_LT(r.stopping_distance_m, 60.0f);
    EXPECT_LT(r.stopping_time_s, 30.0f);
    const float v = 100.0f / 3.6f;
    // The average comes from the distance, v^2 / (2 d g), not from the time: stopping from 27.8
    // m/s in 40 m would be about 0.98 g. Asphalt has a coefficient of 1, so the efficiency is the
    // same figure, capped.
    EXPECT_FLOAT_EQ(r.avg_decel_g, v * v / (2.0f * r.stopping_distance_m * 9.80665f));
    EXPECT_FLOAT_EQ(r.abs_efficiency, std::min(r.avg_decel_g, 1.5f));
    EXPECT_GE(r.peak_decel_g, r.avg_decel_g * 0.9f);
}

TEST(ProtocolB, ACarThatDoesNotMoveCountsATenthOfAMetre) {
    // Starting at rest, the run ends after its first step, hence a time of dt. The distance is
    // held at 0.1 m, which gives the average deceleration a nonzero divisor, and it comes out as
    // 0.
    const ProtocolBResult r = *run_braking_test(default_car_config(), SurfaceType::Asphalt, 0.0f, dt);
    EXPECT_EQ(r.stopping_distance_m, 0.1f);
    EXPECT_EQ(r.avg_decel_g, 0.0f);
    EXPECT_FLOAT_EQ(r.stopping_time_s, dt);
}

TEST(ProtocolC, GradientComparesTheLastEntryWithTheOneAQuarterIn) {
    std::vector<float> steer(40), lateral(40);
    for (int i = 0; i < 40; ++i) {
        steer[i] = static_cast<float>(i);
        lateral[i] = 0.1f * static_cast<float>(i);
    }
    steer[0] = -100.0f;  // the first entry is not the reference
    // With 40 entries the reference is index 10, giving 29 / 2.9 = 10. Had entry 0 been used, its
    // -100 would show in the result.
    EXPECT_FLOAT_EQ(understeer_gradient(steer, lateral), (39.0f - 10.0f) / (3.9f - 1.0f));
    const std::span<const float> nine_steer(steer.data(), 9), nine_lateral(lateral.data(), 9);
    // Nine entries are too few for a gradient and yield 0. So does the unchanging lateral series
    // below, which would otherwise divide by zero.
    EXPECT_EQ(understeer_gradient(nine_steer, nine_lateral), 0.0f);
    const std::vector<float> flat(40, 0.5f);
    EXPECT_EQ(understeer_gradient(steer, flat), 0.0f);
}

TEST(ProtocolC, SpinIsJudgedBeforeRunningWide) {
    EXPECT_EQ(skidpad_departure(2.0f, 41.0f, 6.0f), SkidpadDepartureMode::OversteerSpin);
    // A spin counts at once, even at 0.5 s, while running wide is not judged until after 1.5 s.
    // Limits have to be exceeded, so 40 is not yet a spin and 4.5 not yet wide, and a negative
    // deviation counts like a positive one.
    EXPECT_EQ(skidpad_departure(0.5f, 41.0f, 0.0f), SkidpadDepartureMode::OversteerSpin);
    EXPECT_EQ(skidpad_departure(2.0f, 40.0f, -4.6f), SkidpadDepartureMode::Understeer);
    EXPECT_EQ(skidpad_departure(1.5f, 10.0f, 6.0f), std::nullopt);  // not before 1.5 s
    EXPECT_EQ(skidpad_departure(2.0f, 10.0f, 4.5f), std::nullopt);
}

TEST(ProtocolC, DefaultCarCirclesUntilItLeavesTheCircle) {
    const ProtocolCResult r = *run_skidpad_test(default_car_config(), SurfaceType::Asphalt, 40.0f, dt);
    EXPECT_EQ(r.radius_m, 40.0f);
    EXPECT_GT(r.peak_lateral_accel_g, 0.5f);
    EXPECT_GT(r.critical_speed_kmh, 15.0f);
    EXPECT_NE(r.departure_mode, SkidpadDepartureMode::Timeout);
    EXPECT_LT(r.test_duration_s, 60.0f);
}

TEST(ProtocolD, SteerStepsAtOneAndAHalfAndThreeSeconds) {
    EXPECT_EQ(step_steer_input(0.0f), 0.4f);
    EXPECT_EQ(step_steer_input(1.49f), 0.4f);
    // The switching times belong to the phase they start: at 1.5 s the steering is already
    // reversed, and at 3 s it is already straight.
    EXPECT_EQ(step_steer_input(1.5f), -0.4f);
    EXPECT_EQ(step_steer_input(2.99f), -0.4f);
    EXPECT_EQ(step_steer_input(3.0f), 0.0f);
}

TEST(ProtocolD, StatusRulesInOrder) {
    EXPECT_EQ(step_steer_status(56.0f, 0.0f, 0.0f), StepSteerStatus::Spun);
    EXPECT_EQ(step_steer_status(10.0f, -61.0f, 0.0f), StepSteerStatus::Spun);
    EXPECT_EQ(step_steer_status(26.0f, 0.0f, 0.0f), StepSteerStatus::Drifting);
    EXPECT_EQ(step_steer_status(10.0f, 0.0f, -16.0f), StepSteerStatus::Drifting);
    // 25, 60 and 15 together are still stable, while the rows above leave that state at 26, -61
    // and -16.
    EXPECT_EQ(step_steer_status(25.0f, 60.0f, 15.0f), StepSteerStatus::Stable);
}

TEST(ProtocolD, DefaultCarAnswersTheStep) {
    const ProtocolDResult r = *run_step_steer_test(default_car_config(), SurfaceType::Asphalt, 80.0f, dt);
    EXPECT_EQ(r.test_speed_kmh, 80.0f);
    EXPECT_GT(r.peak_yaw_rate_deg_s, 5.0f);
    EXPECT_GT(r.yaw_response_delay_s, 0.0f);
    // The response has to come before the steering reverses at 1.5 s.
    EXPECT_LT(r.yaw_response_delay_s, 1.5f);
}

TEST(ProtocolE, CoastDownSlowsByDragAlone) {
    const ProtocolEResult r = *run_coast_down_test(default_car_config(), SurfaceType::Asphalt, 100.0f, dt);
    EXPECT_EQ(r.v0_kmh, 100.0f);
    EXPECT_GT(r.coast_distance_m, 100.0f);
    EXPECT_GT(r.avg_drag_decel_g, 0.0f);
    EXPECT_LT(r.avg_drag_decel_g, 0.3f);
    const ProtocolEResult deep = *run_coast_down_test(default_car_config(), SurfaceType::DeepSand, 100.0f, dt);
    EXPECT_LT(deep.coast_distance_m, r.coast_distance_m);
}

TEST(ProtocolJson, RecordsWriteTheirKeysInOrder) {
    ProtocolAResult a;
    a.surface = SurfaceType::PackedSnow;
    a.t50_s = 2.5f;
    // JSON has no NaN, so it is written as null, just like a target that was not reached; a reader
    // of the file cannot tell the two apart.
    a.peak_accel_g = NAN;
    a.v_terminal_kmh = 120.0f;
    base::json::Writer w;
    write_protocol_a_result(w, a);
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"surface\": \"PackedSnow\",\n"
              "  \"t50_s\": 2.5,\n"
              "  \"t100_s\": null,\n"
              "  \"t160_s\": null,\n"
              "  \"t400m_s\": null,\n"
              "  \"v400m_kmh\": null,\n"
              "  \"peak_accel_g\": null,\n"
              "  \"wheelspin_loss_index\": 0.0,\n"
              "  \"v_terminal_kmh\": 120.0,\n"
              "  \"total_sim_time_s\": 0.0\n"
              "}");

    ProtocolCResult c;
    c.departure_mode = SkidpadDepartureMode::OversteerSpin;
    base::json::Writer wc;
    write_protocol_c_result(wc, c);
    EXPECT_NE(wc.text().find("\"departure_mode\": \"OversteerSpin\",\n  \"test_duration_s\""), std::string::npos);

    ProtocolDResult d;
    d.recovery_status = StepSteerStatus::Drifting;
    base::json::Writer wd;
    write_protocol_d_result(wd, d);
    EXPECT_NE(wd.text().find("\"recovery_status\": \"Drifting\"\n}"), std::string::npos);
}

}  // namespace
}  // namespace wheelbase::sim
