/*
 * Checks how karts meet item boxes and where their shadows fall. Small functions are tested on
 * plain values first, with a box's state and position passed in and changed in place; then the box
 * system runs in an app, where it reads karts from the active race, updates the box entities and
 * starts item roulettes. A touched box bursts, rises and goes idle again, so the box tests step
 * through those states in order. Shadow poses are computed from a race and the floor beneath a
 * kart.
 */
#include "game/race/race_contacts.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/schedule.hpp"
#include "support/client_race.hpp"
#include "support/worlds.hpp"

namespace {

using dunevar::game::ItemBox;

dunevar::kart::RaceKart kart_at(glm::vec3 pos, bool flying = false) {
    dunevar::kart::RaceKart k;
    k.pos = pos;
    k.flying = flying;
    return k;
}

TEST(ItemBoxes, WhoTouchesABox) {
    using dunevar::game::kart_touching_box;
    const glm::vec3 box{0, 120, 0};
    const float floor = 100.0f;
    struct Case {
        const char* name;
        std::vector<dunevar::kart::RaceKart> karts;
        std::optional<std::size_t> toucher;
    };
    auto respawning = kart_at({0, 100, 0});
    respawning.respawning = 1.0f;
    // The reach across ends between 17.9 and 18.1. A flier 40 above the box still touches it,
    // while a driver 31 above the floor does not. In the last row kart 1 wins over kart 2, which
    // is exactly centred on the box, because race order decides and not distance.
    const Case cases[] = {
        {"near and below", {kart_at({17.9f, 71, 0})}, 0},
        {"too far across", {kart_at({18.1f, 100, 0})}, std::nullopt},
        {"flier above", {kart_at({0, 160, 0}, true)}, 0},
        {"driver above", {kart_at({0, 131, 0})}, std::nullopt},
        {"respawning", {respawning}, std::nullopt},
        {"first in race order", {kart_at({500, 0, 0}), kart_at({5, 100, 0}), kart_at({0, 100, 0})}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kart_touching_box(c.karts, box, floor), c.toucher);
    }
}

TEST(ItemBoxes, BurstThenRiseBackToRest) {
    ItemBox box;
    box.floor = 0.0f;
    box.height = 20.784f;
    box.scale = 2.4f;
    glm::vec3 at{0, box.floor + box.height, 0};
    // The three flags say whether the race is online, whether the server lists the box as broken,
    // and whether a kart touches it.
    dunevar::game::advance_item_box(box, at, 1.0f, false, false, true);
    ASSERT_EQ(box.state, ItemBox::Burst);
    int burst = 0;
    while (box.state == ItemBox::Burst) {
        dunevar::game::advance_item_box(box, at, 1.0f, false, false, false);
        ++burst;
    }
    EXPECT_EQ(burst, 20);
    // The burst leaves the box 48 below rest: 20.784 - 20 x 2.4 = -27.216.
    EXPECT_FLOAT_EQ(at.y, box.height - 20.0f * box.scale);
    int rising = 0;
    while (box.state == ItemBox::Rising) {
        dunevar::game::advance_item_box(box, at, 1.0f, false, false, false);
        ++rising;
    }
    EXPECT_EQ(rising, 45);  // 20 x scale at 0.45 x scale a frame
    // 48 / 1.08 is about 44.4, so the 45th step would overshoot; exact equality holds because the
    // rise stops at the rest height.
    EXPECT_EQ(at.y, box.height);

    // Online a box the server lists as broken waits at the top.
    box.state = ItemBox::Rising;
    // Less than one 1.08 step below rest, so a single call reaches the top.
    at.y = box.height - 1.0f;
    dunevar::game::advance_item_box(box, at, 1.0f, true, true, false);
    EXPECT_EQ(box.state, ItemBox::Rising);
    EXPECT_EQ(at.y, box.height);
    dunevar::game::advance_item_box(box, at, 1.0f, true, false, false);
    EXPECT_EQ(box.state, ItemBox::Idle);

    EXPECT_EQ(dunevar::game::box_piece_scale(9.0f), 1.0f);
    EXPECT_FLOAT_EQ(dunevar::game::box_piece_scale(15.0f), 0.5f);
    // Past the 20 frames of a burst the scale stops at 0 instead of going negative.
    EXPECT_EQ(dunevar::game::box_piece_scale(25.0f), 0.0f);
    EXPECT_EQ(dunevar::game::box_piece_offset(9, 2.0f), glm::vec3(-1.6f, 4.0f, 1.0f));  // row 5
}

TEST(ItemBoxes, TheSystemBreaksBoxesAndStartsOneRoulette) {
    engine::App app;
    engine::Time time;
    time.advance_by(std::chrono::milliseconds(50));
    app.insert_resource(time);
    dunevar::game::ActiveRace active;
    active.race = support::flat_loop_race();
    // Out of reach of both boxes, so just the karts placed below can touch one.
    for (auto& k : active.race.karts) k.pos = {1000, 0, 1000};
    // Karts 2 and 5 are equally near the first box; the lower index gets the roulette.
    active.race.karts[2].pos = {5, 0, 0};
    active.race.karts[5].pos = {0, 0, 5};
    active.race.items[3].item = 1;
    active.race.karts[3].pos = {300, 0, 0};
    app.insert_resource(std::move(active));
    app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::touch_item_boxes));

    engine::CommandQueue queue;
    engine::Commands commands(app.world(), queue);
    // Filled with cube, mark and piece for one box after another, so indexes 0 to 2 belong to the
    // first box.
    std::vector<engine::Entity> parts;
    const auto spawn_box = [&](std::uint64_t id, glm::vec3 at) {
        ItemBox box;
        box.id = id;
        box.floor = 0.0f;
        box.height = 20.0f;
        box.scale = 2.0f;
        return commands.spawn(engine::Transform::from_translation(at + glm::vec3(0, 20, 0)), box)
            .with_children([&](engine::ChildBuilder& b) {
                parts.push_back(b.spawn(engine::Transform{}, engine::Visibility::Inherited, dunevar::game::BoxCube{}).id());
                parts.push_back(b.spawn(engine::Transform{}, engine::Visibility::Inherited, dunevar::game::BoxMark{}).id());
                parts.push_back(
                    b.spawn(engine::Transform{}, engine::Visibility::Inherited, dunevar::game::BoxPiece{1}).id());
            })
            .id();
    };
    const engine::Entity first = spawn_box(0, {0, 0, 0});
    const engine::Entity held = spawn_box(1, {300, 0, 0});
    // Spawns wait in the queue until this call; without it the system would find no boxes.
    queue.apply(app.world());

    app.update();
    const auto& race = app.world().resource<dunevar::game::ActiveRace>()->race;
    EXPECT_EQ(app.world().get<ItemBox>(first)->state, ItemBox::Burst);
    EXPECT_EQ(app.world().get<ItemBox>(held)->state, ItemBox::Burst);  // broken, but no roulette
    EXPECT_GT(race.items[2].roulette, 0.0f);
    EXPECT_EQ(race.items[5].roulette, 0.0f);
    EXPECT_EQ(race.items[3].roulette, 0.0f);
    ASSERT_EQ(race.events.size(), 1u);

    app.update();  // bursting: cube and mark hidden, the piece flies (no camera: shown)
    EXPECT_EQ(*app.world().get<engine::Visibility>(parts[0]), engine::Visibility::Hidden);
    EXPECT_EQ(*app.world().get<engine::Visibility>(parts[1]), engine::Visibility::Hidden);
    EXPECT_EQ(*app.world().get<engine::Visibility>(parts[2]), engine::Visibility::Inherited);
    // 50 ms is 1.5 frames at 30 a second, so the piece stands at 1.5 times its one-frame offset:
    // (1.2, 3.45, 0.75).
    EXPECT_EQ(app.world().get<engine::Transform>(parts[2])->translation, glm::vec3(0.8f, 2.3f, 0.5f) * 1.5f);
}

TEST(CarShadows, LieOnTheFloorUnderTheKart) {
    dunevar::race::Race race = support::flat_loop_race();
    race.karts[0].pos = {0, 100, 0};
    race.karts[0].yaw = 0.3f;
    const auto raised = dunevar::game::car_shadow_pose(race, 0);
    ASSERT_TRUE(raised);
    EXPECT_FLOAT_EQ(raised->scale.x, 0.3f);  // 1 - 100 / 140 = 0.29, kept at 0.3
    EXPECT_NEAR(raised->translation.y, 1.2f, 1e-5f);
    race.karts[0].pos.y = 170.0f;
    EXPECT_FALSE(dunevar::game::car_shadow_pose(race, 0));
    // Height goes back to 0 here, and respawning is cleared before the kart is made inactive, so
    // one cause at a time removes the shadow.
    race.karts[0].pos.y = 0.0f;
    race.karts[0].respawning = 0.5f;
    EXPECT_FALSE(dunevar::game::car_shadow_pose(race, 0));
    race.karts[0].respawning = 0.0f;
    race.active[0] = false;
    EXPECT_FALSE(dunevar::game::car_shadow_pose(race, 0));

    // On a 30-degree slope rising towards -z the shadow tilts with the floor.
    const float t = std::tan(0.5235988f);
    std::vector<dunevar::world::CollisionTri> tris;
    // The two triangles share a diagonal and form the plane y = -z x tan 30, which passes through
    // the origin where the kart is put.
    tris.push_back(support::floor_tri({-500, 500 * t, -500}, {500, 500 * t, -500}, {500, -500 * t, 500}));
    tris.push_back(support::floor_tri({-500, 500 * t, -500}, {500, -500 * t, 500}, {-500, -500 * t, 500}));
    dunevar::race::Race slope = support::race_on(support::world_of(std::move(tris)));
    slope.karts[0].pos = {0, 0, 0};
    slope.karts[0].yaw = 0.0f;
    const auto tilted = dunevar::game::car_shadow_pose(slope, 0);
    ASSERT_TRUE(tilted);
    const glm::vec3 normal{0.0f, std::cos(0.5235988f), std::sin(0.5235988f)};
    // The 1.2 lift runs along the floor's normal, to about (0, 1.04, 0.6), not straight up.
    EXPECT_NEAR(glm::distance(tilted->translation, 1.2f * normal), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(tilted->rotation * glm::vec3(0, 1, 0), normal), 0.0f, 1e-4f);
}

}  // namespace
