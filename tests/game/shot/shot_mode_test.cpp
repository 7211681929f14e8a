// Screenshot runs: which frames count, the captures and their files, the
// window resizes, the menu cycling, the end of the run and a failed capture.

#include <gtest/gtest.h>

#include "engine/render.hpp"
#include "game/game_test_app.hpp"
#include "game/shot/shot_mode.hpp"

namespace {

using namespace dunevar::game;

// Text that is not a whole unsigned 32-bit number gives the default of 8: letters, a lone or
// leading minus or plus without digits, nothing at all, or 4294967296, which is one too large. A
// plus before digits is accepted, and 0 is raised to 1.
TEST(ShotMode, CycleLength) {
    struct Case {
        const char* text;
        std::uint32_t length;
    };
    for (const Case c : {Case{"0", 1}, Case{"1", 1}, Case{"abc", 8}, Case{"+", 8}, Case{"+3", 3}, Case{"", 8},
                         Case{"-3", 8}, Case{"4294967296", 8}, Case{"12", 12}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(menu_cycle_length(c.text), c.length);
    }
}

// The end depends on the largest capture frame, wherever it stands in the list, and an empty list
// counts as a largest frame of 0. With 240 the run goes on through 260 and is done at 261.
TEST(ShotMode, TheRunEndsTwentyOneFramesAfterTheLastCapture) {
    struct Case {
        std::vector<std::uint32_t> frames;
        std::uint32_t last_running;  // the run goes on at this frame and ends at the next
    };
    const Case cases[] = {
        {{}, 20},
        {{60, 240}, 260},
        {{240, 60}, 260},
        {{0}, 20},
        {{UINT32_MAX - 10}, UINT32_MAX},  // m + 21 is beyond every frame number: never ends by count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_running);
        EXPECT_FALSE(shot_run_done(c.last_running, c.frames));
        // Adding 1 to UINT32_MAX would wrap to frame 0. The same wrap must not happen inside
        // shot_run_done, where UINT32_MAX - 10 plus 21 would come out as 10 and end the run at
        // once.
        if (c.last_running < UINT32_MAX) {
            EXPECT_TRUE(shot_run_done(c.last_running + 1, c.frames));
        }
    }
}

// Loading never counts, and neither does a frame with a scene still pending. The race needs
// nothing more; the menu also needs performance mode or its course ready.
TEST(ShotMode, WhichFramesCount) {
    struct Case {
        Screen screen;
        bool scene_pending, performance, menu_ready, counts;
    };
    const Case cases[] = {
        {Screen::Loading, false, true, true, false},  {Screen::Race, true, false, false, false},
        {Screen::Race, false, false, false, true},    {Screen::Menu, false, false, false, false},
        {Screen::Menu, false, true, false, true},     {Screen::Menu, false, false, true, true},
        {Screen::Menu, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << screen_name(c.screen) << " " << c.scene_pending << c.performance
                                        << c.menu_ready);
        EXPECT_EQ(shot_frame_counts(c.screen, c.scene_pending, c.performance, c.menu_ready), c.counts);
    }
}

// Takes the screenshots asked for and reports each as saved, or as failed.
class RecordingRenderer final : public engine::RenderBackend {
public:
    struct Shot {
        std::uint64_t frame;
        engine::RenderTarget target;
        std::string path;
        glm::uvec2 window;
    };
    // The list is borrowed and has to outlive the renderer, which appends to it while the app
    // runs.
    explicit RecordingRenderer(std::vector<Shot>* shots, bool fail) : shots_(shots), fail_(fail) {}
    void render(engine::World& w) override {
        ++frames_;
        // Takes the requests out and then clears the list, as a moved-from vector has no promised
        // content. A request left behind would be captured again in the next frame.
        auto pending = std::move(w.resource_mut<engine::Screenshots>()->pending);
        w.resource_mut<engine::Screenshots>()->pending.clear();
        for (auto& r : pending) {
            // Stays at 0 by 0 when there is no window. The size is read at the moment of the
            // capture, so it shows whether a resize came before it.
            glm::uvec2 size{0};
            engine::Query<const engine::Window> windows(w);
            for (const engine::Window& win : windows) size = win.resolution.physical_size();
            shots_->push_back({frames_, r.target, r.path.string(), size});
            // An empty message stands for success. The event goes out during rendering, so the
            // game learns of the result in the following frame.
            w.resource_mut<engine::Events<engine::ScreenshotSaved>>()->send(
                {r.path, fail_ ? "writing it: no space left on device" : ""});
        }
    }

private:
    std::vector<Shot>* shots_;
    bool fail_;
    std::uint64_t frames_ = 0;
};

struct ShotRun {
    std::vector<RecordingRenderer::Shot> shots;
    std::optional<int> exit_code;
    // Frames counted by ShotProgress, which can be fewer than the updates made, since waiting
    // frames do not count.
    std::uint32_t frame = 0;
    std::unique_ptr<engine::App> app;
};

ShotRun run_shots(ShotOptions shot, bool performance, bool fail = false, int max_frames = 400) {
    ShotRun run;
    GameSetup setup;
    setup.content = game_test::small_content();
    setup.settings.performance = performance;
    // Read before the options are moved into the set-up, as the app still needs to know whether to
    // have a window.
    const bool window = shot.window;
    setup.options.shot = std::move(shot);
    run.app = game_test::make_game_app(std::move(setup), window);
    run.app->set_render_backend(std::make_unique<RecordingRenderer>(&run.shots, fail));
    // Stops at the exit code or after max_frames, so a run that never ends cannot hang the test.
    // With 0 no update is made and the caller drives the app.
    for (int i = 0; i < max_frames && !run.app->exit_code(); ++i) run.app->update();
    run.exit_code = run.app->exit_code();
    run.frame = run.app->world().resource<ShotProgress>()->frame;
    return run;
}

TEST(ShotMode, AWindowedRunResizesCapturesAndEnds) {
    game_test::LogCapture log;
    ShotRun run = run_shots(game_test::shot_options("pic", {60, 240}, true, true, true), true);
    ASSERT_EQ(run.exit_code, 0);
    // The last capture is at 240, and 21 frames later the run ends.
    EXPECT_EQ(run.frame, 261u);
    ASSERT_EQ(run.shots.size(), 2u);
    EXPECT_EQ(run.shots[0].path, "pic_60.png");
    EXPECT_EQ(run.shots[0].target, engine::RenderTarget::window());
    EXPECT_EQ(run.shots[0].window, glm::uvec2(960, 540)) << "resized in the same frame, before the capture";
    EXPECT_EQ(run.shots[1].path, "pic_240.png");
    EXPECT_EQ(run.shots[1].window, glm::uvec2(1280, 720));
    EXPECT_EQ(log.count_containing("dunevar::game: Windowed render check: resize to 960x540 at frame 60"), 1u);
    EXPECT_EQ(log.count_containing("resize to 1440x810 at frame 180"), 1u);
    // Counts the resizes of the whole run; the two lines above check the size and frame of two of
    // them.
    EXPECT_EQ(log.count_containing("Windowed render check"), 4u);
}

TEST(ShotMode, AWindowlessRunCapturesItsImage) {
    ShotRun run = run_shots(game_test::shot_options("menu", {5}, false, true, true), true);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.frame, 26u);
    ASSERT_EQ(run.shots.size(), 1u);
    const ShotProgress* progress = run.app->world().resource<ShotProgress>();
    // Without a window the capture is taken from the image kept in ShotProgress, so that image
    // must be the one the request names.
    EXPECT_EQ(run.shots[0].target, engine::RenderTarget::to_image(progress->target));
    EXPECT_EQ(run.shots[0].path, "menu_5.png");
}

TEST(ShotMode, AnEmptyFrameListEndsAtFrameTwentyOne) {
    ShotRun run = run_shots(game_test::shot_options("x", {}, false, true), true);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.frame, 21u);
    EXPECT_TRUE(run.shots.empty());
}

TEST(ShotMode, NoFrameCountsWhileTheSceneIsNotThere) {
    // An empty frame list would end the run at frame 21, so 50 updates are ample to show that
    // nothing was counted.
    ShotRun loading = run_shots(game_test::shot_options("x", {}, false, false), true, false, 50);
    EXPECT_FALSE(loading.exit_code);
    EXPECT_EQ(loading.frame, 0u) << "the run waits on the loading screen";
    ShotRun menu = run_shots(game_test::shot_options("x", {}, false, true), false, false, 50);
    EXPECT_FALSE(menu.exit_code);
    EXPECT_EQ(menu.frame, 0u) << "the menu counts only once its course is shown, or in performance mode";
}

TEST(ShotMode, MenuCyclingAdvancesCarThenCourseAndSky) {
    struct Step {
        // Further updates on top of the earlier steps, so the checks fall after 2, 3, 6, 12, 24
        // and 48 updates. The car moves on every 3 and wraps after 4 cars; each full round of 12
        // advances course and sky, and the sky is back at 0 when the course reaches 4.
        int frames;
        std::uint64_t car, course;
        std::uint8_t sky;
    };
    // The capture at frame 100 lies beyond the 48 updates made below, so the run neither captures
    // nor ends while the steps are checked.
    ShotRun run = run_shots(game_test::shot_options("x", {100}, false, true, false, "+3"), true, false, 0);
    const Step steps[] = {{2, 0, 0, 0}, {1, 1, 0, 0}, {3, 2, 0, 0}, {6, 0, 1, 1}, {12, 0, 2, 2}, {24, 0, 4, 0}};
    for (const Step& s : steps) {
        for (int i = 0; i < s.frames; ++i) run.app->update();
        const RaceRequest* r = run.app->world().resource<RaceRequest>();
        SCOPED_TRACE(run.app->world().resource<ShotProgress>()->frame);
        EXPECT_EQ(r->car, s.car);
        EXPECT_EQ(r->course, s.course);
        EXPECT_EQ(r->sky, s.sky);
    }
}

// The capture at frame 3 fails and its event is read at frame 4, so the one asked for at 50 is
// never reached.
TEST(ShotMode, AFailedCaptureEndsTheRunWithAnError) {
    game_test::LogCapture log;
    ShotRun run = run_shots(game_test::shot_options("pic", {3, 50}, false, true), true, true);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.frame, 4u) << "ends in the frame that learns of the failure";
    EXPECT_EQ(log.count_containing("Screenshot pic_3.png could not be saved: writing it: no space left on device"), 1u);
}

}  // namespace
