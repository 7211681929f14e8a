/*
 * Looks for a single active race or menu camera and hands its position to the skies, moving
 * nothing when it finds none or a second one.
 */
#include "game/sky_dome.hpp"

#include <optional>

namespace dunevar::game {

void center_sky_on_camera(SkyViewers cameras,
                          engine::Query<engine::Transform, engine::With<SkyDome>, engine::Without<engine::Camera>> skies) {
    std::optional<glm::vec3> viewer;
    for (auto [camera, transform, race, menu] : cameras) {
        if (!camera.is_active || (!race && !menu)) continue;
        if (viewer) return;  // which of two would the sky follow?
        viewer = transform.translation;
    }
    if (!viewer) return;
    for (engine::Mut<engine::Transform> sky : skies) {
        // A sky already in place is not written again.
        if (sky.get().translation != *viewer) sky->translation = *viewer;
    }
}

}  // namespace dunevar::game
