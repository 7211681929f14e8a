/*
 * Feeds hand-made key, pad, clock and kart values to the player control functions and compares the
 * results. Held keys and pad state become a kart input, while stunts take a separate path: a
 * double-tap state carried from call to call turns two quick presses into a request number.
 * Scripted shot runs compute their input from the clock, and hooks read through a lookup function
 * set kart fields directly. The last tests step a whole race locally and give its karts cars from
 * a catalogue.
 */
#include "game/race/player_control.hpp"

#include <map>

#include <gtest/gtest.h>

#include "support/client_race.hpp"

namespace {

using dunevar::game::ShotHooks;
using engine::GamepadAxis;
using engine::GamepadButton;
using engine::KeyCode;

struct Controls {
    std::vector<KeyCode> keys = {};
    std::vector<GamepadButton> buttons = {};  // on one pad
    std::map<GamepadAxis, float> axes = {};   // on the same pad
};

// Builds fresh input state per call, so nothing stays pressed from an earlier row. A pad is
// connected just when the row names a button or an axis, so keyboard rows run with no pad at all.
dunevar::kart::KartInput input_of(const Controls& c) {
    engine::ButtonInput<KeyCode> keys;
    for (KeyCode k : c.keys) keys.press(k);
    engine::Gamepads pads;
    if (!c.buttons.empty() || !c.axes.empty()) {
        engine::Gamepad& pad = pads.connect(1, "pad");
        for (GamepadButton b : c.buttons) pad.buttons.press(b);
        // The pad keeps its axes in an array indexed by the enum's value; axes a row leaves out
        // keep the pad's own default.
        for (auto [axis, value] : c.axes) pad.axes[static_cast<std::size_t>(axis)] = value;
    }
    return dunevar::game::player_input(keys, pads);
}

TEST(PlayerInput, KeysAndPadsMakeTheKartInput) {
    struct Case {
        const char* name;
        Controls controls;
        float throttle, brake, steer;
        bool nitro, drift, item, rear;
    };
    // A stick at 0.1 is too weak to override the A key, so steer stays -1, while -0.5 replaces it.
    // Space gives nitro and full throttle, but with ArrowDown held throttle falls to 0 and brake
    // is 1. A trigger at 0.04 counts as 0, whereas 0.6 passes through unchanged unless a key or
    // South asks for 1.
    const Case cases[] = {
        {"nothing", {}, 0, 0, 0, false, false, false, false},
        {"both arrows", {{KeyCode::ArrowLeft, KeyCode::ArrowRight}}, 0, 0, 0, false, false, false, false},
        {"left key, stick barely moved", {{KeyCode::KeyA}, {}, {{GamepadAxis::LeftStickX, 0.1f}}}, 0, 0, -1, false,
         false, false, false},
        {"stick replaces the keys", {{KeyCode::KeyA}, {}, {{GamepadAxis::LeftStickX, -0.5f}}}, 0, 0, -0.5f, false,
         false, false, false},
        {"space alone drives on", {{KeyCode::Space}}, 1, 0, 0, true, false, false, false},
        {"space with brake", {{KeyCode::Space, KeyCode::ArrowDown}}, 0, 1, 0, true, false, false, true},
        {"trigger below the threshold", {{}, {}, {{GamepadAxis::RightZ, 0.04f}}}, 0, 0, 0, false, false, false,
         false},
        {"half trigger", {{}, {}, {{GamepadAxis::RightZ, 0.6f}}}, 0.6f, 0, 0, false, false, false, false},
        {"key beats the trigger", {{KeyCode::KeyW}, {}, {{GamepadAxis::RightZ, 0.6f}}}, 1, 0, 0, false, false,
         false, false},
        {"south beats the trigger", {{}, {GamepadButton::South}, {{GamepadAxis::RightZ, 0.6f}}}, 1, 0, 0, false,
         false, false, false},
        {"left trigger brakes", {{}, {}, {{GamepadAxis::LeftZ, 0.3f}}}, 0, 0.3f, 0, false, false, false, false},
        {"pad buttons", {{}, {GamepadButton::RightTrigger, GamepadButton::LeftTrigger, GamepadButton::North,
                              GamepadButton::DPadDown}},
         1, 0, 0, true, true, true, true},
        {"keys", {{KeyCode::ShiftRight, KeyCode::ControlLeft}}, 0, 0, 0, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = input_of(c.controls);
        EXPECT_FLOAT_EQ(in.throttle, c.throttle);
        EXPECT_FLOAT_EQ(in.brake, c.brake);
        EXPECT_FLOAT_EQ(in.steer, c.steer);
        EXPECT_EQ(in.nitro, c.nitro);
        EXPECT_EQ(in.drift, c.drift);
        EXPECT_EQ(in.item, c.item);
        EXPECT_EQ(in.rear, c.rear);
        // Held controls leave the stunt request neutral; read_trick_request works stunts out from
        // taps.
        EXPECT_FALSE(in.yaw_rate.has_value());
        EXPECT_EQ(in.request, dunevar::kart::no_stunt_request);
    }
}

TEST(PlayerInput, DoubleTapsBecomeStunts) {
    using dunevar::game::read_trick_request;
    // Index 0 is down, 1 is left and 2 is right.
    const std::array<bool, 3> none{}, right{false, false, true}, left{false, true, false}, down{true, false, false};
    // Plays press, release, press on a new tap state and returns the three answers, so a request
    // made too early shows up as well as a missing one. The release halfway makes the last call a
    // second press, not a button still held.
    const auto taps_of = [&](std::array<bool, 3> pressed, double gap, bool character) {
        dunevar::kart::DoubleTapState taps;
        std::vector<std::uint8_t> out;
        out.push_back(read_trick_request(taps, pressed, 1.0, true, character));
        out.push_back(read_trick_request(taps, none, 1.0 + gap / 2, true, character));
        out.push_back(read_trick_request(taps, pressed, 1.0 + gap, true, character));
        return out;
    };
    // 255 means no request. A second press 0.25 s after the first yields stunt 2, but 0.35 s is
    // too late.
    EXPECT_EQ(taps_of(right, 0.25, false), (std::vector<std::uint8_t>{255, 255, 2}));
    EXPECT_EQ(taps_of(right, 0.35, false), (std::vector<std::uint8_t>{255, 255, 255}));
    // A character gets nothing from a left double tap, and down gives it 3 where another kart gets
    // 0.
    EXPECT_EQ(taps_of(left, 0.2, true), (std::vector<std::uint8_t>{255, 255, 255}));
    EXPECT_EQ(taps_of(down, 0.2, true), (std::vector<std::uint8_t>{255, 255, 3}));
    EXPECT_EQ(taps_of(down, 0.2, false), (std::vector<std::uint8_t>{255, 255, 0}));

    // Taps made while stunts are not allowed are forgotten.
    dunevar::kart::DoubleTapState taps;
    read_trick_request(taps, right, 1.0, true, false);
    // The false argument wipes the first tap. Without it the presses at 1.0 and 1.2 would be 0.2 s
    // apart, inside the accepted gap.
    read_trick_request(taps, none, 1.1, false, false);
    EXPECT_EQ(read_trick_request(taps, right, 1.2, true, false), 255);
}

TEST(PlayerInput, StuntsNeedARunningFlierOrCharacter) {
    using dunevar::game::tricks_allowed;
    // One kart is changed step by step, so the checks depend on their order: flip stays at 0.5
    // once it is set.
    dunevar::kart::RaceKart k;
    k.flying = true;
    EXPECT_TRUE(tricks_allowed(k, 1.0f, false));
    EXPECT_FALSE(tricks_allowed(k, 0.0f, false));  // countdown
    k.flying = false;
    EXPECT_FALSE(tricks_allowed(k, 1.0f, false));
    EXPECT_TRUE(tricks_allowed(k, 1.0f, true));
    k.flip = 0.5f;
    EXPECT_FALSE(tricks_allowed(k, 1.0f, true));
    k.flips |= dunevar::kart::curled_flag;  // a curled ball may uncurl
    EXPECT_TRUE(tricks_allowed(k, 1.0f, true));
    // A spin in progress blocks stunts even with the curled flag set.
    k.spin = 0.1f;
    EXPECT_FALSE(tricks_allowed(k, 1.0f, true));
}

TEST(ShotRun, ScriptedInputAndHooks) {
    using dunevar::game::shot_input;
    // At 4.2 s the drift run steers with full lock, drift and nitro held; by 5.5 s the drift is
    // released.
    const auto drift = shot_input(4.2f, true);
    EXPECT_EQ(drift.throttle, 1.0f);
    EXPECT_EQ(drift.steer, 1.0f);
    EXPECT_TRUE(drift.drift && drift.nitro);
    EXPECT_FALSE(shot_input(5.5f, true).drift);
    EXPECT_FALSE(shot_input(4.2f, false).drift);
    EXPECT_TRUE(shot_input(0.2f, false).item);
    EXPECT_FALSE(shot_input(0.7f, false).item);
    EXPECT_TRUE(shot_input(1.1f, false).item);

    // Looks names up in a map instead of the process environment, with nullopt for a name that is
    // not set.
    const auto hooks_of = [](std::map<std::string, std::string> env) {
        return dunevar::game::read_shot_hooks([&](const char* name) -> std::optional<std::string> {
            const auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
    };
    EXPECT_EQ(hooks_of({{"DUNEVAR_SHOT_ROLL_PHASE", "0.25"}}).roll_phase, 0.25f);
    // A phase must lie from 0 up to but not including 1; other values leave the hook unset.
    for (const char* bad : {"1", "-0.1", "x", "", "nan"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(hooks_of({{"DUNEVAR_SHOT_ROLL_PHASE", bad}}).roll_phase);
    }
    const ShotHooks all = hooks_of({{"DUNEVAR_SHOT_STAR", ""}, {"DUNEVAR_SHOT_MUSHROOM", "1"},
                                    {"DUNEVAR_SHOT_ROLL_PHASE", "0.5"}, {"DUNEVAR_SHOT_DRIFT", ""}});
    EXPECT_TRUE(all.star && all.mushroom && all.drift && !all.ball);

    dunevar::kart::RaceKart k;
    dunevar::game::apply_shot_hooks(k, 2.0f, true, all);
    EXPECT_EQ(k.star, 0.1f);
    EXPECT_EQ(k.mushroom, 0.1f);
    EXPECT_EQ(k.boost, 0.1f);
    // Phase 0.5 puts flip at 0.55, and backflip stays false because this is a roll.
    EXPECT_FLOAT_EQ(k.flip, 0.55f);
    EXPECT_FALSE(k.backflip);

    // A new kart starts from zeros, so values left over from the 2 s call cannot hide that the
    // hooks do nothing at 6 s.
    dunevar::kart::RaceKart late;
    dunevar::game::apply_shot_hooks(late, 6.0f, true, all);
    EXPECT_EQ(late.star, 0.0f);
    EXPECT_EQ(late.flip, 0.0f);
    dunevar::kart::RaceKart car;
    dunevar::game::apply_shot_hooks(car, 2.0f, false, all);
    EXPECT_EQ(car.flip, 0.0f);  // the roll is a character's
}

TEST(PlayerRace, LocalFrameStepsTheRace) {
    dunevar::game::ActiveRace active;
    active.race = support::flat_loop_race();
    active.race.clock = 1.0f;
    const auto frame = dunevar::game::advance_player_race(active, nullptr, {}, 0.05f, false);
    EXPECT_FALSE(frame.new_round || frame.cars_changed);
    EXPECT_FLOAT_EQ(active.race.clock, 1.05f);

    // A client that is not connected leaves the race to the local step too.
    dunevar::game::NetworkClient client;
    // The clock goes on from 1.05, so this second 0.05 s step must end at 1.1.
    dunevar::game::advance_player_race(active, &client, {}, 0.05f, false);
    EXPECT_FLOAT_EQ(active.race.clock, 1.1f);
}

TEST(PlayerRace, ConfiguredCarsComeFromTheCatalogue) {
    dunevar::race::Race race = support::flat_loop_race();
    std::vector<dunevar::world::CarEntry> catalogue(3);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        catalogue[i].id = "CAR" + std::to_string(i);
        // Top speeds come out at 810, 1210 and 1610, so CAR0 on even karts and CAR2 on odd ones
        // start far apart yet end at the same limited speed.
        catalogue[i].top_speed = 810.0f + 400.0f * static_cast<float>(i);
        catalogue[i].acceleration = 100.0f;
    }
    dunevar::network::RaceConfig config;
    config.speed = 400.0f;
    for (std::size_t k = 0; k < race.karts.size(); ++k) config.cars.push_back({k % 2 ? "CAR2" : "CAR0", {}});
    ASSERT_TRUE(dunevar::game::apply_configured_cars(race, config, catalogue));
    EXPECT_EQ(race.karts[0].entry.car, 0u);
    EXPECT_EQ(race.karts[1].entry.car, 2u);
    EXPECT_NEAR(race.karts[0].entry.stats.top_speed, 788.18f, 0.01f);
    EXPECT_NEAR(race.karts[1].entry.stats.top_speed, 788.18f, 0.01f);  // capped at the speed
    EXPECT_NEAR(race.karts[0].entry.stats.acceleration, 94.69f, 0.01f);

    config.cars[3].id = "car1";  // ids match byte for byte
    // A copy taken before the call, to prove that a failed id lookup leaves this kart's car and
    // stats as they were.
    const auto before = race.karts[3].entry;
    EXPECT_FALSE(dunevar::game::apply_configured_cars(race, config, catalogue));
    EXPECT_EQ(race.karts[3].entry, before);
}

}  // namespace
