/*
 * Builds the fixed layout of the race HUD as empty text nodes tagged with a HudKind, which is how
 * update_race_hud later knows what to write into each. Two texts flow in the root's row, while the
 * centre and bottom messages sit in absolute strips so that they take no room in that row.
 */
#include "game/race/race_hud.hpp"

#include "engine/ui_node.hpp"

namespace dunevar::game {
namespace {

struct TextStyle {
    float size = 20.0f;
    engine::Color color = engine::Color::white();
    engine::JustifyText justify = engine::JustifyText::Left;
};

engine::EntityCommands spawn_text(engine::ChildBuilder& parent, engine::UiNode node, HudKind kind,
                                  const TextStyle& style, const engine::TextShadow& shadow) {
    return parent.spawn(node, engine::Text(), engine::TextFont{{}, style.size}, engine::TextColor{style.color},
                        engine::TextLayout{style.justify, engine::LineBreak::WordBoundary}, shadow, Hud{kind});
}

// A full-width strip out of the root's row whose children sit centred.
engine::UiNode strip() {
    engine::UiNode node;
    node.position_type = engine::PositionType::Absolute;
    node.left = engine::Val::px(0.0f);
    node.right = engine::Val::px(0.0f);
    node.justify_content = engine::JustifyContent::Center;
    return node;
}

}  // namespace

void spawn_race_hud(engine::ChildBuilder& root, const engine::TextShadow& shadow) {
    spawn_text(root, {}, HudKind::Status, {28.0f}, shadow);

    engine::UiNode centre = strip();
    centre.top = engine::Val::percent(30.0f);
    root.spawn(centre).with_children([&](engine::ChildBuilder& strip_children) {
        spawn_text(strip_children, {}, HudKind::Centre,
                   {72.0f, engine::Color::srgb(1.0f, 0.85f, 0.2f), engine::JustifyText::Center}, shadow);
        engine::UiNode below;
        // Out of the flow, so a long result table cannot push the centre message sideways.
        below.position_type = engine::PositionType::Absolute;
        below.top = engine::Val::px(190.0f);
        spawn_text(strip_children, below, HudKind::Result, {26.0f, engine::Color::srgb(1.0f, 0.95f, 0.8f)}, shadow);
    });

    // Must be spawned after the status text, because the row places its flowing children in order.
    spawn_text(root, {}, HudKind::PlaceSpeed, {40.0f, engine::Color::white(), engine::JustifyText::Right}, shadow);

    engine::UiNode bottom = strip();
    bottom.bottom = engine::Val::px(36.0f);
    root.spawn(bottom).with_children([&](engine::ChildBuilder& strip_children) {
        spawn_text(strip_children, {}, HudKind::Banner, {54.0f, engine::Color::srgb(1.0f, 0.5f, 0.08f)}, shadow);
    });
}

}  // namespace dunevar::game
