/*
 * Spreads a car's overall tire, brake and drive numbers over its four wheels and derives a body
 * outline when none is given. Both the default wheels and normalize_car_config go through
 * derive_wheels, so the rules for sharing between axles live in one place. The remaining functions
 * build wheels from dimensions or swap compounds. A change to a car-level tire or bias member
 * reaches the wheels only when normalize_car_config runs again, and that run overwrites derived
 * wheel values edited by hand.
 */
#include "wheelbase/config.hpp"

#include "base/arith.hpp"
#include "base/text.hpp"

namespace wheelbase {

std::string differential_text(const DifferentialType& d) {
    switch (d.kind) {
        case DifferentialKind::Spool: return "Spool";
        case DifferentialKind::Open: return "Open";
        case DifferentialKind::LimitedSlip: break;
    }
    return fmt::format("LimitedSlip {{ power_lock: {}, coast_lock: {}, preload_nm: {} }}", base::debug_f32(d.power_lock),
                       base::debug_f32(d.coast_lock), base::debug_f32(d.preload_nm));
}

namespace {

// Steps shared by normalisation and the default wheels: tire models, compound
// grips and brake and drive shares from the car-level members.
void derive_wheels(std::array<TireConfigRaw, 4>& wheels, const PacejkaTireConfig& tire, const RearAxleTire& rear_axle,
                   float brake_bias, float drive_bias) {
    // Only the base grip of the compound is replaced; the wheel's chosen compound, radius, width
    // and inertia survive.
    for (int k = 0; k < 2; ++k) {
        wheels[k].tire_model = tire;
        wheels[k].compound.base_grip = tire.grip;
    }
    // Clamping keeps every share within 0 to 0.5, and the four shares of each kind add up to 1. A
    // brake bias of 0.56 gives each front wheel 0.28 and each rear wheel 0.22.
    const float b = base::clamp_keep_nan(brake_bias, 0.0f, 1.0f);
    const float d = base::clamp_keep_nan(drive_bias, 0.0f, 1.0f);
    for (int k = 0; k < 2; ++k) {
        wheels[k].brake_bias_factor = 0.5f * b;
        wheels[k].drive_torque_factor = 0.5f * d;
    }
    PacejkaTireConfig rear = tire;
    rear.grip = tire.grip * rear_axle.grip_scale;
    rear.peak_slip_angle_deg = tire.peak_slip_angle_deg * rear_axle.peak_slip_scale;
    for (int k = 2; k < 4; ++k) {
        wheels[k].tire_model = rear;
        wheels[k].compound.base_grip = tire.grip * rear_axle.grip_scale;
        wheels[k].brake_bias_factor = 0.5f * (1.0f - b);
        wheels[k].drive_torque_factor = 0.5f * (1.0f - d);
    }
}

}  // namespace

std::array<TireConfigRaw, 4> default_car_wheels() {
    std::array<TireConfigRaw, 4> wheels = default_wheel_configs();
    // The literals repeat the brake_bias and drive_bias defaults of CarConfigRaw and must change
    // with them. Reading them from a default CarConfigRaw would recurse without end, because its
    // wheels member is initialised by this function.
    derive_wheels(wheels, PacejkaTireConfig{}, RearAxleTire{}, 0.56f, 0.0f);
    return wheels;
}

CarConfigRaw default_car_config() {
    CarConfigRaw c;
    normalize_car_config(c);
    return c;
}

void normalize_car_config(CarConfigRaw& c) {
    derive_wheels(c.wheels, c.tire, c.rear_axle, c.brake_bias, c.drive_bias);
    // A NaN width is not "0 or less": the outline stays.
    if (c.chassis.body_width <= 0.0f) c.chassis = chassis_from_dimensions(c.wheelbase, c.track_width);
}

CarConfigRaw finalize_car_config(CarConfigRaw c) {
    normalize_car_config(c);
    return c;
}

ChassisSkeleton chassis_from_dimensions(float wheelbase, float track_width) {
    ChassisSkeleton s;
    // With a wheelbase of 2.4 the front overhang is 0.768 and the rear 0.912, both inside their
    // limits.
    s.front_overhang = base::clamp_keep_nan(0.32f * wheelbase, 0.12f, 1.3f);
    s.rear_overhang = base::clamp_keep_nan(0.38f * wheelbase, 0.1f, 1.4f);
    s.body_width = track_width + 0.3f;
    s.cabin_start_offset = -0.16f * wheelbase;
    s.cabin_end_offset = 0.12f * wheelbase;
    s.headlight_spread = 0.65f;
    s.taillight_spread = 0.7f;
    s.light_inset = 0.05f;
    return s;
}

TireConfigRaw new_wheel_config(float radius, float width, float rotational_inertia, const PacejkaTireConfig& model,
                               float brake_share, float drive_share) {
    TireConfigRaw w;
    w.tire_radius = radius;
    w.tire_width = width;
    w.rotational_inertia = rotational_inertia;
    // The compound starts with base grip 1.0 whatever model.grip is; derive_wheels or
    // apply_compound_to_wheels brings the two into line.
    w.compound = default_compound();
    w.tire_model = model;
    w.brake_bias_factor = brake_share;
    w.drive_torque_factor = drive_share;
    return w;
}

TireConfigRaw new_wheel_config_from_mass(float radius, float width, float wheel_mass, const PacejkaTireConfig& model,
                                         float brake_share, float drive_share) {
    // Treats the wheel as a solid disc: 20 kg at a radius of 0.32 m gives 1.024 kg m^2.
    return new_wheel_config(radius, width, 0.5f * wheel_mass * (radius * radius), model, brake_share, drive_share);
}

std::array<TireConfigRaw, 4> wheel_set_from_biases(const PacejkaTireConfig& model, float brake_bias, float drive_bias) {
    // Biases are used as given, without the clamp of derive_wheels, and both axles get the same
    // tire model.
    const TireConfigRaw front = new_wheel_config(0.32f, 0.24f, 1.25f, model, brake_bias * 0.5f, drive_bias * 0.5f);
    const TireConfigRaw rear =
        new_wheel_config(0.32f, 0.24f, 1.25f, model, (1.0f - brake_bias) * 0.5f, (1.0f - drive_bias) * 0.5f);
    return {front, front, rear, rear};
}

TireConfigRaw default_wheel_config() { return new_wheel_config(0.32f, 0.24f, 1.25f, PacejkaTireConfig{}, 0.25f, 0.5f); }

std::array<TireConfigRaw, 4> default_wheel_configs() {
    const TireConfigRaw w = default_wheel_config();
    return {w, w, w, w};
}

void apply_compound_to_wheels(CarConfigRaw& c, CompoundId id) {
    const TireCompoundConfigRaw& row = builtin_compound(id);
    for (TireConfigRaw& w : c.wheels) {
        TireCompoundConfigRaw compound = row;
        // The table's own base grip would otherwise undo the front and rear grip difference set by
        // normalisation.
        compound.base_grip = w.tire_model.grip;
        w.compound = compound;
    }
}

CarConfigRaw with_compound(CarConfigRaw c, CompoundId id) {
    apply_compound_to_wheels(c, id);
    return c;
}

}  // namespace wheelbase
