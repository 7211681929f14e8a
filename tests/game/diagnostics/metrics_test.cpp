// The odometer: its file (read, garbage, absent, written), the miles a
// frame adds and when it adds none, and the strip's text, frame rate,
// display and save checks in a game app.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/state.hpp"
#include "game/diagnostics/metrics.hpp"
#include "game/game_test_app.hpp"
#include "game/race_fixture.hpp"
#include "platform/files.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar::game;

// The whole text has to be the number: a leading space or a trailing newline gives 0, as does
// 1e999, which is beyond the range of a double. A plus sign and an exponent are accepted.
TEST(Odometer, ReadsOnlyAWholeFiniteNonNegativeNumber) {
    struct Case {
        const char* text;
        double miles;
    };
    const Case cases[] = {
        {"12.5", 12.5},           {"1234.56789012", 1234.56789012}, {"12.5\n", 0.0}, {" 12.5", 0.0},
        {"-3", 0.0},              {"inf", 0.0},                     {"NaN", 0.0},    {"1e999", 0.0},
        {"", 0.0},                {"twelve", 0.0},                  {"1e3", 1000.0}, {"+7", 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_total_miles(c.text), c.miles);
    }
    // Minus zero compares equal to zero, so EXPECT_EQ could not tell them apart and the sign bit
    // is read instead.
    EXPECT_TRUE(std::signbit(parse_total_miles("-0")));  // minus zero is kept
}

TEST(Odometer, LoadsTheFileOrStartsAtZero) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        double miles;
    };
    const Case cases[] = {
        {"number", "42.25000000", 42.25},
        {"garbage", "forty", 0.0},
        {"not UTF-8", std::string("1\xff"), 0.0},
        {"absent", std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, otherwise the absent case would find the file of the case
        // before it.
        support::ScratchSettings folder;
        if (c.content) {
            ASSERT_TRUE(platform::create_folder_all(folder.folder()).ok());
            ASSERT_TRUE(platform::write_file(folder.folder() / "total-miles.txt", *c.content).ok());
        }
        const Odometer o = load_total_miles();
        EXPECT_EQ(o.total_miles, c.miles);
        // The saved miles start equal to the total, even after garbage, so loading alone leaves no
        // difference to write back.
        EXPECT_EQ(o.saved_miles, c.miles);
        EXPECT_EQ(o.fps, 0.0);
        EXPECT_EQ(o.window_frames, 0u);
    }
}

// The text is compared exactly, with no newline at the end, because parse_total_miles would read a
// number followed by a newline as 0. The last check makes sure no temporary file stays beside the
// finished one.
TEST(Odometer, WritesEightDecimalsIntoANewFolder) {
    struct Case {
        double miles;
        const char* text;
    };
    const Case cases[] = {{1.0, "1.00000000"}, {1234.56789012, "1234.56789012"}, {0.0, "0.00000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        support::ScratchSettings folder;
        ASSERT_TRUE(save_total_miles(c.miles, folder.folder() / "deeper").ok());
        EXPECT_EQ(support::read_text_file(folder.folder() / "deeper" / "total-miles.txt"), c.text);
        EXPECT_FALSE(std::filesystem::exists(folder.folder() / "deeper" / "total-miles.tmp"));
    }
}

TEST(Odometer, AFrameAddsItsDistanceCappedAtAFiftiethOfASecond) {
    // 250 units/s for one second of 60 frames.
    double miles = 0.0;
    // One unit/s counts as 0.35 miles per hour, so 250 units/s is 87.5 mph and one second adds
    // 87.5 / 3600, about 0.0243 miles.
    for (int i = 0; i < 60; ++i) miles += odometer_increment({0.0f, 0.0f, 250.0f}, 1.0f / 60.0f);
    EXPECT_NEAR(miles, 250.0 * 0.35 / 3600.0, 1e-8);  // the speed and time are 32-bit floats
    // The velocity's length is 250, from 150 and 200 on two axes, and the 0.2 s frame counts as
    // only 0.05 s. That gives 0.05 * 87.5 / 3600, about 0.001215 miles.
    EXPECT_NEAR(odometer_increment({150.0f, 0.0f, 200.0f}, 0.2f), 0.05 * 250.0 * 0.35 / 3600.0, 1e-9);
    EXPECT_EQ(odometer_increment({0.0f, 0.0f, 0.0f}, 0.016f), 0.0);
}

// Each case changes at most one field of a default gate, which counts, so every condition is shown
// to block by itself. The NaN clock matters because a plain "clock < 0" test is false for NaN and
// would let it count.
TEST(Odometer, CountsOnlyWhileTheRaceRunsFreely) {
    struct Case {
        const char* name;
        OdometerGate gate;
        bool counts;
    };
    const Case cases[] = {
        {"racing", {}, true},
        {"course spawning", {.course_spawning = true}, false},
        {"loading", {.loading_active = true}, false},
        {"reconnecting", {.reconnecting = true}, false},
        {"countdown", {.race_clock = -0.5f}, false},
        {"NaN clock", {.race_clock = NAN}, false},
        {"respawning", {.respawning = 0.3f}, false},
        {"respawn over", {.respawning = 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odometer_counts(c.gate), c.counts);
    }
}

// Runs a whole game app on a hand-driven clock, with its settings in a scratch folder. The member
// order matters: the folder is made before the app and destroyed after it, and the clock, built on
// the app, goes first.
struct StripRig {
    support::ScratchSettings folder;
    std::unique_ptr<engine::App> app;
    std::unique_ptr<game_test::ManualClock> clock;

    explicit StripRig(Odometer odometer) {
        GameSetup setup;
        setup.odometer = odometer;
        setup.content = game_test::small_content();
        app = game_test::make_game_app(std::move(setup));
        clock = std::make_unique<game_test::ManualClock>(*app);
        // The first update lets the app start up, so the strip can be read straight after
        // construction.
        app->update();
    }
    void frame(double seconds) {
        // The clock moves before the update, so this very frame sees the elapsed time.
        clock->advance(seconds);
        app->update();
    }
    void go_to(Screen screen) {
        // The course has to be in the cache before the update below enters the race screen.
        if (screen == Screen::Race) game_test::cache_race_course(*app);
        app->world().resource_mut<engine::NextState<Screen>>()->set(screen);
        // The clock is not advanced, so changing the screen adds a frame but no time.
        app->update();
    }
    Odometer& odometer() { return *app->world().resource_mut<Odometer>(); }
    std::pair<std::string, bool> strip() { return game_test::overlay_of<MetricsText>(app->world()); }
};

TEST(MetricsStrip, ShowsInTheRaceWithFramesMilesAndPing) {
    StripRig rig(Odometer{.total_miles = 3.14159, .saved_miles = 3.14159});
    // The text is already filled in on the first screen; only the flag says that it is hidden.
    EXPECT_EQ(rig.strip(), std::make_pair(std::string("0 FPS  |  3.14 total mi  |  Ping offline"), false));
    rig.go_to(Screen::Race);
    // The first window also counts the start's frames of no time; later ones are all 1/60 s frames.
    for (int i = 0; i < 90; ++i) rig.frame(1.0 / 60.0);
    EXPECT_EQ(rig.strip(), std::make_pair(std::string("60 FPS  |  3.14 total mi  |  Ping offline"), true));
    rig.app->world().resource_mut<NetworkClient>()->reconnecting = true;
    // One frame is enough for the new ping text, while the frame rate keeps the value of its last
    // full window.
    rig.frame(1.0 / 60.0);
    EXPECT_EQ(rig.strip().first, "60 FPS  |  3.14 total mi  |  Ping reconnecting");
    rig.go_to(Screen::Menu);
    EXPECT_EQ(rig.strip().second, false);
}

TEST(MetricsStrip, SavesEveryFiveSecondsInTheRaceAndEveryFrameElsewhere) {
    StripRig rig(Odometer{.total_miles = 1.0, .saved_miles = 1.0});
    rig.go_to(Screen::Race);
    // This frame runs while the total still equals the saved miles, so it has nothing to write.
    // The total is changed only afterwards.
    rig.frame(0.1);
    rig.odometer().total_miles = 2.5;
    for (int i = 0; i < 40; ++i) rig.frame(0.1);  // 4 s since the last check
    EXPECT_FALSE(rig.folder.read("total-miles.txt"));
    // Twelve more frames bring the wait to 5.2 s, just past the five-second interval.
    for (int i = 0; i < 12; ++i) rig.frame(0.1);
    EXPECT_EQ(rig.folder.read("total-miles.txt"), "2.50000000");
    EXPECT_EQ(rig.odometer().saved_miles, 2.5);

    rig.odometer().total_miles = 2.5000005;  // below a millionth of a mile: not worth a write
    rig.go_to(Screen::Menu);
    rig.frame(0.1);
    // The new total would print as 2.50000050, so the unchanged text proves that the write was
    // skipped.
    EXPECT_EQ(rig.folder.read("total-miles.txt"), "2.50000000");
    rig.odometer().total_miles = 2.75;
    // Outside the race a single 0.1 s frame is enough to save.
    rig.frame(0.1);
    EXPECT_EQ(rig.folder.read("total-miles.txt"), "2.75000000");
}

TEST(MetricsStrip, TheRaceAddsThePlayersMilesUnlessHeldBack) {
    struct Case {
        const char* name;
        float clock;
        float respawning;
        bool reconnecting;
        double miles;
    };
    const Case cases[] = {
        {"racing", 2.0f, 0.0f, false, 250.0 * 0.35 / 3600.0},
        {"countdown", -1.0f, 0.0f, false, 0.0},
        {"respawning", 2.0f, 0.5f, false, 0.0},
        {"reconnecting", 2.0f, 0.0f, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StripRig rig(Odometer{});
        dunevar::race::Race race;
        race.karts.resize(3);
        race.karts[1].vel = {0.0f, 0.0f, 250.0f};  // the player's kart
        race.karts[1].respawning = c.respawning;
        // The other karts go 3.6 times as fast, so counting the wrong kart, or all of them, would
        // miss the expected miles by far.
        race.karts[0].vel = race.karts[2].vel = {0.0f, 0.0f, 900.0f};
        race.focus = 1;
        race.clock = c.clock;
        rig.go_to(Screen::Race);
        // Without a window no frame is rendered to settle the loading screen.
        rig.app->world().resource_mut<loading::LoadingProgress>()->active = false;
        // The race goes in after the screen change, so that nothing done on entering the screen
        // can replace it.
        rig.app->insert_resource(game_test::active_race_of(std::move(race)));
        rig.app->world().resource_mut<NetworkClient>()->reconnecting = c.reconnecting;
        // Sixty frames make one second, each well under the 0.05 s limit, so the racing case adds
        // the full 0.0243 miles.
        for (int i = 0; i < 60; ++i) rig.frame(1.0 / 60.0);
        EXPECT_NEAR(rig.odometer().total_miles, c.miles, 1e-7);
    }
}

// Runs accumulate_odometer alone in a bare app, so only the settling state differs between cases.
// A settled race adds 0.02 * 100 * 0.35 / 3600, about 0.000194 miles, and an unsettled one adds
// nothing.
TEST(MetricsStrip, TheCourseAppearingOrTheLoadingScreenHoldsTheMilesBack) {
    for (const race_fixture::SettlingCase& c : race_fixture::settling_cases) {
        SCOPED_TRACE(c.name);
        engine::App app;
        app.init_resource<engine::Time>();
        app.insert_resource(Odometer{});
        dunevar::race::Race race;
        race.karts.resize(1);
        race.karts[0].vel = {0.0f, 0.0f, 100.0f};
        race.clock = 1.0f;
        app.insert_resource(game_test::active_race_of(std::move(race)));
        race_fixture::insert_settling(app, c);
        app.add_systems(engine::Update, ENGINE_SYSTEM(accumulate_odometer));
        game_test::step_time(app, 0.02f);
        EXPECT_NEAR(app.world().resource<Odometer>()->total_miles, c.settled ? 0.02 * 100.0 * 0.35 / 3600.0 : 0.0,
                    1e-9);
    }
}

}  // namespace
