// The course behind the menu in null-renderer game apps: the game's own
// courses 22 to 24 and synthetic courses with a 40-node path, known sky
// colours and a scrolling mesh. The course follows the course and sky
// selection, the turntable follows the vehicle alone, and a screenshot run
// can hold the camera at one of three poses.

#include "game/menu/menu_course.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/task_pool.hpp"
#include "engine/time.hpp"
#include "engine/visibility.hpp"
#include "game/game_test_app.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/loading_fixtures.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/scenery/space_sky.hpp"
#include "game/water/water_material.hpp"
#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar::game;
using namespace std::chrono_literals;
using dunevar::world::Course;
using engine::Query;
using engine::With;

// Four clearly different sRGB colours, so that a check can tell which one of them ended up in the
// sky, the fog or the water.
constexpr glm::vec3 zenith{0.2f, 0.4f, 0.9f};
constexpr glm::vec3 horizon{0.8f, 0.7f, 0.6f};
constexpr glm::vec3 below{0.1f, 0.3f, 0.1f};
constexpr glm::vec3 fog_colour{0.5f, 0.55f, 0.6f};

// A straight 40-node path along x at height 0.
std::vector<glm::vec3> straight_path() {
    std::vector<glm::vec3> path;
    // The nodes run from x = -390 to 390 in steps of 20, centred on the origin.
    for (int i = 0; i < 40; ++i) path.push_back({-390.0f + 20.0f * static_cast<float>(i), 0.0f, 0.0f});
    return path;
}

// Two plain chunks and one scrolling mesh over a floor, with the path and
// the sky colours above.
Course synthetic_course() {
    Course c = game_test::chunked_course(2);
    c.path = straight_path();
    dunevar::world::CourseMesh ramp = game_test::course_mesh(3, {}, 9);
    ramp.scroll = 4;
    // Moved away from the path, so that an overview of the ramp and one of the path give different
    // poses.
    for (auto& v : ramp.vertices) v.pos += glm::vec3(100.0f, 5.0f, 200.0f);
    // The scrolling mesh must stay last: the priority test reads it with back() and removes it
    // with pop_back().
    c.meshes.push_back(ramp);
    c.draw_lists = {{0}, {1}, {0, 1}, {9}};
    c.sky_top = zenith;
    c.sky_horizon = horizon;
    c.sky_bottom = below;
    c.clear_colour = fog_colour;
    return c;
}

// The game's courses 22 to 24 from their builders, every other index the
// synthetic course.
std::shared_ptr<support::FakeCourseSource> menu_courses() {
    auto source = std::make_shared<support::FakeCourseSource>();
    source->names = dunevar::mk64::mk64_course_names();
    // As the other indices share one course, a difference between, say, courses 12 and 13 can only
    // come from the index itself.
    source->build = [](std::size_t index) -> base::Result<Course> {
        if (index >= 22 && index <= 24) return dunevar::mk64::build_mk64_course(nullptr, index);
        return synthetic_course();
    };
    return source;
}

struct MenuApp {
    // frame() advances this clock. It is declared before app, and members are destroyed in reverse
    // order, so it outlives the app.
    engine::Clock::time_point now = engine::Clock::time_point{} + 1000s;
    std::unique_ptr<engine::App> app;

    explicit MenuApp(std::uint64_t course, bool performance = false, bool shot = false) {
        GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game_test::small_content();
        setup.content.source = menu_courses();
        // The names are taken from the source while setup is still whole; make_game_app() then
        // takes it over by move.
        setup.content.track_names = setup.content.source->course_names();
        setup.settings.performance = performance;
        app = game_test::make_game_app(std::move(setup));
        game_test::add_preparation_plugins(*app, now);
        // The selection is set before the first update, so the menu starts on this course and does
        // not first ask for another one.
        request().course = course;
        // A render target in the request marks a screenshot run; without one the menu sets no
        // fixed pose.
        if (shot) request().target = engine::RenderTarget::window();
        app->update();
    }
    engine::World& w() { return app->world(); }
    RaceRequest& request() { return *w().resource_mut<RaceRequest>(); }
    MenuView& view() { return *w().resource_mut<MenuView>(); }
    loading::CoursePreparation& preparation() { return *w().resource_ptr<loading::CoursePreparation>(); }

    void frame() {
        // Waiting for the background task first lets the update below pick up its result, so the
        // number of frames does not depend on the speed of the machine.
        game_test::PreparationRig::await_task(preparation());
        now += 50ms;
        app->update();
    }
    // Frames until the shown course's world is set.
    void until_shown() {
        // The limit of 200 frames, 10 seconds on the app's clock, turns a course that never
        // arrives into a failure instead of an endless loop.
        for (int i = 0; i < 200 && !view().world; ++i) frame();
        ASSERT_TRUE(view().world);
    }
    void press(engine::KeyCode key) {
        // tap_keys() runs the app itself, so tests check the result right after a press. Unlike
        // frame(), this does not wait for the preparation task, and a newly selected course may
        // still be on its way.
        game_test::tap_keys(*app, {key});
    }
    void go_to(Screen s) {
        // The new screen is only queued here; the frame that follows carries out the change.
        w().resource_mut<engine::NextState<Screen>>()->set(s);
        frame();
    }

    // A set makes two snapshots comparable whatever order the query returns the entities in.
    std::set<engine::Entity> menu_course() {
        std::set<engine::Entity> out;
        for (engine::Entity e : Query<engine::Entity, With<MenuCourse>>(w())) out.insert(e);
        return out;
    }
    // Tells the skies apart: the tests expect one rig under the space sky and none under the day
    // sky or the classic dome.
    std::size_t count_rigs() { return Query<engine::Entity, With<cosmos::CosmosRig>>(w()).count(); }
    std::vector<engine::Entity> turntable_children() {
        std::vector<engine::Entity> out;
        // Children are optional in the query, so a turntable without a vehicle gives an empty
        // list.
        for (auto [e, children] : Query<engine::Entity, engine::Opt<const engine::Children>, With<Turntable>>(w()))
            if (children) out.assign(children->begin(), children->end());
        return out;
    }
    // single() stands for exactly one match, so a second or a missing name label fails here too.
    std::string car_name() { return Query<const engine::Text, With<CarName>>(w()).single().value().value; }
    engine::DistanceFog fog() { return Query<const engine::DistanceFog, With<MenuCam>>(w()).single().value(); }
    glm::vec4 clear() { return w().resource<engine::ClearColor>()->color.to_srgb(); }
};

void expect_near(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void expect_pose(const std::optional<engine::Transform>& pose, glm::vec3 eye, glm::vec3 look) {
    // Stops before an empty pose is dereferenced. The direction is compared as a unit vector, so
    // the distance to the look point does not matter.
    ASSERT_TRUE(pose);
    expect_near(pose->translation, eye, 1e-2f);
    expect_near(pose->forward(), glm::normalize(look - eye));
}

// The dome's vertex colours are linear while the constants above are sRGB; 0.2 becomes about
// 0.033.
glm::vec3 linear(const glm::vec3& c) {
    return {dunevar::world::srgb_to_linear(c.x), dunevar::world::srgb_to_linear(c.y),
            dunevar::world::srgb_to_linear(c.z)};
}

// The expected eye is the centre of the bounds plus (0.45, 0.6, 0.45) times the diagonal, and the
// diagonal counts as at least 120. That minimum gives the offset (54, 72, 54).
TEST(MenuShotPoses, OverviewFramesTheBoundsFromAboveTheCorner) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(overview_pose({})) << "empty";
    // An infinite point makes the bounds infinite, so there is no centre to look at and no pose.
    const std::vector<glm::vec3> unbounded{{0, 0, 0}, {inf, 0, 0}};
    EXPECT_FALSE(overview_pose(unbounded));
    const std::vector<glm::vec3> not_a_number{{nan, nan, nan}, {1, 2, 3}};
    SCOPED_TRACE("a NaN point takes no part in the bounds");
    expect_pose(overview_pose(not_a_number), {1 + 54, 2 + 72, 3 + 54}, {1, 2, 3});

    // The sides are 600 and 800, so the offset is (450, 600, 450) from a centre at the origin.
    const std::vector<glm::vec3> wide{{-300, 0, -400}, {300, 0, 400}};  // diagonal 1000
    expect_pose(overview_pose(wide), {450, 600, 450}, {0, 0, 0});
    const std::vector<glm::vec3> single{{10, 20, 30}};  // the distance is at least 120
    expect_pose(overview_pose(single), {10 + 54, 20 + 72, 30 + 54}, {10, 20, 30});
}

TEST(MenuShotPoses, ScenicStandsBehindAndBesideANode) {
    const std::vector<glm::vec3> path = straight_path();  // forward +x
    const auto at = [&](std::size_t i) {
        // Facing +x, right is +z: the eye stands 1800 behind the node, 1100 above it and 1300 to
        // the right, and looks at a point 500 ahead and 350 to the right.
        const glm::vec3 p = path[i];
        return std::pair{p + glm::vec3(-1800, 1100, 1300), p + glm::vec3(500, 0, 350)};
    };
    // One leading plus is allowed; a minus, an empty text or trailing letters give no pose.
    // Numbers past the end stop at 38, the last node with another one after it. The largest 64-bit
    // number still parses and is limited to 38, while one more overflows and is refused.
    const struct {
        const char* text;
        std::optional<std::size_t> node;
    } cases[] = {{"+3", 3}, {"3", 3}, {"0", 0}, {"-3", {}}, {"", {}}, {"3x", {}}, {"++3", {}},
                 {"99", 38}, {"18446744073709551615", 38}, {"18446744073709551616", {}}};
    const Course course = synthetic_course();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<engine::Transform> pose = menu_shot_pose(course, false, false, c.text);
        if (!c.node) {
            EXPECT_FALSE(pose);
            continue;
        }
        const auto [eye, look] = at(*c.node);
        expect_pose(pose, eye, look);
    }

    const std::vector<glm::vec3> two{{0, 0, 0}, {10, 0, 0}};
    EXPECT_FALSE(scenic_pose(two, 0)) << "fewer than 3 nodes";
    // The direction comes from x and z alone, and these two nodes differ only in height. The
    // fallback (0, 0, -1) makes +x the right-hand side, so the sideways 1300 and 350 appear in x.
    const std::vector<glm::vec3> stacked{{5, 0, 7}, {5, 40, 7}, {50, 0, 7}};
    SCOPED_TRACE("two nodes at the same x and z face (0, 0, -1)");
    expect_pose(scenic_pose(stacked, 0), {5 + 1300, 1100, 7 + 1800}, {5 + 350, 0, 7 - 500});
}

TEST(MenuShotPoses, OverviewBeatsRampAndAValidScenicBeatsBoth) {
    const Course course = synthetic_course();
    // The expected poses come from the single pose functions, so this test checks only which one
    // menu_shot_pose() picks.
    const auto path_overview = overview_pose(course.path);
    std::vector<glm::vec3> ramp;
    for (const auto& v : course.meshes.back().vertices) ramp.push_back(v.pos);
    const auto ramp_overview = overview_pose(ramp);
    const auto scenic = scenic_pose(course.path, 5);
    ASSERT_TRUE(path_overview && ramp_overview && scenic);

    // The last case holds the fallback: the invalid "-5" does not cancel the pose but leaves the
    // choice to the other two switches.
    const struct {
        bool overview, ramp;
        std::optional<std::string_view> scenic;
        std::optional<engine::Transform> want;
    } cases[] = {{false, false, {}, {}},
                 {true, true, {}, path_overview},
                 {false, true, {}, ramp_overview},
                 {true, true, "5", scenic},
                 {false, true, "-5", ramp_overview}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overview << c.ramp << c.scenic.value_or("none"));
        const auto pose = menu_shot_pose(course, c.overview, c.ramp, c.scenic);
        ASSERT_EQ(pose.has_value(), c.want.has_value());
        if (pose) expect_near(pose->translation, c.want->translation);
    }

    Course no_ramp = course;
    no_ramp.meshes.pop_back();
    EXPECT_FALSE(menu_shot_pose(no_ramp, false, true, std::nullopt)) << "no scrolling mesh, no pose";
}

TEST(MenuShotPoses, FogIsNearOrFarInTheSkyColour) {
    // The second argument picks the distance: false for the near fog, true for the far one.
    const engine::DistanceFog near = menu_course_fog(fog_colour, false);
    const engine::DistanceFog far = menu_course_fog(fog_colour, true);
    EXPECT_EQ(std::pair(near.start, near.end), std::pair(3500.0f, 16000.0f));
    EXPECT_EQ(std::pair(far.start, far.end), std::pair(100000.0f, 200000.0f));
    expect_near(glm::vec3(near.color.to_srgb()), fog_colour);
    EXPECT_EQ(near.color.to_srgb().a, 1.0f);
    EXPECT_EQ(near.directional_light_color.to_srgb(), glm::vec4(0.0f));
    EXPECT_EQ(near.directional_light_exponent, 8.0f);
}

TEST(MenuCourse, ShowsThePreparedCourseWithItsBuildSkyFogAndPath) {
    MenuApp a(24);
    // The first update in the constructor has already asked for the course, before any frame() has
    // run.
    EXPECT_EQ(a.preparation().requested, std::optional<std::uint64_t>(24));
    a.until_shown();
    const auto prepared = loading::find_prepared_course(a.preparation(), 24);
    ASSERT_TRUE(prepared);
    const MenuView& v = a.view();
    EXPECT_EQ(v.world, prepared->collision);
    EXPECT_EQ(v.chunk_lists, prepared->course->draw_lists);
    EXPECT_EQ(v.path_distances, prepared->path_distances);
    EXPECT_EQ(v.orbit_center, prepared->bounds.centre);
    EXPECT_EQ(v.orbit_radius, prepared->bounds.radius);
    EXPECT_FALSE(v.fixed) << "no screenshot run";
    EXPECT_EQ(v.shown_course, 24u);

    // The day sky (course 24 is not in space): its horizon is the clear and fog colour.
    EXPECT_EQ(a.count_rigs(), 0u);
    EXPECT_FALSE(a.menu_course().empty());
    // The palette derives the background from the course's two sky colours, and the clear colour,
    // the fog and the water's horizon must all agree with it, or a seam would show where they
    // meet.
    const glm::vec3 h = daysky::day_sky_palette(prepared->course->sky_top, prepared->course->sky_horizon).background;
    expect_near(glm::vec3(a.clear()), h);
    expect_near(glm::vec3(a.fog().color.to_srgb()), h);
    EXPECT_EQ(a.fog().start, 3500.0f);
    const auto* look = a.w().resource<water::WaterLook>();
    ASSERT_TRUE(look);
    expect_near(look->horizon_color, h);
    expect_near(look->sun_direction, {0.45f, 0.42f, -0.62f});

    // The track build brings the chunks in for the menu, gone with its course.
    for (int i = 0; i < 10 && a.w().has_resource<loading::TrackSpawnJob>(); ++i) a.frame();
    std::size_t chunks = 0;
    for (auto [chunk, scoped] : Query<const CourseChunk, const engine::StateScoped<Screen>, With<MenuCourse>>(a.w())) {
        // The scope ties a chunk to the menu screen, so it goes away when that screen is left.
        EXPECT_EQ(scoped.value, Screen::Menu);
        ++chunks;
    }
    // Counted only after the spawn job's resource is gone, since the chunks come in over several
    // frames.
    EXPECT_EQ(chunks, prepared->chunks.size());
}

TEST(MenuCourse, LeftThenRightTearsDownAndBuildsTheSameCourseAgain) {
    MenuApp a(4);
    a.until_shown();
    a.frame();
    // Kept as the identity of the first build; the end of the test checks that none of these
    // entities is alive, even though the same course is shown again.
    const std::set<engine::Entity> first = a.menu_course();
    ASSERT_FALSE(first.empty());

    a.press(engine::KeyCode::ArrowLeft);
    EXPECT_EQ(a.request().course, 3u);
    // shown_course follows the selection at once, while the world arrives only when the
    // preparation is done.
    EXPECT_EQ(a.view().shown_course, 3u);
    // Both outcomes are allowed, as course 3 may or may not be ready by now.
    if (!a.view().world) {  // 3 still preparing: nothing of 4 is left
        a.frame();
        EXPECT_TRUE(a.menu_course().empty());
    }
    a.until_shown();
    a.press(engine::KeyCode::ArrowRight);
    a.until_shown();
    a.frame();
    EXPECT_EQ(a.view().shown_course, 4u);
    EXPECT_EQ(a.view().world, loading::find_prepared_course(a.preparation(), 4)->collision);
    const std::set<engine::Entity> again = a.menu_course();
    ASSERT_FALSE(again.empty());
    for (engine::Entity e : first) EXPECT_FALSE(a.w().alive(e)) << "the first build is gone";
}

TEST(MenuCourse, ASkyChangeRebuildsTheCourseAndAVehicleChangeKeepsIt) {
    MenuApp a(3);
    a.until_shown();
    a.frame();
    EXPECT_EQ(a.count_rigs(), 1u) << "course 3 is in space";
    const std::vector<engine::Entity> first_car = a.turntable_children();
    ASSERT_FALSE(first_car.empty());
    EXPECT_EQ(a.car_name(), "  (car_a)");

    // The vehicle alone: the course, its world and its build stay.
    const std::set<engine::Entity> course = a.menu_course();
    const auto world = a.view().world;
    a.press(engine::KeyCode::ArrowDown);
    EXPECT_EQ(a.view().shown_car, 1u);
    EXPECT_EQ(a.menu_course(), course);
    EXPECT_EQ(a.view().world, world);
    EXPECT_EQ(a.car_name(), "  (car_b)");
    const std::vector<engine::Entity> second_car = a.turntable_children();
    ASSERT_FALSE(second_car.empty());
    for (engine::Entity e : first_car) EXPECT_FALSE(a.w().alive(e));
    for (engine::Entity e : second_car) {
        const auto* layers = a.w().get<engine::RenderLayers>(e);
        ASSERT_TRUE(layers);
        // Layer 1 alone keeps the vehicle out of the view of cameras on the default layer 0.
        EXPECT_EQ(*layers, engine::RenderLayers::layer(1)) << "only the turntable camera sees it";
    }

    // The sky alone: everything of the course is built again with the classic dome.
    a.view().elapsed = 7.0f;
    a.request().sky = sky_classic;
    a.frame();
    ASSERT_TRUE(a.view().world) << "the course is still cached";
    EXPECT_EQ(a.view().elapsed, 0.0f);
    EXPECT_EQ(a.view().shown_sky, sky_classic);
    EXPECT_EQ(a.count_rigs(), 0u);
    for (engine::Entity e : course) EXPECT_FALSE(a.w().alive(e));
    // The classic sky clears to the course's own clear colour and not to the palette's horizon,
    // which is why the two constants differ.
    expect_near(glm::vec3(a.clear()), fog_colour);
    expect_near(glm::vec3(a.fog().color.to_srgb()), fog_colour);
    EXPECT_EQ(a.turntable_children(), second_car) << "the vehicle stays";

    // The dome: zenith overhead, horizon level, below-horizon from a quarter down.
    std::size_t domes = 0;
    for (const engine::Mesh3d& mesh : Query<const engine::Mesh3d, With<SkyDome>, With<MenuCourse>>(a.w())) {
        const engine::Mesh* m = a.w().resource<engine::Assets<engine::Mesh>>()->get(mesh.handle);
        // A mesh without vertex colours has nothing to compare and is passed over. The count after
        // the loop makes sure that a coloured dome was really checked.
        if (!m || m->colors.empty()) continue;
        ++domes;
        for (std::size_t i = 0; i < m->positions.size(); ++i) {
            const float y = m->positions[i].y;
            const glm::vec3 c(m->colors[i]);
            // Only the vertices in these three places have a known plain colour; those in between
            // are blends and are left out.
            if (y >= 17999.0f) expect_near(c, linear(zenith), 1e-3f);
            if (std::abs(y) < 1e-3f) expect_near(c, linear(horizon), 1e-3f);
            if (y <= -4500.0f) expect_near(c, linear(below), 1e-3f);
        }
    }
    EXPECT_EQ(domes, 1u);
    const auto* look = a.w().resource<water::WaterLook>();
    expect_near(look->top_color, zenith);
    expect_near(look->horizon_color, horizon);
}

TEST(MenuCourse, AutomaticSkyIsCosmicOnCourse13AndDayOn20) {
    // All three indices load the same synthetic course with the same sky colours, so the table
    // shows that the automatic choice goes by the index. Only course 13 gets a rig and a clear
    // colour that ignores the course's horizon.
    const struct {
        std::uint64_t course;
        std::size_t rigs;
        glm::vec3 clear;
    } cases[] = {{13, 1, {0.09f, 0.05f, 0.16f}},
                 {20, 0, daysky::day_sky_palette(zenith, horizon).background},
                 {12, 0, daysky::day_sky_palette(zenith, horizon).background}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.course);
        MenuApp a(c.course);
        a.until_shown();
        a.frame();
        EXPECT_EQ(a.count_rigs(), c.rigs);
        expect_near(glm::vec3(a.clear()), c.clear);
    }
}

TEST(MenuCourse, PerformanceModeBuildsOnlyTheVehicle) {
    MenuApp a(3, true);
    // Several frames give a course request the chance to appear, so the checks below do not pass
    // merely because it is too early.
    for (int i = 0; i < 5; ++i) a.frame();
    EXPECT_FALSE(a.view().world);
    EXPECT_FALSE(a.preparation().requested) << "nothing asked for";
    EXPECT_TRUE(a.menu_course().empty());
    EXPECT_FALSE(a.w().has_resource<loading::TrackSpawnJob>());
    EXPECT_EQ(a.fog().start, 3500.0f);
    EXPECT_EQ(a.fog().color.to_srgb(), engine::Color::black().to_srgb()) << "the menu's own fog stays";
    EXPECT_FALSE(a.turntable_children().empty());
    a.press(engine::KeyCode::ArrowUp);
    // Up from the first vehicle does not stop there but goes round the list, and it works without
    // a course behind it.
    EXPECT_EQ(a.car_name(), "  (flash)");
}

TEST(MenuCourse, ScreenshotPosesAndTheFarFog) {
    {
        // All three variables are set or cleared, so nothing from the surrounding environment gets
        // in. The override is declared before the app and therefore lasts until the app is gone.
        support::EnvOverride env({{shot_overview_env, std::nullopt}, {shot_ramp_env, std::nullopt},
                                  {shot_scenic_env, "+3"}});
        MenuApp a(3, false, true);
        a.until_shown();
        const auto want = scenic_pose(straight_path(), 3);
        ASSERT_TRUE(a.view().fixed);
        expect_near(a.view().fixed->translation, want->translation);
        // One more frame shows that the camera is held at the pose and does not start its orbit.
        a.frame();
        const auto camera = Query<const engine::Transform, With<MenuCam>>(a.w()).single();
        expect_near(camera.value().translation, want->translation);  // the camera stands there
        EXPECT_EQ(a.fog().start, 3500.0f);
    }
    {
        support::EnvOverride env({{shot_overview_env, "1"}, {shot_ramp_env, std::nullopt}, {shot_scenic_env, std::nullopt}});
        MenuApp a(3);  // a run with a window: no pose, but the far fog
        a.until_shown();
        EXPECT_FALSE(a.view().fixed);
        // The far fog follows the overview variable alone and does not need a screenshot run,
        // unlike the pose.
        EXPECT_EQ(a.fog().start, 100000.0f);
        EXPECT_EQ(a.fog().end, 200000.0f);
    }
}

TEST(MenuCourse, ReturningFromARaceShowsTheCourseAgain) {
    MenuApp a(3);
    a.until_shown();
    // Leaving the menu must clear the shown world as well as the entities, and coming back must
    // build both the course and the vehicle again.
    a.go_to(Screen::Loading);
    EXPECT_TRUE(a.menu_course().empty()) << "leaving the menu removes the course";
    a.go_to(Screen::Menu);
    a.until_shown();
    a.frame();
    EXPECT_EQ(a.count_rigs(), 1u);
    EXPECT_FALSE(a.turntable_children().empty());
}

}  // namespace
