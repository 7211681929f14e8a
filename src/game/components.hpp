#pragma once
// Marker components of the game that the application's own systems read.
// The scene Parts that spawn these entities add their data as they land.

#include <cstdint>

#include <glm/vec3.hpp>

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera

// A car model entity of the race scene; its mesh parts are its descendants.
struct Car {
    std::uint64_t kart = 0;  // the kart's slot in the race
};

// One exhaust-flame cone of a car.
struct Flame {
    std::uint64_t kart = 0;
    glm::vec3 base{0.0f};    // car space
    std::uint8_t kind = 0;   // 0 outer cone, 1 inner cone
};

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
