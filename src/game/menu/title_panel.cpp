/*
 * Builds the menu's title area as two columns under the given root: title, build line and
 * description on the left, car picture, car name and settings button on the right. Texts that
 * change are spawned empty with a marker component, through which other systems find and fill
 * them; nothing here runs again after the spawn.
 */
#include "game/menu/title_panel.hpp"

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "engine/button.hpp"
#include "engine/color.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "game/menu/settings_screen.hpp"

namespace dunevar::game {
namespace {

using engine::Val;

constexpr float column_limit = 620.0f;
constexpr float preview_width = 560.0f;
constexpr float preview_height = 360.0f;

engine::TextShadow title_shadow() {
    return engine::TextShadow{{4.0f, 4.0f}, engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.75f)};
}

engine::TextFont font(float size) { return engine::TextFont{{}, size}; }

}  // namespace

// Without a preview image only the picture node is left out; the car name and the button are still
// spawned.
void spawn_title_panel(engine::ChildBuilder& root, std::optional<engine::Handle<engine::Image>> preview) {
    engine::UiNode left;
    // Half the parent's width up to the limit: a parent 1000 px wide gives 500, and from 1240 px
    // on the column stays at 620. The zero minimum lets it shrink below the width of its content.
    left.width = Val::percent(50.0f);
    left.min_width = Val::px(0.0f);
    left.max_width = Val::px(column_limit);
    left.flex_direction = engine::FlexDirection::Column;
    left.row_gap = Val::px(18.0f);
    root.spawn(std::move(left)).with_children([](engine::ChildBuilder& column) {
        column.spawn(engine::UiNode{}, engine::Text("DUNEVAR"), font(72.0f),
                     engine::TextColor{engine::Color::srgb(1.0f, 0.78f, 0.2f)}, title_shadow());
        column.spawn(engine::UiNode{},
                     engine::Text(fmt::format("Mario Kart 64 + Cruis'n Exotica tracks and cars\nBuild {}",
                                              base::version_text)),
                     font(24.0f), engine::TextColor{engine::Color::srgb(0.7f, 0.8f, 1.0f)}, title_shadow());
        engine::UiNode description;
        description.max_width = Val::px(column_limit);
        // describe_menu_course looks up this text by its MenuText marker.
        column.spawn(std::move(description), engine::Text(), font(24.0f), engine::TextColor{}, title_shadow(),
                     MenuText{});
    });

    engine::UiNode right;
    // Absolute placement takes this column out of the flow, so it does not squeeze the left one.
    right.position_type = engine::PositionType::Absolute;
    right.right = Val::px(40.0f);
    right.top = Val::px(40.0f);
    right.width = right.min_width = right.max_width = Val::px(preview_width);
    right.flex_shrink = 0.0f;
    right.flex_direction = engine::FlexDirection::Column;
    right.row_gap = Val::px(8.0f);
    right.align_items = engine::AlignItems::Center;
    // `preview` is captured by reference, so the callback has to run before this function returns.
    root.spawn(std::move(right)).with_children([&preview](engine::ChildBuilder& column) {
        if (preview) {
            engine::UiNode picture;
            picture.width = Val::px(preview_width);
            picture.height = Val::px(preview_height);
            picture.flex_shrink = 0.0f;
            column.spawn(std::move(picture), engine::ImageNode{*preview}, engine::Visibility::Inherited, Preview{});
        }
        engine::UiNode name;
        name.width = Val::percent(100.0f);
        // A fixed height keeps the button below in place whatever the length of the name.
        name.height = name.min_height = Val::px(96.0f);
        name.flex_shrink = 0.0f;
        // The Preview marker makes the name disappear together with the picture while the settings
        // panel is open.
        column.spawn(std::move(name), engine::Text(), font(30.0f), engine::TextLayout{engine::JustifyText::Center},
                     engine::TextColor{engine::Color::srgb(1.0f, 0.85f, 0.3f)}, title_shadow(),
                     engine::Visibility::Inherited, CarName{}, Preview{});

        engine::UiNode button;
        button.padding = engine::UiRect::axes(Val::px(24.0f), Val::px(10.0f));
        // Carries no Preview marker, so opening the settings does not hide it. SettingsButton is
        // what handle_settings_input filters on to notice a click.
        column
            .spawn(std::move(button), engine::Button{}, engine::BackgroundColor{engine::Color::srgb(0.1f, 0.15f, 0.25f)},
                   SettingsButton{})
            .with_children([](engine::ChildBuilder& label) {
                label.spawn(engine::UiNode{}, engine::Text("Settings  [F1]"), font(24.0f), engine::TextColor{});
            });
    });
}

}  // namespace dunevar::game
