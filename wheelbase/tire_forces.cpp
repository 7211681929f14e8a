/*
 * These three passes over the four wheels turn loads, surfaces and body motion into the summed
 * tire force and yaw torque of one step, handing results on through the shared StepFrame. Surface
 * grip comes first because it is a factor of the friction budget, and the budget, slip angles and
 * contact frames must be ready before the forces are worked out. Dirt closes a loop through the
 * telemetry: the force pass stores it, and the grip pass reads it on its next call.
 */
#include "wheelbase/tire_forces.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/arith.hpp"
#include "wheelbase/friction_curve.hpp"
#include "wheelbase/tire.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;
using base::fmin_nan;

void compute_surface_grip(const Car& car, StepFrame& f) {
    for (int k = 0; k < 4; ++k) {
        const SurfaceType s = f.surface[k];
        const float affinity = car.wheels[k].config.compound.surface_affinity[s];
        f.grip[k] = surface_grip_factor(s, affinity, car.telemetry[k].dirt, car.config.terrain.ice_grip_multiplier) *
                    f.camber_grip[k];
    }
}

void compute_wheel_kinematics(Car& car, StepFrame& f) {
    const CarConfigRaw& c = car.config;
    // Static load on one wheel is half its axle's share of the weight, and that share grows with
    // the distance to the other axle. With W = 12000 N, L = 2.5 and cg_to_rear = 1.5, each front
    // wheel carries 3600 N and each rear one 2400 N. The floor of 1 N keeps the later division by
    // the nominal load finite.
    const float W = gravity * c.mass;
    const float L = c.wheelbase;
    const float half_track = c.track_width / 2.0f;
    // Load at which the load sensitivity neither adds nor takes grip.
    const float nominal_front = fmax_nan(0.5f * W * c.cg_to_rear / L, 1.0f);
    const float nominal_rear = fmax_nan(0.5f * W * c.cg_to_front / L, 1.0f);
    const float heading = car.heading;

    for (int k = 0; k < 4; ++k) {
        WheelAssembly& wheel = car.wheels[k];
        const PacejkaTireConfig& model = wheel.config.tire_model;
        const float xk = k < 2 ? c.cg_to_front : -c.cg_to_rear;
        const float yk = (k == 0 || k == 2) ? -half_track : half_track;
        const Vec2 d = xk * f.fwd + yk * f.right;
        // Rigid-body motion: the lever turned a quarter turn and scaled by the yaw rate adds to
        // the velocity of the centre, so each wheel has its own contact velocity in a turn.
        const Vec2 vc = car.velocity + f.yaw_rate * Vec2{-d.y, d.x};
        const float hk = heading + f.wheel_angle[k];
        // A wheel pointing along the body (the rear ones, a straight front)
        // has the heading's own sine and cosine, worked out once per step.
        const bool along_body = std::bit_cast<std::uint32_t>(hk) == std::bit_cast<std::uint32_t>(heading);
        const float ck = along_body ? f.cos_h : std::cos(hk);
        const float sk = along_body ? f.sin_h : std::sin(hk);
        const Vec2 fk{ck, sk};
        const Vec2 rk{sk, -ck};
        const float uk = dot(vc, fk);
        const float lk = dot(vc, rk);
        f.lever[k] = d;
        f.contact_velocity[k] = vc;
        f.wheel_fwd[k] = fk;
        f.wheel_right[k] = rk;
        f.ground_speed[k] = uk;
        // The minus sign makes the side force oppose the sideways motion. The 2.5 floor tames the
        // angle at low speed: 1 forward and 0.5 sideways give atan(0.2), not atan(0.5). Taking
        // |uk| keeps the sign right in reverse.
        f.slip_angle[k] = std::atan(-lk / fmax_nan(std::fabs(uk), 2.5f));
        f.lateral[k] = lateral_slip(model, f.slip_angle[k]);

        const float fz = f.load[k];
        if (fz <= 1e-4f) {
            f.budget[k] = 0.0f;
        } else {
            const float nominal = k < 2 ? nominal_front : nominal_rear;
            // Grip per newton falls as load rises above nominal: with a sensitivity of 0.1, twice
            // the nominal load gives a factor of 0.9.
            const float ls = clamp_keep_nan(1.0f - model.load_sensitivity * (fz / nominal - 1.0f), 0.5f, 1.3f);
            const float tf = clamp_keep_nan(thermal_grip_factor(wheel), 0.82f, 1.08f);
            // A fully worn tire (wear 1) keeps 0.8 of its grip.
            const float wf = fmax_nan(1.0f - 0.2f * wheel.wear, 0.5f);
            f.budget[k] = fz * f.grip[k] * model.grip * ls * tf * wf;
        }

        // A wheel that stopped turning while the car rolls picks the road speed up again.
        if (!wheel.locked && std::fabs(wheel.spin_rate) < 0.001f && std::fabs(uk) > 1.0f && f.in.brake < 0.05f &&
            !f.in.handbrake)
            wheel.spin_rate = uk / fmax_nan(wheel.config.tire_radius, 0.01f);
    }
}

void apply_tire_forces(Car& car, StepFrame& f) {
    const CarConfigRaw& c = car.config;
    f.tire_force = {};
    f.tire_torque = 0.0f;
    // Only the skid values depend on this flag; an unloaded wheel already loses its force through
    // its zero budget.
    const bool in_air = car.airborne || car.height > 0.0f;

    for (int k = 0; k < 4; ++k) {
        WheelAssembly& wheel = car.wheels[k];
        const PacejkaTireConfig& model = wheel.config.tire_model;
        const SurfaceType s = f.surface[k];
        const float uk = f.ground_speed[k];
        const float alpha = f.slip_angle[k];
        const float budget = f.budget[k];
        const float fz = f.load[k];

        // The unclamped ratio feeds the force, the clamped one heat, skid and telemetry. Below a
        // speed of 4 a locked wheel does not reach -1: at 2 it gives -0.5.
        const float sr = (wheel.config.tire_radius * wheel.spin_rate - uk) / fmax_nan(std::fabs(uk), 4.0f);
        const float src = clamp_keep_nan(sr, -1.0f, 1.0f);
        TireForce force = combined_tire_force(wheel, sr, f.lateral[k], budget);

        // Under drive a tire keeps more side grip than the plain friction circle allows.
        const float p = 1.0f - clamp_keep_nan(model.power_slide, 0.0f, 1.0f);
        if (p > 0.0f) {
            const float sy = f.lateral[k].sy;
            // Side force the tire would give with no longitudinal slip; the circle then scales it
            // by what fx leaves over, so fx at 0.6 of the budget leaves 0.8 of it. The ratio is
            // squared, so braking counts like drive.
            const float pure = base::signum(sy) * friction_curve(std::fabs(sy), model.slide_grip, model.falloff) * budget;
            const float ratio = force.fx / budget;
            const float circle = std::sqrt(fmax_nan(1.0f - ratio * ratio, 0.0f)) * pure;
            // The blend can only raise the side force: with p = 0.5, 3000 N moves halfway to a
            // circle value of 4000 N. On a zero budget the test is false and fy stays as it is.
            if (std::fabs(circle) > std::fabs(force.fy)) force.fy += p * (circle - force.fy);
        }

        // The tanh fades the resistance out near standstill, so it does not jump from one sign to
        // the other as uk crosses zero.
        const float rolling = -surface_rolling_resistance_factor(s, c.terrain.sand_flotation, c.terrain.mud_flotation) *
                              c.rolling_resistance_coefficient * fz * saturating_tanh(2.0f * uk);
        // Side force builds up from walking pace, so a car at rest does not creep.
        force.fy *= clamp_keep_nan(std::fabs(uk) / 3.0f, 0.05f, 1.0f);
        // Uses the side force after its low-speed scaling: a budget of 5000 N with 3000 N sideways
        // leaves 4000 N lengthwise. Rolling resistance still gets through when the side force
        // takes the whole budget.
        const float cap = fmax_nan(std::sqrt(fmax_nan(budget * budget - force.fy * force.fy, 0.0f)), std::fabs(rolling));
        force.fx = clamp_keep_nan(force.fx + rolling, -cap, cap);

        const Vec2 vc = f.contact_velocity[k];
        const float vs = length(vc);
        // Runs before the telemetry copy, which therefore shows the new temperature and wear,
        // while this step's budget was built from the old ones.
        update_tire_thermal(wheel, force.fy, force.fx, alpha, src, vs, f.dt);

        WheelTelemetry& t = car.telemetry[k];
        float skid = 0.0f;
        bool skidding = false;
        if (!in_air && vs >= 0.5f) {
            const float lat = std::fabs(alpha) > model.skid_threshold
                                  ? clamp_keep_nan((std::fabs(alpha) - model.skid_threshold) /
                                                       fmax_nan(model.skid_full_threshold - model.skid_threshold, 0.001f),
                                                   0.0f, 1.0f)
                                  : 0.0f;
            // Starts at a slip ratio of 0.15 and peaks at 0.7 from 0.65 on; 0.4 gives 0.35.
            const float lon =
                std::fabs(src) > 0.15f ? 0.7f * clamp_keep_nan(2.0f * (std::fabs(src) - 0.15f), 0.0f, 1.0f) : 0.0f;
            float k0 = clamp_keep_nan(lat + lon, 0.0f, 1.0f);
            if (k >= 2 && f.in.handbrake && vs > 1.5f) k0 = fmax_nan(k0, 0.75f);
            skid = vs > 1.0f && std::fabs(src) >= 0.85f ? 1.0f : k0;
            skidding = (skid > 0.08f || src <= -0.85f) && !is_slick(s);
        }

        float dirt = t.dirt;
        SurfaceType dirt_surface = t.dirt_surface;
        // Loose ground coats a tire fully in about 0.3 s. Paved ground cleans it faster with
        // speed, by 0.24 per second at 30, and the remembered surface changes only once the dirt
        // is nearly gone. Other surfaces leave both unchanged.
        if (is_loose(s)) {
            dirt = fmin_nan(dirt + 3.5f * f.dt, 1.0f);
            dirt_surface = s;
        } else if (is_paved(s)) {
            dirt = fmax_nan(dirt - 0.08f * fmax_nan(vs / 10.0f, 0.1f) * f.dt, 0.0f);
            if (dirt <= 0.001f) dirt_surface = s;
        }

        const Vec2 world = force.fx * f.wheel_fwd[k] + force.fy * f.wheel_right[k];
        const Vec2 d = f.lever[k];
        f.tire_force = f.tire_force + world;
        // Cross product of lever and force, with the same turning sense as the yaw rate in the
        // contact velocity.
        f.tire_torque += d.x * world.y - d.y * world.x;

        t.contact_velocity = vc;
        t.contact_point = car.position + d;
        t.slip_angle = alpha;
        t.slip_ratio = src;
        t.normal_load = fz;
        t.lateral_force = force.fy;
        t.longitudinal_force = force.fx;
        t.steer_angle = f.wheel_angle[k];
        t.skid = skid;
        t.dirt = dirt;
        t.spin_rate = wheel.spin_rate;
        t.temperature = wheel.temperature;
        t.wear = wheel.wear;
        t.surface = s;
        t.dirt_surface = dirt_surface;
        t.wheel = static_cast<WheelId>(k);
        t.skidding = skidding;
        t.locked = wheel.locked;

        SuspensionTelemetry& st = car.suspension[k];
        st.travel = f.travel[k];
        st.travel_speed = f.travel_speed[k];
        st.normal_load = fz;
        st.camber = f.camber[k];
        st.bottomed = f.bottomed[k];
    }
    car.abs_active = f.abs_flag;
}

}  // namespace wheelbase
