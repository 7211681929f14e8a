#pragma once
// Buttons: interface nodes that answer the mouse. A node with Button gets
// an Interaction, which the focus system sets before each frame's systems
// (PreUpdate) from the primary window's cursor, the left mouse button and
// the boxes of the previous frame's layout:
//   Pressed  from the frame the left button goes down over the node, for as
//            long as the button is held (wherever the cursor goes);
//   Hovered  while the cursor is over it otherwise;
//   None     else, and whenever the node is hidden or not laid out.
// The value is written only when it changes, so "pressed in this frame" is
// an Interaction that changed to Pressed: a system sees it once per click.
//
// The cursor reaches the topmost node under it (drawing order) and every
// node below it down to the first one whose FocusPolicy is Block; buttons
// block unless given FocusPolicy::Pass, other nodes let it through unless
// given Block.

#include <cstdint>
#include <vector>

#include "engine/entity.hpp"
#include "engine/system.hpp"
#include "engine/world.hpp"

namespace engine {

struct Button {};

enum class Interaction : std::uint8_t { None, Hovered, Pressed };

enum class FocusPolicy : std::uint8_t { Block, Pass };

// What a Button brings along: Interaction and, unless it has one,
// FocusPolicy::Block.
void add_button_parts(World& world, Entity e);

struct UiFocusScratch {
    std::vector<Entity> hovered;
};
void update_ui_focus(World& world, Local<UiFocusScratch> scratch);

}  // namespace engine
