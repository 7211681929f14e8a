// The single-track motorbike step: sliding out, wheelies, the tire's slide
// blend, an unloaded front tire and heading wrap.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "wheelbase/sim/motorbike.hpp"

namespace wheelbase::sim {
namespace {

// Steps a single-track motorbike and checks the branches of its state: crashed, halted, front
// wheel lifted, sliding, and normal riding. A step changes the bike in place and returns whether
// it was accepted. Flags set by one step steer the next, so a test either sets them by hand or
// takes several steps in order. The round numbers in this configuration let loads be worked out on
// paper: 250 kg split evenly puts about 1226 N on each wheel at rest.
MotorbikeConfig sport_bike() {
    MotorbikeConfig c;
    c.tire_b = 10.0f;
    c.tire_c = 1.9f;
    c.tire_d = 1.0f;
    c.tire_e = 0.97f;
    c.slide_grip = 0.8f;
    c.mass = 250.0f;
    c.wheelbase = 1.4f;
    c.cg_height = 0.6f;
    c.front_weight_fraction = 0.5f;
    c.max_steer_angle = 0.5f;
    c.steer_rate = 8.0f;
    c.steer_force_gain = 2000.0f;
    c.max_drive_force = 3000.0f;
    c.max_front_brake_force = 2500.0f;
    c.max_rear_brake_force = 1200.0f;
    c.drag_coefficient = 0.6f;
    return c;
}

TEST(Motorbike, CrashedBikeSlidesToRestAtOnceWithALongStep) {
    Motorbike bike{sport_bike(), {}};
    bike.state.crashed = true;
    bike.state.position = {3.0f, 4.0f};
    bike.state.velocity = {10.0f, 5.0f};
    MotorbikeControls full;
    full.throttle = 1.0f;
    // A step of 0.4 s is long enough to use up the whole decay. The velocity must end at zero
    // rather than turn negative, and since the position does not move, velocity is updated first.
    ASSERT_TRUE(step_motorbike(bike, full, SurfaceType::Asphalt, 0.4f));
    EXPECT_EQ(bike.state.velocity, (Vec2{0.0f, 0.0f}));
    EXPECT_EQ(bike.state.position, (Vec2{3.0f, 4.0f}));
    EXPECT_EQ(bike.state.speed, 0.0f);
    EXPECT_TRUE(bike.state.crashed);
}

TEST(Motorbike, HaltedBikeDecaysByTwoAndAHalfPerSecond) {
    Motorbike bike{sport_bike(), {}};
    bike.state.halted = true;
    bike.state.velocity = {10.0f, 0.0f};
    ASSERT_TRUE(step_motorbike(bike, MotorbikeControls{}, SurfaceType::Asphalt, 0.1f));
    // One step keeps 1 - 2.5 * 0.1 = 0.75 of the speed. The position then uses the new speed, 7.5
    // * 0.1 = 0.75, where the old one would give 1.
    EXPECT_FLOAT_EQ(bike.state.velocity.x, 7.5f);
    EXPECT_FLOAT_EQ(bike.state.position.x, 0.75f);
}

TEST(Motorbike, WheelieCutsTheNextStepsDrive) {
    const MotorbikeConfig c = sport_bike();
    Motorbike bike{c, {}};
    MotorbikeControls full;
    full.throttle = 1.0f;
    ASSERT_TRUE(step_motorbike(bike, full, SurfaceType::Asphalt, 0.01f));
    // Full drive moves 3000 * 0.6 / 1.4, about 1286 N, to the rear, more than the 1226 N resting
    // on the front. The load is held at 0 and the lift is remembered.
    EXPECT_TRUE(bike.state.front_lifted);
    EXPECT_EQ(bike.state.front_load, 0.0f);

    ASSERT_TRUE(step_motorbike(bike, full, SurfaceType::Asphalt, 0.01f));
    // The remembered lift cuts drive to 0.6 for this step: 1800 N moves about 771 N back and
    // leaves about 455 N in front, so the flag clears again. Reading the flag before updating it
    // is what makes the cut arrive one step late.
    const float drive = 1.0f * c.max_drive_force * 0.6f;
    const float transfer = drive * c.cg_height / c.wheelbase;
    EXPECT_FLOAT_EQ(bike.state.front_load, 9.81f * c.mass * c.front_weight_fraction - transfer);
    EXPECT_FALSE(bike.state.front_lifted);
}

TEST(Motorbike, TireBlendsIntoTheSlideBeyondTwentyTwoHundredths) {
    MotorbikeConfig c = sport_bike();
    MotorbikeConfig other_slide = c;
    other_slide.slide_grip = 0.3f;
    MotorbikeConfig other_peak = c;
    other_peak.tire_d = 1.4f;
    const float load = 1500.0f;
    const float mu = 0.9f;

    // At 0.22 the slide grip plays no part.
    EXPECT_EQ(motorbike_tire_force(c, load, mu, 0.22f), motorbike_tire_force(other_slide, load, mu, 0.22f));
    EXPECT_NE(motorbike_tire_force(c, load, mu, 0.22f), motorbike_tire_force(other_peak, load, mu, 0.22f));
    // From 0.57 on only the slide grip counts.
    EXPECT_FLOAT_EQ(motorbike_tire_force(c, load, mu, 0.6f), 0.8f * load * mu);
    EXPECT_FLOAT_EQ(motorbike_tire_force(c, load, mu, -0.6f), -0.8f * load * mu);
    // At the end of the blend the peak value may leave only a trace, hence a tolerance instead of
    // equality.
    EXPECT_NEAR(motorbike_tire_force(c, load, mu, 0.57f), motorbike_tire_force(other_peak, load, mu, 0.57f), 0.01f);
    // Between them both parts show.
    const float mid = motorbike_tire_force(c, load, mu, 0.4f);
    EXPECT_NE(mid, motorbike_tire_force(other_slide, load, mu, 0.4f));
    EXPECT_NE(mid, motorbike_tire_force(other_peak, load, mu, 0.4f));
    EXPECT_EQ(motorbike_tire_force(c, 0.0f, mu, 0.3f), 0.0f);
}

TEST(Motorbike, UnloadedFrontTireGivesNoForceAndTheFrontBrakeNothing) {
    MotorbikeConfig c = sport_bike();
    // No weight rests on the front, and drive of 0.4 * 3000 = 1200 N outweighs the 0.2 * 2500 =
    // 500 N of front braking. Load keeps shifting rearwards in both bikes and the front stays at
    // 0.
    c.front_weight_fraction = 0.0f;
    MotorbikeControls drive;
    drive.throttle = 0.4f;
    MotorbikeControls drive_and_brake = drive;
    drive_and_brake.front_brake = 0.2f;

    Motorbike a{c, {}};
    Motorbike b{c, {}};
    a.state.velocity = b.state.velocity = {10.0f, 0.0f};
    ASSERT_TRUE(step_motorbike(a, drive, SurfaceType::Asphalt, 0.01f));
    ASSERT_TRUE(step_motorbike(b, drive_and_brake, SurfaceType::Asphalt, 0.01f));
    EXPECT_EQ(a.state.front_load, 0.0f);
    EXPECT_EQ(b.state.front_load, 0.0f);
    // Exact equality: a brake on an unloaded wheel must add nothing at all.
    EXPECT_EQ(a.state.velocity, b.state.velocity);
    EXPECT_EQ(a.state.yaw_rate, b.state.yaw_rate);
}

TEST(Motorbike, HeadingPastPiWrapsToJustAboveMinusPi) {
    Motorbike bike{sport_bike(), {}};
    bike.state.heading = 3.1f;
    bike.state.yaw_rate = 10.0f;
    // The heading rises by roughly 0.1 to about 3.2, past pi, and loses a full turn, which leaves
    // about -3.08.
    ASSERT_TRUE(step_motorbike(bike, MotorbikeControls{}, SurfaceType::Asphalt, 0.01f));
    EXPECT_GT(bike.state.heading, -std::numbers::pi_v<float>);
    EXPECT_LT(bike.state.heading, -3.0f);
}

TEST(Motorbike, HardLockAtLargeSlipCrashes) {
    Motorbike bike{sport_bike(), {}};
    bike.state.velocity = {5.0f, -5.0f};  // sliding sideways at 45 degrees
    // The angle is preset to the full lock, so the crash does not depend on how fast the steering
    // gets there.
    bike.state.steer_angle = 0.5f;
    MotorbikeControls lock;
    lock.steer = 1.0f;
    ASSERT_TRUE(step_motorbike(bike, lock, SurfaceType::Asphalt, 0.01f));
    EXPECT_TRUE(bike.state.crashed);
}

TEST(Motorbike, NegativeSteeringLockIsRefused) {
    MotorbikeConfig c = sport_bike();
    // A negative lock would make the range from -max to max run backwards, from 0.1 to -0.1.
    c.max_steer_angle = -0.1f;
    Motorbike bike{c, {}};
    bike.state.velocity = {5.0f, 0.0f};
    EXPECT_FALSE(step_motorbike(bike, MotorbikeControls{}, SurfaceType::Asphalt, 0.01f));
    // The bike had speed, so an unmoved position shows that the refusal comes before any change of
    // state.
    EXPECT_EQ(bike.state.position, (Vec2{0.0f, 0.0f}));
    Motorbike ok{sport_bike(), {}};
    EXPECT_FALSE(step_motorbike(ok, MotorbikeControls{}, SurfaceType::Asphalt, 0.0f));
    EXPECT_FALSE(step_motorbike(ok, MotorbikeControls{}, SurfaceType::Asphalt, NAN));
}

}  // namespace
}  // namespace wheelbase::sim
