// The primary window, input events and the run loop under SDL's offscreen driver.
#include <SDL2/SDL.h>

#include "gl_scene.hpp"

namespace {

using namespace gltest;

// Runs a real app on SDL's offscreen driver and checks what comes back: window pixels, input
// resources and the exit code of the run loop. The windowed tests share a fixture that hands a 320
// by 180 window to GlScene. Input tests push synthetic SDL events or set virtual pad state, then
// call gl::pump_events, which must run before the resources show anything. Drawing tests step the
// app with update(), while the exit tests hand control to app.run() and stop it from inside a
// system.
Window game_window() {
    Window w;
    w.title = "test window";
    w.resolution = WindowResolution(320, 180);
    w.present_mode = PresentMode::AutoNoVsync;
    return w;
}

class Windowed : public GlScene {
protected:
    // SetUp builds the app from these settings, so they have to go in through the constructor.
    // OnPrimaryClosed is what lets a close request end app.run().
    Windowed() : GlScene(WindowSettings{game_window(), ExitCondition::OnPrimaryClosed}) {}
    Entity primary() { return Query<Entity, With<PrimaryWindow>>(w()).single().value(); }
};

TEST_F(Windowed, CamerasDrawIntoTheWindow) {
    // The world's clear colour is blue and the camera's own is black. The black corner checked
    // below shows that the camera's choice wins.
    w().insert_resource(ClearColor{Color::srgb(0, 0, 1)});
    Camera c;
    c.clear_color = ClearColorConfig::custom(Color::black());
    w().spawn(Camera3d{}, c, Transform::from_xyz(0, 0, 10), Msaa{1}, Tonemapping::None);
    quad({0, 0, 0}, 4.0f, unlit(Color::srgb(1, 1, 1)));
    app.update();
    base::Result<gl::Pixels> px = renderer->read_pixels(w(), RenderTarget::window());
    ASSERT_TRUE(px.ok());
    EXPECT_EQ(px->width, 320u);
    EXPECT_EQ(px->height, 180u);
    EXPECT_TRUE(pixel_near(*px, 160, 90, {255, 255, 255, 255}));
    EXPECT_TRUE(pixel_near(*px, 2, 2, {0, 0, 0, 255}));
}

TEST_F(Windowed, AWindowNoCameraDrewShowsTheClearColour) {
    // With no camera spawned, only this resource can make the window blue.
    w().insert_resource(ClearColor{Color::srgb(0, 0, 1)});
    app.update();
    base::Result<gl::Pixels> px = renderer->read_pixels(w(), RenderTarget::window());
    ASSERT_TRUE(px.ok());
    EXPECT_TRUE(pixel_near(*px, 10, 10, {0, 0, 255, 255}));
}

TEST_F(Windowed, ResizingTheWindowComponentResizesTheWindow) {
    w().get_mut<Window>(primary())->resolution.set_scale_factor_override(1.0f);
    w().get_mut<Window>(primary())->resolution.set_physical(200, 100);
    app.update();
    base::Result<gl::Pixels> px = renderer->read_pixels(w(), RenderTarget::window());
    ASSERT_TRUE(px.ok());
    EXPECT_EQ(px->width, 200u);
    EXPECT_EQ(px->height, 100u);
    // Reads whatever events the resize queued. The component must still say 200 by 100 afterwards,
    // so the events do not undo the request.
    gl::pump_events(app);
    EXPECT_EQ(w().get<Window>(primary())->resolution.physical_size(), glm::uvec2(200, 100));
}

TEST_F(Windowed, KeysAndButtonsReachTheInputResources) {
    // SDL copies the event into its queue, so the local may go out of scope. Only the scancode
    // names the key; the keycode stays zero.
    auto push_key = [](Uint32 type, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = sc;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    };
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F7);
    gl::pump_events(app);
    const auto& keys = *w().resource<ButtonInput<KeyCode>>();
    EXPECT_TRUE(keys.just_pressed(KeyCode::Enter));
    EXPECT_TRUE(keys.just_pressed(KeyCode::F7));
    // A pump with no new events: the key stays down but no longer counts as just pressed.
    gl::pump_events(app);
    EXPECT_TRUE(keys.pressed(KeyCode::Enter));
    EXPECT_FALSE(keys.just_pressed(KeyCode::Enter)) << "a new frame forgets the press";
    push_key(SDL_KEYUP, SDL_SCANCODE_RETURN);
    gl::pump_events(app);
    EXPECT_TRUE(keys.just_released(KeyCode::Enter));
    EXPECT_FALSE(keys.pressed(KeyCode::Enter));

    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&click);
    gl::pump_events(app);
    EXPECT_TRUE(w().resource<ButtonInput<MouseButton>>()->just_pressed(MouseButton::Left));
}

// Two virtual pads: connections, buttons, the left stick (y grows
// upwards) and an analog trigger that also reads as a button.
TEST_F(Windowed, SeveralGamepads) {
    // SDL drops pad events while no window has the focus, and the offscreen
    // window never gets it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Axis and button counts match SDL's controller enums, so those enumerators serve as raw
    // indices below. A negative result means the attach failed.
    auto attach = [] {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        return SDL_JoystickAttachVirtualEx(&desc);
    };
    const int first = attach(), second = attach();
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0) << SDL_GetError();
    SDL_Joystick* a = SDL_JoystickOpen(first);
    SDL_Joystick* b = SDL_JoystickOpen(second);
    ASSERT_TRUE(a && b);
    gl::pump_events(app);
    const Gamepads& pads = *w().resource<Gamepads>();
    ASSERT_EQ(pads.pads().size(), 2u);

    SDL_JoystickSetVirtualButton(b, SDL_CONTROLLER_BUTTON_START, 1);
    // SDL's y axis grows downwards, so a full negative push must read as +1. The x value of 1000
    // is about 0.03 of the range and must come out as exactly 0.
    SDL_JoystickSetVirtualAxis(a, SDL_CONTROLLER_AXIS_LEFTY, -32767);
    SDL_JoystickSetVirtualAxis(a, SDL_CONTROLLER_AXIS_LEFTX, 1000);  // inside the dead zone
    SDL_JoystickSetVirtualAxis(a, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // Virtual values take effect only at this update, which queues the events that the pump then
    // reads.
    SDL_JoystickUpdate();
    gl::pump_events(app);
    EXPECT_TRUE(pads.any_just_pressed(GamepadButton::Start));
    // This reference points into the pad list, so it is used only before the first pad is
    // detached.
    const Gamepad& pad_a = pads.pads()[0];
    EXPECT_NEAR(pad_a.left_stick().y, 1.0f, 1e-4f) << "pushed away from the player: up";
    EXPECT_EQ(pad_a.left_stick().x, 0.0f);
    EXPECT_NEAR(pad_a.axis(GamepadAxis::RightZ), 1.0f, 1e-4f);
    EXPECT_TRUE(pad_a.buttons.pressed(GamepadButton::RightTrigger2));

    SDL_JoystickClose(a);
    SDL_JoystickDetachVirtual(first);
    gl::pump_events(app);
    EXPECT_EQ(pads.pads().size(), 1u);
    EXPECT_TRUE(pads.any_pressed(GamepadButton::Start)) << "the other pad stays";
    SDL_JoystickClose(b);
    SDL_JoystickDetachVirtual(second);
}

// Needs no app or window, since the mapping is a plain function. Checking both ends of a run
// catches offsets: SDL numbers 0 after 9, so the digits are not in counting order.
TEST(KeyMap, NamesKeysByPlace) {
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_A), KeyCode::KeyA);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_Z), KeyCode::KeyZ);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_0), KeyCode::Digit0);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_9), KeyCode::Digit9);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_F12), KeyCode::F12);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_KP_9), KeyCode::Numpad9);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_ESCAPE), KeyCode::Escape);
    EXPECT_EQ(gl::key_from_scancode(SDL_SCANCODE_LEFT), KeyCode::ArrowLeft);
    // A scancode with no KeyCode gives an empty result, not some default key.
    EXPECT_FALSE(gl::key_from_scancode(SDL_SCANCODE_MUTE));
}

TEST_F(Windowed, ClosingTheWindowEndsTheRun) {
    int frames = 0;
    app.add_systems(Update, system([&frames](World&) {
                        if (++frames == 3) {
                            // Pushed during the third Update. The loop reads it before the fourth
                            // frame, still runs that frame, then returns 0, so the counter ends at
                            // 4.
                            SDL_Event quit{};
                            quit.type = SDL_QUIT;
                            SDL_PushEvent(&quit);
                        }
                    }));
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(frames, 4) << "the close request is read before the fourth frame";
}

class Windowless : public GlScene {};

TEST_F(Windowless, KeepsRunningAndDrawingIntoImages) {
    Handle<Image> img = target(1280, 720);
    Camera c;
    c.target = RenderTarget::to_image(img);
    c.clear_color = ClearColorConfig::custom(Color::srgb(0.03f, 0.03f, 0.06f));
    w().spawn(Camera3d{}, c, Transform::from_xyz(0, 0, 10), Tonemapping::None);
    int frames = 0;
    app.add_systems(Update, system([&frames](World& world) {
                        // The fifth frame sends the exit code that run() must return. With no
                        // window, nothing else here ends the loop.
                        if (++frames == 5)
                            world.resource_mut<Events<AppExit>>()->send(AppExit{7});
                    }));
    EXPECT_EQ(app.run(), 7);
    gl::Pixels px = read(img);
    EXPECT_EQ(px.width, 1280u);
    // The clear colour is given in sRGB: 0.03 x 255 = 7.65 rounds to 8, and 0.06 x 255 = 15.3 to
    // 15.
    EXPECT_TRUE(pixel_near(px, 640, 360, {8, 8, 15, 255}));
    EXPECT_FALSE(renderer->read_pixels(w(), RenderTarget::window()).ok());
}

}  // namespace
