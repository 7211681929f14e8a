#pragma once
// Course textures that flow (rivers, lava, conveyor arrows): either a
// smooth rate in texture lengths per second, or the cartridge's own
// stepping of a few quarter texels per 30-per-second tick that wraps after
// one byte's worth of steps.

#include <cstdint>

#include "engine/asset.hpp"
#include "engine/material.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/components.hpp"

namespace dunevar::game {

// The texture offset in [0, 1) texture lengths at engine time t (seconds).
float course_scroll_offset(const ScrollUv& scroll, float t);

// Every frame on every screen: each ScrollUv's material is shifted by
// (0, -offset).
void scroll_course_textures(engine::Res<engine::Time> time, engine::Query<const ScrollUv> scrolls,
                            engine::ResMut<engine::Assets<engine::StandardMaterial>> materials);

}  // namespace dunevar::game
