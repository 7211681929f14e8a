/*
 * Runs the wheel load stage on whole cars and checks what it leaves in the frame and the car. The
 * `loads` helper begins a step, steers, then computes loads, in that order; tests preset car
 * fields before it and read loads, travel, body angles or flight state after it. Wheels are
 * indexed front left, front right, rear left, rear right. The step also changes the car, so
 * comparisons start from fresh ones.
 */
#include "wheelbase/suspension.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "step_fixture.hpp"
#include "wheelbase/presets.hpp"
#include "wheelbase/steering.hpp"

namespace wheelbase {
namespace {

using namespace wheelbase::testing;

StepFrame loads(Car& car, float dt = 1.0f / 240.0f, const std::array<SurfaceType, 4>& s = asphalt,
                const CarControls& c = {}) {
    StepFrame f = begin(car, c, dt, s);
    update_steering(car, f);
    update_loads(car, f);
    return f;
}

TEST(WheelLoads, AtRestOnLevelGround) {
    Car car = new_car(default_car_config());
    const StepFrame f = loads(car);
    const float W = 1050.0f * 9.81f;
    // Static balance: W = 10300.5 puts 10300.5 x 1.3 / 4.8 = 2789.7 on each front wheel and 2360.5
    // on each rear one.
    EXPECT_NEAR(f.load[0], W * 1.3f / (2.0f * 2.4f), 0.01f);
    EXPECT_NEAR(f.load[1], W * 1.3f / (2.0f * 2.4f), 0.01f);
    EXPECT_NEAR(f.load[2], W * 1.1f / (2.0f * 2.4f), 0.01f);
    EXPECT_NEAR(f.load[3], W * 1.1f / (2.0f * 2.4f), 0.01f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.camber_grip[k], std::fmin(1.0f - 1.8f * f.camber[k] * f.camber[k], 1.05f));
}

TEST(WheelLoads, TransferAndDownforce) {
    Car car = with_velocity(new_car(default_car_config()), 30.0f, 0.0f);
    car.acceleration = {-9.0f, 5.0f};  // braking in a right-hand turn
    const StepFrame f = loads(car);
    EXPECT_GT(f.load[0], f.load[2]);  // braking moves load forward
    EXPECT_GT(f.load[0], f.load[1]);  // cornering right loads the left side
    const float total = f.load[0] + f.load[1] + f.load[2] + f.load[3];
    // Transfer only shifts load between wheels, so the total is weight plus downforce: 10300.5 +
    // 30^2 x 0.65 = 10885.5.
    EXPECT_NEAR(total, 1050.0f * 9.81f + 900.0f * 0.65f, 1.0f);
}

TEST(WheelLoads, RollAndPitchStayWithinTheirLimit) {
    Car car = with_velocity(new_car(default_car_config()), 30.0f, 0.0f);
    // The same extreme demand is held for 200 / 240 = 0.83 s, to give the body angles time to
    // reach the limit.
    for (int i = 0; i < 200; ++i) {
        car.acceleration = {-300.0f, 200.0f};
        loads(car);
    }
    EXPECT_NEAR(car.body_roll, 0.15f, 1e-4f);
    EXPECT_NEAR(car.body_pitch, 0.15f, 1e-4f);
}

TEST(WheelLoads, CrestLaunch) {
    struct Case {
        float curvature;
        float launch;  // vertical speed, 0 = none
    };
    // At 10 m/s: v^2 x kv = 100 kv.
    const Case cases[] = {
        {-0.103f, 0.0f},                                 // -10.3: not past the threshold
        {-0.1031f, 0.0f},                                // -10.31: launch speed 0.318 is too small
        {-1.0f, 0.45f * std::sqrt(100.0f - 9.81f)},      // about 4.27
        {-10.0f, 4.5f},                                  // capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curvature);
        // Uncapped, the last case would launch at 0.45 x sqrt(1000 - 9.81) = 14.2. A new car per
        // case keeps one launch out of the next.
        Car car = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
        car.vertical_curvature = c.curvature;
        loads(car);
        EXPECT_NEAR(car.vertical_speed, c.launch, 1e-4f);
        EXPECT_EQ(car.airborne, c.launch > 0.0f);
    }
}

TEST(WheelLoads, CurbBumps) {
    const auto c = SurfaceType::Curb;
    const auto a = SurfaceType::Asphalt;
    Car car = new_car(default_car_config());
    StepFrame f = loads(car, 1.0f / 240.0f, {c, c, c, c});
    // Equal bumps under all four wheels cancel out; with one wheel left on asphalt, the other
    // three show the full 0.04.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.travel[k], 0.0f, 1e-6f);

    car = new_car(default_car_config());
    f = loads(car, 1.0f / 240.0f, {c, c, c, a});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.travel[k], 0.04f, 1e-6f);
    EXPECT_NEAR(f.travel[3], 0.0f, 1e-6f);
    // The bump load is scaled back so the total stays that of the car.
    const float total = f.load[0] + f.load[1] + f.load[2] + f.load[3];
    EXPECT_NEAR(total, 1050.0f * 9.81f, 1.0f);
}

TEST(WheelLoads, RigidKartRocksOnABump) {
    Car flat = new_car(kart_preset());
    const StepFrame before = loads(flat);
    Car bumped = new_car(kart_preset());
    // Raising the ground at the front left loads that wheel and relieves the diagonally opposite
    // rear right.
    bumped.wheel_ground_offset[0] = 0.004f;
    const StepFrame after = loads(bumped);
    EXPECT_GT(after.load[0], before.load[0]);
    EXPECT_LT(after.load[3], before.load[3]);
}

TEST(WheelLoads, CasterJackingUnloadsTheInsideRear) {
    Car car = with_velocity(new_car(kart_preset()), 10.0f, 0.0f);
    car.steer_angle = 0.5f;  // left turn: the left rear lifts
    // The tiny step leaves the steering almost no time to move the preset angle towards the zero
    // input.
    const StepFrame f = loads(car, 1e-6f);
    Car straight = with_velocity(new_car(kart_preset()), 10.0f, 0.0f);
    const StepFrame g = loads(straight, 1e-6f);
    EXPECT_LT(f.load[2], g.load[2]);
    EXPECT_GT(f.load[3], g.load[3]);
    EXPECT_NEAR(f.load[0] + f.load[1] + f.load[2] + f.load[3], g.load[0] + g.load[1] + g.load[2] + g.load[3], 0.5f);
}

// A landing at `speed` m/s with a step long enough to keep the bump stops quiet.
Car land(float speed, bool damage) {
    Car car = new_car(default_car_config());
    car.config.damage_enabled = damage;
    car.height = 0.001f;
    const float dt = 0.1f;
    // The step itself adds 13.5 x dt of fall, so that is taken off first: for 5.0 the car starts
    // at -3.65 and hits at -5.0.
    car.vertical_speed = -(speed - 13.5f * dt);
    loads(car, dt);
    EXPECT_TRUE(car.landed);
    EXPECT_NEAR(car.last_airtime, 0.0f, 1e-6f);
    return car;
}

TEST(Jumps, LandingDamage) {
    Car soft = land(4.1f, true);
    for (float h : soft.wheel_health) EXPECT_EQ(h, 1.0f);
    Car hard = land(5.0f, true);
    const float front_mass = 1050.0f * 9.81f * 1.3f / 2.4f / 2.0f / 9.81f;
    // Only speed above 4.2 does damage: 5.0 leaves 0.8, and 0.5 x 284.4 x 0.64 / 2500 costs 0.036
    // of health. The soft landing at 4.1 stays below that.
    EXPECT_NEAR(hard.wheel_health[0], 1.0f - 0.5f * front_mass * 0.8f * 0.8f / 2500.0f, 1e-3f);
    EXPECT_LT(hard.wheel_health[2], 1.0f);
    Car off = land(9.0f, false);
    for (float h : off.wheel_health) EXPECT_EQ(h, 1.0f);
}

TEST(Jumps, FallsOnItsOwnGravityAndLoadsFadeWithHeight) {
    Car car = new_car(default_car_config());
    car.height = 0.2f;
    car.vertical_speed = 1.0f;
    const StepFrame f = loads(car, 0.01f);
    EXPECT_TRUE(car.airborne);
    // Flight falls at 13.5, not at the 9.81 behind the static loads: 13.5 x 0.01 = 0.135.
    EXPECT_NEAR(car.vertical_speed, 1.0f - 0.135f, 1e-6f);
    EXPECT_NEAR(car.airtime, 0.01f, 1e-7f);
    EXPECT_NEAR(f.ground_factor, 1.0f - car.height / 0.35f, 1e-6f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.travel[k], k < 2 ? -0.035f : -0.035f, 1e-6f);
    car.height = 0.5f;
    const StepFrame high = loads(car, 0.01f);
    for (float load : high.load) EXPECT_EQ(load, 0.0f);
}

}  // namespace
}  // namespace wheelbase
