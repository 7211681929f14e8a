#pragma once
// The menu's turntable preview camera, framed for the selected vehicle:
// the imported characters are small figures, so the camera comes closer
// and lower for them than for the karts and cars.

#include <string_view>

#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "game/common/components.hpp"
#include "game/common/game_content.hpp"
#include "game/common/race_request.hpp"

namespace dunevar::game::sonic {

// Where the turntable camera stands for the vehicle with this catalogue id.
engine::Transform character_camera_transform(std::string_view id);

// Every frame, every screen; writes a camera's transform only when it moves.
void frame_character_camera(engine::Res<GameContent> content, engine::Res<RaceRequest> request,
                            engine::Query<engine::Transform, engine::With<kart_sprite::TurntableCam>> cameras);

}  // namespace dunevar::game::sonic
