/*
 * Connects SDL to the engine's world: one window with its OpenGL context, and the input devices.
 * Data flows both ways. pump drains SDL's queue and handle turns each event into changes of the
 * input resources, the Window component or engine events, while apply_window carries changes the
 * game made to the Window component back to SDL. applied_size_ is shared by both directions and
 * keeps a resize by the user from being undone as if the game had asked for the old size. Without
 * a primary window, the SDL window stays hidden and serves only to hold the context.
 */
#include "engine/gl/platform.hpp"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

#include "engine/log.hpp"
#include "engine/query.hpp"

namespace engine::gl {

namespace {

constexpr std::string_view log_target = "engine::window";

Entity find_primary(World& world) {
    // Returns on the first match; the query's order decides if several entities carry both
    // components.
    for (Entity e : Query<Entity, With<Window>, With<PrimaryWindow>>(world)) return e;
    return Entity::null();
}

// The face buttons are mapped from SDL's letters to places on the pad. The shoulder buttons become
// LeftTrigger and RightTrigger, whereas the analog triggers below them arrive as axis events and
// use LeftTrigger2 and RightTrigger2. Buttons without a counterpart give nothing, and handle drops
// them.
std::optional<GamepadButton> pad_button(int b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
        case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
        case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
        case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
        case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
        case SDL_CONTROLLER_BUTTON_GUIDE: return GamepadButton::Mode;
        case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::LeftThumb;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::RightThumb;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftTrigger;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightTrigger;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
        default: return std::nullopt;
    }
}

// The two side buttons, which SDL only numbers, become Back and Forward.
std::optional<MouseButton> mouse_button(int b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        default: return std::nullopt;
    }
}

template <typename E>
void send(World& world, E event) {
    // A world without the Events resource for this type drops the event silently.
    if (Mut<Events<E>> events = world.resource_mut<Events<E>>()) events->send(std::move(event));
}

// SDL reports window sizes in points; where the system scales (high-DPI
// displays on some platforms) the drawable has more pixels than points.
float system_scale_factor(SDL_Window* w, float pixels_per_point) {
    // A ratio other than 1 already is the system's scale, measured from the real window, so the
    // DPI query is not needed.
    if (pixels_per_point != 1.0f) return pixels_per_point;
#ifdef _WIN32
    // On Windows 96 DPI stands for 100 %, so a display at 144 DPI gives 1.5. The result is held
    // between 1 and 4, and a failed query falls through to 1.
    float ddpi = 0.0f;
    if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(w), &ddpi, nullptr, nullptr) == 0 && ddpi > 0.0f)
        return std::clamp(ddpi / 96.0f, 1.0f, 4.0f);
#else
    (void)w;
#endif
    return 1.0f;
}

}  // namespace

// Maps the physical key, not the character it types, so a binding keeps its place on every
// keyboard layout. The range cases add the distance from the first key: SDL_SCANCODE_C is 2 past A
// and becomes KeyA + 2. That needs the matching KeyCode values to be consecutive and in the same
// order; inserting one in the middle would shift the keys after it.
std::optional<KeyCode> key_from_scancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        // SDL places 0 after 9, on the main row as on the keypad, so both zeros are mapped singly
        // rather than through the ranges that start at 1.
        case SDL_SCANCODE_0: return KeyCode::Digit0;
        case SDL_SCANCODE_RETURN: return KeyCode::Enter;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
        case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
        case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
        case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
        case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
        case SDL_SCANCODE_INSERT: return KeyCode::Insert;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
        case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
        case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
        case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
        case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
        case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
        case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
        case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
        case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
        case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
        case SDL_SCANCODE_LGUI: return KeyCode::SuperLeft;
        case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
        case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
        case SDL_SCANCODE_RALT: return KeyCode::AltRight;
        case SDL_SCANCODE_RGUI: return KeyCode::SuperRight;
        default: return std::nullopt;
    }
}

// The order matters: video system, context attributes, window, context, then the settings that
// need the real window. The platform object exists from the start, so on an early return its
// destructor frees whatever was already made. On success the context is current on the calling
// thread.
base::Result<std::shared_ptr<SdlPlatform>> SdlPlatform::create(World& world) {
    std::shared_ptr<SdlPlatform> p(new SdlPlatform());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // No display at all: a run without a window can still draw offscreen.
        const std::string first = SDL_GetError();
        // A world that asks for a window must not silently run without one, so the offscreen
        // driver is tried only when there is no primary window.
        if (!find_primary(world).is_null()) return base::fail("opening the video system: {}", first);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return base::fail("opening the video system: {}; offscreen: {}", first, SDL_GetError());
    }
    // Gamepads are optional: a failure here is logged and start-up goes on.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        log_warn(log_target, "no gamepads: {}", SDL_GetError());

    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // the scene has depth buffers of its own

    p->primary_ = find_primary(world);
    const Window* spec = p->primary_.is_null() ? nullptr : world.get<Window>(p->primary_);
    // Hidden until size, title and swap interval are in place. The high-DPI flag lets the drawable
    // have more pixels than the window has points.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    int w = 1, h = 1;
    std::string title = "engine";
    if (spec) {
        if (spec->resizable) flags |= SDL_WINDOW_RESIZABLE;
        // SDL takes this size as points although it is in pixels, because the ratio between them
        // is unknown until the window exists. apply_window corrects the size afterwards.
        w = static_cast<int>(spec->resolution.physical_width());
        h = static_cast<int>(spec->resolution.physical_height());
        title = spec->title;
    }
    p->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window_) return base::fail("creating the window: {}", SDL_GetError());
    p->context_ = SDL_GL_CreateContext(p->window_);
    if (!p->context_) return base::fail("creating an OpenGL 3.3 core context: {}", SDL_GetError());
    SDL_GL_MakeCurrent(p->window_, p->context_);

    if (spec) {
        int pw = 0, ph = 0;
        SDL_GL_GetDrawableSize(p->window_, &pw, &ph);
        // Asking for 1280 and getting a drawable 1280 wide gives 1; getting 2560 gives 2. Mouse
        // positions and later resizes are converted with this ratio.
        if (w > 0 && pw > 0) p->pixels_per_point_ = static_cast<float>(pw) / static_cast<float>(w);
        float scale = system_scale_factor(p->window_, p->pixels_per_point_);
        if (Mut<Window> win = world.get_mut<Window>(p->primary_)) {
            win->resolution.set_system_scale_factor(scale);
            win->focused = true;
        }
        // Has to be set before apply_window, which returns at once while it is false.
        p->visible_ = true;
        p->apply_window(world);
        SDL_ShowWindow(p->window_);
    }
    return p;
}

// Releases in reverse order of creation: the controllers while their subsystem still runs, the
// context before its window, and the subsystems last. The null checks cover a create that stopped
// halfway.
SdlPlatform::~SdlPlatform() {
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

glm::uvec2 SdlPlatform::drawable_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // In pixels, not points. Negative values become 0 first, as the cast to unsigned would turn
    // them into huge sizes.
    return glm::uvec2(static_cast<unsigned>(std::max(w, 0)), static_cast<unsigned>(std::max(h, 0)));
}

void SdlPlatform::make_current() { SDL_GL_MakeCurrent(window_, context_); }

void SdlPlatform::swap() {
    // Nothing is presented without a visible window, either because the app began without one or
    // because the primary window has since been closed.
    if (visible_) SDL_GL_SwapWindow(window_);
}

// Pushes the Window component's state to SDL. Each setting is compared with the value last
// applied, so calling this repeatedly costs no SDL calls while nothing changes.
void SdlPlatform::apply_window(World& world) {
    if (!visible_) return;
    if (!world.alive(primary_)) {
        // The primary window was closed; the app runs on without it.
        SDL_HideWindow(window_);
        // Nothing sets this back to true, so a window spawned later is not picked up. The SDL
        // window itself survives, since the context is still tied to it.
        visible_ = false;
        return;
    }
    const Window* win = world.get<Window>(primary_);
    if (!win) return;
    const glm::uvec2 want = win->resolution.physical_size();
    if (want != applied_size_) {
        // Recorded before the request, so a size the window system refuses is asked for once
        // rather than on every call.
        applied_size_ = want;
        if (want != drawable_size()) {
            // SDL wants points: 1280x720 pixels at a ratio of 2 become 640x360. The minimum of 1
            // keeps a tiny or zero size valid.
            SDL_SetWindowSize(window_, std::max(1, static_cast<int>(std::lround(want.x / pixels_per_point_))),
                              std::max(1, static_cast<int>(std::lround(want.y / pixels_per_point_))));
        }
    }
    if (win->title != applied_title_) {
        applied_title_ = win->title;
        SDL_SetWindowTitle(window_, win->title.c_str());
    }
    // Every mode other than AutoVsync presents without waiting.
    const int interval = win->present_mode == PresentMode::AutoVsync ? 1 : 0;
    if (interval != applied_interval_) {
        applied_interval_ = interval;
        // Adaptive sync first where the driver offers it.
        if (interval == 0 || SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(interval);
    }
}

// Carries a size change made by the system into the Window component, the opposite direction to
// apply_window.
void SdlPlatform::refresh_size(World& world) {
    const glm::uvec2 size = drawable_size();
    // A window without area has no usable size, so the last real one is kept.
    if (size.x == 0 || size.y == 0) return;
    Mut<Window> win = world.get_mut<Window>(primary_);
    // SDL can report one resize as both SIZE_CHANGED and RESIZED. The second finds the size
    // already stored and stops here, so only one WindowResized goes out.
    if (!win || win.get().resolution.physical_size() == size) return;
    win->resolution.set_physical_from_system(size.x, size.y);
    // Marks the new size as applied; otherwise apply_window would take it for a request by the
    // game.
    applied_size_ = size;
    // Width and height are read after the update, so the event carries the new size.
    send(world, WindowResized{primary_, win.get().resolution.width(), win.get().resolution.height()});
}

// Meant to run once before each frame. The clears come ahead of the polling because clearing
// afterwards would wipe what this frame's events have just recorded; a second pump before the
// update would do the same to the first.
void SdlPlatform::pump(World& world) {
    if (ButtonInput<KeyCode>* keys = world.resource_ptr<ButtonInput<KeyCode>>()) keys->clear();
    if (ButtonInput<MouseButton>* mouse = world.resource_ptr<ButtonInput<MouseButton>>()) mouse->clear();
    if (Gamepads* pads = world.resource_ptr<Gamepads>()) pads->clear();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(world, e);
}

// Translates one event. Window events and mouse motion need a living primary window, but keys,
// mouse buttons, the wheel and gamepads are handled without one. A missing input resource means
// that its events are skipped.
void SdlPlatform::handle(World& world, const SDL_Event& e) {
    const bool have_window = visible_ && world.alive(primary_);
    switch (e.type) {
        case SDL_QUIT:
            // With a window the request goes to the app, which can still decide how to respond.
            // Without one there is no window to close, so the app is told to exit with code 0.
            if (have_window) {
                send(world, WindowCloseRequested{primary_});
            } else {
                send(world, AppExit{0});
            }
            break;
        case SDL_WINDOWEVENT:
            if (!have_window) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: send(world, WindowCloseRequested{primary_}); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED: refresh_size(world); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    if (Mut<Window> w = world.get_mut<Window>(primary_)) w->focused = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (Mut<Window> w = world.get_mut<Window>(primary_)) w->focused = false;
                    // Keys let go while another window had the focus never report it.
                    if (auto* keys = world.resource_ptr<ButtonInput<KeyCode>>()) keys->release_all();
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    // Outside the window there is no position; the next motion event sets it
                    // again.
                    if (Mut<Window> w = world.get_mut<Window>(primary_)) w->cursor_position.reset();
                    break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (auto* keys = world.resource_ptr<ButtonInput<KeyCode>>()) {
                if (std::optional<KeyCode> k = key_from_scancode(e.key.keysym.scancode)) {
                    if (e.type == SDL_KEYDOWN) {
                        // Holding a key makes SDL repeat the key-down event, and repeats are not
                        // filtered here, so press is also called for keys that are already down.
                        keys->press(*k);
                    } else {
                        keys->release(*k);
                    }
                }
            }
            break;
        case SDL_MOUSEMOTION:
            if (have_window) {
                if (Mut<Window> w = world.get_mut<Window>(primary_)) {
                    // SDL reports the mouse in points: the ratio turns them into pixels and the
                    // scale factor turns those into logical units. With a ratio of 2 and a scale
                    // factor of 2, x = 400 stays 400; with a scale factor of 1 it becomes 800.
                    const float to_logical = pixels_per_point_ / w.get().resolution.scale_factor();
                    w->cursor_position = glm::vec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)) *
                                         to_logical;
                }
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (auto* mouse = world.resource_ptr<ButtonInput<MouseButton>>()) {
                if (std::optional<MouseButton> b = mouse_button(e.button.button)) {
                    if (e.type == SDL_MOUSEBUTTONDOWN) {
                        mouse->press(*b);
                    } else {
                        mouse->release(*b);
                    }
                }
            }
            break;
        case SDL_MOUSEWHEEL: {
            // With reversed scrolling SDL flips the values and says so. Multiplying by -1 undoes
            // that, so a reported -1 comes out as 1 and the sign always has the same meaning.
            float dir = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            send(world, MouseWheel{dir * static_cast<float>(e.wheel.x), dir * static_cast<float>(e.wheel.y)});
            break;
        }
        case SDL_CONTROLLERDEVICEADDED: {
            // For this event which is a device index, good only for opening. The removal, button
            // and axis events carry the instance id instead, so that id is looked up below and
            // used to register the pad.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) break;
            // Stays open until its removal event or the destructor closes it.
            controllers_.push_back(c);
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            const char* name = SDL_GameControllerName(c);
            if (auto* pads = world.resource_ptr<Gamepads>()) pads->connect(id, name ? name : "gamepad");
            log_info(log_target, "gamepad connected: {}", name ? name : "gamepad");
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const SDL_JoystickID id = e.cdevice.which;
            for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
                if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == id) {
                    SDL_GameControllerClose(*it);
                    // Erasing invalidates the iterator, so the loop has to end right after it.
                    controllers_.erase(it);
                    break;
                }
            }
            if (auto* pads = world.resource_ptr<Gamepads>()) pads->disconnect(id);
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto* pads = world.resource_ptr<Gamepads>();
            Gamepad* pad = pads ? pads->find(e.cbutton.which) : nullptr;
            std::optional<GamepadButton> b = pad_button(e.cbutton.button);
            // Drops buttons the engine does not know and events from a pad that was never
            // connected or is already gone.
            if (!pad || !b) break;
            if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                pad->buttons.press(*b);
            } else {
                pad->buttons.release(*b);
            }
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            auto* pads = world.resource_ptr<Gamepads>();
            Gamepad* pad = pads ? pads->find(e.caxis.which) : nullptr;
            if (!pad) break;
            // Scales SDL's 16-bit range so that 32767 becomes 1 and 16384 about 0.5. A stick's
            // lowest value, -32768, lands slightly below -1; triggers start at 0.
            const float v = static_cast<float>(e.caxis.value) / 32767.0f;
            auto set = [&](GamepadAxis a, float value) { pad->axes[static_cast<std::size_t>(a)] = value; };
            switch (e.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX: set(GamepadAxis::LeftStickX, settle_stick_axis(v)); break;
                // SDL's sticks grow downwards; the engine's grow upwards.
                case SDL_CONTROLLER_AXIS_LEFTY: set(GamepadAxis::LeftStickY, settle_stick_axis(-v)); break;
                case SDL_CONTROLLER_AXIS_RIGHTX: set(GamepadAxis::RightStickX, settle_stick_axis(v)); break;
                case SDL_CONTROLLER_AXIS_RIGHTY: set(GamepadAxis::RightStickY, settle_stick_axis(-v)); break;
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                    // A trigger feeds both an axis and a button, so set_trigger is given the two
                    // together instead of going through set.
                    set_trigger(*pad, GamepadAxis::LeftZ, GamepadButton::LeftTrigger2, v);
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                    set_trigger(*pad, GamepadAxis::RightZ, GamepadButton::RightTrigger2, v);
                    break;
                default: break;
            }
            break;
        }
        default: break;
    }
}

}  // namespace engine::gl
