/*
 * Moves a bike forward by one explicit time step: steering lag, load transfer, tire forces, then
 * yaw and planar motion. Later stages read what earlier ones wrote, so loads must be settled
 * before motorbike_tire_force and limit_to_circle use them. What carries over between calls lives
 * in MotorbikeState, including the front_lifted flag that cuts the next step's drive. Once crashed
 * or halted is set, the step skips the tire model and only damps the velocity.
 */
#include "wheelbase/sim/motorbike.hpp"

#include <algorithm>
#include <cmath>

#include "wheelbase/body.hpp"

namespace wheelbase::sim {
namespace {

constexpr float bike_gravity = 9.81f;

// Scales a tire's force pair down to its friction circle; no force without grip.
void limit_to_circle(float& fx, float& fy, float cap) {
    // The negated test also catches a NaN cap, which would slip through a plain comparison.
    if (!(cap > 0.0001f)) {
        fx = 0.0f;
        fy = 0.0f;
        return;
    }
    const float len = std::sqrt(fx * fx + fy * fy);
    if (len > cap) {
        const float k = cap / len;
        fx *= k;
        fy *= k;
    }
}

}  // namespace

float motorbike_tire_force(const MotorbikeConfig& c, float load, float mu, float slip) {
    if (!(load > 0.0001f)) return 0.0f;
    const float m = load * mu;
    const float bx = c.tire_b * slip;
    float f = c.tire_d * m * std::sin(c.tire_c * std::atan(bx - c.tire_e * (bx - std::atan(bx))));
    const float a = std::fabs(slip);
    // Between slips of 0.22 and 0.57 the curve fades linearly into a constant sliding force. At
    // 0.395, t is 0.5 and both count half.
    if (a > 0.22f) {
        const float t = std::min((a - 0.22f) / 0.35f, 1.0f);
        const float sign = slip < 0.0f ? -1.0f : 1.0f;
        f = t * sign * c.slide_grip * m + (1.0f - t) * f;
    }
    return f;
}

bool step_motorbike(Motorbike& bike, const MotorbikeControls& in, SurfaceType surface, float dt) {
    const MotorbikeConfig& c = bike.config;
    // std::clamp below needs -lock <= lock, so a negative or NaN lock must be turned away first.
    if (!(c.max_steer_angle >= 0.0f)) return false;
    if (!(dt > 0.0f) || !std::isfinite(dt)) return false;
    MotorbikeState& s = bike.state;

    if (s.crashed || s.halted) {
        // At dt = 0.02 this keeps 95% of the velocity; from 0.4 s upwards it stops the bike at
        // once. Here speed is taken after the damping.
        s.velocity = s.velocity * std::max(1.0f - 2.5f * dt, 0.0f);
        s.position = s.position + s.velocity * dt;
        s.speed = length(s.velocity);
        return true;
    }

    const float sn = std::sin(s.heading);
    const float cs = std::cos(s.heading);
    s.speed = length(s.velocity);
    const float u = s.velocity.x * cs + s.velocity.y * sn;
    const float w = s.velocity.x * sn - s.velocity.y * cs;

    const float lock = c.max_steer_angle;
    const float target = std::clamp(in.steer * lock + 0.2f * in.lean, -lock, lock);
    s.steer_angle += std::min(c.steer_rate * dt, 1.0f) * (target - s.steer_angle);

    // A lifted front wheel leaves less of the drive on the road.
    float drive = in.throttle * c.max_drive_force;
    // The flag still describes the previous step, since this step's loads depend on the drive.
    if (s.front_lifted) drive *= 0.6f;
    const float brake_front = in.front_brake * c.max_front_brake_force;
    const float brake_rear = in.rear_brake * c.max_rear_brake_force;

    // Positive transfer moves load rearwards: 2000 N of drive with cg_height 0.6 and wheelbase 1.5
    // shifts 800 N.
    const float transfer = (drive - brake_front - brake_rear) * c.cg_height / c.wheelbase;
    const float f = c.front_weight_fraction;
    const float raw_front = bike_gravity * c.mass * f - transfer;
    const float raw_rear = bike_gravity * c.mass * (1.0f - f) + transfer;
    s.front_load = std::max(raw_front, 0.0f);
    s.rear_load = std::max(raw_rear, 0.0f);
    s.front_lifted = raw_front <= 0.0f && drive > 0.0f;
    s.rear_lifted = raw_rear <= 0.0f && brake_front > 0.0f;

    const float mu = SURFACE_REFERENCE_DECEL_G[index_of(surface)];
    // The 1 m/s floor keeps the ratio finite near standstill.
    const float q = -w / std::max(std::fabs(u), 1.0f);
    const float steer_force = c.steer_force_gain * s.steer_angle;
    const float front_tire = motorbike_tire_force(c, s.front_load, mu, q + 0.15f * in.steer);
    const float rear_tire = motorbike_tire_force(c, s.rear_load, mu, q);

    float fyf = front_tire + steer_force;
    float fxf = -brake_front;
    limit_to_circle(fxf, fyf, s.front_load * mu);
    float fyr = rear_tire + 0.8f * steer_force;
    float fxr = drive - brake_rear;
    limit_to_circle(fxr, fyr, s.rear_load * mu);

    const float fx = fxf + fxr - 0.5f * c.drag_coefficient * s.speed * s.speed;
    const float fy = fyf + fyr;

    const float inertia = c.mass * c.wheelbase * c.wheelbase / 12.0f;
    const float torque = c.wheelbase * ((1.0f - f) * fyf - f * fyr);
    s.yaw_rate = (s.yaw_rate + torque / inertia * dt) * (1.0f - std::min(4.0f * dt, 1.0f));
    s.heading = wrap_heading(s.heading + s.yaw_rate * dt);

    // The forces were built in the axes of the old heading, so the old sn and cs must turn them
    // back.
    const Vec2 world{cs * fx + sn * fy, sn * fx - cs * fy};
    s.velocity = s.velocity + world / c.mass * dt;
    s.position = s.position + s.velocity * dt;

    if (std::fabs(q) > 0.45f && std::fabs(s.steer_angle) > 0.95f * lock) s.crashed = true;
    return true;
}

}  // namespace wheelbase::sim
