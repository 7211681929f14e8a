// Scenery props: spawning on the floor with shadows and flip-book frames,
// and the per-frame draw distance, motion and flip-book steps, in a
// null-renderer game app with a fixed 0.1 s frame (props step by 0.05 s).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/common/components.hpp"
#include "game/game_test_app.hpp"
#include "game/loading_fixtures.hpp"
#include "game/scenery/props.hpp"
#include "race/race.hpp"

namespace {

using namespace dunevar::game;
using namespace dunevar::game::scenery;
using dunevar::world::PropMotionKind;
using dunevar::world::PropPlacement;
using engine::Entity;
using engine::Query;
using engine::Visibility;

// Away from zero on purpose of the checks: a prop that dropped ends at 2, which cannot be confused
// with one left at a default height.
constexpr float floor_height = 2.0f;

// A game app with a flat floor, three small models and a menu camera. Use it in this order:
// construct, move the camera if needed, spawn the placements once, then call app->update() for
// each frame to be checked.
struct PropApp {
    std::unique_ptr<engine::App> app;
    dunevar::world::Course course;
    std::shared_ptr<dunevar::world::CollisionWorld> collision;
    Entity camera;

    PropApp() {
        GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game_test::small_content();
        app = game_test::make_game_app(std::move(setup));
        engine::TimeSettings time;
        // Every update advances time by exactly this step, so clocks and angles do not depend on
        // how fast the test runs.
        time.fixed_step = std::chrono::milliseconds(100);
        app->add_plugin(engine::TimePlugin(time));
        std::vector<dunevar::world::CollisionTri> floor;
        // The floor ends at 500 on each side, so the cases at x = 600 and x = 700 have nothing
        // below them.
        support::push_floor_rect(floor, -500.0f, -500.0f, 500.0f, 500.0f, floor_height);
        course = support::course_of(floor);
        collision = std::make_shared<dunevar::world::CollisionWorld>(support::world_of(floor));
        // Three models allow the placements to name indices 0, 1 and 2.
        for (int m = 0; m < 3; ++m) {
            course.models.push_back({});
            course.models.back().meshes.push_back(game_test::course_mesh(3));
        }
        // The camera starts at the origin, which makes a prop's x its distance from the camera
        // when y and z are zero.
        camera = w().spawn(MenuCam{}, engine::Transform::from_xyz(0.0f, 0.0f, 0.0f));
        // Runs one frame before any prop exists, so the prop clocks still start at zero when spawn
        // is called.
        app->update();
    }
    engine::World& w() { return app->world(); }
    void place_camera(const engine::Transform& t) {
        *w().get_mut<engine::Transform>(camera) = t;
        app->update();  // the camera's world transform is propagated after Update
    }
    // Spawns the placements on the menu and returns their roots in order.
    std::vector<Entity> spawn(std::vector<PropPlacement> placements) {
        // Replaces the course's earlier list. Props spawned by a previous call would still be in
        // the world and would be returned too.
        course.props = std::move(placements);
        SceneryAssets assets = prepare_scenery_assets(
            course, {*w().resource_ptr<engine::Assets<engine::Mesh>>(),
                     *w().resource_ptr<engine::Assets<engine::StandardMaterial>>(),
                     *w().resource_ptr<engine::Assets<engine::Image>>()});
        engine::CommandQueue queue;
        engine::Commands commands(w(), queue);
        // The two numbers are a range over the course's props; from 0 to the size takes the whole
        // list.
        spawn_scenery_props(commands, course, *collision, assets, 0, course.props.size(), Screen::Menu);
        // The spawn calls are queued until here, so the query below would find nothing without it.
        queue.apply(w());
        std::vector<Entity> roots;
        for (auto [e, prop] : Query<Entity, const SceneProp>(w())) roots.push_back(e);
        // A query gives no promise about spawn order, so the roots are sorted by x. They match the
        // order of the placements as long as the caller lists these with rising, distinct x
        // values.
        std::sort(roots.begin(), roots.end(), [&](Entity a, Entity b) {
            return w().get<SceneProp>(a)->position.x < w().get<SceneProp>(b)->position.x;
        });
        return roots;
    }
    const SceneProp& prop(Entity e) { return *w().get<SceneProp>(e); }
    Visibility visibility(Entity e) { return *w().get<Visibility>(e); }
    // Returns the index of the frame that is not hidden, or the number of frames if none is shown.
    // It fails the test when a second visible frame turns up. The root's own visibility plays no
    // part.
    std::size_t shown_frame(Entity root) {
        const SceneProp& p = prop(root);
        std::size_t shown = p.frames.size();
        for (std::size_t k = 0; k < p.frames.size(); ++k) {
            if (visibility(p.frames[k]) != Visibility::Hidden) {
                EXPECT_EQ(shown, p.frames.size()) << "one frame at a time";
                shown = k;
            }
        }
        return shown;
    }
};

// Without a model list the prop gets model 0 alone, which makes it a single-model prop that does
// not animate.
PropPlacement placement(float x, float y, float z, std::vector<std::uint64_t> models = {0}) {
    PropPlacement p;
    p.models = std::move(models);
    p.position = {x, y, z};
    return p;
}

TEST(SceneryProps, PropsAndTheirShadowsDropOntoTheFloor) {
    // Each row fixes the start height and what should follow. From y = 50 the prop falls to 2; at
    // y = -70 the floor is above it and the height stays. The shadow looks for the floor on its
    // own and lies 0.8 above what it finds, so 2.8 on the floor, or 50.8 when there is none.
    struct Case {
        const char* name;
        float x;
        float y;
        bool on_floor;
        float shadow;
        float root_y;
        float shadow_y;  // NaN: no shadow
    };
    // NaN marks rows without a shadow. It has to be tested with isnan, because it is not even
    // equal to itself.
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"dropped onto the floor", 0.0f, 50.0f, true, 0.0f, floor_height, none},
        {"floor out of reach keeps the height", 10.0f, -70.0f, true, 0.0f, -70.0f, none},
        {"no floor keeps the height", 600.0f, 50.0f, true, 0.0f, 50.0f, none},
        {"the shadow drops even when the prop does not", 20.0f, 50.0f, false, 3.0f, 50.0f, floor_height + 0.8f},
        {"a shadow without floor stays under the prop", 700.0f, 50.0f, false, 3.0f, 50.0f, 50.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropApp a;
        PropPlacement p = placement(c.x, c.y, 5.0f);
        p.snap_to_floor = c.on_floor;
        // Despite its name, this field of the placement sets the shadow radius, as the
        // shadow_radius check below shows. Turning over time is set by the motion instead.
        p.spin = c.shadow;
        p.yaw = 0.5f;
        p.scale = {2.0f, 3.0f, 4.0f};
        const Entity root = a.spawn({p}).at(0);
        const engine::Transform& t = *a.w().get<engine::Transform>(root);
        EXPECT_EQ(t.translation, glm::vec3(c.x, c.root_y, 5.0f));
        EXPECT_EQ(t.scale, glm::vec3(2.0f, 3.0f, 4.0f));
        EXPECT_TRUE(a.w().has<MenuCourse>(root));
        // The base has to be the position after the drop. If it kept the placement's height,
        // motion worked out from it would lift the prop off the floor again.
        EXPECT_EQ(a.prop(root).base, t.translation);
        // The yaw goes in as the starting value of the spin angle, so a spinning prop turns on
        // from its placed heading.
        EXPECT_EQ(a.prop(root).spin_angle, 0.5f);
        EXPECT_EQ(a.prop(root).shadow_radius, c.shadow);

        std::vector<Entity> shadows;
        // The model frames hang below a root and have a parent, so the filter leaves just the
        // shadows, which stand alone in the world.
        for (auto [e, mesh] : Query<Entity, const engine::Mesh3d, engine::Without<engine::Parent>>(a.w()))
            shadows.push_back(e);
        ASSERT_EQ(shadows.size(), std::isnan(c.shadow_y) ? 0u : 1u);
        if (!shadows.empty()) {
            const engine::Transform& s = *a.w().get<engine::Transform>(shadows[0]);
            EXPECT_EQ(s.translation, glm::vec3(c.x, c.shadow_y, 5.0f));
            // The shadow is scaled by its radius in x and z. The prop's own scale of 2, 3 and 4
            // has no effect on it.
            EXPECT_EQ(s.scale, glm::vec3(3.0f, 1.0f, 3.0f));
            EXPECT_TRUE(a.w().has<MenuCourse>(shadows[0]));
            // As the shadow is not a child of the prop, it needs its own marker and screen scope
            // to leave together with it.
            EXPECT_EQ(a.w().get<engine::StateScoped<Screen>>(shadows[0])->value, Screen::Menu);
        }
    }
}

TEST(SceneryProps, AFlipBookShowsOneFrameAtATime) {
    PropApp a;
    PropPlacement p = placement(0.0f, 0.0f, 0.0f, {0, 1, 2});
    // With 0.05 s per update the clock divided by 0.04 gives 1.25, 2.5 and 3.75. None of these is
    // near a whole number, so rounding cannot move a frame change.
    p.frame_time = 0.04f;
    const Entity root = a.spawn({p}).at(0);
    ASSERT_EQ(a.prop(root).frames.size(), 3u);
    EXPECT_EQ(a.shown_frame(root), 0u) << "the first frame at spawn";
    a.app->update();  // clock 0.05: frame 1
    EXPECT_EQ(a.shown_frame(root), 1u);
    a.app->update();  // 0.10: frame 2
    EXPECT_EQ(a.shown_frame(root), 2u);
    a.app->update();  // 0.15: frame 3 wraps to 0
    EXPECT_EQ(a.shown_frame(root), 0u);
}

TEST(SceneryProps, DrawDistanceNearOnlyAndSingleModels) {
    struct Case {
        const char* name;
        float x;              // the prop's distance from the camera along x
        // Zero means no limit, as the row at 5000 shows. Otherwise the distance has to be strictly
        // smaller for the prop to be shown.
        float draw_distance;
        // Such a prop stays visible but animates only while a kart or the camera is closer than
        // 300. A kart at 100 is exactly 300 from a prop at 400 and does not count; at 100.5 the
        // gap is 299.5 and it does.
        bool near_only;
        std::size_t models;
        // Left empty, no race is put into the world at all, so those rows also cover a menu
        // without karts.
        std::optional<float> kart_x;
        bool visible;
        bool animates;
    };
    const Case cases[] = {
        {"inside the draw distance", 99.0f, 100.0f, false, 2, {}, true, true},
        {"exactly at the draw distance is hidden", 100.0f, 100.0f, false, 2, {}, false, false},
        {"no draw distance: always shown", 5000.0f, 0.0f, false, 2, {}, true, true},
        {"near only, nothing near", 400.0f, 0.0f, true, 2, {}, true, false},
        {"near only, a kart at exactly 300", 400.0f, 0.0f, true, 2, 100.0f, true, false},
        {"near only, a kart just inside 300", 400.0f, 0.0f, true, 2, 100.5f, true, true},
        {"near only, the camera near", 299.0f, 0.0f, true, 2, {}, true, true},
        {"one model never animates", 10.0f, 0.0f, false, 1, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropApp a;
        if (c.kart_x) {
            dunevar::race::Race race;
            race.karts.resize(1);
            race.karts[0].pos = {*c.kart_x, 0.0f, 0.0f};
            a.w().insert_resource(game_test::active_race_of(std::move(race)));
        }
        // The round brackets matter: they build c.models copies of model 0, whereas braces would
        // make a list holding the count and a zero.
        PropPlacement p = placement(c.x, 0.0f, 0.0f, std::vector<std::uint64_t>(c.models, 0));
        p.range = c.draw_distance;
        p.flag = c.near_only ? 1 : 0;
        p.frame_time = 0.04f;
        const Entity root = a.spawn({p}).at(0);
        // One update brings the clock to 0.05, and 0.05 / 0.04 = 1.25 shows frame 1. A prop that
        // does not animate keeps clock 0 and frame 0.
        a.app->update();
        EXPECT_EQ(a.visibility(root) != Visibility::Hidden, c.visible);
        // Clock and frame are compared just for shown props.
        if (c.visible) {
            EXPECT_EQ(a.prop(root).frame_clock > 0.0f, c.animates);
            EXPECT_EQ(a.shown_frame(root), c.animates ? 1u : 0u);
        }
    }
}

TEST(SceneryProps, SpinOrbitAndBillboardMotion) {
    PropApp a;
    // The camera stands well to the side and above, but keeps its default view along -z. This
    // separates a billboard that copies the view direction from one that turns towards the
    // camera's position.
    a.place_camera(engine::Transform::from_xyz(100.0f, 80.0f, 0.0f));
    PropPlacement spin = placement(0.0f, 0.0f, 0.0f);
    // Two radians per second for 0.05 s add 0.1 to the yaw of 1.0, hence the 1.1 expected below.
    spin.motion = {PropMotionKind::Spinning, 2.0f, 0.0f, 0.0f};
    spin.yaw = 1.0f;
    PropPlacement orbit = placement(10.0f, 0.0f, 0.0f);
    // Radius 40, one radian per second along the circle and -2 about its own axis: after 0.05 s
    // the orbit angle is 0.05 and the heading -0.1.
    orbit.motion = {PropMotionKind::Circling, 40.0f, 1.0f, -2.0f};
    PropPlacement billboard = placement(20.0f, 0.0f, 0.0f);
    billboard.motion = {PropMotionKind::FaceViewer, 0.0f, 0.0f, 0.0f};
    // The x values 0, 10 and 20 rise in list order, so the sorted roots line up with spin, orbit
    // and billboard.
    const std::vector<Entity> roots = a.spawn({spin, orbit, billboard});
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(a.w().get<engine::Transform>(roots[1])->translation, glm::vec3(10.0f, 0.0f, 0.0f))
        << "an orbiter is spawned at its placement";
    a.app->update();

    // A quaternion and its negative are the same rotation, so the absolute dot product is
    // compared. The limit 0.99999 allows a difference of about 0.009 radians.
    const auto near = [](glm::quat q, float angle) {
        const glm::quat want = glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f));
        return std::abs(glm::dot(q, want)) > 0.99999f;
    };
    EXPECT_FLOAT_EQ(a.prop(roots[0]).spin_angle, 1.1f);
    EXPECT_TRUE(near(a.w().get<engine::Transform>(roots[0])->rotation, 1.1f));

    // The placement is the centre of the circle and angle zero lies on its +z side. After the
    // first step the prop is at about x = 12.0 and z = 39.95, far from where it was spawned.
    const glm::vec3 orbit_at = a.w().get<engine::Transform>(roots[1])->translation;
    EXPECT_FLOAT_EQ(orbit_at.x, 10.0f + 40.0f * std::sin(0.05f)) << "it jumps onto its orbit in the first frame";
    EXPECT_FLOAT_EQ(orbit_at.z, 40.0f * std::cos(0.05f));
    EXPECT_TRUE(near(a.w().get<engine::Transform>(roots[1])->rotation, -0.1f));

    // The camera looks down -z; the billboard's +z side turns towards it about +y only.
    const glm::quat turned = a.w().get<engine::Transform>(roots[2])->rotation;
    const glm::vec3 facing = turned * glm::vec3(0.0f, 0.0f, 1.0f);
    // No tilt is allowed although the camera is 80 higher; the facing has to stay level.
    EXPECT_NEAR(facing.y, 0.0f, 1e-6f);
    EXPECT_NEAR(facing.z, 1.0f, 1e-6f);
}

TEST(SceneryProps, FlipBookFrameOfAClock) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float clock;
        float frame_time;
        std::size_t frames;
        std::size_t shown;
    };
    // The frame is the whole part of clock / frame time, wrapped by the frame count: 2.5 gives 2,
    // and 4.5 gives 4, which wraps to 0. Negative and NaN clocks give 0. A frame time of zero
    // makes the quotient infinite, which counts as the largest 64-bit number before wrapping; that
    // is a multiple of 3, so frame 0 is shown.
    const Case cases[] = {
        {0.0f, 0.1f, 4, 0},  {0.25f, 0.1f, 4, 2},   {0.45f, 0.1f, 4, 0},
        {-1.0f, 0.1f, 4, 0}, {nan, 0.1f, 4, 0},     {1.0f, 0.0f, 3, 18446744073709551615u % 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock << " / " << c.frame_time);
        EXPECT_EQ(flip_book_frame(c.clock, c.frame_time, c.frames), c.shown);
    }
}

}  // namespace
