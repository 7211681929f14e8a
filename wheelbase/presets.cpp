#include "wheelbase/presets.hpp"

#include <cmath>

#include "base/arith.hpp"

namespace wheelbase {

namespace {

struct WheelSize {
    float radius, width, inertia;
};

void fit_wheels(CarConfigRaw& c, CompoundId compound, WheelSize front, WheelSize rear) {
    for (int k = 0; k < 4; ++k) {
        const WheelSize& s = k < 2 ? front : rear;
        TireConfigRaw& w = c.wheels[k];
        w.tire_radius = s.radius;
        w.tire_width = s.width;
        w.rotational_inertia = s.inertia;
        w.compound = builtin_compound(compound);
    }
    normalize_car_config(c);
}

void set_tire(PacejkaTireConfig& t, float grip, float peak_deg, float slide, float load_sensitivity, float skid,
              float skid_full) {
    t.grip = grip;
    t.peak_slip_angle_deg = peak_deg;
    t.slide_grip = slide;
    t.load_sensitivity = load_sensitivity;
    t.skid_threshold = skid;
    t.skid_full_threshold = skid_full;
}

void set_assists(DriverAssistsConfig& a, float tcs_threshold, float tcs_strength, float tcs_angle, float esc_sideslip,
                 float esc_yaw, float esc_strength, float counter_steer, float abs_threshold, float abs_strength,
                 bool drift_bypass, bool esc_enabled) {
    a.tcs_slip_threshold = tcs_threshold;
    a.tcs_strength = tcs_strength;
    a.tcs_slip_angle_deg = tcs_angle;
    a.esc_sideslip_limit_deg = esc_sideslip;
    a.esc_yaw_threshold = esc_yaw;
    a.esc_strength = esc_strength;
    a.counter_steer_assist_strength = counter_steer;
    a.abs_slip_threshold = abs_threshold;
    a.abs_strength = abs_strength;
    a.tcs_drift_bypass = drift_bypass;
    a.esc_enabled = esc_enabled;
}

// The assists shared by the live-axle, drift and rear-engine presets.
void set_sport_assists(DriverAssistsConfig& a) {
    set_assists(a, 0.45f, 0.25f, 32.0f, 38.0f, 0.4f, 0.3f, 0.55f, 0.2f, 0.75f, true, true);
}

SuspensionConfig kart_suspension() {
    SuspensionConfig s;
    s.front = {SuspensionArchetype::rigid_kart, 450000.0f, 0.1f, 0.15f, 0.008f, 0.005f, 0.0f, 0.0f};
    s.rear = s.front;
    s.front_arb_rate = 0.0f;
    s.rear_arb_rate = 0.0f;
    s.front_roll_center_height = 0.02f;
    s.rear_roll_center_height = 0.02f;
    s.response_frequency_hz = 8.0f;
    return s;
}

SuspensionConfig long_travel_suspension() {
    SuspensionConfig s;
    s.front = {SuspensionArchetype::long_travel_off_road, 22000.0f, 0.45f, 0.65f, 0.24f, 0.18f, -0.015f, 0.6f};
    s.rear = s.front;
    s.front_arb_rate = 1200.0f;
    s.rear_arb_rate = 800.0f;
    s.front_roll_center_height = 0.16f;
    s.rear_roll_center_height = 0.18f;
    s.response_frequency_hz = 2.8f;
    return s;
}

}  // namespace

CarConfigRaw kart_preset() {
    CarConfigRaw c;
    c.engine_placement = EnginePlacement::mid_engine;
    c.mass = 180.0f;
    c.inertia = 120.0f;
    c.wheelbase = 1.05f;
    c.track_width = 0.85f;
    c.cg_to_front = 0.6f;
    c.cg_to_rear = 0.45f;
    c.cg_height = 0.18f;
    c.max_engine_force = 2200.0f;
    c.max_reverse_force = 1430.0f;
    c.max_brake_force = 2400.0f;
    c.handbrake_force = 1800.0f;
    c.brake_bias = 0.54f;
    c.drive_bias = 0.0f;
    c.front_differential = DifferentialType::open();
    c.rear_differential = DifferentialType::spool();
    c.top_speed_mps = 32.0f;
    c.max_steer_angle = 0.73f;
    c.steer_speed = 10.5f;
    c.steer_return_speed = 14.0f;
    c.counter_steer_assist = 1.25f;
    c.air_drag_coefficient = 0.35f;
    c.lateral_drag_coefficient = 1.0f;
    c.rolling_resistance_coefficient = 0.018f;
    c.angular_damping = 35.0f;
    c.roll_balance = 0.5f;
    c.weight_transfer_hz = 5.0f;
    c.caster_jacking_factor = 1.25f;
    c.engine_braking_coefficient = 0.18f;
    c.engine_brake_front_share = 0.35f;
    c.downforce_coefficient = 0.1f;
    set_tire(c.tire, 1.35f, 7.0f, 0.88f, 0.15f, 0.08f, 0.28f);
    c.rear_axle = {1.111111f, 0.85f};
    c.terrain = {1.0f, 1.0f, 0.8f};
    c.chassis = {0.16f, 0.12f, 1.1f, -0.15f, 0.1f, 0.65f, 0.7f, 0.05f};
    set_assists(c.assists, 0.16f, 0.7f, 12.0f, 12.0f, 0.4f, 0.0f, 0.6f, 0.2f, 0.75f, false, false);
    c.suspension = kart_suspension();
    fit_wheels(c, CompoundId::SoftSlick, {0.18f, 0.12f, 0.15f}, {0.2f, 0.21f, 0.24f});
    return c;
}

CarConfigRaw racing_kart_preset() { return kart_preset(); }

CarConfigRaw live_axle_preset() {
    CarConfigRaw c;
    c.engine_placement = EnginePlacement::front_engine;
    c.mass = 1260.0f;
    c.inertia = 1680.0f;
    c.wheelbase = 2.75f;
    c.track_width = 1.85f;
    c.cg_to_front = 1.35f;
    c.cg_to_rear = 1.4f;
    c.cg_height = 0.32f;
    c.max_engine_force = 11800.0f;
    c.max_reverse_force = 7670.0f;
    c.max_brake_force = 21000.0f;
    c.handbrake_force = 7000.0f;
    c.brake_bias = 0.57f;
    c.drive_bias = 0.0f;
    c.front_differential = DifferentialType::open();
    c.rear_differential = DifferentialType::spool();
    c.top_speed_mps = 89.0f;
    c.max_steer_angle = 0.47f;
    c.steer_speed = 7.5f;
    c.steer_return_speed = 10.0f;
    c.counter_steer_assist = 1.35f;
    c.air_drag_coefficient = 0.52f;
    c.lateral_drag_coefficient = 1.35f;
    c.rolling_resistance_coefficient = 0.013f;
    c.angular_damping = 148.0f;
    c.roll_balance = 0.51f;
    c.weight_transfer_hz = 3.0f;
    c.caster_jacking_factor = 0.0f;
    c.engine_braking_coefficient = 0.18f;
    c.engine_brake_front_share = 0.35f;
    c.downforce_coefficient = 1.25f;
    set_tire(c.tire, 1.1f, 8.5f, 0.86f, 0.15f, 0.09f, 0.28f);
    c.rear_axle = {1.0f, 0.85f};
    c.terrain = {1.0f, 1.0f, 1.0f};
    c.chassis = {0.98f, 1.25f, 1.98f, -0.45f, 0.35f, 0.7f, 0.75f, 0.06f};
    set_sport_assists(c.assists);
    c.suspension.front = {SuspensionArchetype::double_wishbone, 65000.0f, 0.62f, 0.75f, 0.065f, 0.05f, -0.06f, 0.8f};
    c.suspension.rear = {SuspensionArchetype::solid_live_axle, 55000.0f, 0.55f, 0.7f, 0.065f, 0.05f, 0.0f, 0.0f};
    c.suspension.front_arb_rate = 4800.0f;
    c.suspension.rear_arb_rate = 1800.0f;
    c.suspension.front_roll_center_height = 0.09f;
    c.suspension.rear_roll_center_height = 0.22f;
    c.suspension.response_frequency_hz = 3.8f;
    fit_wheels(c, CompoundId::HardSlick, {0.36f, 0.3f, 1.65f}, {0.36f, 0.3f, 1.65f});
    return c;
}

CarConfigRaw drift_preset() {
    CarConfigRaw c;
    c.engine_placement = EnginePlacement::front_engine;
    c.mass = 980.0f;
    c.inertia = 1250.0f;
    c.wheelbase = 2.4f;
    c.track_width = 1.4f;
    c.cg_to_front = 1.1f;
    c.cg_to_rear = 1.3f;
    c.cg_height = 0.35f;
    c.max_engine_force = 8200.0f;
    c.max_reverse_force = 5330.0f;
    c.max_brake_force = 11500.0f;
    c.handbrake_force = 7500.0f;
    c.brake_bias = 0.56f;
    c.drive_bias = 0.0f;
    c.front_differential = DifferentialType::open();
    c.rear_differential = DifferentialType::limited_slip(0.48f, 0.16f, 62.0f);
    c.top_speed_mps = 58.0f;
    c.max_steer_angle = 0.78f;
    c.steer_speed = 5.5f;
    c.steer_return_speed = 7.0f;
    c.counter_steer_assist = 1.6f;
    c.air_drag_coefficient = 0.42f;
    c.lateral_drag_coefficient = 1.2f;
    c.rolling_resistance_coefficient = 0.015f;
    c.angular_damping = 114.0f;
    c.roll_balance = 0.5f;
    c.weight_transfer_hz = 3.0f;
    c.caster_jacking_factor = 0.0f;
    c.engine_braking_coefficient = 0.1f;
    c.engine_brake_front_share = 0.35f;
    c.downforce_coefficient = 0.45f;
    set_tire(c.tire, 1.0f, 10.5f, 0.92f, 0.15f, 0.1f, 0.35f);
    c.rear_axle = {1.0f, 1.0f};
    c.terrain = {1.0f, 1.0f, 1.0f};
    set_sport_assists(c.assists);
    fit_wheels(c, CompoundId::MediumSlick, {0.32f, 0.24f, 1.25f}, {0.32f, 0.24f, 1.25f});
    return c;
}

CarConfigRaw awd_rally_preset() {
    CarConfigRaw c;
    c.engine_placement = EnginePlacement::front_engine;
    c.mass = 1050.0f;
    c.inertia = 1450.0f;
    c.wheelbase = 2.4f;
    c.track_width = 1.4f;
    c.cg_to_front = 1.1f;
    c.cg_to_rear = 1.3f;
    c.cg_height = 0.42f;
    c.max_engine_force = 7500.0f;
    c.max_reverse_force = 4875.0f;
    c.max_brake_force = 11500.0f;
    c.handbrake_force = 7500.0f;
    c.brake_bias = 0.62f;
    c.drive_bias = 0.5f;
    c.front_differential = DifferentialType::limited_slip(0.6f, 0.4f, 70.0f);
    c.rear_differential = DifferentialType::limited_slip(0.7f, 0.5f, 85.0f);
    c.top_speed_mps = 58.0f;
    c.max_steer_angle = 0.68f;
    c.steer_speed = 5.5f;
    c.steer_return_speed = 7.0f;
    c.counter_steer_assist = 1.3f;
    c.air_drag_coefficient = 0.42f;
    c.lateral_drag_coefficient = 1.2f;
    c.rolling_resistance_coefficient = 0.015f;
    c.angular_damping = 126.0f;
    c.roll_balance = 0.66f;
    c.weight_transfer_hz = 2.5f;
    c.caster_jacking_factor = 0.0f;
    c.engine_braking_coefficient = 0.14f;
    c.engine_brake_front_share = 0.5f;
    c.downforce_coefficient = 0.7f;
    set_tire(c.tire, 1.0f, 12.7f, 0.9f, 0.15f, 0.1f, 0.35f);
    c.rear_axle = {1.0f, 0.81f};
    c.terrain = {0.7f, 0.7f, 3.5f};
    c.chassis = {0.76f, 0.68f, 1.82f, -0.35f, 0.25f, 0.65f, 0.7f, 0.05f};
    c.assists.tcs_drift_bypass = false;
    c.assists.esc_enabled = true;
    c.suspension = long_travel_suspension();
    fit_wheels(c, CompoundId::AllTerrain, {0.33f, 0.22f, 1.3f}, {0.33f, 0.22f, 1.3f});
    return c;
}

CarConfigRaw rear_engine_offroad_preset() {
    CarConfigRaw c;
    c.engine_placement = EnginePlacement::rear_engine;
    c.mass = 590.0f;
    c.inertia = 720.0f;
    c.wheelbase = 2.4f;
    c.track_width = 1.75f;
    c.cg_to_front = 1.44f;
    c.cg_to_rear = 0.96f;
    c.cg_height = 0.46f;
    c.max_engine_force = 8800.0f;
    c.max_reverse_force = 5000.0f;
    c.max_brake_force = 11500.0f;
    c.handbrake_force = 8200.0f;
    c.brake_bias = 0.58f;
    c.drive_bias = 0.0f;
    c.front_differential = DifferentialType::open();
    c.rear_differential = DifferentialType::spool();
    c.top_speed_mps = 55.5f;
    c.max_steer_angle = 0.65f;
    c.steer_speed = 8.5f;
    c.steer_return_speed = 9.5f;
    c.counter_steer_assist = 1.55f;
    c.air_drag_coefficient = 0.48f;
    c.lateral_drag_coefficient = 1.4f;
    c.rolling_resistance_coefficient = 0.018f;
    c.angular_damping = 135.7f;
    c.roll_balance = 0.42f;
    c.weight_transfer_hz = 2.5f;
    c.caster_jacking_factor = 0.0f;
    c.engine_braking_coefficient = 0.14f;
    c.engine_brake_front_share = 0.35f;
    c.downforce_coefficient = 0.35f;
    set_tire(c.tire, 1.2f, 15.0f, 0.94f, 0.1f, 0.08f, 0.28f);
    c.rear_axle = {1.0f, 0.85f};
    c.terrain = {0.3f, 0.65f, 1.5f};
    c.chassis = {0.15f, 0.42f, 1.95f, -0.4f, 0.25f, 0.6f, 0.65f, 0.05f};
    set_sport_assists(c.assists);
    c.suspension = long_travel_suspension();
    fit_wheels(c, CompoundId::AllTerrain, {0.38f, 0.18f, 1.1f}, {0.42f, 0.38f, 1.85f});
    return c;
}

CarConfigPartial partial_of(const CarConfigRaw& c) {
    CarConfigPartial p;
    p.engine_placement = c.engine_placement;
    p.damage_enabled = c.damage_enabled;
    p.mass = c.mass;
    p.inertia = c.inertia;
    p.wheelbase = c.wheelbase;
    p.track_width = c.track_width;
    p.cg_to_front = c.cg_to_front;
    p.cg_to_rear = c.cg_to_rear;
    p.cg_height = c.cg_height;
    p.max_engine_force = c.max_engine_force;
    p.max_reverse_force = c.max_reverse_force;
    p.max_brake_force = c.max_brake_force;
    p.handbrake_force = c.handbrake_force;
    p.brake_bias = c.brake_bias;
    p.drive_bias = c.drive_bias;
    p.front_differential = c.front_differential;
    p.rear_differential = c.rear_differential;
    p.top_speed_mps = c.top_speed_mps;
    p.max_steer_angle = c.max_steer_angle;
    p.steer_speed = c.steer_speed;
    p.steer_return_speed = c.steer_return_speed;
    p.counter_steer_assist = c.counter_steer_assist;
    p.air_drag_coefficient = c.air_drag_coefficient;
    p.lateral_drag_coefficient = c.lateral_drag_coefficient;
    p.rolling_resistance_coefficient = c.rolling_resistance_coefficient;
    p.angular_damping = c.angular_damping;
    p.roll_balance = c.roll_balance;
    p.weight_transfer_hz = c.weight_transfer_hz;
    p.caster_jacking_factor = c.caster_jacking_factor;
    p.engine_braking_coefficient = c.engine_braking_coefficient;
    p.engine_brake_front_share = c.engine_brake_front_share;
    p.downforce_coefficient = c.downforce_coefficient;
    p.tire = c.tire;
    p.rear_axle = c.rear_axle;
    p.assists = c.assists;
    p.terrain = c.terrain;
    p.player = c.player;
    p.wheels = c.wheels;
    p.chassis = c.chassis;
    p.suspension = c.suspension;
    return p;
}

CarConfigRaw complete_car_config(const CarConfigPartial& p) {
    // NaN is not above 0: such a chassis is not kart-style.
    const bool kart = p.caster_jacking_factor > 0.0f;
    CarConfigRaw c;
    c.engine_placement = p.engine_placement.value_or(kart ? EnginePlacement::mid_engine : EnginePlacement::front_engine);
    c.damage_enabled = p.damage_enabled.value_or(true);
    c.mass = p.mass;
    c.inertia = p.inertia;
    c.wheelbase = p.wheelbase;
    c.track_width = p.track_width;
    c.cg_to_front = p.cg_to_front;
    c.cg_to_rear = p.cg_to_rear;
    c.cg_height = p.cg_height;
    c.max_engine_force = p.max_engine_force;
    c.max_reverse_force = p.max_reverse_force;
    c.max_brake_force = p.max_brake_force;
    c.handbrake_force = p.handbrake_force;
    c.brake_bias = p.brake_bias;
    c.drive_bias = p.drive_bias;
    c.front_differential = p.front_differential.value_or(DifferentialType::open());
    c.rear_differential = p.rear_differential.value_or(kart ? DifferentialType::spool()
                                                            : DifferentialType::limited_slip(0.5f, 0.3f, 60.0f));
    c.top_speed_mps = p.top_speed_mps;
    c.max_steer_angle = p.max_steer_angle;
    c.steer_speed = p.steer_speed;
    c.steer_return_speed = p.steer_return_speed;
    c.counter_steer_assist = p.counter_steer_assist;
    c.air_drag_coefficient = p.air_drag_coefficient;
    c.lateral_drag_coefficient = p.lateral_drag_coefficient;
    c.rolling_resistance_coefficient = p.rolling_resistance_coefficient;
    c.angular_damping = p.angular_damping;
    c.roll_balance =
        p.roll_balance.value_or(p.cg_to_rear / base::fmax_nan(p.cg_to_front + p.cg_to_rear, 0.001f));
    c.weight_transfer_hz = p.weight_transfer_hz.value_or(3.0f);
    c.caster_jacking_factor = p.caster_jacking_factor;
    c.engine_braking_coefficient = p.engine_braking_coefficient;
    c.engine_brake_front_share =
        p.engine_brake_front_share.value_or(0.35f + 0.3f * base::clamp_keep_nan(p.drive_bias, 0.0f, 1.0f));
    c.downforce_coefficient = p.downforce_coefficient;
    c.tire = p.tire;
    c.rear_axle = p.rear_axle;
    c.assists = p.assists;
    c.terrain = p.terrain;
    c.player = p.player;
    c.wheels = p.wheels.value_or(default_wheel_configs());
    c.chassis = p.chassis.value_or(chassis_from_dimensions(p.wheelbase, p.track_width));
    c.suspension = p.suspension.value_or(kart ? kart_suspension() : SuspensionConfig{});
    // Tire models, compound grips, shares and a missing outline, as normalisation derives them.
    normalize_car_config(c);
    return c;
}

PacejkaTireConfig complete_tire_model(const TireModelPartial& p) {
    PacejkaTireConfig t;
    t.grip = p.grip.value_or(1.0f);
    if (p.peak_slip_angle_deg) {
        t.peak_slip_angle_deg = *p.peak_slip_angle_deg;
    } else if (p.coefficients) {
        const MagicFormulaCoefficients& mf = *p.coefficients;
        t.peak_slip_angle_deg =
            peak_slip_angle_from_coefficients(mf.stiffness, mf.shape.value_or(1.45f), mf.curvature.value_or(-0.15f));
    } else {
        t.peak_slip_angle_deg = 10.5f;
    }
    t.peak_slip_ratio = p.peak_slip_ratio.value_or(0.1f);
    t.slide_grip = p.slide_grip.value_or(0.88f);
    t.falloff = p.falloff.value_or(1.5f);
    t.load_sensitivity = p.load_sensitivity.value_or(0.15f);
    t.power_slide = p.power_slide.value_or(0.85f);
    t.skid_threshold = p.skid_threshold.value_or(0.1f);
    t.skid_full_threshold = p.skid_full_threshold.value_or(0.35f);
    return t;
}

float peak_slip_angle_from_coefficients(float b, float c, float e) {
    if (b <= 0.001f || c <= 1.0f) return 10.5f;
    // The curve peaks where its inner argument reaches tan(pi / 2C).
    const float target = std::tan(1.5707964f / c);
    if (target > 50.0f - 48.4492f * e) return 10.5f;
    float lo = 0.0f;
    float hi = 50.0f;
    for (int i = 0; i < 60; ++i) {
        const float mid = (lo + hi) / 2.0f;
        const float g = mid - (mid - std::atan(mid)) * e;
        if (target > g)
            lo = mid;
        else
            hi = mid;
    }
    const float u = (lo + hi) / 2.0f;
    return base::clamp_keep_nan(u / b * 57.29578f, 3.0f, 25.0f);
}

}  // namespace wheelbase
