// Braking and reversing experiments: their control rules, status rules,
// cadence bookkeeping and the reverse runs over a list of vehicles.

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "wheelbase/presets.hpp"
#include "wheelbase/sim/experiments.hpp"
#include "wheelbase/sim/test_run.hpp"

namespace wheelbase::sim {
namespace {

// Runs whole braking and reversing experiments on preset cars and checks the small rules they are
// built from. Each run takes a configuration, surfaces and a time step, and returns either an
// error or a result whose status comes from a separate threshold function. Those functions and the
// cadence tracker are tested on hand-picked numbers, where the limits can be hit exactly. The full
// runs are mostly held to ranges and comparisons, so the car model can be retuned without
// rewriting them. This step of 1/120 s is shared by the runs that are meant to succeed.
constexpr float dt = 1.0f / 120.0f;

TEST(Experiments, EveryRunRefusesABadTimeStepAtOnce) {
    const CarConfigRaw c = default_car_config();
    const SurfaceType s = SurfaceType::Asphalt;
    // The lambdas wrap runs with different arguments so that one loop can feed them the same bad
    // steps. They capture c and s by reference and must not outlive this test.
    const std::vector<std::function<bool(float)>> runs = {
        [&](float step) { return run_braking_straight_line(c, s, 100.0f, true, step).ok(); },
        [&](float step) { return run_braking_split_mu(c, s, SurfaceType::Oil, 100.0f, step).ok(); },
        [&](float step) { return run_braking_cornering(c, s, 50.0f, 60.0f, step).ok(); },
        [&](float step) { return run_braking_cadence(c, s, 100.0f, step).ok(); },
        [&](float step) { return run_reverse_straight_line(c, s, 3.0f, step).ok(); },
        [&](float step) { return run_reverse_step_steer(c, s, step).ok(); },
    };
    // NaN compares false with everything, so a plain test for a step of zero or less would let it
    // through. 1e-9 is positive and finite but still refused, as a run would need a huge number of
    // steps.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY, 1e-9f})
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(runs[i](bad));
        }
    // Here the step is fine and the duration is not: a run without an end could never return.
    EXPECT_FALSE(run_reverse_straight_line(c, s, INFINITY, dt).ok());
}

TEST(BrakingStraightLine, PulseSteersOnlyBetweenFiveAndTwelveHundredths) {
    struct Case {
        float elapsed;
        bool pulse;
        float steer;
    };
    // Both ends of the window, 0.05 and 0.12, still steer. Without the pulse flag the answer is 0
    // even inside the window.
    const Case cases[] = {
        {0.04f, true, 0.0f}, {0.05f, true, 0.25f}, {0.12f, true, 0.25f},
        {0.13f, true, 0.0f}, {0.05f, false, 0.0f}, {0.08f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(braking_pulse_steer(c.elapsed, c.pulse), c.steer);
    }
}

TEST(BrakingStraightLine, DefaultCarStopsStraightWithoutThePulse) {
    const BrakingStraightLineResult r =
        *run_braking_straight_line(default_car_config(), SurfaceType::Asphalt, 100.0f, false, dt);
    EXPECT_EQ(r.speed_kmh, 100.0f);
    // Exactly zero, not merely small: with no steering and the same surface under all wheels, left
    // and right forces must cancel without a rounding residue.
    EXPECT_EQ(r.heading_change_deg, 0.0f);
    EXPECT_EQ(r.lateral_drift_m, 0.0f);
    EXPECT_EQ(r.stability, BrakingStabilityRating::StableStop);
    EXPECT_FALSE(r.steer_pulse);
    EXPECT_GE(r.abs_active_pct, 0.0f);
    EXPECT_LE(r.abs_active_pct, 100.0f);

    const BrakingStraightLineResult pulsed =
        *run_braking_straight_line(default_car_config(), SurfaceType::Asphalt, 100.0f, true, dt);
    EXPECT_TRUE(pulsed.steer_pulse);
    // The same car and speed with the pulse must turn a little, which shows that the flag reaches
    // the steering.
    EXPECT_GT(pulsed.heading_change_deg, 0.0f);
}

TEST(BrakingExperiments, StatusRulesTakeTheWorstFirst) {
    // The limits are exclusive. For braking stability, 31 and 46 are major and 9 is minor, while 8
    // in the first argument is still a stable stop.
    EXPECT_EQ(braking_stability(31.0f, 0.0f), BrakingStabilityRating::MajorInstability);
    EXPECT_EQ(braking_stability(0.0f, 46.0f), BrakingStabilityRating::MajorInstability);
    EXPECT_EQ(braking_stability(9.0f, 0.0f), BrakingStabilityRating::MinorInstability);
    EXPECT_EQ(braking_stability(8.0f, 10.0f), BrakingStabilityRating::StableStop);
    EXPECT_EQ(split_mu_status(46.0f, 0.0f, 0.0f), SplitMuStatus::SpunOut);
    EXPECT_EQ(split_mu_status(0.0f, 36.0f, 0.0f), SplitMuStatus::SpunOut);
    EXPECT_EQ(split_mu_status(0.0f, 0.0f, 1.6f), SplitMuStatus::Pulled);
    // The second and third arguments sit right on their limits, 35 and 1.5, and the lane still
    // counts as held.
    EXPECT_EQ(split_mu_status(5.0f, 35.0f, 1.5f), SplitMuStatus::HeldLane);
    // The second argument, 7, is enough for RanWide by itself, but SpunOut is tested first and
    // hides it.
    EXPECT_EQ(cornering_braking_behavior(36.0f, 7.0f), CorneringBrakingBehavior::SpunOut);
    EXPECT_EQ(cornering_braking_behavior(35.0f, 7.0f), CorneringBrakingBehavior::RanWide);
    EXPECT_EQ(cornering_braking_behavior(35.0f, 6.0f), CorneringBrakingBehavior::HeldLine);
    // A J-turn that spins is SpunOut even when it also never yawed enough.
    EXPECT_EQ(reverse_steer_status(46.0f, 0.0f, 1.0f), ReverseSteerStatus::SpunOut);
    EXPECT_EQ(reverse_steer_status(0.0f, 46.0f, 1.0f), ReverseSteerStatus::SpunOut);
    EXPECT_EQ(reverse_steer_status(0.0f, 0.0f, 4.9f), ReverseSteerStatus::Unresponsive);
    // Here 5 is the smallest yaw that counts as responsive, so this limit is inclusive from below,
    // while both 45s are still no spin.
    EXPECT_EQ(reverse_steer_status(45.0f, 45.0f, 5.0f), ReverseSteerStatus::Responsive);
}

TEST(BrakingSplitMu, LeftWheelsStandOnTheLeftSurface) {
    // The order the run passes to the car: front left, front right, rear left, rear right.
    TestRun run = place_test_car(new_test_run(default_car_config(), dt), 0, 0, 0, 20.0f, 0);
    CarControls brake;
    brake.brake = 1.0f;
    // One step is enough, since telemetry records the surface a wheel was stepped on.
    step_test_run_on(run, brake, {SurfaceType::Asphalt, SurfaceType::SheetIce, SurfaceType::Asphalt,
                                  SurfaceType::SheetIce});
    EXPECT_EQ(run.car.telemetry[0].surface, SurfaceType::Asphalt);
    EXPECT_EQ(run.car.telemetry[1].surface, SurfaceType::SheetIce);
    EXPECT_EQ(run.car.telemetry[2].surface, SurfaceType::Asphalt);
    EXPECT_EQ(run.car.telemetry[3].surface, SurfaceType::SheetIce);

    const BrakingSplitMuResult split =
        *run_braking_split_mu(default_car_config(), SurfaceType::Asphalt, SurfaceType::SheetIce, 100.0f, dt);
    // The even run is the yardstick: same car, speed and left surface, so a longer stop and a
    // larger turn can come only from the ice on the right.
    const BrakingSplitMuResult even =
        *run_braking_split_mu(default_car_config(), SurfaceType::Asphalt, SurfaceType::Asphalt, 100.0f, dt);
    EXPECT_EQ(split.surface_left, SurfaceType::Asphalt);
    EXPECT_EQ(split.surface_right, SurfaceType::SheetIce);
    EXPECT_EQ(even.status, SplitMuStatus::HeldLane);
    EXPECT_GT(split.heading_change_deg, even.heading_change_deg);
    EXPECT_GT(split.stopping_distance_m, even.stopping_distance_m);
}

TEST(BrakingCornering, DefaultCarBrakesOnACircle) {
    const BrakingCorneringResult r =
        *run_braking_cornering(default_car_config(), SurfaceType::Asphalt, 50.0f, 60.0f, dt);
    EXPECT_EQ(r.radius_m, 50.0f);
    // Loose bounds, so the test says that the car moved, yawed and stopped, without fixing how
    // well it does so.
    EXPECT_GT(r.stop_displacement_m, 5.0f);
    EXPECT_GT(r.peak_yaw_rate_deg_s, 0.0f);
    EXPECT_GE(r.max_radial_deviation_m, 0.0f);
}

TEST(BrakingCadence, ReleasesAreTimedOncePerPeriod) {
    // A wheel counts as rolling again below a slip of 0.12. The negative slip in the first set is
    // small in magnitude and passes, while the third set fails on its 0.2.
    const std::array<float, 4> rolling = {0.01f, 0.0f, -0.02f, 0.05f};
    const std::array<float, 4> locked = {1.0f, 0.3f, 0.2f, 0.1f};
    const std::array<float, 4> easing = {0.2f, 0.1f, 0.0f, 0.0f};

    // Every wheel is already rolling at the release: 0 ms, once for the whole release phase.
    CadenceReleaseTracker clean;
    // 0.1 lies in the braking phase, and the other three times lie in one release phase. The first
    // of them records the recovery, and the later two must not add more.
    for (float t : {0.1f, 0.2f, 0.25f, 0.29f}) clean.after_step(t, rolling);
    EXPECT_EQ(clean.recoveries_ms(), std::vector<float>{0.0f});
    EXPECT_EQ(clean.locked_release_count(), 0u);
    EXPECT_EQ(clean.brake_cycle_count(), 1u);

    // A locked wheel at the release counts, and the recovery takes until every wheel is below 0.12.
    CadenceReleaseTracker late;
    // The release is first seen at 0.16 with a wheel at slip 1. At 0.2 one wheel is still above
    // the limit, and at 0.26 none is, so the recovery takes 0.26 - 0.16 = 0.1 s, or 100 ms.
    late.after_step(0.16f, locked);
    late.after_step(0.2f, easing);
    late.after_step(0.26f, rolling);
    late.after_step(0.31f, rolling);  // next period, braking again
    late.after_step(0.46f, rolling);  // its release
    EXPECT_EQ(late.locked_release_count(), 1u);
    ASSERT_EQ(late.recoveries_ms().size(), 2u);
    EXPECT_NEAR(late.recoveries_ms()[0], 100.0f, 0.01f);
    EXPECT_EQ(late.recoveries_ms()[1], 0.0f);
    // The mean includes releases that needed no time: (100 + 0) / 2 = 50.
    EXPECT_NEAR(late.mean_recovery_ms(), 50.0f, 0.01f);
    EXPECT_EQ(late.brake_cycle_count(), 1u);

    // Without a recorded recovery the mean is 0 rather than the result of dividing by zero.
    EXPECT_EQ(CadenceReleaseTracker{}.mean_recovery_ms(), 0.0f);
}

TEST(BrakingCadence, CarStoppingInTheFirstPeriodCountsOneCycle) {
    const BrakingCadenceResult slow =
        *run_braking_cadence(default_car_config(), SurfaceType::Asphalt, 5.0f, dt);
    // 5 km/h is about 1.4 m/s, slow enough to stop before the first 0.3 s period is over. A
    // cut-off period still counts as a cycle.
    EXPECT_LT(slow.stopping_time_s, 0.3f);
    EXPECT_EQ(slow.brake_cycle_count, 1u);

    const BrakingCadenceResult fast =
        *run_braking_cadence(default_car_config(), SurfaceType::Asphalt, 100.0f, dt);
    EXPECT_GT(fast.brake_cycle_count, 3u);
    EXPECT_GT(fast.stopping_distance_m, slow.stopping_distance_m);
    EXPECT_GE(fast.mean_recovery_ms, 0.0f);
    EXPECT_LT(fast.mean_recovery_ms, 150.0f);
}

TEST(ReverseStraightLine, NoDurationStaysAtTheOrigin) {
    const ReverseStraightLineResult r =
        *run_reverse_straight_line(default_car_config(), SurfaceType::Asphalt, 0.0f, dt);
    // Zero is a valid duration, unlike a zero time step, and the car keeps its starting state.
    EXPECT_EQ(r.distance_m, 0.0f);
    EXPECT_EQ(r.peak_yaw_rate_deg_s, 0.0f);
    EXPECT_TRUE(r.tracks_straight);
}

TEST(ReverseStraightLine, DefaultCarBacksUpStraight) {
    const ReverseStraightLineResult r =
        *run_reverse_straight_line(default_car_config(), SurfaceType::Asphalt, 3.0f, dt);
    EXPECT_EQ(r.duration_s, 3.0f);
    EXPECT_GT(r.distance_m, 3.0f);
    EXPECT_GT(r.final_speed_kmh, 5.0f);
    EXPECT_TRUE(r.tracks_straight);
}

TEST(ReverseStepSteer, CarThatNeverYawsReportsFifteenHundredMilliseconds) {
    CarConfigRaw stuck = default_car_config();
    // Without reverse force the car never gets moving, so steering cannot yaw it. The response
    // time then takes its upper limit of 1500 ms instead of staying unset.
    stuck.max_reverse_force = 0.0f;
    const ReverseStepSteerResult r = *run_reverse_step_steer(stuck, SurfaceType::Asphalt, dt);
    EXPECT_EQ(r.countersteer_response_ms, 1500.0f);
    // Neither direction yaws, so the asymmetry has nothing to compare. It must be 0 and not NaN.
    EXPECT_EQ(r.yaw_asymmetry_pct, 0.0f);
    EXPECT_EQ(r.status, ReverseSteerStatus::Unresponsive);
}

TEST(ReverseExperiment, RunsEveryVehicleInOrder) {
    const CarConfigRaw a = default_car_config();
    const CarConfigRaw b = kart_preset();
    const std::vector<ReverseExperimentEntry> entries = {{"sedan", "Sedan", "road", a}, {"kart", "Kart", "kart", b}};
    const auto results = run_reverse_experiment(entries, SurfaceType::Asphalt, dt);
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].vehicle_id, "sedan");
    EXPECT_EQ((*results)[1].vehicle_name, "Kart");
    EXPECT_EQ((*results)[1].category, "kart");
    EXPECT_EQ((*results)[0].straight_line.duration_s, 3.0f);
    // The kart runs second in the list, so equality with a run on its own shows that the sedan
    // before it left nothing behind.
    const ReverseStepSteerResult direct = *run_reverse_step_steer(b, SurfaceType::Asphalt, dt);
    EXPECT_EQ((*results)[1].step_steer.peak_yaw_rate_pos_steer_deg_s, direct.peak_yaw_rate_pos_steer_deg_s);
    EXPECT_EQ((*results)[1].step_steer.countersteer_response_ms, direct.countersteer_response_ms);

    // One bad step fails the whole experiment; no partial list is returned.
    EXPECT_FALSE(run_reverse_experiment(entries, SurfaceType::Asphalt, 0.0f).ok());
}

}  // namespace
}  // namespace wheelbase::sim
