#pragma once
// The graphics side of the game application: the performance mode applied to
// the windows and cameras, the scene log written on every screen change, and
// the scene camera that honours the screenshot run's off-screen target.

#include "engine/bloom.hpp"
#include "engine/camera.hpp"
#include "engine/entity.hpp"
#include "engine/system.hpp"
#include "engine/state.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"
#include "game/common/components.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"

namespace dunevar::game {

// The bloom the menu and race cameras get where they have none.
engine::Bloom performance_bloom();

// The cameras the performance mode reaches, with what it changes on them.
using SceneCameras =
    engine::Query<engine::Entity, engine::Camera, engine::RenderLayers, engine::Opt<engine::Msaa>,
                  engine::Has<engine::Bloom>, engine::Has<MenuCam>, engine::Has<ChaseCam>,
                  engine::Has<kart_sprite::TurntableCam>>;

// Every frame: on a change of the setting, switching performance mode on
// gives every window 1280 x 720 pixels at scale 1.0 (switching off changes
// no window) and logs "Graphics performance mode: {}". Then the menu, race
// and turntable cameras follow the setting and the online state: 1 sample
// with performance mode, else 4; the menu camera draws layers 0 and 2 with
// bloom only offline without performance mode, nothing otherwise; the race
// camera blooms without performance mode; the turntable camera is active
// only offline.
void apply_performance_mode(engine::Res<GameSettings> settings, engine::OptRes<NetworkClient> client,
                            engine::Local<bool> applied, engine::Query<engine::Window> windows, SceneCameras cameras,
                            engine::Commands commands);

// In a frame whose screen changed: "Scene {}: {} race cameras, {} menu
// cameras, player {}".
void log_scene_cameras(engine::Res<engine::State<Screen>> screen, engine::OptRes<NetworkClient> client,
                       engine::Query<engine::Entity, engine::With<ChaseCam>, engine::With<engine::Camera>> race_cameras,
                       engine::Query<engine::Entity, engine::With<MenuCam>, engine::With<engine::Camera>> menu_cameras);

// A 3-D camera that is also the interface's default camera, on layers 0 and
// 2, removed when `screen` is left; it draws into the request's target when
// one is set, else into the window.
engine::Entity spawn_scene_camera(engine::Commands& commands, const RaceRequest& request, Screen screen,
                                  const engine::Transform& transform);

}  // namespace dunevar::game
