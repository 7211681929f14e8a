// The game through the program's own entry and dispatch over a synthetic ROM
// set, under SDL's offscreen driver: a plain start opens the game, screenshot
// runs on the menu write their files and end, a failing capture fails.

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "main/fixture_entry_run.hpp"
#include "platform/files.hpp"
#include "support/png_reader.hpp"
#include "support/program_run.hpp"
#include "support/scratch_settings.hpp"

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A windowless display and a silent audio device for the child.
Env game_env(const support::ScratchSettings& settings, Env extra = {}) {
    Env env = settings.child_env();
    env.emplace_back("SDL_VIDEODRIVER", "offscreen");
    env.emplace_back("SDL_AUDIODRIVER", "dummy");
    for (const char* name : {"DUNEVAR_SHOT", "DUNEVAR_SHOT_MENU", "DUNEVAR_SHOT_FRAMES", "DUNEVAR_SHOT_WINDOW",
                             "DUNEVAR_SHOT_RESIZE", "DUNEVAR_SHOT_MENU_CYCLE", "DUNEVAR_COURSE", "DUNEVAR_CAR"})
        env.emplace_back(name, std::nullopt);
    // Under AddressSanitizer the software OpenGL driver leaves a few hundred
    // bytes of its own behind at exit, from code it generated at run time;
    // the child's leak check is off, every other check stays on.
    env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

void write_settings(const support::ScratchSettings& settings, std::string_view text) {
    ASSERT_TRUE(platform::create_folder_all(settings.folder()).ok());
    ASSERT_TRUE(platform::write_file(settings.folder() / "settings.ini", text).ok());
}

TEST(GameMode, APlainStartOpensTheGame) {
    support::ScratchSettings settings;
    support::TempDir work;
    // No update check: tests stay off the network.
    support::RunningProgram game(fixture::fixture_entry_path(), {"full", "--no-update-once"},
                                 {.env = game_env(settings), .working_dir = work.path()});
    ASSERT_TRUE(game.wait_for_output("Scene Menu: 0 race cameras, 1 menu cameras, player None",
                                     std::chrono::seconds(60)))
        << game.out() << game.err();
    game.send_signal(SIGTERM);  // what closing the window does
    const support::ProgramRun run = game.wait();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "not available")) << run.err;

    const std::string startup = settings.read("startup.log").value_or("");
    EXPECT_TRUE(contains(startup,
                         "ROMs loaded\nLoading car models and selection settings\nInitializing graphics backend\n"
                         "Graphics device initialized; entering game\n"))
        << startup;
    const std::string launch = settings.read("last-launch.log").value_or("");
    EXPECT_TRUE(contains(launch, "INFO dunevar::game: DUNEVAR build 2026.10.13-r27; launch log: " +
                                     (settings.folder() / "last-launch.log").string()))
        << launch;
    EXPECT_TRUE(contains(launch, "Scene Menu")) << launch;
}

TEST(GameMode, AScreenshotRunOnTheMenuWritesItsPicturesAndEnds) {
    support::ScratchSettings settings;
    support::TempDir work;
    write_settings(settings, "performance=1\n");
    const auto run = fixture::run_fixture_entry(
        "full", {},
        {.env = game_env(settings, {{"DUNEVAR_SHOT", "menu"}, {"DUNEVAR_SHOT_MENU", ""}, {"DUNEVAR_SHOT_FRAMES", "2, x, 5"}}),
         .working_dir = work.path()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    for (const char* name : {"menu_2.png", "menu_5.png"}) {
        SCOPED_TRACE(name);
        const auto bytes = platform::read_file(work.path() / name);
        ASSERT_TRUE(bytes.ok());
        const auto png = support::read_png_rgba8(*bytes);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, 1280u);
        EXPECT_EQ(png->height, 720u);
    }
    EXPECT_FALSE(fs::exists(work.path() / "menu_x.png"));
    EXPECT_FALSE(contains(run.out + run.err, "dunevar audio")) << "a screenshot run opens no audio";
    EXPECT_TRUE(contains(run.out, "Graphics performance mode: true")) << run.out;
}

// The race screen of a screenshot run on a course, captured at its 30th frame.
struct RaceCapture {
    support::PngImage png;
    glm::ivec3 at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * png.width + x) * 4;
        return glm::ivec3(png.rgba[i], png.rgba[i + 1], png.rgba[i + 2]);
    }
};

std::optional<RaceCapture> capture_race(std::string_view course, std::string_view settings_text) {
    support::ScratchSettings settings;
    support::TempDir work;
    if (!settings_text.empty()) write_settings(settings, settings_text);
    const auto run = fixture::run_fixture_entry(
        "full", {},
        {.env = game_env(settings, {{"DUNEVAR_SHOT", "race"},
                                    {"DUNEVAR_COURSE", std::string(course)},
                                    {"DUNEVAR_SHOT_FRAMES", "30"}}),
         .working_dir = work.path()});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "Scene Race")) << run.out;
    const auto bytes = platform::read_file(work.path() / "race_30.png");
    if (!bytes.ok()) return std::nullopt;
    auto png = support::read_png_rgba8(*bytes);
    if (!png || png->width != 1280u || png->height != 720u) return std::nullopt;
    return RaceCapture{std::move(*png)};
}

TEST(GameMode, AScreenshotRunRacesOnTheTestCourse) {
    const auto shot = capture_race("24", "");
    ASSERT_TRUE(shot);
    // The red test road fills the bottom corners; the sky above the horizon
    // is a light grey-blue, bluer than it is red.
    for (const glm::ivec3 road : {shot->at(60, 700), shot->at(1220, 700)}) {
        EXPECT_GT(road.r, 120) << road.r;
        EXPECT_LT(road.g, 80) << road.g;
    }
    const glm::ivec3 sky = shot->at(1000, 200);
    EXPECT_GT(sky.b, 100);
    EXPECT_GE(sky.b, sky.r);
}

// The two large built courses, in performance mode: with four-sample
// antialiasing the software renderer takes minutes over a frame of their
// five million vertices.
class BuiltCourseShot : public ::testing::TestWithParam<int> {};

TEST_P(BuiltCourseShot, RacesOnTheBlueRoadUnderTheSky) {
    const auto shot = capture_race(std::to_string(GetParam()), "performance=1\n");
    ASSERT_TRUE(shot);
    // The blue road across the bottom, the orange barrier on the right, a
    // pale sky at the top.
    for (const glm::ivec3 road : {shot->at(60, 700), shot->at(640, 690)}) {
        EXPECT_GT(road.b, 150) << road.b;
        EXPECT_LT(road.r, 60) << road.r;
    }
    const glm::ivec3 barrier = shot->at(1220, 330);
    EXPECT_GT(barrier.r, 150) << barrier.r;
    EXPECT_LT(barrier.b, 60) << barrier.b;
    const glm::ivec3 sky = shot->at(1000, 40);
    EXPECT_GT(sky.r, 110);
    EXPECT_GE(sky.b, sky.r);
}

INSTANTIATE_TEST_SUITE_P(GameMode, BuiltCourseShot, ::testing::Values(22, 23),
                         [](const auto& info) { return "Course" + std::to_string(info.param); });

TEST(GameMode, TheDiagnosticsSwitchTurnsOnPerformanceModeWithoutSavingIt) {
    support::ScratchSettings settings;
    support::TempDir work;
    const auto run = fixture::run_fixture_entry(
        "full", {"--diagnostics"},
        {.env = game_env(settings, {{"DUNEVAR_SHOT", "diag"}, {"DUNEVAR_SHOT_MENU", ""}, {"DUNEVAR_SHOT_FRAMES", ""}}),
         .working_dir = work.path()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;  // the menu counts its frames only in performance mode
    EXPECT_TRUE(contains(run.out, "Graphics performance mode: true")) << run.out;
    EXPECT_FALSE(fs::exists(settings.folder() / "settings.ini"));
}

TEST(GameMode, AFailingCaptureEndsTheRunWithAnError) {
    support::ScratchSettings settings;
    support::TempDir work;
    write_settings(settings, "performance=1\n");
    const auto run = fixture::run_fixture_entry(
        "full", {},
        {.env = game_env(settings,
                         {{"DUNEVAR_SHOT", "no-such-folder/menu"}, {"DUNEVAR_SHOT_MENU", ""}, {"DUNEVAR_SHOT_FRAMES", "3"}}),
         .working_dir = work.path()});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "Screenshot no-such-folder/menu_3.png could not be saved")) << run.out;
    EXPECT_TRUE(contains(run.err, "exited with code 1")) << run.err;
    EXPECT_FALSE(contains(run.err, "message box")) << "no message box in a screenshot run";
}

}  // namespace
