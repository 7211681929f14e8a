// The assembled game app without a GPU: its first screen, its resources,
// every screen transition with the removal of the screen's entities, the
// window settings and the race frame step.

#include <gtest/gtest.h>

#include "engine/camera.hpp"
#include "engine/hierarchy.hpp"
#include "engine/time.hpp"
#include "game/common/network_client.hpp"
#include "game/common/resources.hpp"
#include "game/game_test_app.hpp"
#include "game/shot/shot_mode.hpp"

namespace {

using namespace dunevar::game;
using engine::Entity;
using engine::StateScoped;

// The first argument is the program name, as in a real command line. Tests append further
// arguments or set options before they build the app.
GameSetup plain_setup() {
    GameSetup setup;
    setup.args = {"dunevar"};
    setup.content = game_test::small_content();
    return setup;
}

// Reads the current screen, not a pending one: a change set through NextState shows up here only
// after an update.
Screen screen_of(engine::App& app) { return app.world().resource<engine::State<Screen>>()->get(); }

// Setting NextState only requests the change; the update applies it. That update is a whole frame,
// so other systems of the app run in it too.
void go_to(engine::App& app, Screen screen) {
    app.world().resource_mut<engine::NextState<Screen>>()->set(screen);
    app.update();
}

TEST(GameApp, ANormalStartOpensTheMenuWithEveryResource) {
    GameSetup setup = plain_setup();
    setup.args.push_back("--connect");
    // The options are text, while the race request holds numbers: "+3" must arrive as course 3 and
    // "sesto" as car 2.
    setup.options.course = "+3";
    setup.options.car = "sesto";
    setup.options.settings_panel = true;
    auto app = game_test::make_game_app(std::move(setup));
    app->update();
    engine::World& w = app->world();
    EXPECT_EQ(screen_of(*app), Screen::Menu);
    EXPECT_EQ(w.resource<GameContent>()->track_names.size(), 5u);
    const RaceRequest* request = w.resource<RaceRequest>();
    EXPECT_EQ(request->course, 3u);
    EXPECT_EQ(request->car, 2u);
    EXPECT_FALSE(request->target);
    EXPECT_TRUE(w.resource<GameSettings>()->panel_open);
    // "--connect" starts a connection on the first frame of the menu.
    EXPECT_FALSE(w.resource<NetworkClient>()->auto_connect);
    EXPECT_EQ(w.resource<NetworkClient>()->status, "Connecting to \u2026");
    EXPECT_FALSE(w.resource<SharedAudio>()->sequencer);
    EXPECT_FALSE(w.resource<CourseChunkTable>()->applied);
    // No screenshot options were given, so neither of the two screenshot resources may exist.
    EXPECT_FALSE(w.has_resource<ShotMode>());
    EXPECT_FALSE(w.has_resource<ShotProgress>());
    const engine::Color clear = w.resource<engine::ClearColor>()->color;
    EXPECT_EQ(clear, engine::Color::srgb(0.03f, 0.03f, 0.06f));
}

TEST(GameApp, AScreenshotRunStartsLoadingTheRaceUnlessItStartsOnTheMenu) {
    struct Case {
        bool menu;
        bool window;
    };
    // The cases are a windowless race, a run that starts on the menu, and a race in a window.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "menu " << c.menu << ", window " << c.window);
        GameSetup setup = plain_setup();
        setup.options.shot = game_test::shot_options("pic", {30, 90}, c.window, c.menu);
        auto app = game_test::make_game_app(std::move(setup), c.window);
        app->update();
        engine::World& w = app->world();
        EXPECT_EQ(screen_of(*app), c.menu ? Screen::Menu : Screen::Loading);
        // ShotMode exists only when the run goes straight to the race, whereas ShotProgress is
        // expected in all three cases.
        EXPECT_EQ(w.has_resource<ShotMode>(), !c.menu);
        const ShotProgress* progress = w.resource<ShotProgress>();
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->frames, (std::vector<std::uint32_t>{30, 90}));
        EXPECT_EQ(progress->windowed, c.window);
        // The image to capture exists even when the run has a window, so this check stands outside
        // the branch below.
        const engine::Image* image = w.resource<engine::Assets<engine::Image>>()->get(progress->target);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 1280u);
        EXPECT_EQ(image->height, 720u);
        const RaceRequest* request = w.resource<RaceRequest>();
        // With a window the request names no target. Without one it must point at the image that
        // ShotProgress holds, also when the run starts on the menu.
        if (c.window) {
            EXPECT_FALSE(request->target);
        } else {
            ASSERT_TRUE(request->target);
            EXPECT_EQ(*request->target, engine::RenderTarget::to_image(progress->target, 1.0f));
        }
    }
}

TEST(GameApp, EveryScreenTransitionRemovesTheEntitiesOfTheScreenItLeft) {
    struct Case {
        Screen from;
        Screen to;
        const char* who;
    };
    // The texts only say when each change occurs in the game and label failures. The test does not
    // act out those occasions but requests the screen directly through go_to.
    const Case cases[] = {
        {Screen::Menu, Screen::Loading, "the menu confirms a course or the server launches a race"},
        {Screen::Race, Screen::Menu, "the connection is lost, or the player leaves the race"},
        {Screen::Loading, Screen::Menu, "the connection is lost, or Esc on the loading screen"},
        {Screen::Loading, Screen::Race, "the prepared course is ready"},
        {Screen::Race, Screen::Loading, "entering Race finds no prepared course"},
        {Screen::Race, Screen::Restart, "the player races again"},
    };
    // The order must match the numeric values of Screen, because the screen cast to an index
    // selects from the list built from this array, and scoped[3] is taken to be Restart.
    const Screen all[] = {Screen::Menu, Screen::Race, Screen::Loading, Screen::Restart};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // Each case gets its own app, so entities and screens from an earlier transition cannot
        // affect it.
        auto app = game_test::make_game_app(plain_setup());
        engine::World& w = app->world();
        app->update();
        // The first update already leaves the app on the menu, so only the other starting screens
        // need a change.
        if (c.from != Screen::Menu) go_to(*app, c.from);
        ASSERT_EQ(screen_of(*app), c.from);

        std::vector<std::pair<Screen, Entity>> scoped;
        // One entity for every screen, including the one being entered: only that of the screen
        // just left may disappear.
        for (Screen s : all) scoped.emplace_back(s, w.spawn(StateScoped<Screen>{s}));
        // The child carries no screen of its own, so it can go only through its parent. The
        // unscoped entity below is the counterpart that has to survive.
        const Entity child = w.spawn();
        w.set_parent(child, scoped[static_cast<std::size_t>(c.from)].second);  // Menu, Race, Loading, Restart order
        const Entity unscoped = w.spawn();

        go_to(*app, c.to);
        EXPECT_EQ(screen_of(*app), c.to);
        for (auto [s, e] : scoped) EXPECT_EQ(w.alive(e), s != c.from) << "scoped to " << screen_name(s);
        EXPECT_FALSE(w.alive(child)) << "children go with their parent";
        EXPECT_TRUE(w.alive(unscoped));

        if (c.to == Screen::Restart) {
            // A copy rather than a pointer, since the update that follows works on the same
            // resource and a pointer would compare it with itself.
            const RaceRequest before = *w.resource<RaceRequest>();
            // Restart lasts one frame: the change to Loading comes with this second update, not
            // with the one inside go_to.
            app->update();
            EXPECT_EQ(screen_of(*app), Screen::Loading) << "Restart passes straight on to Loading";
            EXPECT_FALSE(w.alive(scoped[3].second)) << "Restart's own entities go too";
            EXPECT_EQ(w.resource<RaceRequest>()->course, before.course) << "the same race again";
            EXPECT_EQ(w.resource<RaceRequest>()->car, before.car);
        }
    }
}

TEST(GameApp, WindowSettingsFollowTheRunAndThePerformanceMode) {
    StartOptions options;
    GameSettings settings;
    engine::WindowSettings normal = game_window_settings(options, settings);
    ASSERT_TRUE(normal.primary_window);
    EXPECT_EQ(normal.primary_window->title, "DUNEVAR 2026.10.13-r27 — Mario Kart 64 + Cruis'n Exotica tracks and cars");
    // A system scale of 2 separates logical from physical size: 1600 x 900 becomes 3200 x 1800
    // here.
    normal.primary_window->resolution.set_system_scale_factor(2.0f);
    EXPECT_EQ(normal.primary_window->resolution.physical_size(), glm::uvec2(3200, 1800)) << "1600 x 900 at the system's scale";

    settings.performance = true;
    engine::WindowSettings fast = game_window_settings(options, settings);
    ASSERT_TRUE(fast.primary_window);
    // In performance mode the same system scale must have no effect: the size stays at 1280 x 720
    // physical pixels and the factor at 1.
    fast.primary_window->resolution.set_system_scale_factor(2.0f);
    EXPECT_EQ(fast.primary_window->resolution.physical_size(), glm::uvec2(1280, 720));
    EXPECT_EQ(fast.primary_window->resolution.scale_factor(), 1.0f);

    // A screenshot run has no primary window unless it asks for one, as the flag set below shows.
    // Performance mode is still on at this point.
    options.shot = game_test::shot_options("pic", {}, false, false);
    EXPECT_FALSE(game_window_settings(options, settings).primary_window) << "windowless screenshot run";
    options.shot->window = true;
    EXPECT_TRUE(game_window_settings(options, settings).primary_window);
}

TEST(GameApp, RaceFrameStepIsCappedOrFixed) {
    engine::Time time;
    // 80 ms is longer than the cap of 50 ms, so the normal step is cut to 0.05, while the fixed
    // step ignores the elapsed time altogether.
    time.advance_by(std::chrono::milliseconds(80));
    EXPECT_EQ(race_frame_step(time, false), 0.05f);
    EXPECT_EQ(race_frame_step(time, true), 1.0f / 60.0f);
    // The step follows the latest advance alone: 10 ms gives 0.01, whereas the total of 90 ms
    // would have hit the cap. The tolerance allows for rounding to float.
    time.advance_by(std::chrono::milliseconds(10));
    EXPECT_NEAR(race_frame_step(time, false), 0.01f, 1e-7f);
}

}  // namespace
