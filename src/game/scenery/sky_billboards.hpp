#pragma once
// Pictures that hang in a course's sky: each is a flat picture at a compass
// direction and a height above the horizon with an angular size, placed on a
// sphere round a root that the scene keeps on the camera, so they never come
// nearer. Twinkling ones fade in and out.

#include <vector>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/screen.hpp"
#include "world/course.hpp"

namespace dunevar::game::scenery {

// On a twinkling picture's entity.
struct Twinkle {
    engine::Handle<engine::StandardMaterial> material;  // the picture's own
    float phase = 0.0f;  // the picture's index in the list times 1.7
};

// The distance of the pictures from the sky's centre.
inline constexpr float sky_picture_distance = 16200.0f;

// Spawns the course's sky pictures below a SkyDome root removed when `screen`
// is left; the menu form (screen Menu) also marks the root MenuCourse. A
// course without sky pictures spawns nothing; a picture index past the list
// is skipped.
void add_scenery_meshes(engine::Commands& commands, const world::Course& course, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                        Screen screen);

// Every frame on every screen: each twinkling picture's alpha swings between
// 0.1 and 1 with a period of 2 pi / 2.3 seconds, shifted by its phase.
void twinkle_scenery(engine::Res<engine::Time> time, engine::Query<const Twinkle> pictures,
                     engine::ResMut<engine::Assets<engine::StandardMaterial>> materials);

}  // namespace dunevar::game::scenery
