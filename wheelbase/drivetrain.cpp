/*
 * Turns the driver's pedals and the car's state into a drive force, then into new spin rates for
 * the four wheels. compute_drive_force goes first: it fills drive_force, pedal_brake and the
 * traction control flags in the StepFrame, which run_axles then reads. run_axles splits the brakes
 * and passes each axle through run_axle, which updates wheel spin and then corrects it for ABS,
 * differential and traction control in that order. Wheels 0 and 1 are the front axle, 2 and 3 the
 * rear. Budgets, lateral forces and ground speeds must already be in the frame.
 */
#include "wheelbase/drivetrain.hpp"

#include <cmath>
#include <limits>

#include "base/arith.hpp"
#include "wheelbase/tire.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;
using base::fmin_nan;

// Health of 0.8 or more gives full power; below that the factor falls along a curve to 0.4 at zero
// health, so a wrecked engine still pulls. Health 0.4 gives 0.4 + 0.6 * 0.5^1.3, about 0.64.
float engine_power_factor(const Car& car) {
    const float e = clamp_keep_nan(car.engine_health, 0.0f, 1.0f);
    if (e >= 0.8f) return 1.0f;
    return 0.4f + 0.6f * std::pow(e / 0.8f, 1.3f);
}

// Signed slip goals for the two wheels of an axle: each tyre's own peak slip ratio, scaled by the
// factor and pointed along the direction.
std::array<float, 2> tcs_slip_targets(const Car& car, int axle, float factor, float direction) {
    const int k = 2 * axle;
    return {car.wheels[k].config.tire_model.peak_slip_ratio * factor * direction,
            car.wheels[k + 1].config.tire_model.peak_slip_ratio * factor * direction};
}

void compute_drive_force(Car& car, StepFrame& f) {
    const CarConfigRaw& c = car.config;
    const DriverAssistsConfig& a = c.assists;
    const float T = f.in.throttle;
    const float S = f.in.steer;
    const bool hb = f.in.handbrake;
    const bool rev = f.in.reverse;

    const float pf = engine_power_factor(car);
    // Engine damage lowers the reachable speed as well as the force: at the lowest power factor,
    // 0.4, the limit is 76% of top_speed_mps.
    const float vt = c.top_speed_mps * (0.6f + 0.4f * pf);

    // The limiter watches the driven wheels too, so wheelspin cannot beat it.
    float rim_sum = 0.0f;
    int driven = 0;
    for (const WheelAssembly& w : car.wheels) {
        if (w.config.drive_torque_factor > 0.0f) {
            rim_sum += std::fabs(w.spin_rate * w.config.tire_radius);
            ++driven;
        }
    }
    const float au = std::fabs(f.u);
    const float q = driven > 0 ? fmax_nan(au, rim_sum / static_cast<float>(driven)) / vt : au / vt;
    // Force fades linearly over the last tenth below the limit instead of cutting out: q of 0.95
    // leaves half, q of 1 or more leaves none.
    const float limiter = q < 0.9f ? 1.0f : clamp_keep_nan((1.0f - q) / 0.1f, 0.0f, 1.0f);

    // Traction control stands aside only while the driver counter-steers a
    // drift that the bypass allows.
    const bool gate = f.u <= 1.0f || rev || !(S * f.w > 0.05f && a.tcs_drift_bypass && car.drifting);
    f.tcs_evaluate = T > 0.0f && gate && a.tcs_enabled && !(a.handbrake_bypass && hb);
    f.tcs_flag = false;

    if (f.tcs_evaluate && !rev) {
        // The larger rear slip angle decides the throttle cut. With full strength, an angle 1.5
        // times the threshold cuts half the throttle; the cut stops at 0.75, so a quarter remains.
        // At or below the threshold tcs_throttle_factor is left as it was and still scales the
        // drive force below.
        const float slip = fmax_nan(std::fabs(car.telemetry[2].slip_angle), std::fabs(car.telemetry[3].slip_angle));
        const float th = fmax_nan(a.tcs_slip_angle_deg * deg_to_rad, 0.001f);
        if (slip > th) {
            const float cut = clamp_keep_nan((slip - th) / th * a.tcs_strength, 0.0f, 0.75f);
            car.tcs_throttle_factor = 1.0f - cut;
            f.tcs_flag = true;
        }
    }

    const float help = clamp_keep_nan(c.player.traction_help, 0.0f, 1.0f);
    if (help > 0.0f && S * f.w <= 0.05f && !rev && !car.drifting) {
        // Demand reaches 1 at a quarter of full steer, or through yaw rate times speed. It scales
        // only the force share of the tyre's use, so on a straight road hard acceleration alone is
        // not held back, while a large slip angle still counts in full.
        const float demand = fmin_nan(fmax_nan(std::fabs(f.yaw_rate) * f.v * 0.25f, 4.0f * std::fabs(S)), 1.0f);
        float use = 0.0f;
        for (int k = 2; k < 4; ++k) {
            const WheelTelemetry& t = car.telemetry[k];
            const PacejkaTireConfig& model = car.wheels[k].config.tire_model;
            const float capacity =
                fmax_nan(t.normal_load * SURFACE_REFERENCE_DECEL_G[index_of(t.surface)] * model.grip, 1.0f);
            const float force_use = std::hypot(t.longitudinal_force, t.lateral_force) / capacity * demand;
            const float angle_use =
                std::fabs(t.slip_angle) / fmax_nan(model.peak_slip_angle_deg * deg_to_rad, 0.001f);
            use = fmax_nan(use, fmax_nan(force_use, angle_use));
        }
        // Help starts at 80% tyre use and is complete at 100%: use of 0.9 with help of 1 halves
        // the drive force.
        car.traction_help_factor = 1.0f - help * clamp_keep_nan((use - 0.8f) / 0.2f, 0.0f, 1.0f);
    }

    if (rev) {
        f.drive_force = -T * c.max_reverse_force;
    } else if (T > 0.0f) {
        f.drive_force = car.traction_help_factor * T * c.max_engine_force * limiter * car.tcs_throttle_factor * pf;
    } else if (au > 0.05f && c.engine_braking_coefficient > 0.0f) {
        // Engine braking fades while the car slides sideways.
        const float slide = clamp_keep_nan((std::fabs(f.sideslip) - 0.08f) / 0.12f, 0.0f, 1.0f);
        // The tanh term gives the force the sign that opposes f.u and eases it towards zero near
        // standstill. Sideslip of 0.14 is halfway through the fade and leaves 57.5% of the
        // braking; from 0.20 on, 15% remains.
        f.drive_force = -1.85f * c.engine_braking_coefficient * (gravity * c.mass) * saturating_tanh(f.u / 1.5f) *
                        (1.0f - 0.85f * slide);
    } else {
        f.drive_force = 0.0f;
    }

    const float B = f.in.brake;
    // The exponent softens the first part of the pedal: half travel gives about 38% of the maximum
    // force.
    f.pedal_brake = B == 0.0f ? 0.0f : c.max_brake_force * std::pow(B, 1.4f);
}

namespace {

// The lock torque a differential may pass between its wheels.
float lock_limit(const DifferentialType& d, float axle_torque) {
    // An infinite limit lets run_axle equalise the two wheel speeds completely, and a zero limit
    // passes nothing across.
    switch (d.kind) {
        case DifferentialKind::Spool: return std::numeric_limits<float>::infinity();
        case DifferentialKind::Open: return 0.0f;
        case DifferentialKind::LimitedSlip: break;
    }
    const float lock = axle_torque < 0.0f ? d.coast_lock : d.power_lock;
    return fmax_nan(d.preload_nm, 0.0f) + clamp_keep_nan(lock, 0.0f, 1.0f) * std::fabs(axle_torque);
}

// Torque the axle can put down at the TCS slip targets.
float traction_limit(const DifferentialType& d, float c0, float c1, float axle_torque) {
    // An open axle is held to twice its weaker wheel; a spool can use both in full. Limited slip
    // lies between: wheels good for 300 and 500, preload 50, power lock 0.3 and axle torque 300
    // give 600 + 50 + 90 = 740, never above the sum of 800.
    switch (d.kind) {
        case DifferentialKind::Spool: return c0 + c1;
        case DifferentialKind::Open: return 2.0f * fmin_nan(c0, c1);
        case DifferentialKind::LimitedSlip: break;
    }
    return fmin_nan(2.0f * fmin_nan(c0, c1) + fmax_nan(d.preload_nm, 0.0f) +
                        clamp_keep_nan(d.power_lock, 0.0f, 1.0f) * std::fabs(axle_torque),
                    c0 + c1);
}

// Values worked out once in run_axles, so both axles use the same brake split and assist settings.
struct AxleShared {
    std::array<float, 4> base_brake{};
    float tcs_strength = 0;
    float tcs_factor = 0;
    float abs_factor = 0;
};

// The torque is trimmed before the wheels are spun up, and the spin rates are corrected
// afterwards. The differential needs the inertias that update_wheel_spin writes, so it must follow
// the wheel loop.
void run_axle(Car& car, StepFrame& f, int axle, const AxleShared& s) {
    const CarConfigRaw& c = car.config;
    const DriverAssistsConfig& a = c.assists;
    const int k0 = 2 * axle;
    const bool rear = axle == 1;
    const bool hb = f.in.handbrake;
    const float dir = f.dir;

    float share;
    if (f.in.throttle > 0.0f || f.in.reverse) {
        share = rear ? 1.0f - c.drive_bias : c.drive_bias;
    } else {
        const float front = clamp_keep_nan(c.engine_brake_front_share, 0.0f, 1.0f);
        share = rear ? 1.0f - front : front;
    }
    float Fa = share * f.drive_force;
    if (rear && hb) Fa = 0.0f;
    // The floor keeps the division by radius in the ABS target finite, since a configured radius
    // may be zero.
    const std::array<float, 2> radius = {fmax_nan(car.wheels[k0].config.tire_radius, 0.01f),
                                         fmax_nan(car.wheels[k0 + 1].config.tire_radius, 0.01f)};
    float Ta = Fa * radius[0];
    const DifferentialType& diff = rear ? c.rear_differential : c.front_differential;

    const std::array<float, 2> targets = tcs_slip_targets(car, axle, s.tcs_factor, dir);
    const bool tcs_axle = f.tcs_evaluate && std::fabs(Fa) > 1e-4f && dir * Ta > 0.0f;
    if (tcs_axle) {
        const float c0 = traction_torque(car.wheels[k0], targets[0], f.lateral[k0], f.budget[k0], dir);
        const float c1 = traction_torque(car.wheels[k0 + 1], targets[1], f.lateral[k0 + 1], f.budget[k0 + 1], dir);
        const float limit = traction_limit(diff, c0, c1, Ta);
        if (std::fabs(Ta) > limit) {
            const float old = Ta;
            // Strength sets how much of the excess goes: torque 1000, limit 600 and strength 0.5
            // leave 800, a factor of 0.8. tcs_torque_factor is only ever lowered here, so it keeps
            // the deepest cut of both axles.
            Ta = Ta - (std::fabs(Ta) - limit) * s.tcs_strength * dir;
            f.tcs_flag = true;
            if (std::fabs(old) > 0.001f)
                car.tcs_torque_factor = fmin_nan(car.tcs_torque_factor, fmin_nan(1.0f, std::fabs(Ta / old)));
        }
    }

    const bool rear_abs_cap = rear && a.abs_enabled;
    float cap = 0.0f;
    if (rear_abs_cap)
        cap = fmin_nan(tire_force(car.wheels[2], s.abs_factor, f.lateral[2], f.budget[2]),
                       tire_force(car.wheels[3], s.abs_factor, f.lateral[3], f.budget[3]));

    std::array<float, 2> inertia{};
    for (int j = 0; j < 2; ++j) {
        const int k = k0 + j;
        WheelAssembly& wheel = car.wheels[k];
        const float uk = f.ground_speed[k];
        float brake = s.base_brake[k];
        // The yaw controller eases the brake of the rear wheel on the side the car yaws to.
        if (std::fabs(uk) > 0.5f && a.abs_enabled && f.yaw_unstable) {
            const bool yawing_left = std::copysign(1.0f, f.yaw_rate) > 0.0f;
            if ((k == 2 && yawing_left) || (k == 3 && !yawing_left)) {
                const float release =
                    fmin_nan(fmax_nan(a.abs_strength * 1.5f * std::fabs(f.yaw_rate - f.ideal_yaw_rate), 0.0f), 0.45f);
                // With abs_strength 1, a yaw rate 0.2 away from the ideal releases 30% of the
                // brake; the release stops at 45%.
                brake *= 1.0f - release;
            }
        }
        if (rear_abs_cap && std::fabs(uk) > 0.5f) brake = fmin_nan(brake, cap);
        // Added after the yaw release and the ABS cap, so neither weakens the handbrake.
        if (rear && hb) brake += 0.5f * c.handbrake_force;

        update_wheel_spin(wheel, Ta / 2.0f, brake * radius[j], uk, f.lateral[k], f.budget[k], f.dt, &inertia[j]);

        if (std::fabs(uk) > 0.5f && !(rear && hb) && brake > 0.0f && a.abs_enabled) {
            const float fk = f.budget[k];
            const float side_use =
                fk > 0.001f ? 0.4f * fmin_nan(1.0f, std::fabs(car.telemetry[k].lateral_force) / fk) : 0.0f;
            // Tyres busy with cornering get a smaller braking slip, and the rear gets 60% of the
            // front's. A peak of 0.1, factor 1 and side_use 0.2 give 0.048 at the rear; at ground
            // speed 20 and radius 0.3 the target spin is about 63.5.
            const float target_slip = wheel.config.tire_model.peak_slip_ratio * s.abs_factor *
                                      (rear ? 0.6f : 1.0f) * (1.0f - side_use);
            const float target_spin =
                (uk - fmax_nan(std::fabs(uk), 4.0f) * target_slip * base::signum(uk)) / radius[j];
            // Acts only on a wheel turning slower than the target in its direction of travel, so
            // ABS can free a wheel but not brake it harder.
            if ((uk > 0.0f && target_spin > wheel.spin_rate) || (uk <= 0.0f && wheel.spin_rate > target_spin)) {
                wheel.spin_rate += (target_spin - wheel.spin_rate) * clamp_keep_nan(a.abs_strength, 0.0f, 1.0f);
                wheel.locked = false;
                f.abs_flag = true;
            }
        }
    }

    WheelAssembly& wa = car.wheels[k0];
    WheelAssembly& wb = car.wheels[k0 + 1];
    // Without drive force only a spool still couples its wheels, as they must turn together even
    // when coasting.
    if (std::fabs(Fa) > 1e-4f || diff.kind == DifferentialKind::Spool) {
        const float limit = lock_limit(diff, Ta);
        const float ia = fmax_nan(inertia[0], 0.001f);
        const float ib = fmax_nan(inertia[1], 0.001f);
        // Before clamping, this is the torque that removes the whole speed difference in one step.
        // Inertias of 1, spins of 102 and 98 and a step of 0.01 give 400, and both wheels end at
        // 100; a limit of 200 leaves 101 and 99.
        const float tau = clamp_keep_nan(
            2.0f * (wa.spin_rate - wb.spin_rate) / ((1.0f / ia + 1.0f / ib) * fmax_nan(f.dt, 1e-6f)), -limit, limit);
        const float impulse = tau * 0.5f * f.dt;
        wa.spin_rate -= impulse / ia;
        wb.spin_rate += impulse / ib;
    }

    if (tcs_axle) {
        std::array<float, 2> goal = {spin_rate_for_slip(wa, f.ground_speed[k0], targets[0]),
                                     spin_rate_for_slip(wb, f.ground_speed[k0 + 1], targets[1])};
        // One goal for both wheels keeps a spool's speeds equal through the correction. It is
        // weighted by budget: goals 80 and 100 with budgets 3000 and 1000 give 85.
        if (diff.kind == DifferentialKind::Spool) {
            const float f0 = f.budget[k0];
            const float f1 = f.budget[k0 + 1];
            const float shared = f0 + f1 > 0.001f ? (f0 * goal[0] + f1 * goal[1]) / (f0 + f1)
                                                  : (goal[0] + goal[1]) / 2.0f;
            goal = {shared, shared};
        }
        for (int j = 0; j < 2; ++j) {
            WheelAssembly& wheel = car.wheels[k0 + j];
            if ((wheel.spin_rate - goal[j]) * dir > 0.0f) {
                const float old = wheel.spin_rate;
                wheel.spin_rate += (goal[j] - wheel.spin_rate) * s.tcs_strength;
                f.tcs_flag = true;
                if (std::fabs(old) > 0.001f)
                    car.tcs_torque_factor =
                        fmin_nan(car.tcs_torque_factor, fmin_nan(1.0f, std::fabs(wheel.spin_rate / old)));
            }
        }
    }
}

}  // namespace

// With ABS on, the configured bias is a minimum for the front share, raised to the front's part of
// the total budget. A bias of 0.55 with 7000 of 10000 at the front becomes 0.7. A total near zero
// keeps the bias, which avoids dividing by it.
float front_brake_share(const Car& car, const std::array<float, 4>& budgets) {
    const CarConfigRaw& c = car.config;
    const float total = budgets[0] + budgets[1] + budgets[2] + budgets[3];
    const float front = budgets[0] + budgets[1];
    float bf = c.brake_bias;
    if (c.assists.abs_enabled && total > 0.001f) bf = fmax_nan(c.brake_bias, front / total);
    return clamp_keep_nan(bf, 0.0f, 1.0f);
}

void run_axles(Car& car, StepFrame& f) {
    const DriverAssistsConfig& a = car.config.assists;
    const float bf = front_brake_share(car, f.budget);

    AxleShared s;
    for (int k = 0; k < 4; ++k) s.base_brake[k] = (k < 2 ? bf : 1.0f - bf) * f.pedal_brake * 0.5f;
    s.tcs_strength = clamp_keep_nan(a.tcs_strength, 0.0f, 1.0f);
    // A threshold of 0.18 makes the factor 1, aiming at the tyre's peak slip itself; lower
    // settings step in earlier. The ABS factor works the same way around 0.15.
    s.tcs_factor = a.tcs_slip_threshold / 0.18f;
    s.abs_factor = a.abs_slip_threshold / 0.15f;

    run_axle(car, f, 0, s);
    run_axle(car, f, 1, s);
    car.tcs_active = f.tcs_flag;
}

}  // namespace wheelbase
