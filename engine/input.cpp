/*
 * Turns raw stick and trigger values into settled ones and keeps the list of connected pads.
 * Button edges live in each pad's ButtonInput, which the Gamepads queries search pad by pad.
 */
#include "engine/input.hpp"

#include <cmath>

namespace engine {

float settle_stick_axis(float raw) {
    // The negated >= catches NaN because comparisons with it are false; std::clamp would let it
    // through.
    if (!(std::abs(raw) >= 0.05f)) return 0.0f;  // NaN reads 0 too
    return std::clamp(raw, -1.0f, 1.0f);
}

void set_trigger(Gamepad& pad, GamepadAxis axis, GamepadButton button, float value) {
    if (!std::isfinite(value)) value = 0.0f;
    value = std::clamp(value, 0.0f, 1.0f);
    pad.axes[static_cast<std::size_t>(axis)] = value;
    // Between the thresholds the button keeps its state: 0.7 on the way up does not press, 0.8
    // does, 0.7 on the way down still holds, 0.6 releases.
    if (value >= 0.75f) {
        pad.buttons.press(button);
    } else if (value < 0.65f) {
        pad.buttons.release(button);
    }
}

Gamepad& Gamepads::connect(std::int32_t id, std::string name) {
    if (Gamepad* existing = find(id)) return *existing;
    // Growing the vector can move the pads, so references from connect or find must not be kept
    // across a later connect or disconnect.
    Gamepad& pad = pads_.emplace_back();
    pad.id = id;
    pad.name = std::move(name);
    return pad;
}

bool Gamepads::disconnect(std::int32_t id) {
    auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Gamepad& p) { return p.id == id; });
    if (it == pads_.end()) return false;
    pads_.erase(it);
    return true;
}

Gamepad* Gamepads::find(std::int32_t id) {
    for (Gamepad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

bool Gamepads::any_pressed(GamepadButton b) const {
    return std::any_of(pads_.begin(), pads_.end(), [&](const Gamepad& p) { return p.buttons.pressed(b); });
}

bool Gamepads::any_just_pressed(GamepadButton b) const {
    return std::any_of(pads_.begin(), pads_.end(),
                       [&](const Gamepad& p) { return p.buttons.just_pressed(b); });
}

bool Gamepads::clear_just_pressed(GamepadButton b) {
    bool any = false;
    // The call stands left of || so that it runs for every pad; swapped, it would stop after the
    // first hit.
    for (Gamepad& p : pads_) any = p.buttons.clear_just_pressed(b) || any;
    return any;
}

void Gamepads::clear() {
    for (Gamepad& p : pads_) p.buttons.clear();
}

void InputPlugin::build(App& app) {
    app.init_resource<ButtonInput<KeyCode>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<Gamepads>();
    app.add_event<MouseWheel>();
}

}  // namespace engine
