#pragma once
// Karts and inputs for the kart-layer tests.

#include <cmath>

#include <glm/vec3.hpp>

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "support/kart_stats.hpp"
#include "world/collision_world.hpp"

namespace kart_fixture {

using dunevar::kart::KartInput;
using dunevar::kart::RaceKart;
using dunevar::kart::Stats;

inline constexpr float tick = 1.0f / 240.0f;

inline Stats stats(float top_speed = 300.0f, float acceleration = 450.0f, bool flying = false) {
    return support::kart_stats(top_speed, acceleration, flying);
}

// A kart at rest standing at `pos`, facing `yaw`.
inline RaceKart kart_at(glm::vec3 pos, float yaw = 0.0f, bool grounded = true) {
    RaceKart k;
    k.pos = pos;
    k.yaw = yaw;
    k.up = {0.0f, 1.0f, 0.0f};
    k.grounded = grounded;
    k.flight_altitude = 44.0f;
    k.flight_ground = pos.y;
    k.safe = {pos, yaw, 0};
    return k;
}

inline KartInput pedal(float throttle, float brake = 0.0f, float steer = 0.0f) {
    KartInput in;
    in.throttle = throttle;
    in.brake = brake;
    in.steer = steer;
    return in;
}

// Steers toward the path node a few ahead, full throttle: the simple driver
// of the lap tests.
inline KartInput follow_path(const RaceKart& k, const dunevar::world::CollisionWorld& world, std::size_t ahead = 4) {
    KartInput in;
    in.throttle = 1.0f;
    if (world.nodes.empty()) return in;
    const glm::vec3 target = world.nodes[(k.node + ahead) % world.nodes.size()];
    const float dx = target.x - k.pos.x;
    const float dz = target.z - k.pos.z;
    const float c = std::cos(k.yaw), s = std::sin(k.yaw);
    const float angle = std::atan2(dx * c - dz * s, -dx * s - dz * c);
    in.steer = std::fmax(-1.0f, std::fmin(1.0f, 2.5f * angle));
    return in;
}

inline float planar_speed(const RaceKart& k) {
    return std::sqrt(k.vel.x * k.vel.x + k.vel.z * k.vel.z);
}

}  // namespace kart_fixture
