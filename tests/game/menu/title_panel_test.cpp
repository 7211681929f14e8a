// The title panel's nodes: one of each marker (two previews), the title
// and subtitle texts, the right column's fixed width and the left column's
// limits, with and without the turntable's preview image.

#include <gtest/gtest.h>

#include "engine/button.hpp"
#include "engine/commands.hpp"
#include "engine/hierarchy.hpp"
#include "engine/image.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "game/menu/settings_screen.hpp"
#include "game/menu/title_panel.hpp"

namespace {

using namespace dunevar::game;

// Walks the query and counts matches. It tests for the marker only, so a node with several markers
// is counted once under each of them.
template <typename Marker>
std::size_t count(engine::World& w) {
    std::size_t n = 0;
    for (engine::Entity e : engine::Query<engine::Entity, engine::With<Marker>>(w)) {
        (void)e;
        ++n;
    }
    return n;
}

// Puts the panel under a plain root node, as its builder needs a parent. Spawning is only queued
// at first, and the returned id leads to the finished tree once the queue has been applied.
engine::Entity spawn_in_root(engine::World& w, std::optional<engine::Handle<engine::Image>> preview) {
    engine::CommandQueue queue;
    engine::Commands commands(w, queue);
    const engine::Entity root = commands.spawn(engine::UiNode{}).id();
    commands.entity(root).with_children([&](engine::ChildBuilder& b) { spawn_title_panel(b, preview); });
    // Nothing can be queried before this point. Both tests look at the world straight after this
    // helper returns.
    queue.apply(w);
    return root;
}

TEST(TitlePanel, SpawnsOneNodePerMarkerAndThePreviewWhenThereIsAnImage) {
    struct Case {
        const char* name;
        bool image;
        std::size_t previews;
    };
    // The image node carries the Preview marker as well, so there are two previews with an image
    // and one without.
    const Case cases[] = {{"with the turntable image", true, 2}, {"without it", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::World w;
        // The store only has to hand out a handle here; the panel is given the handle and not the
        // image.
        engine::Assets<engine::Image> images;
        std::optional<engine::Handle<engine::Image>> preview;
        if (c.image) preview = images.add(engine::Image::new_render_target(560, 360));
        spawn_in_root(w, preview);
        EXPECT_EQ(count<MenuText>(w), 1u);
        EXPECT_EQ(count<CarName>(w), 1u);
        EXPECT_EQ(count<Preview>(w), c.previews);
        EXPECT_EQ(count<SettingsButton>(w), 1u);
        EXPECT_EQ(count<engine::ImageNode>(w), c.image ? 1u : 0u);
        // Without an image this loop has no turns, which is why reading the optional inside it is
        // sound. The count above has already fixed the number of turns.
        for (auto [e, node] : engine::Query<engine::Entity, const engine::ImageNode>(w)) {
            EXPECT_EQ(node.image, *preview);
            EXPECT_TRUE(w.get<Preview>(e));
            // The node has the same 560 by 360 size as the render target made above.
            EXPECT_EQ(w.get<engine::UiNode>(e)->width, engine::Val::px(560.0f));
            EXPECT_EQ(w.get<engine::UiNode>(e)->height, engine::Val::px(360.0f));
        }
    }
}

TEST(TitlePanel, TextsAndColumnSizes) {
    engine::World w;
    const engine::Entity root = spawn_in_root(w, std::nullopt);
    std::vector<std::string> texts;
    for (const engine::Text& t : engine::Query<const engine::Text>(w)) texts.push_back(t.value);
    // The list is in query order as well as content, so adding a text or moving one within the
    // panel changes it. Two of the texts start empty.
    EXPECT_EQ(texts, (std::vector<std::string>{"DUNEVAR",
                                               "Mario Kart 64 + Cruis'n Exotica tracks and cars\nBuild 2026.10.13-r27",
                                               "", "", "Settings  [F1]"}));

    const engine::Children* columns = w.get<engine::Children>(root);
    ASSERT_TRUE(columns);
    // Both columns are fetched by index below, so the count is required first.
    ASSERT_EQ(columns->size(), 2u);
    const engine::UiNode& left = *w.get<engine::UiNode>(columns->get()[0]);
    EXPECT_EQ(left.width, engine::Val::percent(50.0f));
    // Half the width applies until the root is 1240 px wide; from there on the column stays at
    // 620.
    EXPECT_EQ(left.max_width, engine::Val::px(620.0f));
    EXPECT_EQ(left.flex_direction, engine::FlexDirection::Column);
    const engine::UiNode& right = *w.get<engine::UiNode>(columns->get()[1]);
    // Absolute placement takes the right column out of the row, so it does not push the left one
    // aside.
    EXPECT_EQ(right.position_type, engine::PositionType::Absolute);
    // Width, minimum and maximum are equal and shrinking is off, so neither a narrow window nor
    // long content can change the 560.
    EXPECT_EQ(right.width, engine::Val::px(560.0f));
    EXPECT_EQ(right.min_width, engine::Val::px(560.0f));
    EXPECT_EQ(right.max_width, engine::Val::px(560.0f));
    EXPECT_EQ(right.flex_shrink, 0.0f);
    for (auto [e, button] : engine::Query<engine::Entity, const engine::BackgroundColor, engine::With<SettingsButton>>(w)) {
        (void)e;
        EXPECT_EQ(button.color, engine::Color::srgb(0.1f, 0.15f, 0.25f));
    }
}

}  // namespace
