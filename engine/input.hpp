#pragma once
// Input state, fed by the platform layer before each frame's systems run.
// ButtonInput<T> tells, for keys and buttons, which are held, which went
// down this frame and which came up; a system that consumes a press clears
// it, so systems after it in the same frame no longer see it.
//
// Resources: ButtonInput<KeyCode> (physical keys, named by their place on a
// US keyboard), ButtonInput<MouseButton>, Gamepads (every connected pad with
// its buttons and axes). The cursor lives in the Window it is over.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/app.hpp"

namespace engine {

template <typename T>
class ButtonInput {
public:
    // A press of a button already held is not a new press.
    void press(T b) {
        if (contains(pressed_, b)) return;
        pressed_.push_back(b);
        just_pressed_.push_back(b);
    }
    void release(T b) {
        if (!erase(pressed_, b)) return;
        just_released_.push_back(b);
    }
    void release_all() {
        for (T b : pressed_) just_released_.push_back(b);
        pressed_.clear();
    }
    bool pressed(T b) const { return contains(pressed_, b); }
    bool just_pressed(T b) const { return contains(just_pressed_, b); }
    bool just_released(T b) const { return contains(just_released_, b); }
    bool any_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return pressed(b); });
    }
    bool any_just_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return just_pressed(b); });
    }
    // Consumes this frame's press of b (the button stays held); true when
    // there was one.
    bool clear_just_pressed(T b) { return erase(just_pressed_, b); }
    bool clear_just_released(T b) { return erase(just_released_, b); }
    // Starts a new frame: forgets what went down or up in the last one.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }
    // Forgets everything, held buttons included (focus lost).
    void reset_all() {
        pressed_.clear();
        clear();
    }
    std::span<const T> get_pressed() const { return pressed_; }
    std::span<const T> get_just_pressed() const { return just_pressed_; }

private:
    static bool contains(const std::vector<T>& v, T b) {
        return std::find(v.begin(), v.end(), b) != v.end();
    }
    static bool erase(std::vector<T>& v, T b) {
        auto it = std::find(v.begin(), v.end(), b);
        if (it == v.end()) return false;
        v.erase(it);
        return true;
    }
    std::vector<T> pressed_;
    std::vector<T> just_pressed_;
    std::vector<T> just_released_;
};

enum class KeyCode : std::uint16_t {
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Escape, Backspace, Tab, Space,
    Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote,
    Comma, Period, Slash, CapsLock,
    PrintScreen, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
    ArrowRight, ArrowLeft, ArrowDown, ArrowUp,
    NumLock, NumpadDivide, NumpadMultiply, NumpadSubtract, NumpadAdd, NumpadEnter,
    Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, Numpad0,
    NumpadDecimal,
    ControlLeft, ShiftLeft, AltLeft, SuperLeft, ControlRight, ShiftRight, AltRight, SuperRight,
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

// Mouse wheel movement in lines (an event).
struct MouseWheel {
    float x = 0.0f;
    float y = 0.0f;
};

// Named by position: South is the bottom face button (A on most pads).
enum class GamepadButton : std::uint8_t {
    South, East, North, West,
    LeftTrigger, RightTrigger,    // shoulder buttons
    LeftTrigger2, RightTrigger2,  // analog triggers, pressed past a threshold
    Select, Start, Mode, LeftThumb, RightThumb,
    DPadUp, DPadDown, DPadLeft, DPadRight,
};

enum class GamepadAxis : std::uint8_t {
    LeftStickX, LeftStickY,    // -1 .. 1; y up
    RightStickX, RightStickY,
    LeftZ, RightZ,             // the analog triggers, 0 .. 1
};
inline constexpr std::size_t gamepad_axis_count = 6;

struct Gamepad {
    std::int32_t id = 0;  // the platform's id for the connection
    std::string name;
    ButtonInput<GamepadButton> buttons;
    std::array<float, gamepad_axis_count> axes{};

    float axis(GamepadAxis a) const { return axes[static_cast<std::size_t>(a)]; }
    glm::vec2 left_stick() const {
        return {axis(GamepadAxis::LeftStickX), axis(GamepadAxis::LeftStickY)};
    }
};

// A stick axis with its dead zone: |v| below 0.05 reads 0, the rest is
// clamped to [-1, 1].
float settle_stick_axis(float raw);
// Sets an analog trigger's axis and its button: pressed from 0.75 up,
// released again below 0.65, so a trigger held near one value does not
// chatter.
void set_trigger(Gamepad& pad, GamepadAxis axis, GamepadButton button, float value);

class Gamepads {
public:
    Gamepad& connect(std::int32_t id, std::string name);
    bool disconnect(std::int32_t id);
    Gamepad* find(std::int32_t id);
    std::span<Gamepad> pads() { return pads_; }
    std::span<const Gamepad> pads() const { return pads_; }

    bool any_pressed(GamepadButton b) const;
    bool any_just_pressed(GamepadButton b) const;
    // Consumes this frame's press of b on every pad.
    bool clear_just_pressed(GamepadButton b);
    void clear();

private:
    std::vector<Gamepad> pads_;
};

// Inserts the input resources and the MouseWheel event.
class InputPlugin final : public Plugin {
public:
    void build(App& app) override;
};

}  // namespace engine
