// The skies follow the one active scene camera on the menu and in the race.

#include <gtest/gtest.h>

#include "engine/camera.hpp"
#include "engine/transform.hpp"
#include "game/sky_dome.hpp"
#include "sky_test_app.hpp"

namespace {

using namespace dunevar::game;

class SkyDomeFollow : public game_test::SkyApp {
protected:
    // The two flags choose the marks that make this a scene camera. With neither, it is an
    // ordinary 3D camera that the skies must ignore.
    engine::Entity camera(glm::vec3 at, bool menu, bool race, bool active = true) {
        engine::Camera c;
        c.is_active = active;
        const engine::Entity e = w().spawn(engine::Camera3d{}, c, engine::Transform::from_translation(at));
        if (menu) w().insert(e, MenuCam{});
        if (race) w().insert(e, ChaseCam{});
        return e;
    }
    // Starts at the origin with a turn and a scale of its own, so a follower that copied the whole
    // camera transform would be caught.
    engine::Entity sky() {
        engine::Transform t;
        t.rotation = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
        t.scale = glm::vec3(2.0f);
        return w().spawn(t, SkyDome{});
    }
    glm::vec3 at(engine::Entity e) { return w().get<engine::Transform>(e)->translation; }
};

TEST_F(SkyDomeFollow, SkiesTakeTheSceneCamerasPositionOnly) {
    const engine::Entity a = sky(), b = sky();
    // Has no SkyDome, so it must stay where it is.
    const engine::Entity other = w().spawn(engine::Transform::from_xyz(1, 2, 3));
    camera({-500, 20, 0}, false, false);         // the turntable's: not a scene camera
    camera({900, 900, 900}, true, false, false);  // inactive
    camera({100, 50, -20}, true, false);
    app->update();
    for (engine::Entity e : {a, b}) {
        EXPECT_EQ(at(e), glm::vec3(100, 50, -20));
        EXPECT_EQ(w().get<engine::Transform>(e)->rotation, glm::angleAxis(0.3f, glm::vec3(0, 1, 0)));
        EXPECT_EQ(w().get<engine::Transform>(e)->scale, glm::vec3(2.0f));
    }
    EXPECT_EQ(at(other), glm::vec3(1, 2, 3));
}

TEST_F(SkyDomeFollow, TwoScenesCamerasOrNoneLeaveTheSkyAlone) {
    const engine::Entity s = sky();
    camera({100, 0, 0}, true, false);
    // With a menu and a chase camera both active there is no single one to follow, so the sky
    // keeps its place. Once one is despawned the next update follows the other, which shows that
    // the pause leaves no lasting state.
    const engine::Entity chase = camera({0, 100, 0}, false, true);
    app->update();
    EXPECT_EQ(at(s), glm::vec3(0));
    w().despawn(chase);
    app->update();
    EXPECT_EQ(at(s), glm::vec3(100, 0, 0));
}

TEST_F(SkyDomeFollow, OnlyOnTheMenuAndInTheRace) {
    const engine::Entity s = sky();
    const engine::Entity cam = camera({5, 5, 5}, false, true);
    go_to(Screen::Loading);
    // The camera already exists at this point, so it is the screen alone that keeps the sky at the
    // origin.
    EXPECT_EQ(at(s), glm::vec3(0));
    go_to(Screen::Race);
    EXPECT_EQ(at(s), glm::vec3(5, 5, 5));
    w().get_mut<engine::Transform>(cam)->translation = glm::vec3(7, 0, 0);
    // A single update is enough: the sky takes the position the camera has in that same frame and
    // does not trail behind it.
    app->update();
    EXPECT_EQ(at(s), glm::vec3(7, 0, 0));
}

}  // namespace
