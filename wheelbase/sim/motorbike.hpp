#pragma once
// A compact single-track motorbike: two tires on one line, load transfer
// between them, a magic-formula lateral force per tire blending into a slide,
// a friction circle per tire, yaw dynamics and planar motion. Grip comes from
// the surface's reference deceleration.

#include "wheelbase/surface.hpp"
#include "wheelbase/vec2.hpp"

namespace wheelbase::sim {

struct MotorbikeConfig {
    float tire_b = 0;  // magic-formula stiffness
    float tire_c = 0;  // shape
    float tire_d = 0;  // peak, times load x grip
    float tire_e = 0;  // curvature
    float slide_grip = 0;  // force of a fully sliding tire, times load x grip
    float mass = 0;        // kg
    float wheelbase = 0;   // m
    float cg_height = 0;   // m
    float front_weight_fraction = 0;  // static share on the front tire, 0..1
    float max_steer_angle = 0;        // rad, not negative
    float steer_rate = 0;             // 1/s
    float steer_force_gain = 0;       // N per rad of steer, front; 0.8 of it at the rear
    float max_drive_force = 0;        // N
    float max_front_brake_force = 0;  // N
    float max_rear_brake_force = 0;   // N
    float drag_coefficient = 0;       // drag = 0.5 x this x speed^2
};

struct MotorbikeState {
    Vec2 position{};  // m
    Vec2 velocity{};  // m/s
    float heading = 0;      // rad, 0 along +x
    float yaw_rate = 0;     // rad/s
    float steer_angle = 0;  // rad
    float speed = 0;        // m/s at the start of the last step
    float front_load = 0;   // N, never negative
    float rear_load = 0;    // N, never negative
    bool front_lifted = false;
    bool rear_lifted = false;
    bool crashed = false;  // set by the step; the bike then only slides to rest
    bool halted = false;   // set by the owner; the same slide to rest
};

struct MotorbikeControls {
    float throttle = 0;     // 0..1
    float steer = 0;        // -1..1
    float front_brake = 0;  // 0..1
    float rear_brake = 0;   // 0..1
    float lean = 0;         // extra steering demand, weighted 0.2
};

struct Motorbike {
    MotorbikeConfig config{};
    MotorbikeState state{};
};

// One step of dt seconds on the surface. Refused (false, nothing changed)
// for a negative or NaN steering lock and, as for the car, for a time step
// that is not a positive finite number.
bool step_motorbike(Motorbike& bike, const MotorbikeControls& controls, SurfaceType surface, float dt);

// Lateral force of one tire with the load (N), the surface grip and the slip.
float motorbike_tire_force(const MotorbikeConfig& c, float load, float mu, float slip);

}  // namespace wheelbase::sim
