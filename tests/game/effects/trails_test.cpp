/*
 * Covers the three marks a moving kart leaves: wing ribbons, boost streaks and skid marks. Each
 * keeps a history of recorded points between frames and builds its vertices from that history, so
 * a first frame only records and a later one draws. The tests feed positions and times by hand,
 * either straight to the drawing functions or through a scene whose update systems read the race,
 * the clock and the car entity. Many values sit exactly on a limit to show which side it belongs
 * to.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "game/effects/boost_trails.hpp"
#include "game/effects/skids.hpp"
#include "game/effects/wing_trails.hpp"
#include "support/client_race.hpp"

namespace {

using dunevar::game::TrailBuffers;

TEST(WingTrails, RibbonGrowsFromRecordedPointsToTheTip) {
    std::deque<dunevar::game::TrailPoint> points;
    TrailBuffers buffers;
    const glm::vec3 camera{0, 100, 0};
    // The first frame records the tip: a step of length 0, nothing drawn.
    dunevar::game::trace_wing_tip(points, {0, 0, 0}, 1.0f, 1.0f / 60, 225.0f, camera, buffers);
    EXPECT_EQ(points.size(), 1u);
    EXPECT_TRUE(buffers.positions.empty());

    // Cleared so that the counts below belong to this call alone; the point history carries over
    // on purpose.
    buffers = {};
    dunevar::game::trace_wing_tip(points, {0, 0, -4}, 1.02f, 0.02f, 225.0f, camera, buffers);
    ASSERT_EQ(points.size(), 2u);
    // Two points make one quad of two triangles. The older point supplies vertices 0 and 1, the
    // new one 2 and 3.
    ASSERT_EQ(buffers.positions.size(), 4u);  // oldest point to the new one; the tip itself adds nothing
    EXPECT_EQ(buffers.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // The new point: half width 0.3 and full alpha at 225 and above.
    EXPECT_NEAR(glm::distance(buffers.positions[2], buffers.positions[3]), 0.6f, 1e-5f);
    EXPECT_NEAR(buffers.colours[2].a, 0.48f, 1e-6f);
    // Alpha falls in a straight line with age and would reach 0 at 0.42 s. After 0.02 s the older
    // point is at about 0.457.
    EXPECT_NEAR(buffers.colours[0].a, 0.48f * (1.0f - 0.02f / 0.42f), 1e-5f);

    // A jump far beyond the allowance restarts the ribbon.
    buffers = {};
    dunevar::game::trace_wing_tip(points, {0, 0, -1000}, 1.05f, 1.0f / 60, 225.0f, camera, buffers);
    // Only the new position is kept, so no ribbon is stretched across the jump.
    EXPECT_EQ(points.size(), 1u);
    EXPECT_TRUE(buffers.positions.empty());

    // At most 36 points a tip, none older than 0.42 s.
    for (int i = 1; i <= 100; ++i)
        dunevar::game::trace_wing_tip(points, {0, 0, -1000.0f - static_cast<float>(i)}, 1.05f + 0.02f * i, 0.02f,
                                      225.0f, camera, buffers);
    // At 0.02 s a frame the age limit allows at most about 22 points, so here it takes effect
    // before the limit of 36.
    EXPECT_LE(points.size(), 36u);
    EXPECT_LE(3.05f - points.front().time, 0.42f + 1e-4f);

    EXPECT_TRUE(dunevar::game::has_wing_tips("ARWING_BLUE_RED"));
    // Upper and lower case matter in the id.
    EXPECT_FALSE(dunevar::game::has_wing_tips("Arwing"));
}

// A race scene with one car entity over kart 0 and the trail resources.
class TrailScene : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time time;
        time.advance_by(std::chrono::milliseconds(16));
        app.insert_resource(time);
        dunevar::game::GameContent content;
        content.cars.resize(2);
        content.cars[0].id = "ARWING";
        content.cars[1].id = "SHADOW";
        app.insert_resource(std::move(content));
        dunevar::game::ActiveRace active;
        active.race = support::flat_loop_race();
        for (auto& k : active.race.karts) {
            // Every kart starts computer-driven and far away, so that kart 0, set up afterwards,
            // is the only one that can leave a trail.
            k.driver = dunevar::kart::DriverMode::Cruise;
            k.pos = {5000, 0, 5000};
        }
        app.insert_resource(std::move(active));
        kart().driver = dunevar::kart::DriverMode::Human;
        kart().pos = {0, 0, 0};
        app.insert_resource(engine::Assets<engine::Mesh>{});
        app.insert_resource(engine::Assets<engine::StandardMaterial>{});
        engine::CommandQueue queue;
        engine::Commands commands(app.world(), queue);
        auto& meshes = *app.world().resource_mut<engine::Assets<engine::Mesh>>();
        auto& materials = *app.world().resource_mut<engine::Assets<engine::StandardMaterial>>();
        dunevar::game::spawn_wing_trails(commands, meshes, materials);
        dunevar::game::spawn_boost_trails(commands, meshes, materials);
        commands.spawn(dunevar::game::Car{0}, engine::GlobalTransform{});
        // The trail resources and the car exist only once the queue is applied, and the systems
        // need them from the first update.
        queue.apply(app.world());
        app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::update_wing_trails));
        app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::update_boost_trails));
    }
    dunevar::kart::RaceKart& kart() { return app.world().resource_mut<dunevar::game::ActiveRace>()->race.karts[0]; }
    std::size_t vertices(const engine::Handle<engine::Mesh>& mesh) {
        return app.world().resource<engine::Assets<engine::Mesh>>()->get(mesh)->positions.size();
    }
    std::size_t wing_vertices() { return vertices(app.world().resource<dunevar::game::WingTrails>()->mesh); }
    // Two frames of flight along -z at `speed`, the second one 1/60 s later.
    void fly(float speed) {
        for (int i = 0; i < 2; ++i) {
            // The speed is set apart from the distance moved, which is 5 a frame whatever the
            // argument. It decides whether a trail is due, not how far the kart gets.
            kart().vel = {0, 0, -speed};
            kart().pos.z -= 5.0f;
            auto time = app.world().resource_mut<engine::Time>();
            time->advance_by(std::chrono::nanoseconds(16'666'667));
            auto car = engine::Query<engine::GlobalTransform, engine::With<dunevar::game::Car>>(app.world());
            // No transform system runs here, so the car's world position is written straight into
            // the translation column.
            for (engine::Mut<engine::GlobalTransform> g : car) g->matrix[3] = glm::vec4(kart().pos, 1.0f);
            app.update();
        }
    }

    engine::App app;
};

TEST_F(TrailScene, WingTrailsForFastHumanFightersOnly) {
    // The wing ribbon needs flight as well as speed; at 45 it is still empty.
    kart().flying = true;
    fly(45.0f);
    EXPECT_EQ(wing_vertices(), 0u);
    fly(225.0f);
    EXPECT_GT(wing_vertices(), 0u);

    kart().driver = dunevar::kart::DriverMode::Cruise;  // computer-driven
    fly(225.0f);
    // The driver change clears ribbons already laid, without waiting for them to age out.
    EXPECT_EQ(wing_vertices(), 0u);
    kart().driver = dunevar::kart::DriverMode::Human;

    // A long frame empties the queues.
    fly(225.0f);
    // 200 ms is less than the 0.42 s a point lives, so the points go because of the long gap and
    // not because of their age.
    app.world().resource_mut<engine::Time>()->advance_by(std::chrono::milliseconds(200));
    app.update();
    EXPECT_EQ(wing_vertices(), 0u);
}

TEST_F(TrailScene, BoostStreakWhileEmittingThenFading) {
    auto& content = *app.world().resource_mut<dunevar::game::GameContent>();
    // Changes the car kart 0 drives, as the boost streak depends on the car's id.
    content.cars[0].id = "SONIC";
    const auto& meshes = app.world().resource<dunevar::game::BoostTrails>()->meshes;
    kart().nitro = true;
    fly(4.0f);
    EXPECT_EQ(vertices(meshes[0]), 0u);  // exactly 4 emits nothing
    // A spinning kart emits nothing even above the speed limit, so 4.5 would otherwise have been
    // enough.
    kart().spin = 0.1f;
    fly(4.5f);
    EXPECT_EQ(vertices(meshes[0]), 0u);
    kart().spin = 0.0f;
    fly(100.0f);
    EXPECT_GT(vertices(meshes[0]), 0u);
    // One streak fills two meshes, 0 and 2. Mesh 1 is not used by this car and must stay empty.
    EXPECT_GT(vertices(meshes[2]), 0u);
    EXPECT_EQ(vertices(meshes[1]), 0u);
    // Without nitro the old samples stay until they expire.
    kart().nitro = false;
    fly(100.0f);
    EXPECT_GT(vertices(meshes[0]), 0u);
}

TEST(BoostTrails, FadeSquaredAndScale) {
    using dunevar::game::TrailSample;
    // Both samples lie on the z axis and are 0.325 s old when drawn at 1.325, so the half width
    // shows up directly in x and both fade alike.
    std::deque<TrailSample> samples{{{0, 0, 0}, {0, 4.25f, 0}, 1.0f}, {{0, 0, -10}, {0, 4.25f, 0}, 1.0f}};
    TrailBuffers body, glow;
    dunevar::game::draw_boost_streak(samples, std::nullopt, true, 1.0f, 1.325f, body, glow);
    ASSERT_EQ(body.colours.size(), 16u);  // two walls, bottom and top
    // The fade factor is 0.25, one half squared. It scales each base alpha: 0.94 gives 0.235 here,
    // 0.85 gives 0.2125 and the glow's 0.36 gives 0.09.
    EXPECT_NEAR(body.colours[0].a, 0.94f * 0.25f, 1e-5f);
    EXPECT_NEAR(body.colours[8].a, 0.2125f, 1e-5f);
    ASSERT_EQ(glow.colours.size(), 8u);
    EXPECT_NEAR(glow.colours[0].a, 0.09f, 1e-5f);
    EXPECT_EQ(glm::vec3(glow.colours[0]), glm::vec3(1.0f, 0.025f, 0.04f));  // SHADOW's red bands
    EXPECT_NEAR(std::abs(body.positions[0].x), 0.28f, 1e-6f);

    TrailBuffers wide, wide_glow;
    dunevar::game::draw_boost_streak(samples, std::nullopt, false, 2.0f, 1.325f, wide, wide_glow);
    // Scale 2 doubles the half width from 0.28 to 0.56.
    EXPECT_NEAR(std::abs(wide.positions[0].x), 0.56f, 1e-6f);
}

TEST(SkidMarks, LaidBehindDriftingHumans) {
    dunevar::race::Race race = support::flat_loop_race();
    for (auto& k : race.karts) {
        k.driver = dunevar::kart::DriverMode::Cruise;
        k.pos = {5000, 0, 5000};
    }
    auto& k = race.karts[0];
    k.driver = dunevar::kart::DriverMode::Human;
    k.grounded = true;
    k.drifting = true;
    k.pos = {300, 0, 0};
    k.yaw = 0.0f;
    dunevar::game::SkidMarks skids;
    const glm::vec3 camera{300, 50, 0};

    k.vel = {60, 0, 0};  // exactly 60: nothing
    dunevar::game::lay_skid_marks(skids, race, camera, 1.0f);
    EXPECT_FALSE(skids.wheels[0].active);

    // 2.4 a frame: a mark every second frame, from the older stored point.
    k.vel = {0, 0, -100};
    std::vector<std::size_t> counts;
    for (int f = 0; f < 5; ++f) {
        // The first call starts the tracks. On the second the wheels are only 2.4 on, too little
        // for a mark, so the stored point stays. On the third they are 4.8 on and both wheels lay
        // one, which moves the point up for the next pair.
        dunevar::game::lay_skid_marks(skids, race, camera, 1.0f);
        counts.push_back(skids.marks.size());
        k.pos.z -= 2.4f;
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 2, 2, 4}));
    EXPECT_NEAR(glm::distance(skids.marks[0].from, skids.marks[0].to), 4.8f, 1e-4f);

    // A step of exactly 40 lays nothing but moves the track.
    dunevar::game::SkidMarks jump;
    k.pos = {300, 0, 0};
    dunevar::game::lay_skid_marks(jump, race, camera, 1.0f);
    k.pos.z = -40.0f;
    dunevar::game::lay_skid_marks(jump, race, camera, 1.0f);
    EXPECT_TRUE(jump.marks.empty());
    // The rear wheels sit 9 behind the kart, so at z = -40 the point is at -31. Had it stayed
    // behind, the next step would be measured across the whole jump.
    EXPECT_EQ(jump.wheels[0].point.z, -31.0f);

    // Airborne: the tracks restart.
    k.grounded = false;
    dunevar::game::lay_skid_marks(skids, race, camera, 1.0f);
    // Marks already laid stay; only the tracks are closed, so landing does not draw a line through
    // the air.
    EXPECT_FALSE(skids.wheels[0].active || skids.wheels[1].active);

    // Fading and expiry.
    const dunevar::game::SkidMark mark{{}, {1, 0, 0}, {0, 1, 0}, 100.0f};
    // Alpha is still 0.7 at an age of 9 s and falls to 0 at 12 s, so 10.5 s is half-way at 0.35.
    EXPECT_FLOAT_EQ(dunevar::game::skid_alpha(mark, 109.0f), 0.7f);
    EXPECT_NEAR(dunevar::game::skid_alpha(mark, 110.5f), 0.35f, 1e-5f);
    skids.marks.assign(2400, mark);
    k.grounded = true;
    // At exactly 12 s the marks are kept. The landing only restarts the tracks, so no new mark
    // alters the count, and the kart stands still for the next call, which drops them all.
    dunevar::game::lay_skid_marks(skids, race, camera, 112.0f);
    EXPECT_EQ(skids.marks.size(), 2400u);
    dunevar::game::lay_skid_marks(skids, race, camera, 112.01f);
    EXPECT_TRUE(skids.marks.empty());

    const auto buffers = dunevar::game::skid_buffers({mark}, 100.0f);
    ASSERT_EQ(buffers.positions.size(), 4u);
    // The mark runs along x with its normal pointing up: the quad is lifted 0.15 along the normal
    // and reaches 1.6 to each side in z.
    EXPECT_NEAR(buffers.positions[0].y, 0.15f, 1e-6f);
    EXPECT_NEAR(std::abs(buffers.positions[0].z), 1.6f, 1e-6f);
}

}  // namespace
