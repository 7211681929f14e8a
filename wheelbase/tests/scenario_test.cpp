// The default car driven through the basic manoeuvres on one surface of each
// group: paved, loose and slick.

#include <cmath>

#include <gtest/gtest.h>

#include "step_fixture.hpp"

namespace wheelbase {
namespace {

using namespace wheelbase::testing;

constexpr float dt = 1.0f / 240.0f;

struct Outcome {
    float speed_after_accel = 0;  // m/s after 4 s of full throttle from rest
    float brake_decel_g = 0;      // mean deceleration from 20 m/s to rest
    float corner_lateral_g = 0;   // mean lateral acceleration over the last second of a steady turn
    float heading_change = 0;     // rad turned during that turn
    bool locked = false;          // a wheel locked while braking
};

Outcome drive(SurfaceType surface, bool abs) {
    CarConfigRaw config = default_car_config();
    config.assists.abs_enabled = abs;
    const auto s = all(surface);
    Outcome o;

    Car car = new_car(config);
    for (int i = 0; i < 4 * 240; ++i) step_car(car, throttle(1.0f), s, dt);
    o.speed_after_accel = car.speed;

    car = with_velocity(new_car(config), 20.0f, 0.0f);
    int steps = 0;
    while (car.speed > 0.05f && steps < 60 * 240) {
        step_car(car, brake(1.0f), s, dt);
        for (const WheelTelemetry& t : car.telemetry) o.locked = o.locked || (t.locked && car.speed > 2.0f);
        ++steps;
    }
    o.brake_decel_g = 20.0f * 20.0f / (2.0f * car.position.x) / 9.81f;

    car = with_velocity(new_car(config), 15.0f, 0.0f);
    CarControls turn = steer(0.5f);
    turn.throttle = 0.3f;
    float lateral = 0.0f;
    for (int i = 0; i < 4 * 240; ++i) {
        step_car(car, turn, s, dt);
        if (i >= 3 * 240) lateral += car.acceleration.y / 240.0f;
    }
    o.corner_lateral_g = lateral / 9.81f;
    o.heading_change = car.heading;
    return o;
}

TEST(Scenario, GripFallsFromPavedToLooseToSlick) {
    const Outcome paved = drive(SurfaceType::Asphalt, true);
    const Outcome loose = drive(SurfaceType::Dirt, true);
    const Outcome slick = drive(SurfaceType::SheetIce, true);

    EXPECT_GT(paved.speed_after_accel, 15.0f);
    EXPECT_GT(paved.speed_after_accel, loose.speed_after_accel);
    EXPECT_GT(loose.speed_after_accel, 5.0f);
    EXPECT_GT(slick.speed_after_accel, 0.0f);
    EXPECT_LT(slick.speed_after_accel, 0.5f);

    EXPECT_GT(paved.brake_decel_g, 0.9f);
    EXPECT_GT(paved.brake_decel_g, loose.brake_decel_g);
    EXPECT_GT(loose.brake_decel_g, 0.5f);
    EXPECT_LT(slick.brake_decel_g, 0.1f);

    // A right-hand turn: heading falls, lateral acceleration points right.
    EXPECT_GT(paved.corner_lateral_g, 0.7f);
    EXPECT_GT(paved.corner_lateral_g, loose.corner_lateral_g);
    EXPECT_GT(loose.corner_lateral_g, 0.3f);
    EXPECT_LT(slick.corner_lateral_g, 0.1f);
    EXPECT_LT(paved.heading_change, -1.0f);
    EXPECT_LT(slick.heading_change, 0.0f);
    EXPECT_GT(slick.heading_change, paved.heading_change);
}

TEST(Scenario, WheelsLockWithoutAbs) {
    const Outcome with_abs = drive(SurfaceType::Asphalt, true);
    const Outcome without = drive(SurfaceType::Asphalt, false);
    EXPECT_FALSE(with_abs.locked);
    EXPECT_TRUE(without.locked);
    EXPECT_GT(with_abs.brake_decel_g, without.brake_decel_g);
    EXPECT_TRUE(drive(SurfaceType::Gravel, false).locked);
}

}  // namespace
}  // namespace wheelbase
