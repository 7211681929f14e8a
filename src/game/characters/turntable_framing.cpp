/*
 * Places the menu's preview camera from one of two fixed poses, chosen by whether the requested
 * vehicle is an imported character, and applies it to the turntable cameras.
 */
#include "game/characters/turntable_framing.hpp"

#include "sonic/character_slots.hpp"

namespace dunevar::game::sonic {

engine::Transform character_camera_transform(std::string_view id) {
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    engine::Transform t;
    // The direction runs from the camera to a point above the origin: (0, 5.5, 0) here and (0, 4,
    // 0) below, so changing a position alone also shifts the aim.
    if (dunevar::sonic::is_imported_character(id)) {
        t.translation = {0.0f, 8.0f, 22.0f};
        t.look_to({0.0f, -2.5f, -22.0f}, up);
    } else {
        t.translation = {0.0f, 14.0f, 34.0f};
        t.look_to({0.0f, -10.0f, -34.0f}, up);
    }
    return t;
}

void frame_character_camera(engine::Res<GameContent> content, engine::Res<RaceRequest> request,
                            engine::Query<engine::Transform, engine::With<kart_sprite::TurntableCam>> cameras) {
    const std::vector<world::CarEntry>& cars = content->cars;
    // The request always names a catalogue car; anything else frames as a car.
    const std::string_view id = request->car < cars.size() ? std::string_view(cars[request->car].id) : "";
    const engine::Transform place = character_camera_transform(id);
    for (auto transform : cameras) transform.set_if_neq(place);
}

}  // namespace dunevar::game::sonic
