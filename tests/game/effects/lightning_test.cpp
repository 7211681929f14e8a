/*
 * Runs the lightning item from choosing victims to fading light. Two pure functions are checked
 * first, one giving the mask of struck karts and one the screen flash colour for an age in
 * seconds. A small app then runs the update system, which answers a used-item event with bolts and
 * a flash that fade with the clock. Time and events are set by hand between updates.
 */
#include "game/effects/lightning.hpp"

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "support/client_race.hpp"

namespace {

TEST(Lightning, StrikesOtherHumansWithoutProtection) {
    dunevar::race::Race race = support::flat_loop_race();
    for (auto& k : race.karts) k.driver = dunevar::kart::DriverMode::Human;
    race.karts[1].driver = dunevar::kart::DriverMode::Cruise;
    race.karts[2].star = 1.0f;
    race.karts[3].ghost = 1.0f;
    race.karts[4].respawning = 1.0f;
    // Bit n stands for kart n. Kart 0 is the user, 1 is computer-driven, 2 has a star, 3 is a
    // ghost and 4 is respawning, which leaves bits 5, 6 and 7.
    EXPECT_EQ(dunevar::game::struck_karts(race, 0), 0b11100000);
}

TEST(Lightning, FlashFlickersThenClears) {
    using dunevar::game::flash_color;
    EXPECT_EQ(flash_color(0.0f), engine::Color::srgba(1.0f, 0.95f, 0.1f, 0.3f));
    // The colour changes every 1/18 s in a cycle of three, so step 3 is yellow again. Ages
    // half-way through a step keep rounding away from the boundaries.
    EXPECT_EQ(flash_color(1.5f / 18), engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.36f));
    EXPECT_EQ(flash_color(2.5f / 18), engine::Color::srgba(1.0f, 1.0f, 1.0f, 0.4f));
    EXPECT_EQ(flash_color(3.5f / 18), engine::Color::srgba(1.0f, 0.95f, 0.1f, 0.3f));
    EXPECT_EQ(flash_color(0.42f).alpha(), 0.0f);
    EXPECT_EQ(flash_color(2.0f).alpha(), 0.0f);
}

TEST(Lightning, BoltsOnStruckCarsWithinRange) {
    engine::App app;
    engine::Time time;
    app.insert_resource(time);
    dunevar::game::ActiveRace active;
    active.race = support::flat_loop_race();
    for (auto& k : active.race.karts) k.driver = dunevar::kart::DriverMode::Human;
    app.insert_resource(std::move(active));
    app.insert_resource(engine::Assets<engine::Mesh>{});
    app.insert_resource(engine::Assets<engine::StandardMaterial>{});
    engine::CommandQueue queue;
    engine::Commands commands(app.world(), queue);
    dunevar::game::spawn_lightning(commands, *app.world().resource_mut<engine::Assets<engine::Mesh>>(),
                                   *app.world().resource_mut<engine::Assets<engine::StandardMaterial>>());
    // Range is measured from the user's car: 2200 still counts and 2200.01 does not, so one bolt
    // is expected.
    commands.spawn(dunevar::game::Car{1}, engine::Transform::from_xyz(2200, 0, 0));
    commands.spawn(dunevar::game::Car{2}, engine::Transform::from_xyz(2200.01f, 0, 0));
    commands.spawn(dunevar::game::Car{0}, engine::Transform::from_xyz(0, 0, 0));  // the user
    // The spawns are only queued until here; the lookups below need them in the world.
    queue.apply(app.world());
    app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::update_lightning));

    const auto mesh = [&] {
        const auto handle = app.world().resource<dunevar::game::LightningState>()->bolt_mesh;
        return *app.world().resource<engine::Assets<engine::Mesh>>()->get(handle);
    };
    app.update();  // the race start: nothing
    EXPECT_TRUE(mesh().positions.empty());

    app.world().resource_mut<dunevar::game::ActiveRace>()->race.events.push_back(
        dunevar::network::item_event::Used{0, dunevar::game::lightning_item});
    app.update();
    EXPECT_EQ(mesh().positions.size(), 192u);  // one struck car in range
    EXPECT_EQ(mesh().indices->size(), 288u);
    EXPECT_EQ(mesh().colors[0].a, 1.0f);
    const auto flash = engine::Query<const engine::BackgroundColor, engine::With<dunevar::game::Flash>>(app.world());
    EXPECT_EQ((*flash.single()).color, engine::Color::srgba(1.0f, 0.95f, 0.1f, 0.3f));

    // No race step runs here, so the used item would still be listed at the next update.
    app.world().resource_mut<dunevar::game::ActiveRace>()->race.events.clear();
    // Half of the bolts' 0.85 s; the flash, over by 0.42 s, is already clear.
    app.world().resource_mut<engine::Time>()->advance_by(std::chrono::milliseconds(425));
    app.update();
    EXPECT_NEAR(mesh().colors[0].a, 0.5f, 1e-5f);
    EXPECT_EQ((*flash.single()).color.alpha(), 0.0f);
    app.world().resource_mut<engine::Time>()->advance_by(std::chrono::milliseconds(425));
    app.update();
    EXPECT_TRUE(mesh().positions.empty());
}

}  // namespace
