#pragma once
// The menu panels' controls: a keyboard key together with a button of any
// connected gamepad, pressed while either is held and just pressed when
// either went down this frame. Either input may be missing (a run without
// input devices); a missing one reads as nothing pressed.

#include <optional>

#include "engine/input.hpp"

namespace dunevar::game {

struct MenuKeys {
    engine::ButtonInput<engine::KeyCode>* keys = nullptr;
    engine::Gamepads* pads = nullptr;

    bool pressed(engine::KeyCode key, std::optional<engine::GamepadButton> pad = std::nullopt) const;
    bool just_pressed(engine::KeyCode key, std::optional<engine::GamepadButton> pad = std::nullopt) const;
    bool pad_just_pressed(engine::GamepadButton pad) const;
    // Marks the key handled for the rest of the frame, with the pad button
    // that pairs with it (arrows and the D-pad, Enter and Start, Esc and
    // Select).
    void consume(engine::KeyCode key);
};

}  // namespace dunevar::game
