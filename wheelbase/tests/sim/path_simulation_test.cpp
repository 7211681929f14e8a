// Driving the built-in paths, the failure rules and their messages.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "wheelbase/sim/path_simulation.hpp"

namespace wheelbase::sim {
namespace {

constexpr float dt = 1.0f / 120.0f;

TEST(PathSimulation, DefaultCarDrivesTheOpenPathToItsEnd) {
    const SimPath path = dynamic_straight_with_turns();
    const PathSimulationResult r = *simulate_sim_path(default_car_config(), SurfaceType::Asphalt, path, 120.0f, dt);
    EXPECT_EQ(r.status, PathSimulationStatus::Completed);
    EXPECT_FALSE(r.failure_reason);
    EXPECT_EQ(r.path_name, "Dynamic Straight With Turns");
    EXPECT_EQ(r.path_length_m, path.total_length_m);
    EXPECT_GE(r.distance_covered_m, path.total_length_m - 8.0f);
    EXPECT_GT(r.completion_pct, 97.0f);
    EXPECT_LT(r.max_lateral_deviation_m, 5.0f);
    EXPECT_LE(r.rms_lateral_deviation_m, r.max_lateral_deviation_m);
    EXPECT_GT(r.max_speed_kmh, r.avg_speed_kmh);
    EXPECT_GT(r.max_lateral_accel_g, r.mean_lateral_accel_g);
    EXPECT_GT(r.mean_rolling_resistance_n, 100.0f);
    EXPECT_GE(r.max_drive_thrust_n, r.mean_drive_thrust_n);
    EXPECT_EQ(r.surface, SurfaceType::Asphalt);
}

TEST(PathSimulation, LapOfTheCircuitEndsBackAtTheStart) {
    const SimPath path = hypothetical_grand_prix_circuit();
    const PathSimulationResult r = *simulate_sim_path(default_car_config(), SurfaceType::Asphalt, path, 180.0f, dt);
    EXPECT_EQ(r.status, PathSimulationStatus::Completed);
    // On a closed path the finish lies at the start, so this rules out a run that counts as
    // complete the moment it begins.
    EXPECT_GT(r.total_time_s, 5.0f);
    EXPECT_GE(r.distance_covered_m, 0.95f * path.total_length_m);
    EXPECT_GT(r.completion_pct, 95.0f);
}

TEST(PathSimulation, TimeLimitEndsARunWithoutAReason) {
    // Three seconds are too short for the lap, so the clock ends the run. That is not a failure,
    // hence no reason, and the end may be off by a step because time advances in whole steps.
    const PathSimulationResult r =
        *simulate_sim_path(default_car_config(), SurfaceType::Asphalt, hypothetical_grand_prix_circuit(), 3.0f, dt);
    EXPECT_EQ(r.status, PathSimulationStatus::TimeLimit);
    EXPECT_FALSE(r.failure_reason);
    EXPECT_NEAR(r.total_time_s, 3.0f, dt);
}

TEST(PathSimulation, CarStallingInDeepSandBogsDownThreeSecondsAfterTheStart) {
    const PathSimulationResult r =
        *simulate_sim_path(default_car_config(), SurfaceType::DeepSand, dynamic_straight_with_turns(), 60.0f, dt);
    ASSERT_EQ(r.status, PathSimulationStatus::BoggedDown);
    // Below 0.6 m/s all along: the stuck timer runs from 2 s on and passes 3 s.
    EXPECT_NEAR(r.total_time_s, 5.0f, 2.0f * dt);
    ASSERT_TRUE(r.failure_reason);
    const std::string& why = *r.failure_reason;
    // rfind with position 0 is a prefix test. The message carries a measured speed and forces, so
    // just its fixed words are matched, plus the leading 0 that puts the speed below 1 m/s.
    EXPECT_EQ(why.rfind("Vehicle bogged down at 0.", 0), 0u) << why;
    EXPECT_NE(why.find(" m/s (RR force "), std::string::npos) << why;
    EXPECT_NE(why.find(" N exceeded forward tire thrust "), std::string::npos) << why;
    EXPECT_EQ(why.substr(why.size() - 3), " N)");
}

TEST(PathSimulation, FailureTimersAndThresholds) {
    // 60 degrees of sideslip for exactly 1 s does not fail yet; the next step does.
    PathFailureWatch spin;
    // Steps of 0.125 s are exact in binary, so eight of them add up to exactly 1 s, and the limit
    // has to be exceeded, not just reached.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(spin.after_step(1.0f, 0.125f, 10.0f, 0.0f, 60.0f));
    EXPECT_EQ(spin.after_step(1.0f, 0.125f, 10.0f, 0.0f, 60.0f), PathSimulationStatus::YawInstability);

    // A deviation of 23 m is outside on either side, whatever its sign. Twelve steps make 1.5 s,
    // which is still allowed, and the thirteenth passes it.
    PathFailureWatch wide;
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(wide.after_step(1.0f, 0.125f, 10.0f, -23.0f, 0.0f));
    EXPECT_EQ(wide.after_step(1.0f, 0.125f, 10.0f, -23.0f, 0.0f), PathSimulationStatus::DepartedCorridor);
    PathFailureWatch back;
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(back.after_step(1.0f, 0.125f, 10.0f, 23.0f, 0.0f));
    EXPECT_FALSE(back.after_step(1.0f, 0.125f, 10.0f, 1.0f, 0.0f));  // back inside: the timer restarts
    EXPECT_EQ(back.off_corridor_s, 0.0f);

    // Slow in the first 2 s does not count; a burst of speed takes back twice its time.
    PathFailureWatch stuck;
    EXPECT_FALSE(stuck.after_step(2.0f, 0.5f, 0.1f, 0.0f, 0.0f));
    EXPECT_EQ(stuck.stuck_s, 0.0f);
    // Four slow steps bring the timer to 2 s, and the fast one takes off 2 x 0.5 = 1 s instead of
    // clearing it as the corridor timer is cleared. Four more slow steps reach 3 s, which is still
    // allowed, and the fifth goes to 3.5 s.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(stuck.after_step(3.0f, 0.5f, 0.1f, 0.0f, 0.0f));
    EXPECT_FALSE(stuck.after_step(3.0f, 0.5f, 5.0f, 0.0f, 0.0f));
    EXPECT_EQ(stuck.stuck_s, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(stuck.after_step(3.0f, 0.5f, 0.1f, 0.0f, 0.0f));
    EXPECT_EQ(stuck.after_step(3.0f, 0.5f, 0.1f, 0.0f, 0.0f), PathSimulationStatus::BoggedDown);
}

TEST(PathSimulation, RefusesPathsWithoutPointsAndBadSteps) {
    // new_sim_path accepts two equal points but leaves nothing to follow, so the simulation has to
    // do the refusing.
    SimPath empty = *new_sim_path("dot", std::vector<Vec2>{{1, 1}, {1, 1}}, true);
    ASSERT_TRUE(empty.points.empty());
    const auto r = simulate_sim_path(default_car_config(), SurfaceType::Asphalt, empty, 10.0f, dt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Path \"dot\" has no points to drive along");
    const SimPath path = dynamic_straight_with_turns();
    // With a step of zero or less the clock would never reach the time limit, and no finite step
    // would ever reach the infinite limit tried below.
    for (float bad : {0.0f, -0.01f, NAN, INFINITY})
        EXPECT_FALSE(simulate_sim_path(default_car_config(), SurfaceType::Asphalt, path, 10.0f, bad).ok());
    EXPECT_FALSE(simulate_sim_path(default_car_config(), SurfaceType::Asphalt, path, INFINITY, dt).ok());
}

TEST(PathSimulation, GripAccelerationFollowsTheSurface) {
    // The result is the surface's friction coefficient times standard gravity: 1 for asphalt, and
    // 0.12 x 9.80665 = 1.176798 for oil.
    EXPECT_EQ(surface_grip_accel(SurfaceType::Asphalt), 9.80665f);
    EXPECT_FLOAT_EQ(surface_grip_accel(SurfaceType::Oil), 1.176798f);
}

}  // namespace
}  // namespace wheelbase::sim
