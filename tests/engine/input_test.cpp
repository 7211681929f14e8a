/*
 * Tests for key and button state, gamepad values, window sizes and the handling of a close
 * request. The button tests drive a ButtonInput by hand, with clear() standing for the step from
 * one frame to the next. The gamepad test finds the same press edges through a set of pads, then
 * feeds trigger and stick values in. The window tests follow one size through changes of scale
 * factor, then run whole Apps with a WindowPlugin.
 */
#include "engine/input.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/window.hpp"

namespace {

using namespace engine;

TEST(ButtonInput, PressHoldReleaseOverFrames) {
    ButtonInput<KeyCode> keys;
    keys.press(KeyCode::Enter);
    EXPECT_TRUE(keys.pressed(KeyCode::Enter));
    EXPECT_TRUE(keys.just_pressed(KeyCode::Enter));
    keys.clear();  // next frame
    keys.press(KeyCode::Enter);  // key repeat: still held, not a new press
    EXPECT_TRUE(keys.pressed(KeyCode::Enter));
    EXPECT_FALSE(keys.just_pressed(KeyCode::Enter));
    keys.release(KeyCode::Enter);
    EXPECT_FALSE(keys.pressed(KeyCode::Enter));
    EXPECT_TRUE(keys.just_released(KeyCode::Enter));
    keys.release(KeyCode::Enter);
    // clear() drops the release edge just as it drops a press edge, and the repeated release
    // before it leaves nothing behind.
    keys.clear();
    EXPECT_FALSE(keys.just_released(KeyCode::Enter));

    // Down and up within one frame: both are seen.
    keys.press(KeyCode::Space);
    keys.release(KeyCode::Space);
    EXPECT_TRUE(keys.just_pressed(KeyCode::Space));
    EXPECT_TRUE(keys.just_released(KeyCode::Space));
    // The held state follows the last event, so code that polls pressed() alone would miss such a
    // short tap.
    EXPECT_FALSE(keys.pressed(KeyCode::Space));
}

TEST(ButtonInput, ConsumingAPressHidesItFromLaterSystems) {
    ButtonInput<KeyCode> keys;
    keys.press(KeyCode::Escape);
    keys.press(KeyCode::ArrowLeft);
    // One match in the list is enough: Enter was not pressed.
    EXPECT_TRUE(keys.any_just_pressed({KeyCode::Enter, KeyCode::Escape}));
    // The return value tells whether there was a press edge to take, so the first caller gets true
    // and the next one false. The held state and the edges of other keys stay.
    EXPECT_TRUE(keys.clear_just_pressed(KeyCode::Escape));
    EXPECT_FALSE(keys.clear_just_pressed(KeyCode::Escape));
    EXPECT_FALSE(keys.just_pressed(KeyCode::Escape));
    EXPECT_TRUE(keys.pressed(KeyCode::Escape)) << "the key is still held";
    EXPECT_TRUE(keys.just_pressed(KeyCode::ArrowLeft));
    // Unlike clear(), which keeps held keys down from frame to frame, this lets go of them too.
    keys.reset_all();
    EXPECT_FALSE(keys.pressed(KeyCode::ArrowLeft));
    EXPECT_TRUE(keys.get_pressed().empty());
}

TEST(Gamepads, SeveralPadsTriggersAndSticks) {
    Gamepads pads;
    // The reference is used again after the second pad joins, so connect() must leave the pads it
    // already holds in place.
    Gamepad& a = pads.connect(7, "pad A");
    pads.connect(9, "pad B");
    EXPECT_EQ(&pads.connect(7, "again"), pads.find(7)) << "a known id is not added twice";
    ASSERT_EQ(pads.pads().size(), 2u);

    pads.find(9)->buttons.press(GamepadButton::Start);
    // The calls on the whole set look at every pad: Start is down on pad 9 only. Taking the edge
    // leaves the button held.
    EXPECT_TRUE(pads.any_just_pressed(GamepadButton::Start));
    EXPECT_TRUE(pads.clear_just_pressed(GamepadButton::Start));
    EXPECT_FALSE(pads.any_just_pressed(GamepadButton::Start));
    EXPECT_TRUE(pads.any_pressed(GamepadButton::Start));

    struct Step {
        float value;
        bool pressed;
    };
    // The order matters, because the result depends on the state before. The button goes down at
    // 0.75 and comes up only below 0.65, so 0.7 counts as held after 0.75 while 0.74 on the way up
    // does not. This keeps a trigger resting near the threshold from flickering.
    const Step steps[] = {{0.5f, false}, {0.74f, false}, {0.75f, true},  {0.7f, true},
                          {0.65f, true}, {0.64f, false}, {2.0f, true},   {-1.0f, false},
                          {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        set_trigger(a, GamepadAxis::RightZ, GamepadButton::RightTrigger2, s.value);
        EXPECT_EQ(a.buttons.pressed(GamepadButton::RightTrigger2), s.pressed);
        float v = a.axis(GamepadAxis::RightZ);
        // NaN fails both comparisons, so these lines also prove that the stored value is a number.
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }

    // Small values around the centre become exactly 0, while 0.5 passes through without rescaling.
    // Beyond the range the value is clamped, and NaN counts as centred.
    EXPECT_EQ(settle_stick_axis(0.04f), 0.0f);
    EXPECT_EQ(settle_stick_axis(-0.049f), 0.0f);
    EXPECT_EQ(settle_stick_axis(0.5f), 0.5f);
    EXPECT_EQ(settle_stick_axis(-1.5f), -1.0f);
    EXPECT_EQ(settle_stick_axis(std::numeric_limits<float>::quiet_NaN()), 0.0f);

    EXPECT_TRUE(pads.disconnect(7));
    EXPECT_FALSE(pads.disconnect(7));
    EXPECT_EQ(pads.find(7), nullptr);
    EXPECT_EQ(pads.pads().size(), 1u);
}

TEST(Window, ResolutionInLogicalAndPhysicalPixels) {
    WindowResolution r(1600, 900);
    EXPECT_EQ(r.physical_size(), glm::uvec2(1600, 900));
    // The requested size was logical, so the physical one grows: 1600 * 1.5 = 2400 and 900 * 1.5 =
    // 1350.
    r.set_system_scale_factor(1.5f);
    EXPECT_EQ(r.physical_size(), glm::uvec2(2400, 1350)) << "a logical request follows the system";
    EXPECT_EQ(r.width(), 1600.0f);

    // Performance mode: override 1.0 and 1280 x 720 physical pixels.
    r.set_scale_factor_override(1.0f);
    r.set_physical(1280, 720);
    EXPECT_EQ(r.width(), 1280.0f);
    // The new system factor has no visible effect yet, but it must be remembered: once the
    // override is gone, 1440 x 810 becomes 2880 x 1620.
    r.set_system_scale_factor(2.0f);
    EXPECT_EQ(r.physical_size(), glm::uvec2(1280, 720)) << "a physical size stays";

    // A logical resize uses the override when there is one, else the system's.
    r.set(960, 540);
    EXPECT_EQ(r.physical_size(), glm::uvec2(960, 540));
    r.set_scale_factor_override(std::nullopt);
    r.set(1440, 810);
    EXPECT_EQ(r.physical_size(), glm::uvec2(2880, 1620));
}

TEST(Window, ClosingThePrimaryWindowEndsTheApp) {
    for (ExitCondition cond : {ExitCondition::OnPrimaryClosed, ExitCondition::DontExit}) {
        App app;
        WindowSettings settings;
        settings.exit_condition = cond;
        app.add_plugin(WindowPlugin(settings));
        // The plugin has already spawned the window here, before the first update.
        Entity win = Query<Entity, With<PrimaryWindow>>(app.world()).single().value();
        app.update();
        EXPECT_FALSE(app.exit_code());
        // One update has to carry the request all the way: despawn the window and, under
        // OnPrimaryClosed, set the exit code.
        app.world().resource_mut<Events<WindowCloseRequested>>()->send({win});
        app.update();
        EXPECT_FALSE(app.world().alive(win));
        EXPECT_EQ(app.exit_code().has_value(), cond == ExitCondition::OnPrimaryClosed);
        if (app.exit_code()) {
            EXPECT_EQ(*app.exit_code(), 0);
        }
    }
    App windowless;
    windowless.add_plugin(WindowPlugin(WindowSettings{std::nullopt, ExitCondition::DontExit}));
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_TRUE((Query<Entity, With<Window>>(windowless.world()).empty()));
}

}  // namespace
