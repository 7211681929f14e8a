/*
 * Checks the tire-force and body stages of the car step. The first tests hand a made-up contact of
 * wheel 0 to apply_tire_forces through force_on_wheel0; later ones run whole steps with step_car
 * and read the car's state and telemetry, and the last calls the pushrod drag test directly. Case
 * tables trace their name, surface or speed, so a failure shows which row it came from.
 */
#include "wheelbase/body.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "step_fixture.hpp"
#include "wheelbase/drivetrain.hpp"
#include "wheelbase/steering.hpp"
#include "wheelbase/suspension.hpp"
#include "wheelbase/tire.hpp"
#include "wheelbase/tire_forces.hpp"

namespace wheelbase {
namespace {

using namespace wheelbase::testing;

// A step up to the tire forces, with wheel 0's contact replaced by the given one.
Car force_on_wheel0(float ground_speed, float slip_angle, float budget, float load) {
    Car car = new_car(default_car_config());
    StepFrame f = begin(car, {}, 1.0f / 240.0f);
    update_steering(car, f);
    update_loads(car, f);
    compute_drive_force(car, f);
    compute_surface_grip(car, f);
    compute_wheel_kinematics(car, f);
    // These replace values compute_wheel_kinematics has just produced, so they must come after it
    // and before apply_tire_forces. run_axles is left out, and the spin is set by hand instead.
    f.ground_speed[0] = ground_speed;
    f.slip_angle[0] = slip_angle;
    f.lateral[0] = lateral_slip(car.wheels[0].config.tire_model, slip_angle);
    f.budget[0] = budget;
    f.load[0] = load;
    // Spin that matches the ground speed at a radius of 0.32 m, so the wheel enters with no slip
    // ratio.
    car.wheels[0].spin_rate = ground_speed / 0.32f;
    apply_tire_forces(car, f);
    return car;
}

TEST(TireForces, LateralForceBuildsUpFromWalkingPace) {
    struct Case {
        float u, share;
    };
    // The expected share is the ground speed over 3 m/s, held between 0.05 and 1: 1.5 gives 0.5,
    // while 0.1 would give 0.033 and is raised to 0.05.
    const Case cases[] = {{0.0f, 0.05f}, {0.1f, 0.05f}, {1.5f, 0.5f}, {3.0f, 1.0f}, {12.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        const Car car = force_on_wheel0(c.u, 0.1f, 2000.0f, 3000.0f);
        const float sr = (0.32f * car.wheels[0].spin_rate - c.u) / std::fmax(c.u, 4.0f);
        const float full = combined_tire_force(car.wheels[0], sr, 0.1f, 2000.0f).fy;
        EXPECT_NEAR(car.telemetry[0].lateral_force, full * c.share, 0.01f);
    }
}

TEST(TireForces, RollingResistanceOpposesMotion) {
    const float rr = 0.015f * 3000.0f;
    Car car = force_on_wheel0(5.0f, 0.0f, 0.0f, 3000.0f);  // no grip: the cap is the resistance itself
    EXPECT_NEAR(car.telemetry[0].longitudinal_force, -rr, 1e-3f);
    car = force_on_wheel0(-5.0f, 0.0f, 0.0f, 3000.0f);
    EXPECT_NEAR(car.telemetry[0].longitudinal_force, rr, 1e-3f);
    // Near standstill the resistance fades: tanh(0.5) = 0.46 leaves about 21 of the 45 N.
    car = force_on_wheel0(0.25f, 0.0f, 2000.0f, 3000.0f);
    EXPECT_NEAR(car.telemetry[0].longitudinal_force, -rr * std::tanh(0.5f), 0.05f);
}

TEST(TireForces, UnloadedWheelGivesNothing) {
    Car car = with_velocity(new_car(default_car_config()), 10.0f, 3.0f);
    // Above 0.35 m the ground factor is exactly zero, so the checks can compare with 0 without a
    // tolerance.
    car.height = 1.0f;
    car.vertical_speed = 0.5f;
    CarControls c = throttle(1.0f);
    c.steer = 1.0f;
    step_car(car, c, asphalt, 1.0f / 240.0f);
    for (const WheelTelemetry& t : car.telemetry) {
        EXPECT_EQ(t.normal_load, 0.0f);
        EXPECT_EQ(t.lateral_force, 0.0f);
        EXPECT_EQ(t.longitudinal_force, 0.0f);
        EXPECT_EQ(t.skid, 0.0f);
        EXPECT_FALSE(t.skidding);
    }
    EXPECT_LT(car.wheels[0].temperature, 65.0f);  // only cooling
}

TEST(TireForces, DirtCollectsShedsAndStays) {
    struct Case {
        SurfaceType surface;
        float start, expect;
        float seconds;
    };
    // Grass fills at 3.5 per second at this speed; the first row runs 0.01 s past full to show
    // that dirt stops at 1. Asphalt sheds 0.08 in a second, and oil leaves the dirt as it was.
    const Case cases[] = {
        {SurfaceType::Grass, 0.0f, 1.0f, 1.0f / 3.5f + 0.01f},
        {SurfaceType::Grass, 0.0f, 0.5f, 0.5f / 3.5f},
        {SurfaceType::Asphalt, 0.5f, 0.5f - 0.08f, 1.0f},
        {SurfaceType::Oil, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(surface_name(c.surface));
        Car car = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
        for (WheelTelemetry& t : car.telemetry) t.dirt = c.start;
        const int steps = static_cast<int>(std::lround(c.seconds * 1000.0f));
        for (int i = 0; i < steps; ++i) {
            set_velocity(car, 10.0f, 0.0f);  // hold the speed the rule depends on
            step_car(car, {}, all(c.surface), 0.001f);
        }
        EXPECT_NEAR(car.telemetry[0].dirt, c.expect, 2e-3f);
        if (c.surface == SurfaceType::Grass) {
            EXPECT_EQ(car.telemetry[0].dirt_surface, SurfaceType::Grass);
        }
    }
}

TEST(Body, LowSpeedStop) {
    struct Case {
        const char* name;
        float grade;
        CarControls controls;
        bool stops;
    };
    CarControls held = brake(0.5f);
    held.throttle = 0.1f;
    CarControls pushing = brake(0.06f);
    pushing.throttle = 1.0f;
    const Case cases[] = {
        {"coasting on the level", 0.0f, {}, true},
        {"coasting on a grade", 0.03f, {}, false},
        {"braked on a grade", 0.03f, brake(1.0f), true},
        {"brake beats a little throttle", 0.0f, held, true},
        {"throttle beats a light brake", 0.0f, pushing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car car = with_velocity(new_car(default_car_config()), 0.05f, 0.0f);
        car.grade_angle = c.grade;
        // A small yaw rate, so that a stop has to clear the rotation as well as the speed; both
        // are compared with exact zero.
        car.yaw_rate = 0.01f;
        step_car(car, c.controls, asphalt, 1.0f / 240.0f);
        EXPECT_EQ(car.speed == 0.0f && car.yaw_rate == 0.0f, c.stops);
    }
}

TEST(Body, SlopeHold) {
    // Parked with the brake on a grade the tires hold the car; released it rolls.
    Car held = new_car(default_car_config());
    held.grade_angle = 0.2f;
    Car free = held;
    // One second of steps. Gravity along a 0.2 rad slope is about 1.95 m/s^2, which leaves the
    // released car a wide margin over 0.5 m/s.
    for (int i = 0; i < 240; ++i) {
        step_car(held, brake(1.0f), asphalt, 1.0f / 240.0f);
        step_car(free, {}, asphalt, 1.0f / 240.0f);
    }
    EXPECT_LT(held.speed, 0.05f);
    EXPECT_GT(free.speed, 0.5f);
    EXPECT_LT(free.position.x, 0.0f);  // downhill is backwards along the default grade direction
}

TEST(Body, DriftingNeedsASkiddingRearWheel) {
    struct Case {
        SurfaceType surface;
        bool drifting;
    };
    const Case cases[] = {{SurfaceType::Asphalt, true}, {SurfaceType::SheetIce, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(surface_name(c.surface));
        // atan(6 / 12) is 0.46 rad, well past the 0.16 checked below. Ice is a slick surface that
        // shows no skids, so there the sideslip alone must not count as drifting.
        Car car = with_velocity(new_car(default_car_config()), 12.0f, 6.0f);
        car.config.assists.esc_enabled = false;
        step_car(car, throttle(1.0f), all(c.surface), 1.0f / 240.0f);
        EXPECT_GT(std::fabs(car.sideslip), 0.16f);
        EXPECT_EQ(car.drifting, c.drifting);
        EXPECT_EQ(car.drift_score > 0.0f, c.drifting);
    }
}

TEST(Body, DamagedPushrodRaisesDrag) {
    Car car = new_car(default_car_config());
    car.aero_damage = 0.7f;
    EXPECT_FALSE(pushrod_damage_drag(car));
    car.config.suspension.rear.archetype = SuspensionArchetype::pushrod_inboard;
    // Wheel 3 is a rear corner, hence the rear archetype above. 0.29 lies just under the 0.3 below
    // which update_loads treats a pushrod as broken.
    car.wheel_health[3] = 0.29f;
    EXPECT_TRUE(pushrod_damage_drag(car));
}

}  // namespace
}  // namespace wheelbase
