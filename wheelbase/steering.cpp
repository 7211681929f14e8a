/*
 * Turns the driver's steering input into front wheel angles, and judges whether the car's rotation
 * matches them. Each step, update_steering derives a target angle from input, grip and assists,
 * moves the stored steer angle towards it at a limited rate, then splits it between the front
 * wheels. check_yaw_stability compares the resulting yaw rate with the one that angle implies, and
 * esc_yaw_moment computes a correcting moment from yaw error and sideslip. Angles are in radians,
 * and positive input gives a negative steer angle.
 */
#include "wheelbase/steering.hpp"

#include <cmath>

#include "base/arith.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;
using base::fmin_nan;

float steer_limit_for_speed(const Car& car, float speed, float grip, float overslip) {
    const CarConfigRaw& c = car.config;
    const float m = c.max_steer_angle;
    const float v = speed;
    // The lateral acceleration the tyres can supply, with downforce adding to gravity as speed
    // squared.
    const float a = fmax_nan(grip * c.tire.grip, 0.01f) * (c.downforce_coefficient * (v * v) / fmax_nan(c.mass, 1.0f) + gravity);
    // The tightest circle that acceleration allows: 20 m/s with 10 m/s^2 gives 40 m. Near
    // standstill the radius is tiny, so the angle becomes large and the steering lock decides the
    // limit.
    const float radius = fmax_nan(v * v / a, 0.001f);
    const float base_angle = std::atan(c.wheelbase / radius);
    const float y = clamp_keep_nan((v - 25.0f) / 20.0f, 0.0f, 1.0f);
    const float o = overslip - 1.0f;
    // The share of the tyre's peak slip angle added to the geometric angle, reduced between 25 and
    // 45 m/s. An overslip of 1.5 gives 0.8 at low speed and 0.5 * 0.3 + 0.05 = 0.2 from 45 m/s.
    float e = (o > 0.0f ? o * (1.0f - 0.7f * y) : o) + 0.3f - 0.25f * y;
    e = fmax_nan(e, 0.0f);
    const float lim = clamp_keep_nan(base_angle + c.tire.peak_slip_angle_deg * deg_to_rad * e, 0.0f, m);
    if (c.caster_jacking_factor > 0.0f || v <= 14.0f || v >= 18.0f) return lim;
    // Between 14 and 18 m/s the limit blends towards a fixed share of the lock.
    const float t1 = clamp_keep_nan((v - 14.0f) / 1.5f, 0.0f, 1.0f);
    const float t2 = clamp_keep_nan(v - 17.0f, 0.0f, 1.0f);
    // Rises from 14 to 15.5 m/s, holds at 1 until 17 and falls back to 0 at 18, so the limit does
    // not jump at either end.
    const float k = smoothstep(t1) * (1.0f - smoothstep(t2));
    const float q = clamp_keep_nan(1.0f + 0.35f * o, 0.94f, 1.06f);
    return clamp_keep_nan(lim + (0.68f * m * q - lim) * k, 0.0f, m);
}

float player_steer_limit(const Car& car, float speed, float grip) {
    return steer_limit_for_speed(car, speed, grip, car.config.player.steer_overslip);
}

YawCheck yaw_instability(float yaw_rate, float forward_speed, float steer_angle, float wheelbase) {
    YawCheck y;
    if (std::fabs(steer_angle) > 1e-4f) y.ideal_yaw_rate = forward_speed * std::tan(steer_angle) / wheelbase;
    const float r = std::fabs(yaw_rate);
    const float ri = std::fabs(y.ideal_yaw_rate);
    // Turning the intended way allows 0.08 rad/s above the ideal: for an ideal of 0.3, 0.35 is
    // stable and 0.4 is not. Turning the other way is unstable above 0.12 at the latest.
    if (std::copysign(1.0f, yaw_rate) == std::copysign(1.0f, y.ideal_yaw_rate))
        y.unstable = r > ri + 0.08f || (r > 0.08f && ri < 0.05f);
    else
        y.unstable = (r > 0.08f && ri < 0.05f) || r > 0.12f;
    return y;
}

EscMoment esc_yaw_moment(const Car& car, float grip_sum, float yaw_rate, float ideal_yaw_rate, float sideslip,
                         float forward_speed, float speed, bool handbrake) {
    const CarConfigRaw& c = car.config;
    const DriverAssistsConfig& a = c.assists;
    EscMoment out;
    const float au = std::fabs(forward_speed);
    if (!(au > 0.5f && a.esc_enabled && speed > 2.5f && !(a.handbrake_bypass && handbrake))) return out;

    const float amax = 0.25f * grip_sum * c.tire.grip *
                       (gravity + c.downforce_coefficient * (forward_speed * forward_speed) / fmax_nan(c.mass, 1.0f));
    // Yaw rate on a circle is lateral acceleration over speed, so 10 m/s^2 at 20 m/s allows 0.5
    // rad/s.
    const float rmax = amax / fmax_nan(au, 2.0f);
    // Below 8 m/s a floor keeps the allowed yaw rate from vanishing.
    const float x = clamp_keep_nan((au - 8.0f) * 0.125f, 0.0f, 1.0f);
    const float floor = 0.6f * (1.0f - smoothstep(x));
    const float rlim = fmax_nan(rmax, floor);
    // A steering angle can ask for more rotation than grip allows, so the target is cut to what is
    // reachable.
    const float rt = clamp_keep_nan(ideal_yaw_rate, -rlim, rlim);

    const float r = yaw_rate;
    bool intervene;
    if (std::copysign(1.0f, r) == std::copysign(1.0f, rt))
        intervene = std::fabs(r) > std::fabs(rt) + 0.06f;
    else
        intervene = std::fabs(r) > 0.1f || (std::fabs(r) > 0.08f && std::fabs(rt) < 0.05f);

    const float speed_gain = 1.0f + fmin_nan(speed / 20.0f, 3.5f);
    const float e = r - rt;
    if (intervene && std::fabs(e) > a.esc_yaw_threshold) {
        // The moment opposes the error and grows from zero at the threshold, so crossing it causes
        // no jolt.
        out.moment = -base::signum(e) * (std::fabs(e) - a.esc_yaw_threshold) * c.inertia * 10.0f * speed_gain *
                     a.esc_strength;
        out.active = true;
    }
    const float limit = clamp_keep_nan(a.esc_sideslip_limit_deg * deg_to_rad, 0.0f, pi);
    const float s = clamp_keep_nan(a.esc_strength, 0.0f, 1.0f);
    // Works independently of the yaw part and adds to it, so a long slide with an acceptable yaw
    // rate is still corrected.
    if (s > 0.0f && std::fabs(sideslip) > limit) {
        out.moment -= 8.0f * c.inertia * speed_gain * s * base::signum(sideslip) * (std::fabs(sideslip) - limit);
        out.active = true;
    }
    return out;
}

void update_steering(Car& car, StepFrame& f) {
    const CarConfigRaw& c = car.config;
    const float steer = f.in.steer;
    const float prev = car.previous_steer_input;

    // A quick swap of full opposite locks starts a short extra-lock flick.
    if (car.flick_cooldown <= 0.0f && car.steering_assist_mode && std::fabs(steer) > 0.35f &&
        std::fabs(prev) > 0.35f && f.v < 28.0f && (steer > 0.0f) != (prev > 0.0f) &&
        std::fabs(steer - prev) / fmax_nan(f.dt, 1e-5f) >= 3.0f) {
        car.flick_timer = 0.18f;
        car.flick_cooldown = 0.3f;
    }

    const bool counter_steering = steer * f.w > 0.05f;
    car.previous_steer_input = steer;

    // The extra lock fades with the timer: 18% of full lock at the start, 9% with 0.09 s left.
    const float flick_extra = c.player.grip_aware_steering
                                  ? c.max_steer_angle * 0.18f * fmin_nan(car.flick_timer / 0.18f, 1.0f)
                                  : 0.0f;

    float target = 0.0f;
    if (std::fabs(steer) >= 1e-4f) {
        const float g = (SURFACE_REFERENCE_DECEL_G[index_of(f.surface[0])] +
                         SURFACE_REFERENCE_DECEL_G[index_of(f.surface[1])]) /
                        2.0f;
        // When counter-steering, the limit is widened by the slide angle so the front wheels can
        // point along the direction of travel.
        const float slide = counter_steering ? std::fabs(f.sideslip) : 0.0f;
        if (c.player.grip_aware_steering) {
            const float lim = steer_limit_for_speed(car, f.v, g, c.player.steer_overslip);
            // Input is scaled onto the limit here, but clipped by it in the other branch. With
            // limit 0.2, lock 0.6 and input 0.5, this gives -0.1 and the other -0.2.
            target = -steer * fmin_nan(flick_extra + lim + slide, c.max_steer_angle);
        } else {
            const float lim = fmin_nan(steer_limit_for_speed(car, f.v, g, 1.5f) + slide, c.max_steer_angle);
            target = clamp_keep_nan(-steer * c.max_steer_angle, -lim, lim);
        }
    }

    const DriverAssistsConfig& a = c.assists;
    float k;
    if (car.steering_assist_mode)
        k = a.counter_steer_assist_enabled ? fmax_nan(a.counter_steer_assist_strength, 0.35f) : 0.35f;
    else
        k = a.counter_steer_assist_enabled ? a.counter_steer_assist_strength : 0.0f;
    // The assist fades out as the driver steers more: full at zero input, half at 0.175, none from
    // 0.35.
    if (f.u > 1.0f && k > 0.0f && !f.in.handbrake && !f.in.reverse && f.v > 2.0f && std::fabs(steer) < 0.35f &&
        std::fabs(f.sideslip) > 0.04f)
        target -= k * f.sideslip * (1.0f - std::fabs(steer) / 0.35f);

    // A damaged front corner pulls the steering towards the healthier side.
    const float d = car.wheel_health[0] - car.wheel_health[1];
    const float pull = std::fabs(d) > 0.1f ? base::signum(d) * (std::fabs(d) - 0.1f) / 0.9f * 0.087f : 0.0f;

    float rate;
    if (std::fabs(steer) < 0.001f)
        rate = c.steer_return_speed;
    else
        rate = counter_steering ? c.steer_speed * c.counter_steer_assist : c.steer_speed;
    const float step = rate * f.dt;
    // The angle moves by at most one step towards the target: a rate of 3 rad/s over 0.01 s allows
    // 0.03 rad.
    car.steer_angle += clamp_keep_nan(target - pull - car.steer_angle, -step, step);

    f.wheel_angle = {0.0f, 0.0f, 0.0f, 0.0f};
    const float sa = car.steer_angle;
    // Near zero the wheels stay straight, which also avoids dividing by the tangent of zero.
    if (std::fabs(sa) >= 1e-4f) {
        const float L = c.wheelbase;
        const float half_track = c.track_width / 2.0f;
        const float radius = L / std::tan(std::fabs(sa));
        // The inner wheel follows a smaller circle and turns further. Wheelbase 2.6 m, track 1.6 m
        // and 0.2 rad give about 0.213 inside and 0.189 outside. The 0.2 m floor covers circles
        // tighter than half the track.
        const float inner = std::atan(L / fmax_nan(radius - half_track, 0.2f));
        const float outer = std::atan(L / (radius + half_track));
        if (sa >= 0.0f) {
            f.wheel_angle[0] = inner;
            f.wheel_angle[1] = outer;
        } else {
            f.wheel_angle[0] = -outer;
            f.wheel_angle[1] = -inner;
        }
    }
}

void check_yaw_stability(const Car& car, StepFrame& f) {
    // Uses the steer angle as update_steering last left it, so calling this first would judge
    // against the previous step's angle.
    const YawCheck y = yaw_instability(f.yaw_rate, f.u, car.steer_angle, car.config.wheelbase);
    f.ideal_yaw_rate = y.ideal_yaw_rate;
    f.yaw_unstable = y.unstable;
}

}  // namespace wheelbase
