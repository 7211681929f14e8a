#include "game/items_view/items_view.hpp"

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "support/client_race.hpp"

namespace {

using dunevar::network::Held;

TEST(ItemWindow, IconAndCount) {
    using dunevar::game::item_icon_index;
    Held roulette;
    roulette.roulette = 1.0f;
    roulette.count = 3;
    roulette.item = 4;
    EXPECT_EQ(item_icon_index(roulette, 2.0), 3u);
    EXPECT_EQ(item_icon_index(roulette, 2.9), 2u);
    EXPECT_EQ(dunevar::game::item_count_text(roulette), "");
    Held golden;
    golden.golden = 1.0f;
    golden.item = 6;
    EXPECT_EQ(item_icon_index(golden, 0.0), 15u);
    Held held;
    held.item = 4;
    held.count = 1;
    EXPECT_EQ(item_icon_index(held, 0.0), 4u);
    EXPECT_EQ(dunevar::game::item_count_text(held), "");
    held.count = 3;
    EXPECT_EQ(dunevar::game::item_count_text(held), "x3");
    held.item = 0;
    EXPECT_EQ(dunevar::game::item_count_text(held), "");
}

TEST(ShotVisuals, OrbitPlacesFramesAndLift) {
    using dunevar::game::orbit_place;
    EXPECT_EQ(orbit_place(-2.0f), 1u);
    EXPECT_EQ(orbit_place(-1.0f), 0u);
    EXPECT_EQ(orbit_place(-0.5f), 0u);
    EXPECT_EQ(orbit_place(-2.5f), 1u);
    EXPECT_EQ(dunevar::game::shot_frame(1.0), 9u);

    const dunevar::race::Race race = support::flat_loop_race();
    dunevar::network::Shot box;
    box.kind = dunevar::network::shot_kind::FakeBox{};
    box.pos = {10, 5, 10};
    EXPECT_FLOAT_EQ(dunevar::game::shot_model_position(race, box, true).y, 5.0f + 17.784f);
    EXPECT_FLOAT_EQ(dunevar::game::shot_model_position(race, box, false).y, 5.0f);
}

TEST(ShotVisuals, FollowTheRaceShots) {
    engine::App app;
    engine::Time time;
    time.advance_by(std::chrono::seconds(1));
    app.insert_resource(time);
    dunevar::game::ItemViewAssets assets;
    assets.banana = {{}};
    assets.red.assign(16, dunevar::game::ItemModel{{}});
    app.insert_resource(assets);
    dunevar::game::ActiveRace active;
    active.race = support::flat_loop_race();
    for (std::uint32_t i = 0; i < 48; ++i) {
        dunevar::network::Shot s;
        s.id = i + 1;
        s.kind = i % 2 ? dunevar::network::ShotKind{dunevar::network::shot_kind::Banana{}}
                       : dunevar::network::ShotKind{dunevar::network::shot_kind::RedStraight{}};
        active.race.shots.push_back(s);
    }
    app.insert_resource(std::move(active));
    app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::update_items_view));

    const auto visuals = [&] {
        std::vector<std::pair<std::uint32_t, engine::Entity>> out;
        for (auto [e, vis] : engine::Query<engine::Entity, const dunevar::game::ShotVis>(app.world()))
            out.emplace_back(vis.shot, e);
        std::sort(out.begin(), out.end());
        return out;
    };
    app.update();
    const auto first = visuals();
    ASSERT_EQ(first.size(), 48u);

    app.update();  // frame 25 mod 16 = 9 of a red shell is the one shown
    const auto& red = *app.world().get<dunevar::game::ShotVis>(first[0].second);
    ASSERT_EQ(red.frames.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(*app.world().get<engine::Visibility>(red.frames[i]),
                  i == 9 ? engine::Visibility::Inherited : engine::Visibility::Hidden);

    const std::vector<engine::Entity> gone = app.world().get<dunevar::game::ShotVis>(first[4].second)->frames;
    auto& shots = app.world().resource_mut<dunevar::game::ActiveRace>()->race.shots;
    shots.erase(shots.begin() + 4);  // shot 5
    app.update();
    auto after = visuals();
    ASSERT_EQ(after.size(), 47u);
    EXPECT_FALSE(app.world().alive(first[4].second));
    for (engine::Entity e : gone) EXPECT_FALSE(app.world().alive(e));
    after.insert(after.begin() + 4, first[4]);
    EXPECT_EQ(after, first);  // the others keep their entities
}

}  // namespace
