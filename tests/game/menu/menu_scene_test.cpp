/*
 * Checks how menu keys change a race request, how the menu text describes that request, and where
 * the menu camera goes. The key tests build a fresh input per call and pass the same request
 * along, so selections add up from one call to the next. The text tests read made-up courses and
 * cars. The camera test runs the camera system in a bare app, first in a world where it orbits,
 * then in one with a long path that it follows.
 */
#include "game/menu/menu_scene.hpp"

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "support/fake_sources.hpp"
#include "support/worlds.hpp"

namespace {

using dunevar::game::RaceRequest;
using engine::KeyCode;

// Car 3 gets a known id before the loop, so its display name becomes "SONIC gt". The text test
// depends on that order: it expects the name in capitals beside the id in small letters.
dunevar::game::GameContent fake_content() {
    dunevar::game::GameContent c;
    c.source = std::make_shared<support::FakeCourses>();
    c.track_names = c.source->course_names();
    c.cars = support::FakeCars().source_cars();
    c.cars[3].id = "SONIC";
    for (auto& car : c.cars) car.display_name = car.id + " gt";
    return c;
}

// The input lives for one call only, so a key passed here counts as newly pressed and no held
// state reaches the next call. The defaults of 37 courses and 9 cars set the wrap points used
// below.
dunevar::game::MenuKeys press(RaceRequest& request, std::initializer_list<KeyCode> keys, std::size_t courses = 37,
                              std::size_t cars = 9) {
    engine::ButtonInput<KeyCode> input;
    for (KeyCode k : keys) input.press(k);
    return dunevar::game::apply_menu_keys(input, engine::Gamepads{}, request, courses, cars);
}

TEST(MenuKeys, SelectionWrapsAndCycles) {
    RaceRequest r;
    EXPECT_TRUE(press(r, {KeyCode::ArrowLeft}).changed);
    // One step left of course 0 wraps to the last of 37, index 36.
    EXPECT_EQ(r.course, 36u);
    r.car = 8;
    press(r, {KeyCode::ArrowDown});
    EXPECT_EQ(r.car, 0u);
    const auto cls = r.engine_class;
    // Three presses must come back to the starting class, so the check needs no knowledge of the
    // default.
    for (int i = 0; i < 3; ++i) press(r, {KeyCode::KeyC});
    EXPECT_EQ(r.engine_class, cls);
    for (int i = 0; i < 4; ++i) press(r, {KeyCode::KeyK});
    EXPECT_EQ(r.sky, 0);
    EXPECT_FALSE(press(r, {KeyCode::Enter}).changed);
    EXPECT_TRUE(press(r, {KeyCode::Space}).start);
    EXPECT_TRUE(press(r, {KeyCode::Escape}).quit);
    r.target = engine::RenderTarget::window();
    EXPECT_FALSE(press(r, {KeyCode::Escape}).quit);  // a screenshot run is not closed
}

TEST(MenuText, DescriptionsAndHints) {
    using dunevar::game::menu_race_description;
    using dunevar::network::lap_rule::Count;
    using dunevar::network::lap_rule::Infinite;
    using dunevar::network::lap_rule::TrackDefault;
    EXPECT_EQ(menu_race_description(3, 1, TrackDefault{}, 2), "150cc Grand Prix race, 8 cars, 1 giga lap");
    // An explicit count replaces the course's own 3 laps, while the first case keeps the course's
    // 1 lap because the rule is the track default.
    EXPECT_EQ(menu_race_description(3, 3, Count{5}, 0), "50cc Grand Prix race, 8 cars, 5 laps");
    EXPECT_EQ(menu_race_description(3, 3, Infinite{}, 1), "100cc endless race, 8 cars");
    // The largest 32-bit lap count reads as endless even under the track default rule.
    EXPECT_EQ(menu_race_description(3, 4294967295u, TrackDefault{}, 1), "100cc endless race, 8 cars");
    // An arena is described as free drive whatever the lap rule, here even with infinite laps.
    EXPECT_EQ(menu_race_description(17, 0, Infinite{}, 1), "battle arena, free drive");
    EXPECT_EQ(menu_race_description(30, 2, TrackDefault{}, 2), "150cc point-to-point race, 8 cars, 2 run(s)");

    const auto content = fake_content();
    RaceRequest r;
    r.course = 22;
    r.car = 3;
    const std::string text = dunevar::game::menu_text(content, r, {}, "");
    // Only the part before the key help is compared. The counters start at 1, so course 22 reads
    // [23/37] and car 3 reads [4/9].
    EXPECT_EQ(text.substr(0, text.find("\n\nLeft")),
              "TRACK  < " + content.track_names[22] +
                  " >\n   150cc Grand Prix race, 8 cars, 3 laps, from custom sky track  [23/37]\n\n"
                  "CAR  SONIC GT  (sonic)\n   from   [4/9]");
    EXPECT_NE(text.find("K sky: AUTO\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("F7 performance mode\nTap Down twice to toggle ball form"));
    r.car = 6;  // ARWING
    EXPECT_TRUE(dunevar::game::menu_text(content, r, {}, "Preparing").ends_with(
        "\nArwing: tap Down twice to backflip\nTap Left/Right twice to barrel roll\n\nPreparing"));
}

TEST(MenuCamera, FliesThePathOrOrbits) {
    engine::App app;
    engine::Time time;
    time.advance_by(std::chrono::milliseconds(16));
    app.insert_resource(time);
    app.insert_resource(dunevar::game::CourseChunkTable{});
    dunevar::game::MenuView view;
    auto path = support::straight_path({0, 0, 0}, {0, 0, -100}, 20);
    view.world = std::make_shared<const dunevar::world::CollisionWorld>(support::flat_loop_world(3, 8));
    view.orbit_center = {10, 0, 10};
    view.orbit_radius = 50;  // at least 200 is used
    app.insert_resource(std::move(view));
    const engine::Entity camera = app.world().spawn(engine::Transform{}, dunevar::game::MenuCam{});
    const engine::Entity stand = app.world().spawn(engine::Transform{}, dunevar::game::Turntable{});
    app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::move_menu_camera));
    app.update();
    const auto* t = app.world().get<engine::Transform>(camera);
    // The orbit turns 0.25 radians per second, so one 16 ms frame gives 0.004 and x comes to about
    // 10.8.
    const float a = 0.25f * 0.016f;
    EXPECT_NEAR(t->translation.x, 10 + 200 * std::sin(a), 1e-3f);
    EXPECT_NEAR(t->translation.y, 110.0f, 1e-3f);
    EXPECT_NE(app.world().get<engine::Transform>(stand)->rotation, glm::quat(1, 0, 0, 0));

    // A path of more than 8 nodes: the camera jumps onto it when far away.
    auto w = support::world_of({}, path);
    dunevar::game::MenuView& v = *app.world().resource_mut<dunevar::game::MenuView>();
    v.world = std::make_shared<const dunevar::world::CollisionWorld>(std::move(w));
    // The old distances belong to the loop world and must be rebuilt with the nodes. Straight-line
    // distance from node 0 equals path length here only because the path is straight.
    v.path_distances.clear();
    for (std::size_t i = 0; i < v.world->nodes.size(); ++i)
        v.path_distances.push_back(glm::distance(v.world->nodes[i], v.world->nodes[0]));
    v.elapsed = 0.0f;
    app.world().get_mut<engine::Transform>(camera)->translation = {5000, 0, 0};
    app.update();
    // The elapsed time is read after the update, so the expected point matches the one the camera
    // used in that frame. The camera sits 38 above the path.
    const glm::vec3 expected = dunevar::game::menu_path_point(v, 260.0f * v.elapsed) + glm::vec3(0, 38, 0);
    EXPECT_NEAR(glm::distance(app.world().get<engine::Transform>(camera)->translation, expected), 0.0f, 1e-3f);
    EXPECT_NEAR(dunevar::game::menu_path_point(v, 150.0f).z, -150.0f, 1e-3f);
    // Twenty nodes 100 apart make a length of 1900, so 1950 lands at 50.
    EXPECT_NEAR(dunevar::game::menu_path_point(v, 1900.0f + 50.0f).z, -50.0f, 1e-3f);  // wraps at the length
}

}  // namespace
