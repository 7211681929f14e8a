#pragma once
// Marker components of the game that the application's own systems read.
// The scene Parts that spawn these entities add their data as they land.

#include <cstdint>

#include "engine/asset.hpp"
#include "engine/material.hpp"

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera

// Every entity of the course shown behind the menu.
struct MenuCourse {};

// One course chunk entity; shows and hides with its track section. -1
// marks a chunk that is always shown.
struct CourseChunk {
    std::int32_t id = -1;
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

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
