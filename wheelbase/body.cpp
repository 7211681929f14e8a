/*
 * Finishes a simulation step: sums tire, drag, slope and holding forces, turns them into
 * acceleration and moves the car. Inputs such as tire_force, budget and grip come from the
 * StepFrame, and results go straight into the Car. Velocity and yaw rate are updated before
 * position and heading, which use the new values, so the low-speed stop must sit between the two.
 * Speed, sideslip and drift state are derived last.
 */
#include "wheelbase/body.hpp"

#include <cmath>

#include "base/arith.hpp"
#include "wheelbase/steering.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;

// Wheels 0 and 1 take the front archetype, 2 and 3 the rear one. Several broken wheels count no
// more than one.
bool pushrod_damage_drag(const Car& car) {
    const SuspensionConfig& s = car.config.suspension;
    for (int k = 0; k < 4; ++k) {
        const SuspensionCornerConfig& corner = k < 2 ? s.front : s.rear;
        if (corner.archetype == SuspensionArchetype::pushrod_inboard && car.wheel_health[k] < 0.3f) return true;
    }
    return false;
}

// For example, 3.5 becomes 3.5 - 6.283 = -2.783, while exactly -pi moves to +pi.
float wrap_heading(float heading) {
    if (!std::isfinite(heading)) return heading;
    // Far-out values (a caller's yaw rate of 1e30) are brought near first, so
    // the loops below take a step or two, never millions.
    if (std::fabs(heading) > 4.0f * two_pi) heading = std::remainder(heading, two_pi);
    while (heading > pi) heading -= two_pi;
    while (heading <= -pi) heading += two_pi;
    return heading;
}

void integrate_body(Car& car, StepFrame& f) {
    const CarConfigRaw& c = car.config;
    const float m = c.mass;
    const float dt = f.dt;
    const Vec2 fwd = f.fwd;
    const Vec2 right = f.right;

    const float drag_factor = pushrod_damage_drag(car) ? 1.4f : 1.0f;

    const EscMoment esc = esc_yaw_moment(car, f.grip[0] + f.grip[1] + f.grip[2] + f.grip[3], f.yaw_rate,
                                         f.ideal_yaw_rate, f.sideslip, f.u, f.v, f.in.handbrake);
    car.esc_active = esc.active;
    car.esc_moment = std::fabs(esc.moment);

    float surface_drag = 0.0f;
    float reference_grip = 0.0f;
    for (SurfaceType s : f.surface) {
        surface_drag += SURFACE_DRAG_FACTOR[index_of(s)];
        reference_grip += SURFACE_REFERENCE_DECEL_G[index_of(s)];
    }
    surface_drag /= 4.0f;
    reference_grip /= 4.0f;

    // u * |u| keeps the sign of u, so drag opposes motion both forwards and backwards. Damage of
    // 0.5 halves the coefficient, and more has no further effect.
    const float d1 = -(1.0f - clamp_keep_nan(car.aero_damage, 0.0f, 0.5f)) * c.air_drag_coefficient * drag_factor * f.u *
                     std::fabs(f.u) * surface_drag;
    const float d2 = -c.lateral_drag_coefficient * f.w * std::fabs(f.w) * surface_drag;
    const Vec2 drag = d1 * fwd + d2 * right;

    Vec2 bank_force{};
    if (f.bank_used) {
        // A direction shorter than about 0.71 counts as not given, so a zero vector is never
        // divided by its length.
        const float sq = length_squared(car.bank_direction);
        const Vec2 db = sq > 0.5f ? car.bank_direction / std::sqrt(sq) : right;
        bank_force = (-m * gravity * f.sin_bank) * db;
    }
    Vec2 grade_force{};
    if (f.grade_used) {
        const float sq = length_squared(car.grade_direction);
        const Vec2 dg = sq > 0.5f ? car.grade_direction / std::sqrt(sq) : fwd;
        grade_force = (-m * gravity * f.sin_grade) * dg;
    }

    // Near standstill the tires hold the car on a slope, up to what they can take.
    Vec2 hold{};
    const Vec2 slope = bank_force + grade_force;
    if (f.ground_factor > 0.0f && !car.airborne && f.v < 0.25f && length_squared(slope) > 1e-4f) {
        const float total = f.budget[0] + f.budget[1] + f.budget[2] + f.budget[3];
        const float l1 = total * reference_grip * f.ground_factor;
        // Lengthwise, only rolling resistance holds the car until a brake is on; sideways the grip
        // limit applies either way. The fade gives full hold at rest, half at 0.125 m/s and none
        // at 0.25 m/s.
        const float l2 = f.in.brake > 0.05f || f.in.handbrake ? l1 : total * c.rolling_resistance_coefficient;
        const float fade = clamp_keep_nan(1.0f - 4.0f * f.v, 0.0f, 1.0f);
        hold = (-clamp_keep_nan(dot(slope, fwd), -l2, l2) * fade) * fwd -
               (clamp_keep_nan(dot(slope, right), -l1, l1) * fade) * right;
    }

    const float torque = f.tire_torque + esc.moment - car.yaw_rate * c.angular_damping;
    car.yaw_rate += torque / c.inertia * dt;

    const Vec2 accel = (f.tire_force + drag + bank_force + grade_force + hold) / m;
    // The weight stays between 0 and 1 however long the step is: 2 Hz and 0.01 s give 1 -
    // exp(-0.126) = 0.118. Velocity uses the unfiltered acceleration.
    const float filter = 1.0f - std::exp(-two_pi * fmax_nan(c.weight_transfer_hz, 0.1f) * dt);
    car.acceleration = (1.0f - filter) * car.acceleration + filter * Vec2{dot(accel, fwd), dot(accel, right)};
    car.velocity = car.velocity + accel * dt;

    if (f.v < 0.08f) {
        const float T = f.in.throttle;
        bool stop;
        if (f.in.brake > 0.05f || f.in.handbrake) {
            // Brakes must at least match the drive: 0.4 of 12000 N is 4800 N, which holds against
            // half throttle of 8000 N.
            const float hold_force = (f.in.handbrake ? c.handbrake_force : 0.0f) + f.in.brake * c.max_brake_force;
            stop = T < 0.001f || hold_force >= T * (f.in.reverse ? c.max_reverse_force : c.max_engine_force);
        } else {
            stop = T < 0.001f && std::fabs(car.grade_angle) <= 0.02f &&
                   std::tan(std::fabs(car.bank_angle_deg * deg_to_rad)) <= reference_grip;
        }
        if (stop) {
            car.velocity = {};
            car.yaw_rate = 0.0f;
        }
    }

    car.position = car.position + car.velocity * dt;
    car.heading = wrap_heading(car.heading + car.yaw_rate * dt);

    // The axes are rebuilt because f.fwd and f.right still belong to the heading before this step.
    const Vec2 new_fwd{std::cos(car.heading), std::sin(car.heading)};
    const Vec2 new_right{new_fwd.y, -new_fwd.x};
    car.local_velocity = {dot(car.velocity, new_fwd), dot(car.velocity, new_right)};
    car.speed = length(car.velocity);
    car.sideslip = std::atan2(car.local_velocity.y, fmax_nan(std::fabs(car.local_velocity.x), 0.1f));

    if (!car.airborne && car.height <= 0.0f && std::fabs(car.sideslip) > 0.16f && car.speed > 4.0f &&
        (car.telemetry[2].skidding || car.telemetry[3].skidding)) {
        car.drifting = true;
        // 0.01 s at 20 m/s and 0.3 rad adds 0.06. Leaving the drift clears the flag but keeps the
        // score.
        car.drift_score += dt * car.speed * std::fabs(car.sideslip);
    } else {
        car.drifting = false;
    }
}

}  // namespace wheelbase
