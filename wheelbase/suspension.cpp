/*
 * Moves the car vertically and works out how hard each wheel presses on the road. integrate_jump
 * runs first and leaves the touchdown speed in the frame; update_loads combines it with the stored
 * accelerations, road angles and curbs to get travel, damage, camber and wheel loads. A crest
 * launch found in update_loads sets a vertical speed, which integrate_jump turns into height in
 * the next step. Wheel health, body roll and body pitch persist in the car from step to step.
 */
#include "wheelbase/suspension.hpp"

#include <cmath>

#include "base/arith.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;
using base::fmin_nan;

// Speed is updated before height, so the rise uses the new speed. The landing speed is non-zero
// only in the step that touches down, and must be taken before the vertical speed is cleared.
void integrate_jump(Car& car, StepFrame& f) {
    f.landing_speed = 0.0f;
    if (car.height > 0.0f || std::fabs(car.vertical_speed) > 1e-4f) {
        car.vertical_speed -= jump_gravity * f.dt;
        car.height += f.dt * car.vertical_speed;
        if (car.height <= 0.0f) {
            f.landing_speed = std::fabs(car.vertical_speed);
            car.height = 0.0f;
            car.vertical_speed = 0.0f;
            car.airborne = false;
            car.landed = true;
            car.last_airtime = car.airtime;
            car.airtime = 0.0f;
        } else {
            car.airborne = true;
            car.airtime += f.dt;
        }
    } else {
        car.height = 0.0f;
        car.vertical_speed = 0.0f;
        car.airtime = 0.0f;
        car.airborne = false;
    }
}

namespace {

// Wheels are numbered front left, front right, rear left, rear right.
bool is_left(int k) { return k == 0 || k == 2; }
bool is_front(int k) { return k < 2; }

}  // namespace

void update_loads(Car& car, StepFrame& f) {
    const CarConfigRaw& c = car.config;
    const SuspensionConfig& susp = c.suspension;
    const float m = c.mass;
    const float W = gravity * m;
    const float L = c.wheelbase;
    const float tw = c.track_width;
    const float a = c.cg_to_front;
    const float b = c.cg_to_rear;
    const float h = c.cg_height;
    const float rb = clamp_keep_nan(c.roll_balance, 0.0f, 1.0f);
    const float v = f.v;
    const float ax = car.acceleration.x;
    const float ay = car.acceleration.y;
    const float dt = f.dt;

    // Road inputs.
    const float bank = car.bank_angle_deg * deg_to_rad;
    f.bank_used = std::fabs(car.bank_angle_deg) > 1e-4f;
    f.sin_bank = f.bank_used ? std::sin(bank) : 0.0f;
    f.cos_bank = f.bank_used ? std::cos(bank) : 1.0f;
    f.grade_used = std::fabs(car.grade_angle) > 1e-4f;
    f.sin_grade = f.grade_used ? std::sin(car.grade_angle) : 0.0f;
    f.cos_grade = f.grade_used ? std::cos(car.grade_angle) : 1.0f;
    const float gn = gravity * f.cos_grade;

    // Over a sharp enough crest the car leaves the ground.
    const float kv = car.vertical_curvature;
    // Vertical acceleration of the road path, negative over a crest. At 30 m/s and a curvature of
    // -0.02 it is -18, which launches at 0.45 * sqrt(8.19) = 1.29 m/s. Because of the 0.5 minimum
    // a launch needs about -11.04, not just the -10.3 of the first test.
    const float v2kv = v * v * kv;
    if (v2kv < -10.3005f && kv < -0.001f && car.height <= 0.0f) {
        const float launch = 0.45f * std::sqrt(fmax_nan(-v2kv - gravity, 0.0f));
        if (launch > 0.5f && car.vertical_speed <= 0.0f) {
            car.vertical_speed = fmin_nan(launch, 4.5f);
            car.airborne = true;
        }
    }

    // Axle loads and transfers.
    const float N = m * fmax_nan(gn * f.cos_bank + v2kv, 0.4905f);
    const float Nb = f.bank_used ? m * std::fabs(ay) * std::fabs(f.sin_bank) : 0.0f;
    const float SF = (N + Nb) * b / L;
    const float SR = (N + Nb) * a / L;
    // Positive dL moves load to the rear and positive dT to the left wheels. What one side gains
    // the other loses, so the transfers leave the sum of the four base loads unchanged.
    const float dL = m * ax * h / L + W * f.sin_grade * h / L;
    float dT = m * ay * h / tw;
    if (f.bank_used) dT += W * f.sin_bank * h / tw;
    const float D = v * v * c.downforce_coefficient;

    std::array<float, 4> base_load = {
        SF / 2.0f - dL / 2.0f + rb * dT / 2.0f + D * b / (2.0f * L),
        SF / 2.0f - dL / 2.0f - rb * dT / 2.0f + D * b / (2.0f * L),
        SR / 2.0f + dL / 2.0f + (1.0f - rb) * dT / 2.0f + D * a / (2.0f * L),
        SR / 2.0f + dL / 2.0f - (1.0f - rb) * dT / 2.0f + D * a / (2.0f * L),
    };
    const std::array<float, 4> min_load = {0.025f * SF, 0.025f * SF, 0.025f * SR, 0.025f * SR};

    // Caster jacking lifts the inside rear wheel of a steered kart.
    std::array<float, 4> jack{};
    const float sa = car.steer_angle;
    if (std::fabs(sa) > 1e-4f && c.caster_jacking_factor > 1e-4f) {
        const float x = fmin_nan(std::fabs(sa) / fmax_nan(c.max_steer_angle, 0.001f), 1.0f);
        // The exponent rises from 0.4 at 4 m/s to 1.15 at 14 m/s, so half lock gives 0.76 of the
        // full effect when slow and 0.45 when fast.
        const float e = 1.15f - 0.75f * (1.0f - clamp_keep_nan((v - 4.0f) / 10.0f, 0.0f, 1.0f));
        float J = c.caster_jacking_factor * 0.5f * SR * std::pow(x, e);
        if (sa >= 0.0f) {
            // The cap leaves the lifted wheel its minimum load. What it loses goes half to the
            // front wheel on its side and half to the other rear wheel, so the entries sum to
            // zero.
            J = fmin_nan(J, fmax_nan(base_load[2] - min_load[2], 0.0f));
            jack = {J / 2.0f, 0.0f, -J, J / 2.0f};
        } else {
            J = fmin_nan(J, fmax_nan(base_load[3] - min_load[3], 0.0f));
            jack = {0.0f, J / 2.0f, J / 2.0f, -J};
        }
    }

    // Body roll and pitch.
    const float kf = susp.front.spring_rate;
    const float kr = susp.rear.spring_rate;
    const float rc = susp.rear_roll_center_height +
                     (susp.front_roll_center_height - susp.rear_roll_center_height) * b / L;
    const float arm = fmax_nan(h - rc, 0.05f);
    const float KR = fmax_nan(0.5f * kf * (tw * tw) + susp.front_arb_rate + 0.5f * kr * (tw * tw) + susp.rear_arb_rate,
                              1000.0f);
    const float KP = fmax_nan(2.0f * kf * (a * a) + 2.0f * kr * (b * b), 1000.0f);
    float roll_target = 0.0f;
    float pitch_target = 0.0f;
    if (!car.airborne) {
        float roll_moment = m * ay * arm;
        if (f.bank_used) roll_moment += W * f.sin_bank * arm;
        float pitch_moment = -m * ax * h;
        if (f.grade_used) pitch_moment -= W * f.sin_grade * h;
        roll_target = clamp_keep_nan(roll_moment / KR, -0.15f, 0.15f);
        pitch_target = clamp_keep_nan(pitch_moment / KP, -0.15f, 0.15f);
    }
    const float fr = fmin_nan(fmax_nan(susp.response_frequency_hz, 1.0f), 20.0f);
    // First-order lag that holds for any step length: at 2 Hz and 1/240 s the body closes 5.1 % of
    // the gap, and the factor does not exceed 1, so a long step cannot overshoot.
    const float filter = 1.0f - std::exp(-two_pi * fr * dt);
    car.body_roll += filter * (roll_target - car.body_roll);
    car.body_pitch += filter * (pitch_target - car.body_pitch);

    // Corner masses and damping roots.
    const float mF = SF / 2.0f / gravity;
    const float mR = SR / 2.0f / gravity;
    const float cF = std::sqrt(fmax_nan(mF, 1.0f) * kf);
    const float cR = std::sqrt(fmax_nan(mR, 1.0f) * kr);

    std::array<float, 4> bump_stop{};
    std::array<float, 4> damper{};
    std::array<float, 4> damage_share{};
    const float vl = f.landing_speed;
    const float half_track = tw / 2.0f;
    const float sin_roll = std::sin(car.body_roll);
    const float sin_pitch = std::sin(car.body_pitch);

    for (int k = 0; k < 4; ++k) {
        const SuspensionCornerConfig& corner = is_front(k) ? susp.front : susp.rear;
        const float mc = is_front(k) ? mF : mR;
        const float cc = is_front(k) ? cF : cR;
        const float xk = is_front(k) ? a : -b;
        const float yk = is_left(k) ? -half_track : half_track;
        // A reference into the car, so damage lasts beyond this step. The camber below already
        // sees the new damage, while the damper and pushrod tests use the health from before it.
        float& health = car.wheel_health[k];
        const bool on_curb_bump = f.surface[k] == SurfaceType::Curb && !f.all_curb;

        float g = car.wheel_ground_offset[k];
        if (std::fabs(g) < 1e-4f && on_curb_bump) g = 0.04f;

        float compression = 0.0f;
        if (vl > 0.0f) {
            if (health <= 0.05f) {
                compression = corner.max_bump_travel;
            } else {
                const float z = corner.bump_damping_ratio * health;
                const float wn = cc / fmax_nan(mc, 1.0f);
                const float wd = std::sqrt(fmax_nan(1.0f - z * z, 1e-4f));
                // Peak travel of a damped spring struck at vl. With vl = 2, wn = 10 and z = 0.3
                // the undamped 0.2 m shrinks to 0.134 m. The floor under wd keeps the division
                // finite once z reaches 1.
                compression = vl / wn * std::exp(-z * std::atan2(wd, z) / wd);
            }
        }

        // Positive travel is compression: a roll of 0.02 rad at a half track of 0.8 m presses the
        // left corners in by 0.016 m. t stays unclamped so that the excess past the stop can be
        // measured below.
        float t = g - (yk * sin_roll - xk * sin_pitch) + compression;
        if (car.airborne) t = -corner.max_rebound_travel;
        const bool broken_pushrod = corner.archetype == SuspensionArchetype::pushrod_inboard && health < 0.3f;
        float travel = clamp_keep_nan(t, -corner.max_rebound_travel, corner.max_bump_travel);
        if (broken_pushrod) travel = corner.max_bump_travel;

        const float previous = car.suspension[k].travel;
        const float speed = dt > 1e-5f ? clamp_keep_nan((travel - previous) / dt, -10.0f, 10.0f) : 0.0f;
        const float ratio = speed >= 0.0f ? corner.bump_damping_ratio : corner.rebound_damping_ratio;
        const float hf = health >= 0.85f ? 1.0f : health / 0.85f;
        damper[k] = speed * 2.0f * ratio * hf * cc;

        const float over = fmax_nan(t - corner.max_bump_travel, 0.0f);
        const bool bottomed = over > 0.002f || (travel >= corner.max_bump_travel - 1e-4f &&
                                                (speed > 0.5f || broken_pushrod));
        // An excess under 4 mm counts as 4 mm, which also gives a broken pushrod a stop force when
        // t itself is within the travel.
        if (over > 0.0f || (bottomed && broken_pushrod))
            bump_stop[k] = 2.0f * cc * fmax_nan(speed, 0.0f) + 4.0f * corner.spring_rate * fmax_nan(over, 0.004f);

        if (c.damage_enabled && (bottomed || bump_stop[k] > 0.0f) && speed > 1.8f) {
            // Only the speed above 1.8 m/s costs health. A 300 kg corner at 3.8 m/s has 0.5 * 300
            // * 2 * 2 = 600 J to absorb and, at a strength of 1320, loses 0.45.
            const float e = speed - 1.8f;
            health = clamp_keep_nan(health - 0.5f * mc * (e * e) / BOTTOMING_STRENGTH[index_of(corner.archetype)],
                                    0.0f, 1.0f);
        }
        if (c.damage_enabled && vl > 4.2f) {
            const float e = vl - 4.2f;
            health = clamp_keep_nan(health - 0.5f * mc * (e * e) / LANDING_STRENGTH[index_of(corner.archetype)], 0.0f,
                                    1.0f);
        }

        const float sg = is_left(k) ? 1.0f : -1.0f;
        // The first 0.15 of lost health leaves camber alone; the rest is stretched to 0..1, so a
        // health of 0.425 gives 0.5.
        const float dm = fmax_nan(clamp_keep_nan(1.0f - health, 0.0f, 1.0f) - 0.15f, 0.0f) / 0.85f;
        const float roll_camber = sg * car.body_roll * (1.0f - corner.camber_recovery);
        const float camber = corner.static_camber + roll_camber + sg * 0.1f * dm;
        f.camber[k] = camber;
        f.camber_grip[k] =
            clamp_keep_nan(1.0f - 1.8f * (camber * camber) - 0.1f * dm - fmax_nan(roll_camber, 0.0f), 0.65f, 1.05f);
        f.travel[k] = travel;
        f.travel_speed[k] = speed;
        f.bottomed[k] = bottomed;
        damage_share[k] = dm;
    }

    // A live rear axle tilts as one piece.
    if (susp.rear.archetype == SuspensionArchetype::solid_live_axle) {
        // Needs both rear travels, hence after the loop. A difference of 0.03 m across a 1.5 m
        // track tilts the axle by 0.02 rad, with opposite signs at the two wheels.
        const float tilt = (f.travel[3] - f.travel[2]) / fmax_nan(tw, 0.1f);
        f.camber[2] = susp.rear.static_camber + tilt + 0.1f * damage_share[2];
        f.camber[3] = susp.rear.static_camber - tilt - 0.1f * damage_share[3];
        for (int k = 2; k < 4; ++k)
            f.camber_grip[k] =
                clamp_keep_nan(1.0f - 1.8f * (f.camber[k] * f.camber[k]) - 0.1f * damage_share[k], 0.65f, 1.05f);
    }

    // An uneven landing kicks the body into roll and yaw.
    if (vl > 0.0f) {
        const float left = bump_stop[0] + damper[0] + bump_stop[2] + damper[2];
        const float right_side = bump_stop[1] + damper[1] + bump_stop[3] + damper[3];
        if (std::fabs(left - right_side) > 400.0f) {
            const float dr = clamp_keep_nan((left - right_side) * half_track / KR, -0.4f, 0.4f);
            car.body_roll += dr;
            car.yaw_rate += dr / half_track * 0.5f;
        }
    }

    // Final wheel loads.
    f.ground_factor = car.height > 0.0f ? clamp_keep_nan(1.0f - car.height / 0.35f, 0.0f, 1.0f) : 1.0f;
    std::array<float, 4> bump{};
    std::array<float, 4> spring_bump{};
    for (int k = 0; k < 4; ++k) {
        const float curb = f.surface[k] == SurfaceType::Curb && !f.all_curb ? 0.04f : 0.0f;
        bump[k] = fmax_nan(car.wheel_ground_offset[k], curb);
        spring_bump[k] = (is_front(k) ? kf : kr) * bump[k];
    }
    const bool rigid = susp.front.archetype == SuspensionArchetype::rigid_kart;
    const float max_load = 4.0f * W;
    for (int k = 0; k < 4; ++k) {
        float fz = base_load[k] + jack[k] + bump_stop[k] + spring_bump[k];
        // Damper force joins the load only on a landing or over a bump.
        if (vl > 0.0f || bump[k] > 0.0f) fz += damper[k];
        if (rigid) {
            // A rigid frame rocks: a bump under one corner lifts the opposite one.
            const int opposite = 3 - k;
            fz -= 0.5f * fmax_nan(spring_bump[opposite] + bump_stop[opposite], 0.0f);
        }
        // The minimum load is applied before the ground factor, so a wheel high enough in the air
        // still reaches exactly zero.
        fz = fmax_nan(fz, min_load[k]) * f.ground_factor;
        f.load[k] = fmin_nan(fz, max_load);
    }
    if (vl == 0.0f && f.any_curb) {
        float expected = 0.0f;
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            expected += fmax_nan(base_load[k] + jack[k], min_load[k]);
            sum += f.load[k];
        }
        // Outside a landing, curb bumps may shift load between wheels but not raise the total:
        // 12000 N expected against a sum of 15000 N scales each wheel by 0.8.
        expected *= f.ground_factor;
        if (sum > expected) {
            const float scale = expected / sum;
            for (float& fz : f.load) fz *= scale;
        }
    }
}

}  // namespace wheelbase
