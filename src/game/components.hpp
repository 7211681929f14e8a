#pragma once
// Marker components of the game that the application's own systems read.
// The scene Parts that spawn these entities add their data as they land.

#include <cstdint>

namespace dunevar::game {

// A car entity of the race scene: the kart's slot in the race. The car
// model's parts are its descendants; the menu's turntable car has none.
struct Car {
    std::uint64_t slot = 0;
};

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
