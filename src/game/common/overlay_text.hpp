#pragma once
// The overlays that belong to no screen (metrics, diagnostics, updater
// status) are one kind of node: white text in the built-in font on a
// background, placed absolutely, spawned hidden for their system to show.

#include <utility>

#include "engine/color.hpp"
#include "engine/commands.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"

namespace dunevar::game {

// `node` holds the placement and padding; it is spawned with display none.
template <typename Marker>
void spawn_overlay_text(engine::Commands& commands, engine::UiNode node, float font_size, engine::Color background,
                        int z_index, Marker marker) {
    node.display = engine::Display::None;
    node.position_type = engine::PositionType::Absolute;
    commands.spawn(std::move(node), engine::Text(), engine::TextFont{{}, font_size},
                   engine::TextColor{engine::Color::white()}, engine::BackgroundColor{background},
                   engine::ZIndex{z_index}, std::move(marker));
}

}  // namespace dunevar::game
