#pragma once
// How kart motion meets the vehicle-physics car: the race runs in course
// units and seconds, the car in metres and its own time.

#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

#include "wire/kart_snapshot.hpp"
#include "world/elements.hpp"

namespace dunevar::kart {

inline constexpr float car_length_scale = 5.8f;  // course units per car metre
inline constexpr float car_time_scale = 2.3f;    // car seconds per race second
inline constexpr float car_speed_scale = 13.34f;  // 5.8 x 2.3: course units/s per car m/s

inline constexpr float half_pi = 1.5707963705062866f;  // f32 nearest to pi / 2

// A kart with heading `yaw` faces (-sin yaw, 0, -cos yaw); positive steer
// turns it toward decreasing yaw.
inline glm::vec3 facing(float yaw) {
    return {-std::sin(yaw), 0.0f, -std::cos(yaw)};
}

// The heading that faces along the horizontal direction (x, z).
inline float heading_of(float x, float z) {
    return std::atan2(-x, -z);
}

// The race rules' reading of a collision triangle's ground class; classes
// past the known five read as road.
inline network::Ground ground_of(std::uint8_t ground_class) {
    return ground_class <= world::class_out_of_bounds ? static_cast<network::Ground>(ground_class)
                                                      : network::Ground::Road;
}

}  // namespace dunevar::kart
