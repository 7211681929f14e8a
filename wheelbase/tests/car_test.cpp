/*
 * Exercises the car step together with the functions that set up or change a car between steps:
 * controls, time step, heading wrap, velocity, compound and configuration. The tests build a car
 * from a preset, write some members directly, call step_car and compare the state that results.
 * The last test reads the shared allocation counter before and after a run of steps, so nothing
 * else may allocate between its two readings.
 */
#include "wheelbase/car.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include <gtest/gtest.h>

#include "wheelbase/body.hpp"
#include "wheelbase/presets.hpp"

namespace {
// Atomic because operator new may be called from several threads at once.
std::atomic<long> allocations{0};
}

// Counts every allocation of this test program, so a test can show that a
// stretch of code allocates nothing.
// Kept out of line so the compiler does not pair an inlined free with new.
[[gnu::noinline]] void* operator new(std::size_t n) {
    ++allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace wheelbase {
namespace {

constexpr std::array<SurfaceType, 4> asphalt = {SurfaceType::Asphalt, SurfaceType::Asphalt, SurfaceType::Asphalt,
                                                SurfaceType::Asphalt};
constexpr float dt = 1.0f / 240.0f;

TEST(Car, NewCarState) {
    const Car car = new_car(default_car_config());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(car.wheels[k].temperature, 65.0f);
        EXPECT_EQ(car.wheels[k].config, car.config.wheels[k]);
        EXPECT_EQ(car.telemetry[k].wheel, static_cast<WheelId>(k));
        EXPECT_EQ(car.telemetry[k].temperature, 65.0f);
        EXPECT_EQ(car.wheel_health[k], 1.0f);
    }
    EXPECT_EQ(car.heading, 0.0f);
    EXPECT_EQ(car.traction_help_factor, 1.0f);
    EXPECT_EQ(car.engine_health, 1.0f);
    EXPECT_FALSE(car.airborne);

    // The configuration is normalised on the way in.
    CarConfigRaw raw = default_car_config();
    // The front share of 0.8 is split over two wheels, which gives 0.4 each.
    raw.brake_bias = 0.8f;
    EXPECT_FLOAT_EQ(new_car(raw).wheels[0].config.brake_bias_factor, 0.4f);
    EXPECT_EQ(default_car_state().wheels[0], default_wheel_assembly());
}

TEST(Car, ControlsAreClampedAndNonFiniteCountsAsZero) {
    struct Case {
        const char* name;
        CarControls given, same_as;
    };
    const float nan = std::nanf("");
    // The aggregates list throttle, steer and brake in that order. An infinite brake must equal no
    // brake, not full brake: the check for finite values has to come before the clamp.
    const Case cases[] = {
        {"steer 2", {0.5f, 2.0f, 0.0f}, {0.5f, 1.0f, 0.0f}},
        {"steer -7", {0.5f, -7.0f, 0.0f}, {0.5f, -1.0f, 0.0f}},
        {"throttle nan", {nan, 0.3f, 0.0f}, {0.0f, 0.3f, 0.0f}},
        {"throttle 3", {3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"brake inf", {0.0f, 0.0f, std::numeric_limits<float>::infinity()}, {0.0f, 0.0f, 0.0f}},
        {"brake -1", {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}},
    };
    // Both cars start as equal copies and take the same 120 steps, half a simulated second, so any
    // difference comes from the controls. Exact equality is right because the arithmetic must be
    // identical.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car a = with_velocity(new_car(default_car_config()), 12.0f, 0.0f);
        Car b = a;
        for (int i = 0; i < 120; ++i) {
            step_car(a, c.given, asphalt, dt);
            step_car(b, c.same_as, asphalt, dt);
        }
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.heading, b.heading);
        EXPECT_EQ(a.wheels, b.wheels);
    }
}

TEST(Car, RefusesTimeStepsThatAreNotPositiveAndFinite) {
    const Car start = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
    for (float bad : {0.0f, -0.01f, std::nanf(""), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        Car car = start;
        CarControls c;
        // Full throttle makes sure that a step which went ahead by mistake would show in the
        // velocity or the wheels.
        c.throttle = 1.0f;
        EXPECT_FALSE(step_car(car, c, asphalt, bad));
        EXPECT_EQ(car.position, start.position);
        EXPECT_EQ(car.velocity, start.velocity);
        EXPECT_EQ(car.wheels, start.wheels);
    }
    Car car = start;
    EXPECT_TRUE(step_car(car, {}, asphalt, dt));
}

TEST(Car, HeadingStaysInHalfOpenRange) {
    const float pi = 3.14159265f;
    struct Case {
        float heading, expect;
    };
    // At rest the car holds still, so only the wrap moves the heading.
    const Case cases[] = {{pi, pi}, {-pi, pi}, {7.0f, 7.0f - 2.0f * pi}, {-4.0f, -4.0f + 2.0f * pi}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        Car car = new_car(default_car_config());
        car.heading = c.heading;
        step_car(car, {}, asphalt, dt);
        EXPECT_EQ(car.heading, c.expect);
    }
    // Spinning fast through the wrap point.
    Car car = with_velocity(new_car(default_car_config()), 20.0f, 0.0f);
    // At this rate one step turns the car by 30 / 240 = 0.125, so it would reach pi after about 26
    // steps.
    car.yaw_rate = 30.0f;
    for (int i = 0; i < 240; ++i) {
        step_car(car, {}, asphalt, dt);
        ASSERT_GT(car.heading, -pi);
        ASSERT_LE(car.heading, pi);
    }
    EXPECT_EQ(wrap_heading(3.2f), 3.2f - 2.0f * pi);
    EXPECT_EQ(wrap_heading(-pi), pi);
    EXPECT_TRUE(std::isnan(wrap_heading(std::nanf(""))));
}

TEST(Car, FarOutHeadingIsWrappedWithoutLooping) {
    // A caller writing a huge yaw rate or heading must not hang the step.
    for (float h : {1e30f, -3e20f, 1e7f}) {
        SCOPED_TRACE(h);
        Car car = new_car(default_car_config());
        car.heading = h;
        EXPECT_TRUE(step_car(car, {}, asphalt, dt));
        EXPECT_GT(car.heading, -3.1415927f);
        EXPECT_LE(car.heading, 3.1415927f);
    }
    Car car = new_car(default_car_config());
    // With an infinite heading the test only asks that the step returns and reports success.
    car.heading = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(step_car(car, {}, asphalt, dt));
}

TEST(Car, SetVelocityRollsWithoutSlip) {
    Car car = new_car(default_car_config());
    set_velocity(car, 10.0f, 0.0f);
    EXPECT_EQ(car.speed, 10.0f);
    for (int k = 0; k < 4; ++k) {
        // Spin is forward speed over tire radius: 10 / 0.32 = 31.25. The telemetry is updated at
        // once, without a step.
        EXPECT_EQ(car.wheels[k].spin_rate, 31.25f);
        EXPECT_EQ(car.telemetry[k].spin_rate, 31.25f);
    }
    // After a quarter turn the car faces along y, so a velocity of -8 in y is straight backwards:
    // -8 / 0.32 = -25. The tolerance covers the rounding of the angle.
    car.heading = 1.5707964f;
    const Car moved = with_velocity(car, 0.0f, -8.0f);
    EXPECT_NEAR(moved.wheels[0].spin_rate, -25.0f, 1e-4f);
    EXPECT_EQ(car.velocity.y, 0.0f);  // the original is untouched
}

TEST(Car, ApplyCompoundKeepsHeatAndWear) {
    Car car = new_car(default_car_config());
    car.wheels[1].temperature = 91.0f;
    car.wheels[1].wear = 0.25f;
    car.wheels[1].spin_rate = 12.0f;
    apply_compound(car, CompoundId::ExtremeMud);
    EXPECT_EQ(car.wheels[1].temperature, 91.0f);
    EXPECT_EQ(car.wheels[1].wear, 0.25f);
    EXPECT_EQ(car.wheels[1].spin_rate, 12.0f);
    EXPECT_EQ(car.wheels[1].config.compound.name, "Extreme Mud");
    EXPECT_EQ(car.config.wheels[3].compound.id, CompoundId::ExtremeMud);
    // The grip comes from the wheel's own tire model, not from the compound's table row.
    EXPECT_EQ(car.wheels[3].config.compound.base_grip, car.wheels[3].config.tire_model.grip);
}

TEST(Car, ReconfigureKeepsTheMotion) {
    Car car = with_velocity(new_car(default_car_config()), 15.0f, 2.0f);
    car.wheels[2].temperature = 80.0f;
    car.wheel_health[1] = 0.5f;
    CarConfigRaw drift = default_car_config();
    drift.tire.grip = 0.5f;
    drift.assists.esc_enabled = false;
    reconfigure_car(car, drift);
    EXPECT_FALSE(car.config.assists.esc_enabled);
    EXPECT_EQ(car.wheels[3].config.tire_model.grip, 0.5f);  // normalised into the wheels
    EXPECT_EQ(car.velocity, (Vec2{15.0f, 2.0f}));
    // Only the forward part of the velocity, 15, drives the spin; the sideways 2 does not count.
    EXPECT_EQ(car.wheels[0].spin_rate, 15.0f / 0.32f);
    EXPECT_EQ(car.wheels[2].temperature, 80.0f);
    EXPECT_EQ(car.wheel_health[1], 0.5f);
}

TEST(Car, StepAllocatesNothing) {
    Car car = with_velocity(new_car(kart_preset()), 8.0f, 1.0f);
    const std::array<SurfaceType, 4> mixed = {SurfaceType::Asphalt, SurfaceType::Curb, SurfaceType::Grass,
                                              SurfaceType::SheetIce};
    CarControls c;
    c.throttle = 1.0f;
    c.steer = 0.6f;
    // Read after the car is built, because the setup may allocate. The loop holds no test macros
    // for the same reason.
    const long before = allocations.load();
    for (int i = 0; i < 500; ++i) {
        // Brake and handbrake are on in separate stretches, steps 0 to 29 of each hundred and 141
        // to 149 of each 150, so the run passes through both and through plain driving.
        c.brake = i % 100 < 30 ? 1.0f : 0.0f;
        c.handbrake = i % 150 > 140;
        step_car(car, c, mixed, dt);
    }
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace wheelbase
