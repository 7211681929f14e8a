#pragma once
// A simulated four-wheeled car: a normalised copy of its configuration, four
// wheel assemblies and the planar body state, with a separate jump state,
// damage and the per-wheel telemetry of the last step.
//
// The body moves in the plane (x, y). Heading 0 faces +x and grows
// counter-clockwise, so forward is (cos h, sin h) and right is (sin h, -cos h).
// Lateral quantities are positive to the right, a positive yaw rate and a
// positive road-wheel angle turn left, a positive steering input turns right.

#include <array>
#include <cstdint>

#include "wheelbase/surface.hpp"
#include "wheelbase/vec2.hpp"
#include "wheelbase/wheel.hpp"

namespace wheelbase {

// One step's input. The step reads a clamped copy: non-finite values count as 0.
struct CarControls {
    float throttle = 0;  // 0..1
    float steer = 0;     // -1..1, positive steers right
    float brake = 0;     // 0..1
    bool handbrake = false;
    bool reverse = false;  // the throttle pushes backwards with max_reverse_force
};

struct WheelTelemetry {
    Vec2 contact_velocity{};   // world velocity of the contact patch
    Vec2 contact_point{};      // world position of the contact patch before the step's motion
    float slip_angle = 0;      // rad
    float slip_ratio = 0;      // clamped to [-1, 1]
    float normal_load = 0;     // N
    float lateral_force = 0;   // N
    float longitudinal_force = 0;  // N, rolling resistance included
    float steer_angle = 0;     // rad, road-wheel angle of this wheel
    float skid = 0;            // 0..1
    float dirt = 0;            // 0..1
    float spin_rate = 0;       // rad/s after the step
    float temperature = initial_tire_temperature;
    float wear = 0;
    SurfaceType surface = SurfaceType::Asphalt;
    SurfaceType dirt_surface = SurfaceType::Asphalt;  // where the dirt came from
    WheelId wheel = WheelId::FrontLeft;
    bool skidding = false;     // skid marks and sound should show
    bool locked = false;
};

struct SuspensionTelemetry {
    float travel = 0;        // m, positive = compression
    float travel_speed = 0;  // m/s, within [-10, 10]
    float normal_load = 0;   // N
    float camber = 0;        // rad
    bool bottomed = false;
};

// Everything of a car but its configuration.
struct CarState {
    std::array<WheelAssembly, 4> wheels = default_wheel_assemblies();
    Vec2 position{};          // m, centre of gravity
    Vec2 velocity{};          // m/s
    Vec2 acceleration{};      // m/s^2, filtered, body frame: longitudinal, lateral
    Vec2 local_velocity{};    // m/s, body frame: forward, lateral (right)
    float heading = 0;        // rad, in (-pi, pi] after each step
    float yaw_rate = 0;       // rad/s
    float steer_angle = 0;    // rad, road-wheel angle of the steering state
    float speed = 0;          // m/s
    float sideslip = 0;       // rad
    float drift_score = 0;
    float traction_help_factor = 1;
    float tcs_throttle_factor = 1;
    float tcs_torque_factor = 1;
    float esc_moment = 0;     // N m, magnitude
    std::array<float, 4> wheel_ground_offset{};  // m, bump input under each wheel (caller)
    std::array<float, 4> wheel_health{1, 1, 1, 1};  // 1 intact .. 0 broken
    float bank_angle_deg = 0;      // road bank (caller)
    float grade_angle = 0;         // rad, road grade (caller)
    float vertical_curvature = 0;  // 1/m, negative on a crest (caller)
    Vec2 bank_direction{};    // downhill side of the bank; the right axis when not given
    Vec2 grade_direction{};   // downhill direction of the grade; the forward axis when not given
    float body_roll = 0;      // rad, filtered
    float body_pitch = 0;     // rad, filtered
    float height = 0;         // m above the ground while in the air
    float vertical_speed = 0; // m/s
    float airtime = 0;        // s of the current jump
    float last_airtime = 0;   // s of the last completed jump
    std::uint32_t jump_count = 0;
    float aero_damage = 0;    // 0..0.5, lowers the drag coefficient
    float chassis_health = 1;
    float body_health = 1;
    float engine_health = 1;
    std::array<WheelTelemetry, 4> telemetry = initial_telemetry();
    std::array<SuspensionTelemetry, 4> suspension{};
    bool drifting = false;
    bool tcs_active = false;
    bool esc_active = false;
    bool abs_active = false;
    bool braking = false;
    bool airborne = false;
    bool landed = false;      // touched down in the last step
    float previous_steer_input = 0;
    float flick_timer = 0;    // s
    float flick_cooldown = 0; // s
    bool steering_assist_mode = false;  // set by callers only

    static std::array<WheelTelemetry, 4> initial_telemetry() {
        std::array<WheelTelemetry, 4> t{};
        for (std::uint8_t k = 0; k < 4; ++k) t[k].wheel = static_cast<WheelId>(k);
        return t;
    }
};

struct Car : CarState {
    CarConfigRaw config{};
};

CarState default_car_state();

// A car at rest at the origin with a normalised copy of the configuration.
Car new_car(CarConfigRaw config);

// One simulation step of dt seconds with the surface under each wheel (wheel
// order 0..3). The car must carry a normalised configuration with a
// non-negative steering lock, steering rates and counter-steer gain and
// max_bump_travel >= -max_rebound_travel. A step that is not a positive
// finite time is refused: the car is left unchanged and the result is false.
// Fixed work, no allocation.
bool step_car(Car& car, const CarControls& controls, const std::array<SurfaceType, 4>& surfaces, float dt);

// The car rolls without slip at the given velocity.
void set_velocity(Car& car, float vx, float vy);
Car with_velocity(Car car, float vx, float vy);

// Gives a running car a new configuration (normalised first), its wheels
// included; motion, spin, heat, wear and damage stay.
void reconfigure_car(Car& car, CarConfigRaw config);

// Fits every wheel with a built-in compound; heat and wear stay.
void apply_compound(Car& car, CompoundId id);

}  // namespace wheelbase
