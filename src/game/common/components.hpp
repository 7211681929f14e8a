#pragma once
// Components of the game that its scene systems share.
// Each names what it marks; the data they carry is described beside them.

#include <array>
#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/asset.hpp"
#include "engine/entity.hpp"
#include "engine/material.hpp"

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera
struct SkyDome {};   // a sky that travels with the camera

// A car's ground shadow: the index of its kart in the race.
struct CarShadow {
    std::size_t kart = 0;
};

// One chunk of course geometry, shown or hidden by the viewer's track
// section and facing quadrant; always_shown_chunk never hides.
inline constexpr std::int32_t always_shown_chunk = -1;
struct CourseChunk {
    std::int32_t id = always_shown_chunk;
};

// An item box: its number in placement order, the floor under it, its
// resting height above that floor and its scale, and its motion: timer in
// 30-per-second frames since it broke, the cube's spin angles (radians) and
// its state.
struct ItemBox {
    enum State : std::uint8_t { Idle = 0, Burst = 1, Rising = 2 };
    std::uint64_t id = 0;
    float floor = 0.0f;
    float height = 0.0f;
    float scale = 1.0f;
    float timer = 0.0f;
    std::array<float, 3> angles{};
    std::uint8_t state = Idle;
};
struct BoxCube {};  // the translucent cube of an item box
struct BoxMark {};  // the question mark of an item box
struct BoxPiece {   // a piece of a burst item box
    std::uint64_t piece = 0;
};

struct Turntable {};   // the menu's vehicle preview stand
struct MenuCourse {};  // everything of the course shown behind the menu
struct MenuText {};    // the menu's description text node
struct CarName {};     // the text naming the previewed car

// A car model entity of the race scene; its mesh parts are its descendants.
struct Car {
    std::uint64_t kart = 0;  // the kart's slot in the race
};

// A course mesh whose texture coordinates scroll: the material the scroll
// animates, the rate (texture lengths per second, used when step is 0), the
// texture size in texels and the step (quarter texels per tick).
struct ScrollUv {
    engine::Handle<engine::StandardMaterial> material;
    float rate = 0;
    float texture_size = 1;
    std::int16_t step = 0;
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
