#pragma once
// Marker components of the game that the application's own systems read.
// The scene Parts that spawn these entities add their data as they land.

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
