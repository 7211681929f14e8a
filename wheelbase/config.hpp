#pragma once
// The plain-value configuration of one vehicle: mass properties, drivetrain,
// brakes, steering, aerodynamics, four wheels with their tires, chassis
// outline, suspension and driver assists. Units follow the names: kilograms,
// metres, newtons, seconds and radians; `_deg` degrees, `_hz` hertz, `_mps`
// metres per second, `_nm` newton-metres.

#include <array>
#include <cstdint>
#include <string>

#include "wheelbase/compound.hpp"

namespace wheelbase {

enum class EnginePlacement : std::uint8_t { front_engine, mid_engine, rear_engine };

enum class SuspensionArchetype : std::uint8_t {
    rigid_kart,
    solid_live_axle,
    mac_pherson_strut,
    double_wishbone,
    pushrod_inboard,
    long_travel_off_road,
};

inline constexpr std::size_t archetype_count = 6;
inline constexpr std::size_t index_of(SuspensionArchetype a) { return static_cast<std::size_t>(a); }

enum class DifferentialKind : std::uint8_t { Spool, LimitedSlip, Open };

// Spool (both wheels locked together), Open (no coupling) or LimitedSlip
// with its lock shares; the three numbers are 0 for the unit variants.
struct DifferentialType {
    DifferentialKind kind = DifferentialKind::Open;
    float power_lock = 0;  // share of the drive torque that locks, 0..1
    float coast_lock = 0;  // share of the engine-braking torque that locks, 0..1
    float preload_nm = 0;  // lock torque at zero load

    static constexpr DifferentialType spool() { return {DifferentialKind::Spool, 0, 0, 0}; }
    static constexpr DifferentialType open() { return {DifferentialKind::Open, 0, 0, 0}; }
    static constexpr DifferentialType limited_slip(float power, float coast, float preload) {
        return {DifferentialKind::LimitedSlip, power, coast, preload};
    }
    friend bool operator==(const DifferentialType&, const DifferentialType&) = default;
};

// "Spool", "Open" or "LimitedSlip { power_lock: 0.56, coast_lock: 0.33, preload_nm: 65.0 }".
std::string differential_text(const DifferentialType& d);

struct PacejkaTireConfig {
    float grip = 1.0f;                  // peak friction multiplier
    float peak_slip_angle_deg = 10.5f;  // slip angle of the lateral peak
    float peak_slip_ratio = 0.1f;       // slip ratio of the longitudinal peak
    float slide_grip = 0.88f;           // curve value when fully sliding
    float falloff = 1.5f;               // width of the fall past the peak, in peak units
    float load_sensitivity = 0.15f;     // grip lost per unit of load above nominal
    float power_slide = 0.85f;          // 1 = plain friction circle, less keeps side grip under drive
    float skid_threshold = 0.1f;        // slip angle (rad) where skid marks start
    float skid_full_threshold = 0.35f;  // slip angle (rad) of full skid

    friend bool operator==(const PacejkaTireConfig&, const PacejkaTireConfig&) = default;
};

struct RearAxleTire {
    float grip_scale = 1.0f;        // rear grip = car grip x this
    float peak_slip_scale = 0.81f;  // rear peak slip angle = car angle x this

    friend bool operator==(const RearAxleTire&, const RearAxleTire&) = default;
};

struct DriverAssistsConfig {
    bool tcs_enabled = true;
    float tcs_slip_threshold = 0.18f;     // slip-ratio target, relative to 0.18 x peak slip ratio
    float tcs_strength = 0.75f;           // 0..1
    float tcs_slip_angle_deg = 18.0f;     // rear slip angle where the throttle cut starts
    float esc_sideslip_limit_deg = 22.0f;
    bool tcs_drift_bypass = false;        // no traction control while counter-steering a drift
    bool esc_enabled = true;
    float esc_yaw_threshold = 0.1f;       // rad/s of yaw error tolerated
    float esc_strength = 0.7f;
    bool counter_steer_assist_enabled = true;
    float counter_steer_assist_strength = 0.75f;
    bool abs_enabled = true;
    float abs_slip_threshold = 0.15f;     // slip target, relative to 0.15 x peak slip ratio
    float abs_strength = 0.95f;           // 0..1
    bool handbrake_bypass = true;         // the handbrake switches TCS and ESC off

    friend bool operator==(const DriverAssistsConfig&, const DriverAssistsConfig&) = default;
};

struct TerrainInteractionConfig {
    float sand_flotation = 1.0f;       // 0.1..1, scales rolling resistance on sand
    float mud_flotation = 1.0f;        // 0.1..1, scales rolling resistance on mud
    float ice_grip_multiplier = 1.0f;  // 0.5..10, scales grip on sheet ice

    friend bool operator==(const TerrainInteractionConfig&, const TerrainInteractionConfig&) = default;
};

struct PlayerHandling {
    bool grip_aware_steering = false;
    float steer_overslip = 1.0f;  // steering lock past the grip limit, 1 = none extra
    float traction_help = 0.0f;   // 0..1 throttle cut as the rear tires saturate
    bool low_speed_authority_enabled = false;

    friend bool operator==(const PlayerHandling&, const PlayerHandling&) = default;
};

struct TireConfigRaw {
    float tire_radius = 0.32f;          // m
    float tire_width = 0.24f;           // m
    float rotational_inertia = 1.25f;   // kg m^2
    TireCompoundConfigRaw compound = default_compound();
    PacejkaTireConfig tire_model{};
    float brake_bias_factor = 0.25f;    // this wheel's share of max_brake_force
    float drive_torque_factor = 0.5f;   // this wheel's share of the drive

    friend bool operator==(const TireConfigRaw&, const TireConfigRaw&) = default;
};

struct ChassisSkeleton {
    float front_overhang = 0.8f;      // m ahead of the front axle
    float rear_overhang = 0.9f;       // m behind the rear axle
    float body_width = 1.7f;          // m; 0 or less: derive the outline from the wheelbase and track
    float cabin_start_offset = -0.4f;
    float cabin_end_offset = 0.3f;
    float headlight_spread = 0.65f;
    float taillight_spread = 0.7f;
    float light_inset = 0.05f;

    friend bool operator==(const ChassisSkeleton&, const ChassisSkeleton&) = default;
};

struct SuspensionCornerConfig {
    SuspensionArchetype archetype = SuspensionArchetype::double_wishbone;
    float spring_rate = 85000.0f;       // N/m
    float bump_damping_ratio = 0.68f;
    float rebound_damping_ratio = 0.82f;
    float max_bump_travel = 0.045f;     // m of compression
    float max_rebound_travel = 0.035f;  // m of extension
    float static_camber = -0.052f;      // rad
    float camber_recovery = 0.9f;       // share of body roll the linkage cancels

    friend bool operator==(const SuspensionCornerConfig&, const SuspensionCornerConfig&) = default;
};

struct SuspensionConfig {
    SuspensionCornerConfig front{};
    SuspensionCornerConfig rear{SuspensionArchetype::double_wishbone, 95000.0f, 0.7f, 0.85f, 0.045f, 0.035f, -0.035f,
                                0.9f};
    float front_arb_rate = 4500.0f;        // N m/rad
    float rear_arb_rate = 3200.0f;         // N m/rad
    float front_roll_center_height = 0.08f;
    float rear_roll_center_height = 0.1f;
    float response_frequency_hz = 4.2f;    // body roll and pitch filter

    friend bool operator==(const SuspensionConfig&, const SuspensionConfig&) = default;
};

// The four wheels of default_car_config, already normalised.
std::array<TireConfigRaw, 4> default_car_wheels();

struct CarConfigRaw {
    EnginePlacement engine_placement = EnginePlacement::front_engine;
    bool damage_enabled = true;
    float mass = 1050.0f;                   // kg
    float inertia = 1450.0f;                // yaw moment of inertia, kg m^2
    float wheelbase = 2.4f;                 // m
    float track_width = 1.4f;               // m
    float cg_to_front = 1.1f;               // m
    float cg_to_rear = 1.3f;                // m
    float cg_height = 0.35f;                // m
    float max_engine_force = 6800.0f;       // N
    float max_reverse_force = 4420.0f;      // N
    float max_brake_force = 11500.0f;       // N, all four wheels
    float handbrake_force = 7500.0f;        // N
    float brake_bias = 0.56f;               // front share 0..1
    float drive_bias = 0.0f;                // front share 0..1, 0 = rear drive
    DifferentialType front_differential = DifferentialType::open();
    DifferentialType rear_differential = DifferentialType::limited_slip(0.56f, 0.33f, 65.0f);
    float top_speed_mps = 58.0f;
    float max_steer_angle = 0.68f;          // rad of road-wheel lock
    float steer_speed = 5.5f;               // rad/s towards the input
    float steer_return_speed = 7.0f;        // rad/s back to centre
    float counter_steer_assist = 1.3f;      // steering-rate gain while counter-steering
    float air_drag_coefficient = 0.42f;
    float lateral_drag_coefficient = 1.2f;
    float rolling_resistance_coefficient = 0.015f;
    float angular_damping = 120.0f;         // N m per rad/s of yaw
    float roll_balance = 0.66f;             // front share of lateral load transfer
    float weight_transfer_hz = 3.0f;
    float caster_jacking_factor = 0.0f;     // above 0: kart-style chassis
    float engine_braking_coefficient = 0.12f;
    float engine_brake_front_share = 0.35f;
    float downforce_coefficient = 0.65f;    // N per (m/s)^2
    PacejkaTireConfig tire{};
    RearAxleTire rear_axle{};
    DriverAssistsConfig assists{};
    TerrainInteractionConfig terrain{};
    PlayerHandling player{};
    std::array<TireConfigRaw, 4> wheels = default_car_wheels();  // 0, 1 front; 2, 3 rear; left first
    ChassisSkeleton chassis{};
    SuspensionConfig suspension{};

    friend bool operator==(const CarConfigRaw&, const CarConfigRaw&) = default;
};

CarConfigRaw default_car_config();

// Derives the wheels' tire models, compound grips and brake and drive
// shares from the car-level members, and the outline when none is given.
void normalize_car_config(CarConfigRaw& c);
CarConfigRaw finalize_car_config(CarConfigRaw c);

ChassisSkeleton chassis_from_dimensions(float wheelbase, float track_width);

TireConfigRaw new_wheel_config(float radius, float width, float rotational_inertia, const PacejkaTireConfig& model,
                               float brake_share, float drive_share);
TireConfigRaw new_wheel_config_from_mass(float radius, float width, float wheel_mass, const PacejkaTireConfig& model,
                                         float brake_share, float drive_share);
std::array<TireConfigRaw, 4> wheel_set_from_biases(const PacejkaTireConfig& model, float brake_bias, float drive_bias);
TireConfigRaw default_wheel_config();
std::array<TireConfigRaw, 4> default_wheel_configs();

// Every wheel gets the compound's table row, keeping its own tire-model grip
// as the compound's base grip.
void apply_compound_to_wheels(CarConfigRaw& c, CompoundId id);
CarConfigRaw with_compound(CarConfigRaw c, CompoundId id);

}  // namespace wheelbase
