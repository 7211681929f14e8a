/*
 * Turns the cursor and the left mouse button into an Interaction state for each UI entity that has
 * one. The update first walks the UI stack to collect the entities under the cursor, then sets
 * every Interaction from that list, the button and the previous state. The list lives in
 * system-local scratch and is cleared on each run.
 */
#include "engine/button.hpp"

#include <algorithm>
#include <optional>

#include "engine/camera.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace engine {

namespace {

// An entity without InheritedVisibility counts as visible.
bool shown(World& world, Entity e, const ComputedUiNode& node) {
    if (!node.laid_out()) return false;
    const InheritedVisibility* v = world.get<InheritedVisibility>(e);
    return !v || v->visible;
}

}  // namespace

// Parts the entity already has keep their values.
void add_button_parts(World& world, Entity e) {
    if (!world.has<Interaction>(e)) world.insert(e, Interaction::None);
    if (!world.has<FocusPolicy>(e)) world.insert(e, FocusPolicy::Block);
}

void update_ui_focus(World& world, Local<UiFocusScratch> scratch) {
    std::optional<glm::vec2> cursor;
    for (const Window& w : Query<const Window, With<PrimaryWindow>>(world))
        if (w.cursor_position) cursor = *w.cursor_position * w.resolution.scale_factor();
    const ButtonInput<MouseButton>* mouse = world.resource<ButtonInput<MouseButton>>();
    const bool held = mouse && mouse->pressed(MouseButton::Left);
    const bool went_down = mouse && mouse->just_pressed(MouseButton::Left);

    std::vector<Entity>& hovered = scratch->hovered;
    hovered.clear();
    const UiStack* stack = world.resource<UiStack>();
    if (cursor && stack) {
        // Walks the stack from its end, so later entries get the cursor first.
        for (auto it = stack->order.rbegin(); it != stack->order.rend(); ++it) {
            const Entity e = *it;
            const ComputedUiNode* node = world.get<ComputedUiNode>(e);
            if (!node || !shown(world, e, *node) || !node->contains(*cursor)) continue;
            const Camera* camera = world.get<Camera>(node->camera);
            // Skipped before its policy is read, so a node drawn to another target cannot block
            // those below.
            if (!camera || !camera->target.is_window()) continue;
            if (world.has<Interaction>(e)) hovered.push_back(e);
            // A blocking node ends the walk even if it has no Interaction itself; one without a
            // policy lets the cursor through.
            const FocusPolicy* policy = world.get<FocusPolicy>(e);
            if (policy && *policy == FocusPolicy::Block) break;
        }
    }

    for (auto [e, interaction] : Query<Entity, Interaction>(world)) {
        const ComputedUiNode* node = world.get<ComputedUiNode>(e);
        const bool live = node && shown(world, e, *node);
        const bool over = std::find(hovered.begin(), hovered.end(), e) != hovered.end();
        Interaction next = Interaction::None;
        // A press lasts while the button is held, even after the cursor leaves the node, but ends
        // once the node is hidden.
        if (live && interaction.get() == Interaction::Pressed && held) {
            next = Interaction::Pressed;
        } else if (over) {
            // Only the frame of the click starts a press, so dragging a held button onto a node
            // gives Hovered.
            next = went_down ? Interaction::Pressed : Interaction::Hovered;
        }
        interaction.set_if_neq(next);
    }
}

}  // namespace engine
