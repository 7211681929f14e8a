/*
 * Turns a wheel's slip and force budget into tire force, moves the wheel's spin against that
 * force, and tracks tire heat and wear. Slip ratio and the tangent of the slip angle are divided
 * by their peaks and combined into one length, rho; the friction curve gives mu at rho, and budget
 * x mu is split along the two slips. Overloads taking an angle convert it and forward, so a caller
 * with several queries can convert once. A spin update first finds an effective inertia, then
 * integrates with it.
 */
#include "wheelbase/tire.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/arith.hpp"
#include "wheelbase/friction_curve.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;
using base::fmin_nan;

WheelAssembly default_wheel_assembly() { return WheelAssembly{default_wheel_config()}; }

std::array<WheelAssembly, 4> default_wheel_assemblies() {
    const WheelAssembly w = default_wheel_assembly();
    return {w, w, w, w};
}

namespace {

// tan(10.5 degrees): the default peak angle, kept fixed so 10.5 degrees of
// slip normalises to 1.
constexpr float tan_default_peak = 0.18533964f;

// Slips in units of their peak: a ratio of 0.05 with a peak of 0.1 gives sx = 0.5. `zero` guards a
// later division by rho.
struct Slip {
    float sx, sy, rho;
    bool zero;
};

Slip slip_of(const PacejkaTireConfig& t, float slip_ratio, LateralSlip lateral) {
    const float sx = slip_ratio / fmax_nan(t.peak_slip_ratio, 0.001f);
    const float sy = lateral.sy;
    const float sq = sx * sx + sy * sy;
    return {sx, sy, std::sqrt(sq), sq < 1e-12f};
}

// Negative when braking: at speed 10 a stopped wheel gives -1. The floor of 4 keeps the ratio
// bounded near rest; spin_rate_for_slip must use the same floor to remain the inverse.
float slip_ratio_of(const WheelAssembly& w, float ground_speed) {
    return (w.config.tire_radius * w.spin_rate - ground_speed) / fmax_nan(std::fabs(ground_speed), 4.0f);
}

// The pieces of the combined force: budget x mu and the normalised slips;
// `none` where the force is zero (no budget, or no slip to point it).
struct CombinedPull {
    float bm = 0, sx = 0, sy = 0, rho = 1;
    bool none = true;
};

// Lateral slip uses up longitudinal force: with sx = 0.5 and sy = 1, rho is 1.118 and only 0.5 /
// 1.118 = 45% of budget x mu goes to fx.
CombinedPull combined_pull(const WheelAssembly& w, float slip_ratio, LateralSlip lateral, float budget) {
    if (budget <= min_tire_budget) return {};
    const PacejkaTireConfig& t = w.config.tire_model;
    const Slip s = slip_of(t, slip_ratio, lateral);
    // The force tests rho itself; the squared-sum test of tire_force drops
    // one more value, the square just below 1e-12.
    if (s.rho < 1e-6f) return {};
    const float mu = friction_curve(s.rho, t.slide_grip, t.falloff);
    return {budget * mu, s.sx, s.sy, s.rho, false};
}

// The longitudinal part alone, where the wheel's spin needs no more.
float combined_fx(const WheelAssembly& w, float slip_ratio, LateralSlip lateral, float budget) {
    const CombinedPull c = combined_pull(w, slip_ratio, lateral, budget);
    return c.none ? 0.0f : c.bm * c.sx / c.rho;
}

// Adds the tire's resistance to spin changes to the wheel's own inertia, so the explicit spin step
// acts like an implicit one. Without it, a steep curve at low speed could make the spin overshoot
// and oscillate.
float inertia_at_slip(const WheelAssembly& w, float s, float ground_speed, LateralSlip lateral, float budget,
                      float dt) {
    const float inertia = fmax_nan(w.config.rotational_inertia, 0.001f);
    if (budget <= min_tire_budget) return inertia;
    const float ds = 0.05f * fmax_nan(w.config.tire_model.peak_slip_ratio, 0.001f);
    const float f_plus = combined_fx(w, s + ds, lateral, budget);
    const float f_minus = combined_fx(w, s - ds, lateral, budget);
    // Past the peak the force falls and this slope turns negative, which would subtract inertia;
    // the floor of 0.05 x budget prevents that.
    float k = (f_plus - f_minus) / (2.0f * ds);
    // A NaN stiffness stays NaN rather than passing for the floor.
    if (k < 0.05f * budget) k = 0.05f * budget;
    const float r = fmax_nan(w.config.tire_radius, 0.01f);
    // Slip changes by r / speed per unit of spin, and torque by r per unit of force, hence r
    // squared. With dt 0.01, r 0.32, k 50 and speed 10 this adds 0.00512.
    return inertia + dt * (r * r) * k / fmax_nan(std::fabs(ground_speed), 4.0f);
}

bool integrate_at_slip(WheelAssembly& w, float s, float drive_torque, float brake_torque, float ground_speed,
                       LateralSlip lateral, float budget, float effective_inertia, float dt) {
    const float r = fmax_nan(w.config.tire_radius, 0.01f);
    const float tb = fmax_nan(brake_torque, 0.0f);
    // Such values would spoil the integration, so the wheel is set rolling freely instead, for
    // example at 8 / 0.32 = 25.
    if (std::isinf(tb) || !std::isfinite(drive_torque) || !std::isfinite(w.spin_rate)) {
        w.spin_rate = ground_speed / r;
        w.locked = false;
        return false;
    }
    // A braked car at rest holds its wheels.
    if (tb > 0.0f && tb >= std::fabs(drive_torque) && std::fabs(ground_speed) < 0.2f) {
        // Holding at rest is not a skid, so it is not reported as locked. A drive torque above the
        // brake torque is integrated below instead.
        w.spin_rate = 0.0f;
        w.locked = false;
        return false;
    }
    const float fx = combined_fx(w, s, lateral, budget);
    // The tire force comes from the slip before the step; the effective inertia accounts for its
    // change during the step.
    float spin = w.spin_rate + (drive_torque - r * fx) * dt / effective_inertia;
    const float b = dt * tb / effective_inertia;
    // The brake acts last and only towards zero: a step of 0.25 stops a spin of 0.2 instead of
    // reversing it.
    if (b >= std::fabs(spin))
        spin = 0.0f;
    else
        spin -= std::copysign(b, spin);
    spin = clamp_keep_nan(spin, -550.0f, 550.0f);
    w.spin_rate = spin;
    w.locked = std::fabs(spin) < 0.001f && tb > 0.0f && std::fabs(ground_speed) > 0.5f;
    return w.locked;
}

}  // namespace

namespace {

// tan of the peak angle, floored. A car's rear wheels often have a peak of
// their own; the last one asked is remembered (per thread), so they pay for
// one tan per configuration instead of one per wheel and step.
float tan_of_peak(float peak_deg) {
    if (std::fabs(peak_deg - 10.5f) < 1e-4f) return tan_default_peak;
    thread_local std::uint32_t last_bits = 0;
    thread_local float last_tan = 0.0f;
    thread_local bool have = false;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(peak_deg);
    // Comparing bits lets a NaN match itself; `have` is needed because the initial 0 is also the
    // pattern of 0.0f.
    if (!have || bits != last_bits) {
        last_tan = fmax_nan(std::tan(peak_deg * 0.017453292f), 0.001f);
        last_bits = bits;
        have = true;
    }
    return last_tan;
}

}  // namespace

// Keeps the sign: with a peak of 8 degrees, -8 degrees gives -1.
LateralSlip lateral_slip(const PacejkaTireConfig& t, float slip_angle) {
    if (std::fabs(slip_angle) < 1e-5f) return {0.0f};
    return {std::tan(slip_angle) / tan_of_peak(t.peak_slip_angle_deg)};
}

NormalizedSlip normalized_slip(const PacejkaTireConfig& t, float slip_ratio, float slip_angle) {
    return {slip_ratio / fmax_nan(t.peak_slip_ratio, 0.001f), lateral_slip(t, slip_angle).sy};
}

TireForce combined_tire_force(const WheelAssembly& w, float slip_ratio, LateralSlip lateral, float budget) {
    const CombinedPull c = combined_pull(w, slip_ratio, lateral, budget);
    if (c.none) return {};
    return {c.bm * c.sx / c.rho, c.bm * c.sy / c.rho};
}

TireForce combined_tire_force(const WheelAssembly& w, float slip_ratio, float slip_angle, float budget) {
    // Tested again further down; doing it here spares the tangent for an unloaded wheel.
    if (budget <= min_tire_budget) return {};
    return combined_tire_force(w, slip_ratio, lateral_slip(w.config.tire_model, slip_angle), budget);
}

// Returns a magnitude, taken at -0.6 x k of the peak slip ratio, so k = 1 brakes at 60% of the
// peak.
float tire_force(const WheelAssembly& w, float k, LateralSlip lateral, float budget) {
    if (budget <= min_tire_budget) return 0.0f;
    const PacejkaTireConfig& t = w.config.tire_model;
    const Slip s = slip_of(t, k * t.peak_slip_ratio * -0.6f, lateral);
    if (s.zero) return 0.0f;
    const float mu = friction_curve(s.rho, t.slide_grip, t.falloff);
    return std::fabs(s.sx * budget * mu / s.rho);
}

float tire_force(const WheelAssembly& w, float k, float slip_angle, float budget) {
    if (budget <= min_tire_budget) return 0.0f;
    return tire_force(w, k, lateral_slip(w.config.tire_model, slip_angle), budget);
}

// The sign of `scale` picks the driving direction, and force against it counts as 0. Slip 0.05 at
// budget 1000 gives 876 x 0.32 = 280.3 for scale 1, nothing for -1.
float traction_torque(const WheelAssembly& w, float slip_ratio, LateralSlip lateral, float budget, float scale) {
    if (budget <= min_tire_budget) return 0.0f;
    const float fx = combined_fx(w, slip_ratio, lateral, budget);
    return fmax_nan(fx * scale, 0.0f) * w.config.tire_radius;
}

float traction_torque(const WheelAssembly& w, float slip_ratio, float slip_angle, float budget, float scale) {
    if (budget <= min_tire_budget) return 0.0f;
    return traction_torque(w, slip_ratio, lateral_slip(w.config.tire_model, slip_angle), budget, scale);
}

// Solves slip_ratio_of for the spin: speed 10 and target 0.1 give 11 / 0.32 = 34.4.
float spin_rate_for_slip(const WheelAssembly& w, float ground_speed, float target) {
    return (fmax_nan(std::fabs(ground_speed), 4.0f) * target + ground_speed) / fmax_nan(w.config.tire_radius, 0.01f);
}

float effective_wheel_inertia(const WheelAssembly& w, float ground_speed, LateralSlip lateral, float budget,
                              float dt) {
    return inertia_at_slip(w, slip_ratio_of(w, ground_speed), ground_speed, lateral, budget, dt);
}

float effective_wheel_inertia(const WheelAssembly& w, float ground_speed, float slip_angle, float budget, float dt) {
    return effective_wheel_inertia(w, ground_speed, lateral_slip(w.config.tire_model, slip_angle), budget, dt);
}

// For callers with their own effective inertia, which must be positive because the step divides by
// it.
bool integrate_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed,
                          LateralSlip lateral, float budget, float effective_inertia, float dt) {
    return integrate_at_slip(w, slip_ratio_of(w, ground_speed), drive_torque, brake_torque, ground_speed, lateral,
                             budget, effective_inertia, dt);
}

bool integrate_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed,
                          float slip_angle, float budget, float effective_inertia, float dt) {
    return integrate_wheel_spin(w, drive_torque, brake_torque, ground_speed,
                                lateral_slip(w.config.tire_model, slip_angle), budget, effective_inertia, dt);
}

bool update_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed,
                       LateralSlip lateral, float budget, float dt, float* inertia_out) {
    // Both halves start from the same slip ratio: the spin is unchanged in between.
    const float s = slip_ratio_of(w, ground_speed);
    const float inertia = inertia_at_slip(w, s, ground_speed, lateral, budget, dt);
    // Filled before integrating, so the caller gets the inertia even when the integration exits
    // early.
    if (inertia_out) *inertia_out = inertia;
    return integrate_at_slip(w, s, drive_torque, brake_torque, ground_speed, lateral, budget, inertia, dt);
}

bool update_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed, float slip_angle,
                       float budget, float dt, float* inertia_out) {
    return update_wheel_spin(w, drive_torque, brake_torque, ground_speed,
                             lateral_slip(w.config.tire_model, slip_angle), budget, dt, inertia_out);
}

float thermal_grip_factor(const WheelAssembly& w) {
    const float t = w.temperature;
    const float lo = w.config.compound.optimal_temp_range.first;
    const float hi = w.config.compound.optimal_temp_range.second;
    const float overheat = w.config.compound.overheat_temp;
    // For a window of 80 to 105 and overheat at 125, cold is 45: 62.5 gives 1.03, 115 gives 0.97,
    // and from 205 up the factor stays at 0.82.
    const float cold = lo - 35.0f;
    float f;
    if (t < cold)
        f = 0.96f + 0.04f * fmax_nan(t, 0.0f) / fmax_nan(cold, 10.0f);
    else if (t < lo)
        f = 1.0f + 0.06f * (t - cold) / 35.0f;
    else if (t <= hi)
        f = 1.06f;
    else if (t <= overheat)
        f = 1.06f - 0.18f * (t - hi) / fmax_nan(overheat - hi, 1.0f);
    else
        f = 0.88f - 0.06f * fmin_nan((t - overheat) / 80.0f, 1.0f);
    return clamp_keep_nan(f, 0.82f, 1.08f);
}

void update_tire_thermal(WheelAssembly& w, float fy, float fx, float slip_angle, float slip_ratio,
                         float contact_speed, float dt) {
    const float rim_speed = std::fabs(w.config.tire_radius * w.spin_rate);
    // Rim speed counts too, so a wheel spinning on the spot still heats.
    const float power = (std::fabs(fy * slip_angle) + std::fabs(fx * slip_ratio)) *
                        fmax_nan(fmax_nan(contact_speed, rim_speed), 1.0f);
    const float t = w.temperature;
    const float ambient = 25.0f;
    // Cooling pulls towards ambient: at 65 and standing still, one second takes 40 x 0.065 = 2.6.
    // A very long step overshoots, and the clamp catches that.
    const float heated =
        t + dt * ((t - ambient) * -0.065f * (1.0f + 0.035f * contact_speed) + 0.00028f * power);
    w.temperature = clamp_keep_nan(heated, 0.0f, 200.0f);
    const float hi = w.config.compound.optimal_temp_range.second;
    // Uses the new temperature; 10 degrees above the window wear the tire 1.5 times as fast.
    const float wear_factor = w.temperature > hi ? 1.0f + 0.05f * (w.temperature - hi) : 1.0f;
    w.wear = clamp_keep_nan(w.wear + power * w.config.compound.wear_rate * wear_factor * dt, 0.0f, 1.0f);
}

}  // namespace wheelbase
