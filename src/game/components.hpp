#pragma once
// Components of the game that its scene systems share.

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/entity.hpp"

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera

// A car model entity: the root of a vehicle's visible body.
struct Car {
    std::uint64_t kart = 0;  // index in the race's kart list
};

// A wheel of a car model, turned by the wheel animation.
struct Wheel {
    engine::Entity car;          // the car entity whose model this is
    float radius = 0.0f;         // course units
    float spin = 0.0f;           // radians rolled
    float rolling = 0.0f;        // rolling speed
    std::uint8_t steering = 0;   // non-zero: turns with the steering
};

// One of a car's two exhaust cones.
struct Flame {
    std::uint64_t kart = 0;
    glm::vec3 base{0.0f};        // car space, where the cone starts
    std::uint8_t kind = 0;       // 0 outer cone, 1 inner cone
};

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
