#pragma once
// Keeping every sky on the viewer: the sky roots travel with the scene
// camera, so the far dome, sun and pictures never come nearer.

#include "engine/camera.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "game/components.hpp"

namespace dunevar::game {

// The scene cameras the sky follows: the race's chase camera and the menu's.
using SkyViewers = engine::Query<const engine::Camera, const engine::Transform, engine::Without<SkyDome>,
                                 engine::Has<ChaseCam>, engine::Has<MenuCam>>;

// Every frame on the menu and in the race, after the cameras moved: copies
// the translation of the one active scene camera onto every SkyDome entity,
// leaving their rotation and scale as they are. With no such camera, or
// several, the skies stay where they are.
void center_sky_on_camera(SkyViewers cameras,
                          engine::Query<engine::Transform, engine::With<SkyDome>, engine::Without<engine::Camera>> skies);

}  // namespace dunevar::game
