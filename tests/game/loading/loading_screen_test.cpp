// The loading screen in a null-renderer game app on the Test course (24):
// Loading switches to Race once the prepared course is cached, 0.35 s have
// passed and two frames were rendered; Esc goes back to the menu; a course
// that fails stays on its error; over the race the panel stays until the
// spawn jobs are done and three rendered frames needed no new program.

#include <gtest/gtest.h>

#include <chrono>

#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/render.hpp"
#include "engine/state.hpp"
#include "engine/task_pool.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "game/game_test_app.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading_fixtures.hpp"
#include "support/fake_sources.hpp"

namespace {

using namespace dunevar::game;
using namespace dunevar::game::loading;
using namespace std::chrono_literals;
using engine::Query;
using engine::With;

// Runs a whole game app frame by frame on a clock the test owns, so that waits given in seconds
// become exact frame counts. LoadingApp lets the background preparation task end, moves the clock
// and runs one update; the tests then read the screen state, the panel, its text and the progress
// resource. Courses travel through CoursePreparation: a number goes in as `requested` and the
// result is looked up in `finished`. A screen change waits in NextState until an update applies
// it, so many checks come one frame after the event that causes them.
constexpr std::uint64_t test_course = 24;
constexpr std::uint64_t failing_course = 5;

struct LoadingApp {
    // The time plug-in keeps a reference to this member, so a LoadingApp must not be moved or
    // copied once built. Declared before `app`, it is also destroyed after it.
    engine::Clock::time_point now = engine::Clock::time_point{} + 1000s;
    std::unique_ptr<engine::App> app;

    explicit LoadingApp(std::uint64_t course) {
        GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game_test::small_content();
        // The names are taken from the new source after it replaces the fixture's own, so that
        // course numbers and names agree; the panel's second line, "Test" for course 24, depends
        // on it.
        setup.content.source = support::own_courses();
        setup.content.track_names = setup.content.source->course_names();
        app = game_test::make_game_app(std::move(setup));
        game_test::add_preparation_plugins(*app, now);
        w().resource_mut<RaceRequest>()->course = course;
        app->update();
    }
    engine::World& w() { return app->world(); }
    Screen screen() { return w().resource<engine::State<Screen>>()->get(); }
    CoursePreparation& preparation() { return *w().resource_ptr<CoursePreparation>(); }
    const LoadingProgress& progress() { return *w().resource<LoadingProgress>(); }

    // One frame `step` after the last, once the task in flight has ended.
    void frame(engine::Clock::duration step = 100ms) {
        // Waiting first means a task started in an earlier frame has its result ready for this
        // update. Without it the number of frames would depend on the speed of the worker thread.
        game_test::PreparationRig::await_task(preparation());
        now += step;
        app->update();
    }
    void go_to(Screen s) {
        // The helper's own frame applies the change, so the new screen is already entered on
        // return and 100 ms have gone by on the clock.
        w().resource_mut<engine::NextState<Screen>>()->set(s);
        frame();
    }
    // Prepares the course behind the menu, as the menu's request does.
    void prepare_in_menu(std::uint64_t course) {
        // The request is repeated before each frame until the course appears in the cache; the
        // limit of 100 frames turns a preparation that never ends into a failure instead of a
        // hang.
        for (int i = 0; i < 100 && !is_cached(course); ++i) {
            preparation().requested = course;
            frame();
        }
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // an uncached course.
        ASSERT_TRUE(is_cached(course));
    }
    bool is_cached(std::uint64_t course) {
        for (const auto& e : preparation().finished)
            if (e.first == course) return true;
        return false;
    }
    bool panel_shown() {
        const engine::UiNode& node = Query<const engine::UiNode, With<LoadingPanel>>(w()).single().value();
        return node.display == engine::Display::Flex;
    }
    std::string text() { return Query<const engine::Text, With<LoadingText>>(w()).single().value().value; }
    void press_escape() { w().resource_mut<engine::ButtonInput<engine::KeyCode>>()->press(engine::KeyCode::Escape); }
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(LoadingScreen, SpinnerAndText) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each sign lasts 0.2 s and the cycle 0.8 s. A time of 0.19 still shows the first sign, and
    // negative or NaN times fall back to it.
    const std::pair<float, char> spins[] = {{0.0f, '|'},  {0.2f, '/'},   {0.4f, '-'}, {0.6f, '\\'},
                                            {0.8f, '|'},  {0.19f, '|'},  {-1.0f, '|'}, {nan, '|'}};
    for (auto [t, c] : spins) EXPECT_EQ(loading_spinner(t), c) << t;
    // At 2.5 s, 12 whole steps of 0.2 s have passed, and 12 modulo 4 picks the first sign; the
    // seconds round to 2. At 3.5 s it is 17 steps, so the second sign, and 4 seconds.
    EXPECT_EQ(loading_text(2.5f, "Preparing track…", "Test"),
              "[|] Preparing track…  2s\nTest\nFirst load can take a minute. Esc: return to menu");
    EXPECT_EQ(first_line(loading_text(3.5f, "x", "")), "[/] x  4s") << "ties round to even";
}

TEST(LoadingScreen, ThePanelIsHiddenOnTheMenuAndShownWithTheStatusOnLoading) {
    game_test::LogCapture log;
    LoadingApp a(test_course);
    EXPECT_FALSE(a.panel_shown());
    EXPECT_EQ(a.text(), "Loading track…");
    a.go_to(Screen::Loading);
    EXPECT_TRUE(a.panel_shown());
    EXPECT_EQ(a.text(), "[|] Preparing track…  0s\nTest\nFirst load can take a minute. Esc: return to menu");
    EXPECT_EQ(a.preparation().requested, std::optional<std::uint64_t>(test_course));
    EXPECT_EQ(log.count_containing("Race loading: preparing Test"), 1u);
    EXPECT_EQ((Query<engine::Entity, With<engine::IsDefaultUiCamera>>(a.w()).count()), 1u) << "the loading camera";
}

TEST(LoadingScreen, GoesToRaceOnceTheCourseIsReadyAfterAMinimumTimeAndTwoRenderedFrames) {
    struct Case {
        const char* name;
        engine::Clock::duration step;
        int frames;  // after entering Loading until the screen is Race
    };
    // With 10 ms steps, 35 frames make 0.35 s and the 36th applies the change to Race. With 200 ms
    // steps, two frames make 0.4 s and the third applies it, the same count as when only the
    // rendered frames hold it back.
    const Case cases[] = {
        {"0.35 s is the limit", 10ms, 36},
        {"two rendered frames are the limit", 1s, 3},
        {"both at once", 200ms, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingApp a(test_course);
        a.prepare_in_menu(test_course);
        a.go_to(Screen::Loading);
        int frames = 0;
        while (a.screen() == Screen::Loading && frames < 100) {
            a.frame(c.step);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(a.screen(), Screen::Race);
    }
}

TEST(LoadingScreen, PreparesAnUncachedCourseThenRaces) {
    LoadingApp a(test_course);
    a.go_to(Screen::Loading);
    std::vector<std::string> statuses;
    for (int i = 0; i < 200 && a.screen() == Screen::Loading; ++i) {
        // The text is read before the frame runs, so the list starts with the state right after
        // entering Loading and has no entry from Race.
        statuses.push_back(first_line(a.text()));
        a.frame();
    }
    ASSERT_EQ(a.screen(), Screen::Race);
    EXPECT_EQ(statuses.front(), "[|] Preparing track…  0s");
    for (const std::string& line : statuses) {
        // Cuts off the four characters of the spinner and everything from the last double space,
        // so "[|] Preparing track…  0s" leaves "Preparing track…".
        const std::string status = line.substr(4, line.rfind("  ") - 4);
        EXPECT_TRUE(status == "Preparing track…" || status.starts_with("Loading track… ") ||
                    status == "Preparing graphics…")
            << line;
    }
    EXPECT_TRUE(a.is_cached(test_course));
}

TEST(LoadingScreen, EscapeReturnsToTheMenuEvenWhenTheCourseIsReady) {
    LoadingApp a(test_course);
    a.prepare_in_menu(test_course);
    a.go_to(Screen::Loading);
    a.frame(1s);
    // One more 1 s frame is when the course would ask for Race, so both requests meet in the same
    // update and Esc has to win.
    a.press_escape();
    a.frame(1s);  // ready in this frame too
    a.frame();
    EXPECT_EQ(a.screen(), Screen::Menu);
    EXPECT_FALSE(a.panel_shown());
    EXPECT_FALSE(a.progress().started);
}

TEST(LoadingScreen, AFailedCourseStaysOnItsErrorUntilEscape) {
    LoadingApp a(failing_course);
    a.go_to(Screen::Loading);
    for (int i = 0; i < 20; ++i) a.frame();
    EXPECT_EQ(a.screen(), Screen::Loading);
    // Twenty frames of 100 ms make 2 s, which is ten spinner steps, and 10 modulo 4 picks '-'. The
    // spinner and seconds keep running while the error stands.
    EXPECT_EQ(first_line(a.text()), "[-] Track could not load: course 5 needs the cartridge  2s");
    a.press_escape();
    a.frame();
    a.frame();
    EXPECT_EQ(a.screen(), Screen::Menu);
}

TEST(LoadingScreen, EnteringRaceWithAnUncachedCourseGoesBackToLoading) {
    LoadingApp a(test_course);
    // Plays the race set-up's part: on entering Race it tries to take the requested course, and an
    // uncached one sends the game back through NextState. The result is not needed here.
    a.app->add_systems(engine::OnEnter(Screen::Race),
                       engine::system([](engine::ResMut<CoursePreparation> p, engine::Res<RaceRequest> request,
                                         engine::ResMut<engine::NextState<Screen>> next) {
                           (void)take_race_course(*p, *request, *next);
                       }).named("race_set_up"));
    a.go_to(Screen::Race);
    a.frame();
    EXPECT_EQ(a.screen(), Screen::Loading);
    // The app is on Loading here, not on the menu; the helper only requests and runs frames, so it
    // works on either screen.
    a.prepare_in_menu(test_course);
    for (int i = 0; i < 10 && a.screen() == Screen::Loading; ++i) a.frame();
    EXPECT_EQ(a.screen(), Screen::Race);
    a.frame();
    EXPECT_EQ(a.screen(), Screen::Race) << "the cached course stays in the race";
}

TEST(LoadingScreen, OverTheRaceThePanelWaitsForTheSpawnJobsAndSettledPrograms) {
    game_test::LogCapture log;
    LoadingApp a(test_course);
    a.prepare_in_menu(test_course);
    a.go_to(Screen::Loading);
    while (a.screen() == Screen::Loading) a.frame();
    EXPECT_EQ(log.count_containing("Race loading: preparing graphics; first-load shader compilation may take longer"),
              1u);
    ASSERT_TRUE(a.panel_shown());

    // What the race set-up does: a track job that takes some frames.
    auto prepared = find_prepared_course(a.preparation(), test_course);
    // A copy is enlarged so that the cached course keeps its own chunks. At 192 chunks a frame,
    // 500 need three frames, so the job is still there after the first.
    auto many = std::make_shared<PreparedCourse>(*prepared);
    while (many->chunks.size() < 500) many->chunks.push_back(prepared->chunks.front());
    a.w().insert_resource(TrackSpawnJob{{}, many, 0, 0, Screen::Race});
    a.frame();
    EXPECT_TRUE(a.panel_shown());
    // The seconds run on from entering Loading: four frames reach the minimum time, the fifth
    // enters Race and this one makes 0.6 s, shown as 1.
    EXPECT_EQ(first_line(a.text()).substr(4), "Building track and racers…  1s");
    for (int i = 0; i < 5 && a.w().has_resource<TrackSpawnJob>(); ++i) a.frame();
    ASSERT_FALSE(a.w().has_resource<TrackSpawnJob>());

    EXPECT_NE(a.text().find("Preparing graphics…"), std::string::npos);

    // Frames the renderer did not draw do not count.
    a.app->set_render_backend(nullptr);
    // Five frames are more than the three settled ones needed, so the panel would be gone by now
    // if undrawn frames counted.
    for (int i = 0; i < 5; ++i) a.frame();
    EXPECT_TRUE(a.panel_shown());
    a.app->set_render_backend(std::make_unique<engine::NullRenderer>());

    // A new program in every frame keeps the panel up; three settled frames take it down.
    for (int i = 0; i < 4; ++i) {
        a.w().resource_mut<engine::RenderStats>()->programs += 1;
        a.frame();
        EXPECT_TRUE(a.panel_shown());
    }
    a.frame();
    // The count is still 0 after this frame; the next two bring it to 2, and the third takes the
    // panel down and writes the log line.
    EXPECT_EQ(a.progress().stable_frames, 0u) << "the last new program";
    a.frame();
    a.frame();
    EXPECT_TRUE(a.panel_shown());
    EXPECT_EQ(log.count_containing("Race loading: ready after"), 0u);
    a.frame();
    EXPECT_FALSE(a.panel_shown());
    EXPECT_EQ(log.count_containing("Race loading: ready after"), 1u);

    a.go_to(Screen::Menu);
    // Leaving for the menu clears both flags, so a later race starts its loading from the
    // beginning.
    EXPECT_FALSE(a.progress().started);
    EXPECT_FALSE(a.progress().graphics_started);
}

}  // namespace
