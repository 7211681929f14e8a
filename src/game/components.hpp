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

// One course chunk entity; shows and hides with its track section.
struct CourseChunk {
    std::uint32_t id = 0;
};

// A scrolling course chunk: the material the scroll animates, the rate,
// the texture height in texels and the second scroll value.
struct ScrollUv {
    engine::Handle<engine::StandardMaterial> material;
    float rate = 0;
    float texture_height = 1;
    std::uint16_t second_scroll = 0;
};

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
