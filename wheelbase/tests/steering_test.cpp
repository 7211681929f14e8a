/*
 * Checks the steering stage and the yaw stability functions against values worked out in the
 * tests. The limit, yaw and ESC functions are called directly. The stage itself runs on a prepared
 * car: begin builds the StepFrame from the controls and the time step, update_steering changes the
 * car's steering state and fills the frame's wheel angles, and the tests read the results from
 * both. Angles are in radians, and a positive input steers towards a negative angle. The steering
 * angle carries over from one run to the next, so cases set it or start with a new car.
 */
#include "wheelbase/steering.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "step_fixture.hpp"

namespace wheelbase {
namespace {

using namespace wheelbase::testing;

TEST(SteerLimit, BlendsBetween14And18MetresPerSecond) {
    const Car car = new_car(default_car_config());
    Car kart_like = car;
    kart_like.config.caster_jacking_factor = 0.01f;  // never blends, otherwise the same formula
    for (float v : {0.0f, 5.0f, 14.0f, 18.0f, 30.0f}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(steer_limit_for_speed(car, v, 1.0f, 1.0f), steer_limit_for_speed(kart_like, v, 1.0f, 1.0f));
    }
    for (float grip : {0.08f, 0.45f, 1.0f}) {
        SCOPED_TRACE(grip);
        // Midway through the blend, at 16 m/s, the limit is 0.4624 at all three grips, while the
        // plain formula gives something else.
        EXPECT_FLOAT_EQ(steer_limit_for_speed(car, 16.0f, grip, 1.0f), 0.68f * 0.68f);
        EXPECT_NE(steer_limit_for_speed(kart_like, 16.0f, grip, 1.0f), 0.68f * 0.68f);
    }
    // The limit stays within [0, max_steer_angle] and grows with grip and overslip.
    EXPECT_EQ(steer_limit_for_speed(car, 0.0f, 1.0f, 1.0f), 0.68f);
    const float low = steer_limit_for_speed(car, 30.0f, 0.3f, 1.0f);
    const float high = steer_limit_for_speed(car, 30.0f, 1.0f, 1.0f);
    EXPECT_LT(low, high);
    EXPECT_LT(high, steer_limit_for_speed(car, 30.0f, 1.0f, 2.0f));
    EXPECT_GE(low, 0.0f);
    Car player = car;
    player.config.player.steer_overslip = 2.0f;
    EXPECT_EQ(player_steer_limit(player, 30.0f, 1.0f), steer_limit_for_speed(car, 30.0f, 1.0f, 2.0f));
}

TEST(SteerLimit, SquaresBeforeTheyScale) {
    // downforce x v^2 and the blend's (3 - 2t) t^2 take the square first; the
    // other grouping differs in the last bit at these speeds.
    const Car car = new_car(default_car_config());
    struct Case {
        float v, limit;
    };
    const Case cases[] = {{14.795f, 0.326427311f}, {17.535f, 0.280367076f}, {17.809f, 0.162246868f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // EXPECT_EQ is needed here: EXPECT_FLOAT_EQ tolerates 4 units in the last place and would
        // let the wrong grouping through.
        EXPECT_EQ(steer_limit_for_speed(car, c.v, 1.0f, 1.0f), c.limit);
    }
}

// Runs the steering stage once with a step long enough to reach the target.
float steer_target(Car& car, float input, float dt = 1.0f) {
    StepFrame f = begin(car, steer(input), dt);
    update_steering(car, f);
    return car.steer_angle;
}

TEST(Steering, TargetRateAndLimit) {
    Car car = with_velocity(new_car(default_car_config()), 30.0f, 0.0f);
    const float lim = steer_limit_for_speed(car, 30.0f, 1.0f, 1.5f);
    // Guards the next check: if the limit at 30 m/s were the full lock of 0.68, reaching it would
    // not show that speed lowers it.
    ASSERT_LT(lim, 0.68f);
    EXPECT_FLOAT_EQ(steer_target(car, 1.0f), -lim);

    // Back to centre at the return speed; an input below 1e-4 is none.
    Car centring = new_car(default_car_config());
    centring.steer_angle = 0.5f;
    EXPECT_FLOAT_EQ(steer_target(centring, 0.00005f, 0.01f), 0.5f - 7.0f * 0.01f);
    // Towards a target at the steering speed.
    Car turning = new_car(default_car_config());
    EXPECT_FLOAT_EQ(steer_target(turning, -1.0f, 0.01f), 5.5f * 0.01f);
}

TEST(Steering, DamagedCornerPullsTheSteering) {
    Car car = new_car(default_car_config());
    car.wheel_health = {1.0f, 0.5f, 1.0f, 1.0f};
    // The health difference beyond 0.1 is scaled to a full pull of 0.087 rad: (0.5 - 0.1) / 0.9 x
    // 0.087 is about 0.039, towards the damaged right side.
    EXPECT_NEAR(steer_target(car, 0.0f), -(0.5f - 0.1f) / 0.9f * 0.087f, 1e-6f);
    car = new_car(default_car_config());
    car.wheel_health = {1.0f, 0.95f, 1.0f, 1.0f};  // a difference of 0.1 or less does not pull
    EXPECT_EQ(steer_target(car, 0.0f), 0.0f);
}

TEST(Steering, CounterSteerAssistSteersIntoTheSlide) {
    Car car = with_velocity(new_car(default_car_config()), 15.0f, 0.0f);
    car.sideslip = 0.2f;
    EXPECT_FLOAT_EQ(steer_target(car, 0.0f), -0.75f * 0.2f);
    car = with_velocity(new_car(default_car_config()), 15.0f, 0.0f);
    car.sideslip = 0.03f;  // within the dead band
    EXPECT_EQ(steer_target(car, 0.0f), 0.0f);
    car = with_velocity(new_car(default_car_config()), 15.0f, 0.0f);
    car.sideslip = 0.2f;
    car.config.assists.counter_steer_assist_enabled = false;
    EXPECT_EQ(steer_target(car, 0.0f), 0.0f);
    car.steer_angle = 0.0f;
    car.steering_assist_mode = true;  // the assist mode keeps a floor of 0.35
    // The assist was switched off above, yet this mode still steers by -0.35 x 0.2 = -0.07.
    EXPECT_FLOAT_EQ(steer_target(car, 0.0f), -0.35f * 0.2f);
}

TEST(Steering, FlickNeedsTheAssistModeAndAQuickSwap) {
    Car car = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
    car.steering_assist_mode = true;
    car.previous_steer_input = 0.8f;
    StepFrame f = begin(car, steer(-0.8f), 0.01f);
    update_steering(car, f);
    // The input swung by 1.6 within one step. Both timers hold their full values afterwards, so
    // they are not counted down in the step that starts them.
    EXPECT_EQ(car.flick_timer, 0.18f);
    EXPECT_EQ(car.flick_cooldown, 0.3f);
    EXPECT_EQ(car.previous_steer_input, -0.8f);

    Car plain = with_velocity(new_car(default_car_config()), 10.0f, 0.0f);
    plain.previous_steer_input = 0.8f;
    f = begin(plain, steer(-0.8f), 0.01f);
    update_steering(plain, f);
    EXPECT_EQ(plain.flick_timer, 0.0f);
}

TEST(Steering, AckermannSplit) {
    Car car = new_car(default_car_config());
    car.steer_angle = 0.3f;
    // The tiny step lets the angle move by no more than about 0.0000055 rad, so it stays at 0.3. R
    // is then about 7.76 m, and taking 0.7 m off or adding it gives about 0.328 rad for the inner
    // wheel and 0.276 for the outer.
    StepFrame f = begin(car, steer(-1.0f), 1e-6f);
    update_steering(car, f);
    const float L = 2.4f;
    const float R = L / std::tan(car.steer_angle);
    EXPECT_FLOAT_EQ(f.wheel_angle[0], std::atan(L / (R - 0.7f)));  // inner, left turn
    EXPECT_FLOAT_EQ(f.wheel_angle[1], std::atan(L / (R + 0.7f)));
    EXPECT_EQ(f.wheel_angle[2], 0.0f);

    // At full lock the inner radius falls below 0.2 and is held there.
    car.config.max_steer_angle = 1.5f;
    car.steer_angle = -1.45f;
    f = begin(car, steer(1.0f), 1e-6f);
    update_steering(car, f);
    EXPECT_FLOAT_EQ(f.wheel_angle[1], -std::atan(L / 0.2f));
    EXPECT_LT(f.wheel_angle[0], 0.0f);
}

TEST(YawStability, InstabilityTest) {
    struct Case {
        float r, steer_angle;
        bool unstable;
    };
    // u = 10, L = 2.4: steer 0.05 asks for 0.2085 rad/s.
    const Case cases[] = {
        {0.5f, 0.05f, true},   {0.25f, 0.05f, false}, {0.1f, 0.0f, true},   {0.07f, 0.0f, false},
        {-0.1f, 0.0f, true},   {-0.11f, 0.05f, false}, {-0.13f, 0.05f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        const YawCheck y = yaw_instability(c.r, 10.0f, c.steer_angle, 2.4f);
        // Turning against the steering is tolerated a little: with 0.2085 asked for, -0.11 passes
        // but -0.13 does not. With straight wheels 0.07 passes and 0.1 does not.
        EXPECT_EQ(y.unstable, c.unstable);
    }
    EXPECT_NEAR(yaw_instability(0.0f, 10.0f, 0.05f, 2.4f).ideal_yaw_rate, 10.0f * std::tan(0.05f) / 2.4f, 1e-7f);
    EXPECT_EQ(yaw_instability(0.0f, 10.0f, 0.00009f, 2.4f).ideal_yaw_rate, 0.0f);
}

TEST(YawStability, EscThresholds) {
    const Car car = new_car(default_car_config());
    const float gain = 1450.0f * 10.0f * 2.0f * 0.7f;  // inertia x 10 x (1 + 20/20) x strength
    struct Case {
        const char* name;
        float r, ri, beta, u, v;
        bool handbrake;
        float moment;
        bool active;
    };
    const float sideslip_limit = 22.0f * 0.017453292f;
    // The gain is 20300. In the oversteer row the rate is 0.5 too high, and a tolerance of 0.1
    // leaves 0.4, so the moment is -8120, against the yaw. The opposite sign row has 0.45 - 0.1 =
    // 0.35. The sideslip row counts the excess over 22 degrees, 0.5 - 0.384 = 0.116 rad, which
    // gives about -1884.
    const Case cases[] = {
        {"too slow", 1.0f, 0.0f, 0.0f, 2.0f, 2.4f, false, 0.0f, false},
        {"barely rolling forward", 1.0f, 0.0f, 0.0f, 0.5f, 3.0f, false, 0.0f, false},
        {"handbrake bypass", 1.0f, 0.0f, 0.0f, 20.0f, 20.0f, true, 0.0f, false},
        {"oversteer", 0.8f, 0.3f, 0.0f, 20.0f, 20.0f, false, -0.4f * gain, true},
        {"within tolerance", 0.35f, 0.3f, 0.0f, 20.0f, 20.0f, false, 0.0f, false},
        {"error below threshold", 0.39f, 0.3f, 0.0f, 20.0f, 20.0f, false, 0.0f, false},
        {"opposite sign", -0.15f, 0.3f, 0.0f, 20.0f, 20.0f, false, 0.35f * gain, true},
        {"sideslip", 0.0f, 0.0f, 0.5f, 20.0f, 20.0f, false, -8.0f * 1450.0f * 2.0f * 0.7f * (0.5f - sideslip_limit),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EscMoment m = esc_yaw_moment(car, 4.0f, c.r, c.ri, c.beta, c.u, c.v, c.handbrake);
        EXPECT_NEAR(m.moment, c.moment, 0.05f);
        EXPECT_EQ(m.active, c.active);
    }
    // The allowed yaw rate is capped by grip: a large ideal rate is clamped.
    const float rmax = 0.25f * 4.0f * (9.81f + 0.65f * 400.0f / 1050.0f) / 20.0f;
    EXPECT_NEAR(esc_yaw_moment(car, 4.0f, 1.0f, 2.0f, 0.0f, 20.0f, 20.0f, false).moment,
                -(1.0f - rmax - 0.1f) * gain, 0.5f);
    Car off = car;
    off.config.assists.esc_enabled = false;
    // Yaw rate and sideslip are both over their thresholds here, so the switch alone keeps it
    // inactive.
    EXPECT_FALSE(esc_yaw_moment(off, 4.0f, 0.8f, 0.3f, 0.5f, 20.0f, 20.0f, false).active);
}

}  // namespace
}  // namespace wheelbase
