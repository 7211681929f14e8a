/*
 * Checks what contact with the world does to a car: hits, ramp launches, slipstream and drag. A
 * hit is first turned into a zone from its position relative to the car, and the zone then decides
 * which corners, body and engine lose health. Ramp functions change velocity, height and the
 * airborne state directly. The slipstream and drag functions are read for their return values,
 * with car fields set by hand beforehand.
 */
#include "wheelbase/impact.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "wheelbase/presets.hpp"

namespace wheelbase {
namespace {

// Points are given in world coordinates and judged in the car's own frame, so both position and
// heading matter. A hit at the exact centre counts as Front. A lateral offset of 0.4 is still
// within the 0.4675 limit and gives Front too, while an offset of 1.0 gives a side or a corner,
// depending on how far along the car it lies.
TEST(Impacts, ClassifyZones) {
    Car car = new_car(default_car_config());
    car.position = {10.0f, 5.0f};
    // Heading 0: forward +x, right -y. Half width = 0.85, so sides start beyond 0.4675.
    struct Case {
        Vec2 offset;
        ImpactZone zone;
    };
    const Case cases[] = {
        {{2.0f, 0.0f}, ImpactZone::Front},     {{-2.0f, 0.0f}, ImpactZone::Rear},
        {{0.0f, 0.0f}, ImpactZone::Front},     {{0.0f, 1.0f}, ImpactZone::LeftSide},
        {{0.0f, -1.0f}, ImpactZone::RightSide}, {{0.8f, 1.0f}, ImpactZone::FrontLeft},
        {{0.75f, -1.0f}, ImpactZone::FrontRight}, {{-1.0f, 1.0f}, ImpactZone::RearLeft},
        {{-0.95f, -1.0f}, ImpactZone::RearRight}, {{1.0f, 0.4f}, ImpactZone::Front},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.zone));
        EXPECT_EQ(classify_impact(car, car.position + c.offset), c.zone);
    }
    car.heading = 1.5707964f;  // facing +y: +x is now the right side
    EXPECT_EQ(classify_impact(car, car.position + Vec2{1.0f, 0.0f}), ImpactZone::RightSide);
}

TEST(Impacts, DamageByZoneAndEngine) {
    Car car = new_car(default_car_config());
    car.config.engine_placement = EnginePlacement::mid_engine;
    // The first 500 of an impulse does no damage, so 1500 counts as 1000. The front left corner
    // drops by 0.65 x 1000 / 4500 to about 0.856. The mid engine is not reached from the front and
    // keeps full health.
    EXPECT_EQ(apply_impact_damage(car, ImpactZone::FrontLeft, 1500.0f), 0.0f);  // corner 3 untouched
    EXPECT_NEAR(car.wheel_health[0], 1.0f - 0.65f * 1000.0f / 4500.0f, 1e-6f);
    EXPECT_NEAR(car.body_health, 1.0f - 0.035f, 1e-6f);
    EXPECT_EQ(car.chassis_health, car.body_health);
    EXPECT_EQ(car.engine_health, 1.0f);
    EXPECT_EQ(car.wheel_health[1], 1.0f);

    Car rear = new_car(kart_preset());  // mid engine, rigid corners
    const float health = apply_impact_damage(rear, ImpactZone::Rear, 2500.0f);
    EXPECT_NEAR(rear.wheel_health[3], 1.0f - 2000.0f * 0.075f / 2475.0f, 1e-6f);
    // The returned value is the health of corner 3 when the hit reaches it; the front left hit
    // above returned 0.
    EXPECT_EQ(health, rear.wheel_health[3]);
    // A rear hit does reach a mid engine: 2500 - 500 = 2000, and 1 - 2000 x 0.4 / 5000 = 0.84.
    EXPECT_NEAR(rear.engine_health, 1.0f - 2000.0f * 0.4f / 5000.0f, 1e-6f);
}

TEST(Impacts, SmallOrDisabledHitsDoNothing) {
    // 500 is exactly the threshold and still harmless. NaN must be stopped before the arithmetic,
    // as it would otherwise spread into body_health and fail the comparison below.
    for (float impulse : {0.0f, -100.0f, 500.0f, std::nanf("")}) {
        SCOPED_TRACE(impulse);
        Car car = new_car(default_car_config());
        EXPECT_EQ(apply_impact_damage(car, ImpactZone::Front, impulse), 0.0f);
        EXPECT_EQ(car.body_health, 1.0f);
    }
    Car car = new_car(default_car_config());
    car.config.damage_enabled = false;
    // With damage disabled the zone is still worked out and returned, so callers can react to the
    // contact although no health changes.
    EXPECT_EQ(apply_impact(car, car.position + Vec2{0.0f, -1.0f}, 9000.0f).second, ImpactZone::RightSide);
    EXPECT_EQ(car.wheel_health[3], 1.0f);
    EXPECT_EQ(car.body_health, 1.0f);
}

TEST(Ramps, LaunchTurnsSpeedUpwards) {
    Car car = with_velocity(new_car(default_car_config()), 20.0f, 0.0f);
    const float angle = 15.0f * 0.017453292f;
    // The direction has length 2 yet the speed is not doubled: it is normalised first. Of the 5.18
    // m/s that point upwards at 15 degrees, launch_car keeps 0.75, about 3.88 m/s.
    EXPECT_TRUE(launch_car(car, {2.0f, 0.0f}, 15.0f));
    EXPECT_NEAR(car.velocity.x, 20.0f * std::cos(angle), 1e-4f);
    EXPECT_NEAR(car.vertical_speed, 0.75f * 20.0f * std::sin(angle), 1e-4f);
    EXPECT_EQ(car.height, 0.05f);
    EXPECT_TRUE(car.airborne);
    EXPECT_EQ(car.jump_count, 1u);

    Car damaged = with_velocity(new_car(default_car_config()), 20.0f, 0.0f);
    damaged.wheel_health[1] = 0.5f;
    launch_from_ramp(damaged, {1.0f, 0.0f}, 15.0f, 0.3f);
    // launch_from_ramp uses a factor of its own and takes the launch height as an argument. With a
    // front corner at half health the factor is 0.853, giving about 4.42 m/s.
    EXPECT_NEAR(damaged.vertical_speed, (1.0f - 0.25f * 0.5f / 0.85f) * 20.0f * std::sin(angle), 1e-4f);
    EXPECT_EQ(damaged.height, 0.3f);

    Car nowhere = with_velocity(new_car(default_car_config()), 20.0f, 0.0f);
    // A zero direction cannot be normalised, so the launch is refused and the car left as it was.
    EXPECT_FALSE(launch_car(nowhere, {0.0f, 0.0f}, 15.0f));
    EXPECT_EQ(nowhere.velocity.x, 20.0f);
    EXPECT_EQ(nowhere.vertical_speed, 0.0f);
}

TEST(Ramps, TryRampLaunch) {
    const JumpRampProperties ramp{{1.0f, 0.0f}, 12.0f, 20.0f, 0.0f};
    Car car = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
    // The flag alone blocks the launch here; the same car and ramp succeed on the next line.
    EXPECT_FALSE(try_ramp_launch(car, false, ramp));
    EXPECT_TRUE(try_ramp_launch(car, true, ramp));
    EXPECT_EQ(car.height, 0.05f);
    // Already in the air: not launched again.
    const float vs = car.vertical_speed;
    EXPECT_FALSE(try_ramp_launch(car, true, ramp));
    EXPECT_EQ(car.vertical_speed, vs);
    EXPECT_EQ(car.jump_count, 1u);
    Car slow = with_velocity(new_car(default_car_config()), 3.0f, 0.0f);
    EXPECT_FALSE(try_ramp_launch(slow, true, ramp));
}

TEST(Slipstream, StrongestTowOfTheOthers) {
    Car me = with_velocity(new_car(default_car_config()), 30.0f, 0.0f);
    Car ahead = me;
    ahead.position = {12.0f, 0.0f};
    Car beside = me;
    beside.position = {0.0f, -1.0f};
    Car behind = me;
    behind.position = {-4.0f, 0.0f};
    Car slow = me;
    slow.position = {5.0f, 0.0f};
    slow.speed = 10.0f;
    // The car ahead wins: its 12 m count as 10 of a 30 m reach, giving 0.253. At 5 m the slow car
    // would give a stronger tow, but at 10 m/s it is left out. The list may hold the car itself
    // and null entries.
    const Car* others[] = {&me, &beside, &behind, &ahead, &slow, nullptr};
    EXPECT_NEAR(slipstream_strength(me, others), (1.0f - 10.0f / 30.0f) * 0.38f, 1e-6f);
    const Car* just_behind[] = {&behind, &beside};
    // A car close behind gives a small push: 0.06 x 0.75 = 0.045 at 4 m.
    EXPECT_NEAR(slipstream_strength(me, just_behind), 0.06f * (1.0f - 0.125f * 2.0f), 1e-6f);
    Car crawling = me;
    crawling.speed = 19.0f;
    EXPECT_EQ(slipstream_strength(crawling, others), 0.0f);
}

// Damage factors multiply: 0.42 x 0.5 = 0.21, and then 1.4 on top gives 0.294 for an inboard
// pushrod front with corner 0 at 0.2 health.
TEST(Drag, EffectiveCoefficient) {
    Car car = new_car(default_car_config());
    car.aero_damage = 0.8f;
    EXPECT_FLOAT_EQ(effective_drag_coefficient(car), 0.5f * 0.42f);
    car.config.suspension.front.archetype = SuspensionArchetype::pushrod_inboard;
    car.wheel_health[0] = 0.2f;
    EXPECT_FLOAT_EQ(effective_drag_coefficient(car), 0.5f * 0.42f * 1.4f);
}

}  // namespace
}  // namespace wheelbase
