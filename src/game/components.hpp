#pragma once
// Marker components of the game that the application's own systems read.
// The scene Parts that spawn these entities add their data as they land.

namespace dunevar::game {

struct ChaseCam {};  // the race camera
struct MenuCam {};   // the menu camera

// The root of every sky and of the sky pictures; kept on the camera's
// position every frame, never turned with it.
struct SkyDome {};
// Every entity of the course shown behind the menu (of a sky, its root only).
struct MenuCourse {};

namespace kart_sprite {
struct TurntableCam {};  // the menu turntable's vehicle-preview camera
}  // namespace kart_sprite

}  // namespace dunevar::game
