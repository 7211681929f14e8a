#pragma once
// Components of the game that its scene systems share.
// Each names what it marks; the data they carry is described beside them.

#include <cstddef>
#include <cstdint>

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera
struct SkyDome {};   // a sky that travels with the camera

// A car model entity: the index of its kart in the race.
struct Car {
    std::size_t kart = 0;
};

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

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
