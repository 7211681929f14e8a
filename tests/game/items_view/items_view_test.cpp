/*
 * Checks what the player sees of items: the window with icon and count, and the models of shots on
 * the track. The window's icon and text are computed from a Held state, and its node tree is
 * spawned through a command queue that has to be applied before the world can be queried. For
 * shots, update_items_view runs in a small app and matches ShotVis entities to the shots in
 * ActiveRace by shot id. The tests change that list between updates and look at which entities
 * appear, stay or go. The debug line on stderr is checked in the same way, frame by frame.
 */
#include "game/items_view/items_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/hierarchy.hpp"
#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "games/mk64/props.hpp"
#include "support/client_race.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using dunevar::network::Held;

TEST(ItemWindow, IconAndCount) {
    using dunevar::game::item_icon_index;
    Held roulette;
    roulette.roulette = 1.0f;
    roulette.count = 3;
    roulette.item = 4;
    // While the roulette runs, the icon depends on the time and not on the held item 4. The count
    // of 3 stays hidden until the roulette is over.
    EXPECT_EQ(item_icon_index(roulette, 2.0), 3u);
    EXPECT_EQ(item_icon_index(roulette, 2.9), 2u);
    EXPECT_EQ(dunevar::game::item_count_text(roulette), "");
    Held golden;
    golden.golden = 1.0f;
    golden.item = 6;
    // The golden state overrides the held item, so icon 15 is shown although the item is 6.
    EXPECT_EQ(item_icon_index(golden, 0.0), 15u);
    Held held;
    held.item = 4;
    held.count = 1;
    EXPECT_EQ(item_icon_index(held, 0.0), 4u);
    // A single item shows no number; the text starts at two or more.
    EXPECT_EQ(dunevar::game::item_count_text(held), "");
    held.count = 3;
    EXPECT_EQ(dunevar::game::item_count_text(held), "x3");
    // The count is still 3 here, but without an item there is nothing to count.
    held.item = 0;
    EXPECT_EQ(dunevar::game::item_count_text(held), "");
}

TEST(ShotVisuals, OrbitPlacesFramesAndLift) {
    using dunevar::game::orbit_place;
    // The results fit the negated value minus one, with the fraction dropped and nothing below 0:
    // -2.5 gives 1.5 and so place 1, while -0.5 would give -0.5 and stays at place 0.
    EXPECT_EQ(orbit_place(-2.0f), 1u);
    EXPECT_EQ(orbit_place(-1.0f), 0u);
    EXPECT_EQ(orbit_place(-0.5f), 0u);
    EXPECT_EQ(orbit_place(-2.5f), 1u);
    // Frame 25 after one second, wrapped to 16 frames, is 9.
    EXPECT_EQ(dunevar::game::shot_frame(1.0), 9u);

    const dunevar::race::Race race = support::flat_loop_race();
    dunevar::network::Shot box;
    box.kind = dunevar::network::shot_kind::FakeBox{};
    box.pos = {10, 5, 10};
    // The last argument switches the lift of 17.784 on; without it the model sits at the shot's
    // own height.
    EXPECT_FLOAT_EQ(dunevar::game::shot_model_position(race, box, true).y, 5.0f + 17.784f);
    EXPECT_FLOAT_EQ(dunevar::game::shot_model_position(race, box, false).y, 5.0f);
}

TEST(ShotVisuals, FollowTheRaceShots) {
    engine::App app;
    engine::Time time;
    // One second puts the shell animation at frame 9, which the visibility check below relies on.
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
        // Even positions become red shells and odd ones bananas. Ids start at 1, so shot 1 and
        // shot 5 are both red shells with 16 frames.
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
        // Query order is not something to rely on. Sorting the pairs orders them by shot id, so
        // index 4 is shot 5.
        std::sort(out.begin(), out.end());
        return out;
    };
    app.update();
    const auto first = visuals();
    ASSERT_EQ(first.size(), 48u);

    app.update();  // frame 25 mod 16 = 9 of a red shell is the one shown
    const auto& red = *app.world().get<dunevar::game::ShotVis>(first[0].second);
    ASSERT_EQ(red.frames.size(), 16u);
    // All 16 frame entities exist the whole time; the animation hides 15 of them and lets one
    // inherit its parent's visibility.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(*app.world().get<engine::Visibility>(red.frames[i]),
                  i == 9 ? engine::Visibility::Inherited : engine::Visibility::Hidden);

    // Copied by value before the shot is removed, because the component that holds this list
    // disappears together with its entity.
    const std::vector<engine::Entity> gone = app.world().get<dunevar::game::ShotVis>(first[4].second)->frames;
    auto& shots = app.world().resource_mut<dunevar::game::ActiveRace>()->race.shots;
    shots.erase(shots.begin() + 4);  // shot 5
    app.update();
    auto after = visuals();
    ASSERT_EQ(after.size(), 47u);
    EXPECT_FALSE(app.world().alive(first[4].second));
    // The frame entities must go with their shot, or they would stay in the world with nothing
    // left to remove them.
    for (engine::Entity e : gone) EXPECT_FALSE(app.world().alive(e));
    // Putting the removed pair back allows one comparison with the first state, which shows that
    // the other 47 shots kept both id and entity.
    after.insert(after.begin() + 4, first[4]);
    EXPECT_EQ(after, first);  // the others keep their entities
}

TEST(ShotVisuals, DebugLineFollowsTheVariableWhileTheGameRuns) {
    engine::App app;
    app.insert_resource(engine::Time{});
    // There are no models here, yet the shot still gets its entity, which the debug line counts as
    // ents 1.
    app.insert_resource(dunevar::game::ItemViewAssets{});
    dunevar::game::ActiveRace active;
    active.race = support::flat_loop_race();
    dunevar::network::Shot banana;
    banana.id = 1;
    banana.kind = dunevar::network::shot_kind::Banana{};
    // Placed exactly on the focus kart, so the distance in the debug line is 0.
    banana.pos = active.race.karts[dunevar::race::focus_kart(active.race)].pos;
    active.race.shots.push_back(banana);
    app.insert_resource(std::move(active));
    app.add_systems(engine::Update, ENGINE_SYSTEM(dunevar::game::update_items_view));

    const auto frame_output = [&] {
        testing::internal::CaptureStderr();
        app.update();
        return testing::internal::GetCapturedStderr();
    };
    // Clears a value that may be set in the surrounding environment, so that the first frame is
    // silent on every machine.
    const support::EnvOverride off("DUNEVAR_DEBUG_ITEMS", std::nullopt);
    EXPECT_EQ(frame_output(), "");
    {
        // The inner override ends with this block. The silent frame after it shows that the
        // variable is read again while running and not just once at the start.
        const support::EnvOverride on("DUNEVAR_DEBUG_ITEMS", "1");
        const float clock = app.world().resource<dunevar::game::ActiveRace>()->race.clock;
        EXPECT_EQ(frame_output(), fmt::format("t {:.2f} shots [\"Banana d0 age0.00\"] ents 1\n", clock));
    }
    EXPECT_EQ(frame_output(), "") << "switched off again";
}

TEST(ItemWindow, SpawnedAtTheTopCentreWithIconAndCount) {
    namespace mk64 = dunevar::mk64;
    auto props = std::make_shared<mk64::PropSet>();
    // Each icon is a single RGBA pixel, which is enough to fill the 16 image slots.
    for (std::uint8_t i = 0; i < 16; ++i)
        props->icons.push_back({std::vector<std::uint8_t>{i, i, i, 255}, 1, 1});
    props->player_items.resize(8);
    props->computer_items.resize(8);
    auto source = std::make_shared<support::FakeCourseSource>();
    source->props = props;
    dunevar::game::GameContent content;
    content.source = source;

    engine::App app;
    app.init_resource<engine::Assets<engine::Image>>();
    app.init_resource<engine::Assets<engine::Mesh>>();
    app.init_resource<engine::Assets<engine::StandardMaterial>>();
    dunevar::race::Race race = support::flat_loop_race();
    engine::World& w = app.world();
    {
        // Spawning only records commands, so the queue has to be applied before the queries below
        // can find the window.
        engine::CommandQueue queue;
        engine::Commands commands(w, queue);
        dunevar::game::spawn_items_view(commands, content, race, *w.resource_mut<engine::Assets<engine::Image>>(),
                                        *w.resource_mut<engine::Assets<engine::Mesh>>(),
                                        *w.resource_mut<engine::Assets<engine::StandardMaterial>>(),
                                        dunevar::game::Screen::Race);
        queue.apply(w);
    }
    ASSERT_TRUE(race.item_tables.has_value()) << "the cartridge's tables go into the race";
    const auto* assets = w.resource<dunevar::game::ItemViewAssets>();
    ASSERT_TRUE(assets);
    EXPECT_EQ(assets->icons.size(), 16u);

    using engine::Val;
    std::size_t windows = 0;
    // Asking for Children and StateScoped together with the node parts picks out the window
    // itself, not the icon and the count inside it.
    for (auto [entity, node, border, background, scoped, children] :
         engine::Query<engine::Entity, const engine::UiNode, const engine::BorderColor, const engine::BackgroundColor,
                       const engine::StateScoped<dunevar::game::Screen>, const engine::Children>(w)) {
        ++windows;
        EXPECT_EQ(node.position_type, engine::PositionType::Absolute);
        EXPECT_EQ(node.left, Val::percent(50.0f));
        // The 50 percent offset puts the left edge at the middle of the screen, so the window is
        // pulled back by half its width of 120.
        EXPECT_EQ(node.margin.left, Val::px(-60.0f));  // centred
        EXPECT_EQ(node.top, Val::px(14.0f));
        EXPECT_EQ(node.width, Val::px(120.0f));
        EXPECT_EQ(node.height, Val::px(96.0f));
        EXPECT_EQ(node.border, engine::UiRect::all(Val::px(3.0f)));
        EXPECT_EQ(border.color, engine::Color::srgba(1.0f, 1.0f, 1.0f, 0.85f));
        EXPECT_EQ(background.color, engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.35f));
        EXPECT_EQ(scoped.value, dunevar::game::Screen::Race);
        ASSERT_EQ(children.size(), 2u);

        // The order of the children is fixed: the icon first, then the count on top of it.
        const engine::Entity icon = children.get()[0];
        ASSERT_TRUE(w.has<dunevar::game::ItemWindow>(icon));
        EXPECT_EQ(w.get<engine::UiNode>(icon)->width, Val::percent(100.0f));
        EXPECT_EQ(w.get<engine::UiNode>(icon)->height, Val::percent(100.0f));
        EXPECT_EQ(w.get<engine::ImageNode>(icon)->image, assets->icons[0]);

        const engine::Entity count = children.get()[1];
        ASSERT_TRUE(w.has<dunevar::game::ItemCount>(count));
        const engine::UiNode* count_node = w.get<engine::UiNode>(count);
        EXPECT_EQ(count_node->position_type, engine::PositionType::Absolute);
        EXPECT_EQ(count_node->right, Val::px(4.0f));
        EXPECT_EQ(count_node->bottom, Val::px(0.0f));
        EXPECT_EQ(w.get<engine::Text>(count)->value, "");
        EXPECT_EQ(w.get<engine::TextFont>(count)->font_size, 26.0f);
        EXPECT_EQ(w.get<engine::TextColor>(count)->color, engine::Color::white());
    }
    // Also catches the case where the query matched nothing and none of the checks in the loop
    // ran.
    EXPECT_EQ(windows, 1u);
}

}  // namespace
