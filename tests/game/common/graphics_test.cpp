// Performance mode on the windows and the menu, race and turntable cameras,
// with and without online play; the scene log; the scene camera.

#include <gtest/gtest.h>

#include "engine/bloom.hpp"
#include "engine/camera.hpp"
#include "engine/commands.hpp"
#include "engine/system.hpp"
#include "game/common/graphics.hpp"
#include "game/game_test_app.hpp"
#include "network/transport.hpp"

namespace {

using namespace dunevar::game;
using engine::Entity;

// Gives a client that counts as online because its connection holds a session. The transport is
// really bound. Its check is an EXPECT, since a function that returns a value can't use ASSERT.
NetworkClient online_client() {
    NetworkClient client;
    auto transport = dunevar::network::ClientTransport::bind();
    EXPECT_TRUE(transport.ok());
    dunevar::network::ClientSession session(std::move(transport).value());
    // Slot 2 appears as player Some(3) in the scene log, which counts from one.
    session.slot = 2;
    session.config = dunevar::network::RaceConfig{};
    client.connection.emplace(std::move(session));
    return client;
}

// The pairs with and without their own bloom separate a bloom the game added from one the camera
// brought along.
struct Cameras {
    Entity menu, menu_with_own_bloom, race, race_with_own_bloom, turntable, loading;
};

// An intensity of 0.5 stands apart from the game's 0.12, so a replaced bloom would be noticed.
engine::Bloom own_bloom() {
    engine::Bloom b;
    b.intensity = 0.5f;
    return b;
}

// Start values differ from the results wherever a change is expected. The menu cameras must end on
// layers 0 and 2 or on none, the race camera must keep layer 3, and its four samples must drop to
// one in performance mode. The loading camera has no marker component and so stays as spawned.
Cameras spawn_cameras(engine::World& w) {
    Cameras c;
    c.menu = w.spawn(engine::Camera3d{}, engine::RenderLayers::layer(5), MenuCam{});
    c.menu_with_own_bloom = w.spawn(engine::Camera3d{}, engine::RenderLayers(), MenuCam{}, own_bloom());
    c.race = w.spawn(engine::Camera3d{}, engine::RenderLayers::layer(3), ChaseCam{}, engine::Msaa{4});
    c.race_with_own_bloom = w.spawn(engine::Camera3d{}, engine::RenderLayers(), ChaseCam{}, own_bloom());
    c.turntable = w.spawn(engine::Camera3d{}, engine::RenderLayers::layer(1), kart_sprite::TurntableCam{});
    c.loading = w.spawn(engine::Camera3d{}, engine::RenderLayers());
    return c;
}

// Performance alone decides the sample count and the race bloom, online alone decides the
// turntable, and the menu scene needs both to be off. The table runs the four combinations, with a
// new app for each.
TEST(PerformanceMode, CamerasFollowTheSettingAndTheOnlineState) {
    struct Case {
        bool performance;
        bool online;
        std::uint32_t samples;
        bool menu_scene;    // the menu camera draws layers 0 and 2 with bloom
        bool race_bloom;
        bool turntable_active;
    };
    const Case cases[] = {
        {true, false, 1, false, false, true},
        {false, true, 4, false, true, false},
        {false, false, 4, true, true, true},
        {true, true, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "performance " << c.performance << ", online " << c.online);
        GameSetup setup;
        setup.settings.performance = c.performance;
        // The online client's course must be one of ours, or the client system leaves its server.
        setup.content = game_test::small_content();
        auto app = game_test::make_game_app(std::move(setup));
        engine::World& w = app->world();
        // Set before the first update, so the cameras meet the online state from their first
        // frame.
        if (c.online) *w.resource_mut<NetworkClient>() = online_client();
        const Cameras cams = spawn_cameras(w);
        app->update();
        app->update();  // a second frame changes nothing more

        for (Entity e : {cams.menu, cams.menu_with_own_bloom, cams.race, cams.race_with_own_bloom, cams.turntable}) {
            // Stops before the sample count is read through a null pointer.
            ASSERT_TRUE(w.get<engine::Msaa>(e));
            EXPECT_EQ(w.get<engine::Msaa>(e)->samples, c.samples);
        }
        EXPECT_FALSE(w.get<engine::Msaa>(cams.loading)) << "the loading camera is not touched";

        const engine::RenderLayers scene = engine::RenderLayers::layer(0).with(2);
        // The menu camera is emptied through its layers, whereas the turntable is stopped through
        // is_active and keeps its layer.
        EXPECT_EQ(*w.get<engine::RenderLayers>(cams.menu), c.menu_scene ? scene : engine::RenderLayers::none());
        const engine::Bloom* menu_bloom = w.get<engine::Bloom>(cams.menu);
        EXPECT_EQ(menu_bloom != nullptr, c.menu_scene);
        if (menu_bloom) {
            EXPECT_EQ(menu_bloom->intensity, 0.12f) << "the table's bloom where there was none";
        }
        const engine::Bloom* kept = w.get<engine::Bloom>(cams.menu_with_own_bloom);
        // Even a bloom the camera brought itself is taken away while the menu scene is off.
        EXPECT_EQ(kept != nullptr, c.menu_scene);
        if (kept) {
            EXPECT_EQ(kept->intensity, 0.5f) << "a camera keeps its own bloom";
        }

        EXPECT_EQ(*w.get<engine::RenderLayers>(cams.race), engine::RenderLayers::layer(3)) << "race layers untouched";
        EXPECT_EQ(w.get<engine::Bloom>(cams.race) != nullptr, c.race_bloom);
        const engine::Bloom* race_kept = w.get<engine::Bloom>(cams.race_with_own_bloom);
        EXPECT_EQ(race_kept != nullptr, c.race_bloom);
        if (race_kept) {
            EXPECT_EQ(race_kept->intensity, 0.5f);
        }

        EXPECT_EQ(w.get<engine::Camera>(cams.turntable)->is_active, c.turntable_active);
        EXPECT_EQ(*w.get<engine::RenderLayers>(cams.turntable), engine::RenderLayers::layer(1));
        // The turntable gets no bloom in any of the cases, even with performance mode off.
        EXPECT_FALSE(w.get<engine::Bloom>(cams.turntable));
        EXPECT_TRUE(w.get<engine::Camera>(cams.loading)->is_active);
    }
}

// The window is set once when performance mode is switched on. Later frames and switching off
// leave its size to the user.
TEST(PerformanceMode, SwitchingOnResizesTheWindowOnceAndOffKeepsIt) {
    game_test::LogCapture log;
    auto app = game_test::make_game_app(GameSetup{}, true);
    engine::World& w = app->world();
    app->update();
    const Entity window = engine::Query<Entity, engine::With<engine::PrimaryWindow>>(w).single().value();
    auto win = w.get_mut<engine::Window>(window);
    // A scale factor of 2 and an odd size make sure that the values checked after the switch come
    // from the switch itself.
    win->resolution.set_system_scale_factor(2.0f);
    win->resolution.set(900.0f, 500.0f);
    EXPECT_EQ(log.count_containing("Graphics performance mode"), 0u) << "off from the start: nothing to apply";

    w.resource_mut<GameSettings>()->performance = true;
    app->update();
    // The size is in physical pixels, with the scale factor forced back to 1.
    EXPECT_EQ(w.get<engine::Window>(window)->resolution.physical_size(), glm::uvec2(1280, 720));
    EXPECT_EQ(w.get<engine::Window>(window)->resolution.scale_factor(), 1.0f);
    EXPECT_EQ(log.count_containing("dunevar::game::graphics: Graphics performance mode: true"), 1u);

    // Stands for a user who resizes the window while the mode is on; were the size applied per
    // frame, it would jump back to 1280 x 720.
    w.get_mut<engine::Window>(window)->resolution.set_physical(1000, 600);
    app->update();
    EXPECT_EQ(w.get<engine::Window>(window)->resolution.physical_size(), glm::uvec2(1000, 600))
        << "applied once per change of the setting";

    w.resource_mut<GameSettings>()->performance = false;
    app->update();
    EXPECT_EQ(w.get<engine::Window>(window)->resolution.physical_size(), glm::uvec2(1000, 600));
    EXPECT_EQ(log.count_containing("Graphics performance mode: false"), 1u);
}

TEST(SceneLog, OneLinePerScreenChange) {
    // Created before the app, so lines written during start-up are captured too.
    game_test::LogCapture log;
    GameSetup setup;
    setup.content = game_test::small_content();
    auto app = game_test::make_game_app(std::move(setup));
    engine::World& w = app->world();
    app->update();
    app->update();
    // Two updates, one line: the log follows the change of screen and not the frame.
    EXPECT_EQ(log.count_containing("dunevar::game: Scene Menu: 0 race cameras, 1 menu cameras, player None"), 1u);

    // Of the two race cameras expected below, this is one and the race screen brings the other.
    // The bare ChaseCam would make it three if the count didn't ask for a camera.
    w.spawn(engine::Camera3d{}, ChaseCam{});
    w.spawn(engine::Camera3d{}, MenuCam{});
    w.spawn(ChaseCam{});  // not a camera
    *w.resource_mut<NetworkClient>() = online_client();
    // The course is put in place before the switch to Race is requested.
    game_test::cache_race_course(*app);
    w.resource_mut<engine::NextState<Screen>>()->set(Screen::Race);
    app->update();
    app->update();
    EXPECT_EQ(log.count_containing("Scene Race: 2 race cameras, 1 menu cameras, player Some(3)"), 1u);
    // Counts both lines together, so an extra line with other numbers would fail here as well.
    EXPECT_EQ(log.count_containing("Scene "), 2u);
}

// A scene camera takes its target from the request and is bound to one screen, which removes it on
// leaving.
TEST(SceneCamera, DrawsIntoTheRequestedTargetAndLeavesWithItsScreen) {
    auto app = game_test::make_game_app(GameSetup{});
    engine::World& w = app->world();
    app->update();
    auto image = w.resource_mut<engine::Assets<engine::Image>>()->add(engine::Image::new_render_target(64, 32));
    RaceRequest windowless;
    windowless.target = engine::RenderTarget::to_image(image, 1.0f);
    engine::CommandQueue queue;
    engine::Commands commands(w, queue);
    // The app is still on the Menu screen here, so a camera can be spawned for a screen that has
    // not begun.
    const Entity to_image = spawn_scene_camera(commands, windowless, Screen::Loading, engine::Transform::from_xyz(1, 2, 3));
    const Entity to_window = spawn_scene_camera(commands, RaceRequest{}, Screen::Menu, engine::Transform{});
    // The entity ids are handed out at once, but their components can be read only after this.
    queue.apply(w);

    EXPECT_EQ(w.get<engine::Camera>(to_image)->target, engine::RenderTarget::to_image(image, 1.0f));
    EXPECT_EQ(w.get<engine::Camera>(to_window)->target, engine::RenderTarget::window());
    EXPECT_EQ(*w.get<engine::RenderLayers>(to_image), engine::RenderLayers::layer(0).with(2));
    EXPECT_TRUE(w.get<engine::IsDefaultUiCamera>(to_image));
    EXPECT_EQ(w.get<engine::Transform>(to_image)->translation, glm::vec3(1, 2, 3));

    // Leaving Menu removes the window camera; the image camera belongs to Loading and has to
    // survive until that screen is left in turn.
    w.resource_mut<engine::NextState<Screen>>()->set(Screen::Loading);
    app->update();
    EXPECT_TRUE(w.alive(to_image));
    EXPECT_FALSE(w.alive(to_window));
    w.resource_mut<engine::NextState<Screen>>()->set(Screen::Race);
    app->update();
    EXPECT_FALSE(w.alive(to_image));
}

}  // namespace
