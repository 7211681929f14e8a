#pragma once
// An engine button of the menu panels: a padded box in its colour that
// carries the panel's own button component, with its label as one text
// child. The button starts with no interaction, so a panel's input system
// reads clicks the same way with or without the pointer system.

#include <string>

#include "engine/button.hpp"
#include "engine/change.hpp"
#include "engine/color.hpp"
#include "engine/commands.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"

namespace dunevar::game {

struct MenuButtonStyle {
    engine::UiRect padding;
    engine::Color background;
    float font_size = 18.0f;  // interface pixels
};

template <class Kind>
engine::EntityCommands spawn_menu_button(engine::ChildBuilder& parent, std::string label,
                                         const MenuButtonStyle& style, Kind kind) {
    engine::UiNode node;
    node.padding = style.padding;
    engine::EntityCommands button = parent.spawn(node, engine::Button{}, engine::Interaction::None,
                                                 engine::BackgroundColor{style.background}, std::move(kind));
    button.with_children([&](engine::ChildBuilder& b) {
        b.spawn(engine::UiNode{}, engine::Text(std::move(label)), engine::TextFont{{}, style.font_size});
    });
    return button;
}

// The button went down this frame: its interaction changed to pressed.
inline bool clicked(const engine::Ref<engine::Interaction>& interaction) {
    return interaction.is_changed() && *interaction == engine::Interaction::Pressed;
}

}  // namespace dunevar::game
