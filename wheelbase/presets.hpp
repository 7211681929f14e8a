#pragma once
// Ready vehicle configurations and the completion of partly specified ones:
// a member left out is derived by a rule from the given ones, not taken from
// a preset.

#include <array>
#include <optional>

#include "wheelbase/config.hpp"

namespace wheelbase {

CarConfigRaw kart_preset();
CarConfigRaw live_axle_preset();
CarConfigRaw drift_preset();
CarConfigRaw awd_rally_preset();
CarConfigRaw rear_engine_offroad_preset();
// A second entry point to the kart preset.
CarConfigRaw racing_kart_preset();

// CarConfigRaw with the members that may be left out.
struct CarConfigPartial {
    std::optional<EnginePlacement> engine_placement;
    std::optional<bool> damage_enabled;
    float mass = 0;
    float inertia = 0;
    float wheelbase = 0;
    float track_width = 0;
    float cg_to_front = 0;
    float cg_to_rear = 0;
    float cg_height = 0;
    float max_engine_force = 0;
    float max_reverse_force = 0;
    float max_brake_force = 0;
    float handbrake_force = 0;
    float brake_bias = 0;
    float drive_bias = 0;
    std::optional<DifferentialType> front_differential;
    std::optional<DifferentialType> rear_differential;
    float top_speed_mps = 0;
    float max_steer_angle = 0;
    float steer_speed = 0;
    float steer_return_speed = 0;
    float counter_steer_assist = 0;
    float air_drag_coefficient = 0;
    float lateral_drag_coefficient = 0;
    float rolling_resistance_coefficient = 0;
    float angular_damping = 0;
    std::optional<float> roll_balance;
    std::optional<float> weight_transfer_hz;
    float caster_jacking_factor = 0;
    float engine_braking_coefficient = 0;
    std::optional<float> engine_brake_front_share;
    float downforce_coefficient = 0;
    PacejkaTireConfig tire{};
    RearAxleTire rear_axle{};
    DriverAssistsConfig assists{};
    TerrainInteractionConfig terrain{};
    PlayerHandling player{};
    std::optional<std::array<TireConfigRaw, 4>> wheels;
    std::optional<ChassisSkeleton> chassis;
    std::optional<SuspensionConfig> suspension;
};

// The partial record of a full configuration (every member present).
CarConfigPartial partial_of(const CarConfigRaw& c);

// A kart-style chassis (caster_jacking_factor > 0) gets kart defaults: mid
// engine, rear spool, rigid suspension.
CarConfigRaw complete_car_config(const CarConfigPartial& p);

struct MagicFormulaCoefficients {
    float stiffness = 0;              // B
    std::optional<float> shape;       // C, 1.45 when absent
    std::optional<float> curvature;   // E, -0.15 when absent
};

struct TireModelPartial {
    std::optional<float> grip;
    std::optional<float> peak_slip_angle_deg;
    std::optional<float> peak_slip_ratio;
    std::optional<float> slide_grip;
    std::optional<float> falloff;
    std::optional<float> load_sensitivity;
    std::optional<float> power_slide;
    std::optional<float> skid_threshold;
    std::optional<float> skid_full_threshold;
    std::optional<MagicFormulaCoefficients> coefficients;
};

PacejkaTireConfig complete_tire_model(const TireModelPartial& p);

// Slip angle (degrees, 3..25) where sin(C atan(Bx - E(Bx - atan Bx))) peaks;
// 10.5 when the curve has no usable peak.
float peak_slip_angle_from_coefficients(float b, float c, float e);

}  // namespace wheelbase
