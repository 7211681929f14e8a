/*
 * Answers menu input queries by asking the keyboard first and the gamepads second, each behind a
 * null check. Consuming a key clears its just-pressed mark on both devices.
 */
#include "game/widgets/menu_keys.hpp"

namespace dunevar::game {

namespace {

using engine::GamepadButton;
using engine::KeyCode;

// Used by consume() alone; the queries take the pad button their caller names. A caller that pairs
// a key differently must not expect consume() to clear that button.
std::optional<GamepadButton> paired_button(KeyCode key) {
    switch (key) {
        case KeyCode::ArrowUp: return GamepadButton::DPadUp;
        case KeyCode::ArrowDown: return GamepadButton::DPadDown;
        case KeyCode::ArrowLeft: return GamepadButton::DPadLeft;
        case KeyCode::ArrowRight: return GamepadButton::DPadRight;
        case KeyCode::Enter: return GamepadButton::Start;
        case KeyCode::Escape: return GamepadButton::Select;
        default: return std::nullopt;
    }
}

}  // namespace

bool MenuKeys::pressed(KeyCode key, std::optional<GamepadButton> pad) const {
    if (keys && keys->pressed(key)) return true;
    return pad && pads && pads->any_pressed(*pad);
}

bool MenuKeys::just_pressed(KeyCode key, std::optional<GamepadButton> pad) const {
    if (keys && keys->just_pressed(key)) return true;
    return pad && pad_just_pressed(*pad);
}

bool MenuKeys::pad_just_pressed(GamepadButton pad) const { return pads && pads->any_just_pressed(pad); }

void MenuKeys::consume(KeyCode key) {
    if (keys) keys->clear_just_pressed(key);
    // A key without a pair clears only its keyboard mark.
    if (const std::optional<GamepadButton> pad = paired_button(key); pad && pads) pads->clear_just_pressed(*pad);
}

}  // namespace dunevar::game
