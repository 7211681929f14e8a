/*
 * Checks the drive, brake and axle stages of a car step, first one stage at a time and then inside
 * whole steps. The single-stage tests build a car, overwrite the state they care about, open a
 * StepFrame with begin() and run compute_drive_force or run_axles on it, so begin() has to come
 * first. Results come back in two places: the frame holds the force and flags of that step, while
 * the car keeps factors and wheel spin. The later tests loop step_car and watch how spin, locking
 * and speed develop. Wheels 0 and 1 are the front pair, 2 and 3 the rear.
 */
#include "wheelbase/drivetrain.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "step_fixture.hpp"
#include "wheelbase/presets.hpp"
#include "wheelbase/tire_forces.hpp"

namespace wheelbase {
namespace {

using namespace wheelbase::testing;

// Health at 0.8 still gives full power, and the factor bottoms out at 0.4, so a wrecked engine
// keeps pulling. The -3 and 7 rows pin the clamping: health outside 0 to 1 behaves like the nearer
// end.
TEST(Drive, EnginePowerFactor) {
    struct Case {
        float health, factor;
    };
    const Case cases[] = {{1.0f, 1.0f}, {0.8f, 1.0f}, {0.4f, 0.6437f}, {0.0f, 0.4f}, {-3.0f, 0.4f}, {7.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        Car car = new_car(default_car_config());
        car.engine_health = c.health;
        EXPECT_NEAR(engine_power_factor(car), c.factor, 1e-4f);
    }
}

// Runs the drive stage alone for one 240 Hz step. The car is passed by reference because the stage
// also stores its throttle factors there, which callers may read afterwards.
float drive_force(Car& car, const CarControls& c) {
    StepFrame f = begin(car, c, 1.0f / 240.0f);
    compute_drive_force(car, f);
    return f.drive_force;
}

TEST(Drive, SpeedLimiterAndEngineHealth) {
    struct Case {
        const char* name;
        float speed, health;
        float force;
    };
    const float top = 58.0f;
    // A damaged engine lowers the limiter's top speed as well as the force. With a power factor of
    // 0.64372 the scale is 0.6 + 0.4 x 0.64372 = 0.857, so 58 m/s becomes about 49.7 m/s.
    const float damaged_top = (0.6f + 0.4f * 0.64372f) * top;
    // Force is full below 90 % of top speed and has faded to half at 95 %: 6800 N becomes 3400 N.
    // From top speed upwards it is zero and does not turn negative.
    const Case cases[] = {
        {"below 90 %", 0.85f * top, 1.0f, 6800.0f},
        {"95 %", 0.95f * top, 1.0f, 3400.0f},
        {"at top speed", top, 1.0f, 0.0f},
        {"above top speed", 1.2f * top, 1.0f, 0.0f},
        {"damaged engine, low speed", 5.0f, 0.4f, 6800.0f * 0.64372f},
        {"damaged engine, its own top", damaged_top, 0.4f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car car = with_velocity(new_car(default_car_config()), c.speed, 0.0f);
        car.engine_health = c.health;
        EXPECT_NEAR(drive_force(car, throttle(1.0f)), c.force, 2.0f);
    }
}

// Dead engine, full traction help, a rear slip angle of 1 rad and a speed of 100 m/s would each
// reduce forward drive. In reverse the force is just throttle times 4420 N, here -2210 N, hence
// the exact comparison.
TEST(Drive, ReverseIgnoresLimiterHealthAndTractionFactors) {
    Car car = with_velocity(new_car(default_car_config()), -100.0f, 0.0f);
    car.engine_health = 0.0f;
    car.config.player.traction_help = 1.0f;
    car.telemetry[2].slip_angle = 1.0f;
    CarControls c = throttle(0.5f);
    c.reverse = true;
    EXPECT_EQ(drive_force(car, c), -0.5f * 4420.0f);
}

TEST(Drive, EngineBraking) {
    // About -2287 N, the engine braking of the 1050 kg car at speed with the throttle closed.
    const float full = -1.85f * 0.12f * 9.81f * 1050.0f;
    struct Case {
        const char* name;
        float u, sideslip, force;
    };
    // The force opposes the direction of travel and follows tanh(u / 1.5), so it grows smoothly
    // from standstill: 1.5 m/s gives 0.76 of the full value, 10 m/s practically all of it.
    // Creeping at 0.05 m/s gives none. Sideslip takes away up to 85 %, and at 0.14 rad half of
    // that cut applies, leaving 0.575.
    const Case cases[] = {
        {"creeping", 0.05f, 0.0f, 0.0f},
        {"rolling", 10.0f, 0.0f, full},
        {"backwards", -10.0f, 0.0f, -full},
        {"gentle", 1.5f, 0.0f, full * std::tanh(1.0f)},
        {"sliding", 10.0f, 0.2f, full * 0.15f},
        {"half sliding", 10.0f, 0.14f, full * (1.0f - 0.85f * 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car car = with_velocity(new_car(default_car_config()), c.u, 0.0f);
        car.sideslip = c.sideslip;
        EXPECT_NEAR(drive_force(car, {}), c.force, 0.05f);
    }
}

TEST(Drive, TractionControlThrottleCut) {
    // 18 degrees in radians, about 0.314, the rear slip angle at which the throttle cut begins.
    const float th = 18.0f * 0.017453292f;
    struct Case {
        const char* name;
        float rear_slip_angle;
        bool handbrake;
        float factor;
    };
    // At 0.4 rad the excess is 0.0858 / 0.314 = 0.273 of the threshold; times 0.75 that is a cut
    // of 0.205 and a factor of 0.795. The cut stops at 0.75, so a quarter of the throttle remains
    // even at 2 rad. Pulling the handbrake skips the cut, which lets the rear slide on purpose.
    const Case cases[] = {
        {"below threshold", 0.3f, false, 1.0f},
        {"above threshold", 0.4f, false, 1.0f - (0.4f - th) / th * 0.75f},
        {"cut capped", 2.0f, false, 0.25f},
        {"handbrake bypass", 0.4f, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car car = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
        // The negative sign shows that the size of the slip angle counts, not its direction.
        car.telemetry[3].slip_angle = -c.rear_slip_angle;
        CarControls in = throttle(1.0f);
        in.handbrake = c.handbrake;
        StepFrame f = begin(car, in, 1.0f / 240.0f);
        compute_drive_force(car, f);
        EXPECT_NEAR(car.tcs_throttle_factor, c.factor, 1e-5f);
        EXPECT_EQ(f.tcs_flag, c.factor < 1.0f);
    }
}

TEST(Drive, TractionHelpCutsThrottleAsTheRearSaturates) {
    Car car = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
    car.config.player.traction_help = 0.5f;
    // 7.65 degrees stays well below the 18 degree threshold of the traction control, so the factor
    // checked here comes from the traction help alone: 1 - 0.5 x 0.5 = 0.75.
    car.telemetry[2].slip_angle = 0.9f * 8.505f * 0.017453292f;  // 90 % of the peak angle
    drive_force(car, throttle(1.0f));
    EXPECT_NEAR(car.traction_help_factor, 1.0f - 0.5f * 0.5f, 1e-4f);
}

// With ABS on, the front share is the front part of the total grip: 6000 / 8000 = 0.75. With ABS
// off it is the configured bias, limited to 1 when set to 1.4. Four zero budgets would mean
// dividing zero by zero, so the bias is used there too.
TEST(Brakes, SplitFollowsFrontGripOnlyWithAbs) {
    Car car = new_car(default_car_config());
    const std::array<float, 4> budgets = {3000.0f, 3000.0f, 1000.0f, 1000.0f};
    EXPECT_FLOAT_EQ(front_brake_share(car, budgets), 0.75f);
    car.config.assists.abs_enabled = false;
    EXPECT_EQ(front_brake_share(car, budgets), 0.56f);
    car.config.brake_bias = 1.4f;
    EXPECT_EQ(front_brake_share(car, budgets), 1.0f);
    car.config.assists.abs_enabled = true;
    car.config.brake_bias = 0.56f;
    EXPECT_EQ(front_brake_share(car, {0.0f, 0.0f, 0.0f, 0.0f}), 0.56f);
}

// The axle stage alone, with the tires unloaded so only torques and the differential act.
Car spin_axles(const DifferentialType& rear, float drive_force, float left, float right) {
    Car car = new_car(default_car_config());
    car.config.rear_differential = rear;
    car.wheels[2].spin_rate = left;
    car.wheels[3].spin_rate = right;
    StepFrame f = begin(car, throttle(drive_force > 0.0f ? 1.0f : 0.0f), 0.01f);
    // The drive force has to be set after begin(), which creates the frame; the zero budget then
    // leaves the tires nothing to push with.
    f.drive_force = drive_force;
    f.budget = {};
    f.ground_speed = {10.0f, 10.0f, 10.0f, 10.0f};
    run_axles(car, f);
    return car;
}

TEST(Differentials, CouplingOfTheRearWheels) {
    struct Case {
        const char* name;
        DifferentialType diff;
        float drive;
        float difference;  // right minus left after the step
    };
    // Drive torque goes equally to both rear wheels, so an open differential keeps the 10 rad/s
    // between them. The spool removes it with or without drive. The limited slip passes nothing at
    // zero drive, not even its 60 Nm preload.
    const Case cases[] = {
        {"open never transfers", DifferentialType::open(), 4000.0f, 10.0f},
        {"spool always equalises", DifferentialType::spool(), 0.0f, 0.0f},
        {"spool under drive", DifferentialType::spool(), 4000.0f, 0.0f},
        {"limited slip without load", DifferentialType::limited_slip(0.5f, 0.3f, 60.0f), 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Car car = spin_axles(c.diff, c.drive, 30.0f, 40.0f);
        EXPECT_NEAR(car.wheels[3].spin_rate - car.wheels[2].spin_rate, c.difference, 1e-3f);
    }
    // Under drive a limited-slip passes (preload + lock x torque) x dt / 2 of impulse.
    const Car lsd = spin_axles(DifferentialType::limited_slip(0.5f, 0.3f, 60.0f), 4000.0f, 30.0f, 40.0f);
    const float torque = 4000.0f * 0.32f;
    // Torque is 4000 x 0.32 = 1280 Nm, so the clutch passes 60 + 640 = 700 Nm. Half of that over
    // 0.01 s, divided by an inertia of 1.25, changes each wheel by 2.8 rad/s: the faster one
    // slows, the slower one speeds up, and 4.4 of the 10 rad/s remain.
    const float change = (60.0f + 0.5f * torque) * 0.5f * 0.01f / 1.25f;
    EXPECT_NEAR(lsd.wheels[3].spin_rate - lsd.wheels[2].spin_rate, 10.0f - 2.0f * change, 1e-3f);
}

// Full throttle from rest for a second: the largest rear spin and the TCS outputs.
TEST(TractionControl, OnlyEverTakesAway) {
    for (DifferentialType diff : {DifferentialType::open(), DifferentialType::spool(),
                                  DifferentialType::limited_slip(0.56f, 0.33f, 65.0f)}) {
        SCOPED_TRACE(differential_text(diff));
        CarConfigRaw config = default_car_config();
        config.rear_differential = diff;
        // Far more force than gravel can take from this car, so the wheels spin and the traction
        // control has work to do.
        config.max_engine_force = 20000.0f;
        // Created before tcs_enabled is cleared in the shared config, so this car keeps the
        // traction control and differs from the other in nothing else.
        Car with = new_car(config);
        config.assists.tcs_enabled = false;
        Car without = new_car(config);
        float peak_with = 0.0f;
        float peak_without = 0.0f;
        bool active = false;
        for (int i = 0; i < 240; ++i) {
            step_car(with, throttle(1.0f), all(SurfaceType::Gravel), 1.0f / 240.0f);
            step_car(without, throttle(1.0f), all(SurfaceType::Gravel), 1.0f / 240.0f);
            peak_with = std::fmax(peak_with, with.telemetry[2].slip_ratio);
            peak_without = std::fmax(peak_without, without.telemetry[2].slip_ratio);
            active = active || with.tcs_active;
            EXPECT_LE(with.tcs_torque_factor, 1.0f);
            EXPECT_LE(with.tcs_throttle_factor, 1.0f);
            EXPECT_FALSE(without.tcs_active);
        }
        EXPECT_TRUE(active);
        EXPECT_LT(peak_with, peak_without);
    }
}

TEST(Abs, KeepsBrakedWheelsTurningAboveWalkingPace) {
    struct Case {
        const char* name;
        float speed;
        bool abs_enabled;
        bool active;
    };
    const Case cases[] = {
        {"at speed", 20.0f, true, true},
        {"below 0.5 m/s", 0.4f, true, false},
        {"switched off", 20.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarConfigRaw config = default_car_config();
        config.assists.abs_enabled = c.abs_enabled;
        Car car = with_velocity(new_car(config), c.speed, 0.0f);
        bool active = false;
        for (int i = 0; i < 30; ++i) {
            step_car(car, brake(1.0f), asphalt, 1.0f / 240.0f);
            // The flag describes a single step, so it is collected over all 30; ABS may be
            // released again by the last one.
            active = active || car.abs_active;
        }
        EXPECT_EQ(active, c.active);
    }
}

// A quarter of a second with handbrake and full throttle together. The rear wheels lock against
// the engine, the front ones keep rolling, and the car still slows down and reports itself as
// braking.
TEST(Brakes, HandbrakeLocksTheRearOnly) {
    Car car = with_velocity(new_car(default_car_config()), 20.0f, 0.0f);
    CarControls c = throttle(1.0f);
    c.handbrake = true;
    for (int i = 0; i < 60; ++i) step_car(car, c, asphalt, 1.0f / 240.0f);
    EXPECT_TRUE(car.wheels[2].locked);
    EXPECT_TRUE(car.wheels[3].locked);
    EXPECT_GT(car.wheels[0].spin_rate, 40.0f);
    EXPECT_TRUE(car.braking);
    EXPECT_LT(car.speed, 20.0f);
}

}  // namespace
}  // namespace wheelbase
