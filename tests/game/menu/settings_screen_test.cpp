// The settings panel in a game app: every row's step and bounds, selection,
// opening and closing (keys, button, a server connection), the saved file,
// the music volume in the sequencer, the panel text and F7 on any screen.

#include <algorithm>
#include <variant>

#include <gtest/gtest.h>

#include "audio/sequencer.hpp"
#include "engine/button.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/game_test_app.hpp"
#include "game/menu/settings_screen.hpp"
#include "game/menu/title_panel.hpp"
#include "network/transport.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar::game;
using engine::KeyCode;
using dunevar::network::lap_rule::Count;
using dunevar::network::lap_rule::Infinite;
using dunevar::network::lap_rule::TrackDefault;

// Callers create a ScratchSettings before the app, so it is destroyed after the app and the file
// checks read from that folder. The settings are copied into the setup, so later changes must go
// through the app's resource.
std::unique_ptr<engine::App> settings_app(GameSettings settings) {
    GameSetup setup;
    setup.settings = settings;
    setup.content = game_test::small_content();
    return game_test::make_game_app(std::move(setup));
}

// Looks up the live resource on each call. Call it again after an update rather than keeping
// values from before.
const GameSettings& settings_of(engine::App& app) { return *app.world().resource<GameSettings>(); }

// Starts from the defaults with only the panel state changed, so a test can also use the result as
// its "before" value.
GameSettings open_on_row(std::uint64_t row) {
    GameSettings s;
    s.panel_open = true;
    s.selected_row = row;
    return s;
}

// A case prepares the settings, taps one key and checks one field. Rows are addressed by index, so
// reordering the panel's rows means renumbering the cases here and in the tests below.
TEST(SettingsPanel, EachRowStepsWithinItsBounds) {
    struct Case {
        const char* name;
        std::uint64_t row;
        void (*prepare)(GameSettings&);
        KeyCode key;
        bool (*expect)(const GameSettings&);
    };
    // Results land on a grid and inside the bounds. Speed moves by 100, so 19950 stops at 20000.
    // Drift 0.3 plus 0.25 is 0.55, which lands on 0.5. Music 0.85 goes to 0.95 and lands on 1.0,
    // or down to 0.75 and lands on 0.8. Star targets and AI levels form rings. Laps do too:
    // infinite, track default, then counts up to 99, then infinite again.
    const Case cases[] = {
        {"speed up", 0, [](GameSettings&) {}, KeyCode::ArrowRight, [](const GameSettings& s) { return s.speed_mph == 500; }},
        {"speed at the cap", 0, [](GameSettings& s) { s.speed_mph = 19950; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.speed_mph == 20000; }},
        {"speed at the floor", 0, [](GameSettings& s) { s.speed_mph = 200; }, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.speed_mph == 200; }},
        {"road lock", 1, [](GameSettings&) {}, KeyCode::ArrowLeft, [](const GameSettings& s) { return !s.road_lock; }},
        {"drift off the grid", 2, [](GameSettings& s) { s.drift = 0.3f; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.drift == 0.5f; }},
        {"drift at the top", 2, [](GameSettings& s) { s.drift = 1.5f; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.drift == 1.5f; }},
        {"drift at zero", 2, [](GameSettings& s) { s.drift = 0.0f; }, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.drift == 0.0f; }},
        {"stunt at the top", 3, [](GameSettings& s) { s.stunt_boost = 2.0f; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.stunt_boost == 2.0f; }},
        {"stunt down", 3, [](GameSettings&) {}, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.stunt_boost == 0.75f; }},
        {"music up to full", 4, [](GameSettings& s) { s.music = 0.85f; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.music == 1.0f; }},
        {"music down", 4, [](GameSettings& s) { s.music = 0.85f; }, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.music == 0.8f; }},
        {"music at zero", 4, [](GameSettings& s) { s.music = 0.0f; }, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.music == 0.0f; }},
        {"victory music", 5, [](GameSettings&) {}, KeyCode::ArrowRight,
         [](const GameSettings& s) { return !s.finish_music; }},
        {"performance", 6, [](GameSettings&) {}, KeyCode::ArrowRight, [](const GameSettings& s) { return s.performance; }},
        {"star from off", 7, [](GameSettings&) {}, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.permanent_star == StarTarget::Humans; }},
        {"star wraps right", 7, [](GameSettings& s) { s.permanent_star = StarTarget::Everyone; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.permanent_star == StarTarget::Off; }},
        {"star wraps left", 7, [](GameSettings&) {}, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.permanent_star == StarTarget::Everyone; }},
        {"laps left of default", 8, [](GameSettings&) {}, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return std::holds_alternative<Infinite>(s.laps); }},
        {"laps right of infinite", 8, [](GameSettings& s) { s.laps = Infinite{}; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return std::holds_alternative<TrackDefault>(s.laps); }},
        {"laps right of 99", 8, [](GameSettings& s) { s.laps = Count{99}; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return std::holds_alternative<Infinite>(s.laps); }},
        {"laps down", 8, [](GameSettings& s) { s.laps = Count{7}; }, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.laps == LapRule{Count{6}}; }},
        {"AI left of easy", 9, [](GameSettings& s) { s.ai_difficulty = AiDifficulty::Easy; }, KeyCode::ArrowLeft,
         [](const GameSettings& s) { return s.ai_difficulty == AiDifficulty::Expert; }},
        {"AI right of expert", 9, [](GameSettings& s) { s.ai_difficulty = AiDifficulty::Expert; }, KeyCode::ArrowRight,
         [](const GameSettings& s) { return s.ai_difficulty == AiDifficulty::Easy; }},
    };
    support::ScratchSettings folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings s = open_on_row(c.row);
        // Must run before the app is built, because the app starts from its own copy of these
        // settings.
        c.prepare(s);
        auto app = settings_app(s);
        game_test::tap_keys(*app, {c.key});
        EXPECT_TRUE(c.expect(settings_of(*app)));
        // A step leaves the panel open; only the closing keys may shut it.
        EXPECT_TRUE(settings_of(*app).panel_open);
    }
}

// Starting from Off, four steps go once round the ring, so the last entry shown must be Off again.
// Reading the words from the panel text checks both the order and the labels.
TEST(SettingsPanel, PermanentStarCyclesThroughTheFourTargets) {
    support::ScratchSettings folder;
    auto app = settings_app(open_on_row(7));
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        game_test::tap_keys(*app, {KeyCode::ArrowRight});
        const std::string text = settings_panel_text(settings_of(*app));
        // The label with its two trailing spaces is 16 characters long, so the value runs from 16
        // past the match up to the line's end. A change to the label's padding must change the 16
        // as well.
        const std::size_t at = text.find("Permanent Star  ");
        shown.push_back(text.substr(at + 16, text.find('\n', at) - at - 16));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Only singleplayer", "Only AI", "Everyone", "Off"}));
}

TEST(SettingsPanel, TheDPadStepsLikeTheArrowKeys) {
    support::ScratchSettings folder;
    auto app = settings_app(open_on_row(0));
    auto& pad = app->world().resource_mut<engine::Gamepads>()->connect(1, "pad");
    // The button goes straight into the pad's state and a single frame runs, so exactly one step
    // from 400 is expected.
    pad.buttons.press(engine::GamepadButton::DPadRight);
    app->update();
    EXPECT_EQ(settings_of(*app).speed_mph, 500);
}

// The panel has ten rows, 0 to 9. Down from 9 gives 0 and up from 0 gives 9, while the middle case
// shows a plain step.
TEST(SettingsPanel, SelectionWrapsBothWays) {
    struct Case {
        std::uint64_t from;
        KeyCode key;
        std::uint64_t to;
    };
    const Case cases[] = {{9, KeyCode::ArrowDown, 0}, {0, KeyCode::ArrowUp, 9}, {4, KeyCode::ArrowDown, 5}};
    support::ScratchSettings folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        auto app = settings_app(open_on_row(c.from));
        game_test::tap_keys(*app, {c.key});
        EXPECT_EQ(settings_of(*app).selected_row, c.to);
    }
}

TEST(SettingsPanel, HoldingRightOnTheSpeedRowRepeatsUpToTheCap) {
    support::ScratchSettings folder;
    // The first start stays clear of the cap: 400 plus 46 steps of 100 is 5000. The second would
    // reach 22600 and must stop at 20000.
    for (float start : {400.0f, 18000.0f}) {
        SCOPED_TRACE(start);
        GameSettings s = open_on_row(0);
        s.speed_mph = start;
        auto app = settings_app(s);
        // The test moves time itself, so the number of repeats depends on the frames below and not
        // on how fast the machine runs.
        game_test::ManualClock clock(*app);
        // Pressed once and not released, so the key stays down for the whole test.
        app->world().resource_mut<engine::ButtonInput<KeyCode>>()->press(KeyCode::ArrowRight);
        app->update();
        EXPECT_EQ(settings_of(*app).speed_mph, start + 100);  // the first step at once
        // 0.35 s pause, then every 0.065 s to 1.2 s, then every 0.025 s: 46 steps in 2 s.
        for (int frame = 0; frame < 120; ++frame) {
            // Clearing drops the "just pressed" mark but keeps the key down. Without it the frames
            // would look like new presses instead of a hold.
            app->world().resource_mut<engine::ButtonInput<KeyCode>>()->clear();
            clock.advance(1.0 / 60.0);
            app->update();
        }
        // The 46 steps are 1 at once, 13 between 0.35 s and 1.2 s, and 32 in the last 0.8 s.
        // Frames of 1/60 s can push a step just over the edge, so one step of difference is
        // allowed.
        EXPECT_NEAR(settings_of(*app).speed_mph, std::min(start + 100 * 46, 20000.0f), 100.0f);
        // The tolerance above would let 20100 pass, so the cap is checked on its own.
        EXPECT_LE(settings_of(*app).speed_mph, 20000.0f);
    }
}

// Opposite directions cancel, and no hold time may build up while both are down.
TEST(SettingsPanel, LeftAndRightTogetherChangeNothing) {
    support::ScratchSettings folder;
    auto app = settings_app(open_on_row(0));
    {
        // The handle is kept inside this block so that it is gone before the app updates.
        auto keys = app->world().resource_mut<engine::ButtonInput<KeyCode>>();
        keys->press(KeyCode::ArrowLeft);
        keys->press(KeyCode::ArrowRight);
    }
    for (int i = 0; i < 30; ++i) app->update();
    EXPECT_EQ(settings_of(*app).speed_mph, 400);
    // Right has been down for 30 frames by now, yet it counts as a new direction once left is
    // released.
    app->world().resource_mut<engine::ButtonInput<KeyCode>>()->release(KeyCode::ArrowLeft);
    app->update();
    EXPECT_EQ(settings_of(*app).speed_mph, 500);  // the hold starts afresh: one step at once
}

// On/off rows must not repeat. A held key would otherwise flicker the switch and leave its final
// state to chance.
TEST(SettingsPanel, SwitchesFlipOncePerPressEvenWhileRightIsHeld) {
    support::ScratchSettings folder;
    for (std::uint64_t row : {1u, 5u, 6u}) {
        SCOPED_TRACE(row);
        auto app = settings_app(open_on_row(row));
        app->world().resource_mut<engine::ButtonInput<KeyCode>>()->press(KeyCode::ArrowRight);
        app->update();
        // A copy and not a reference, because the resource goes on living through the frames
        // below.
        const GameSettings after_press = settings_of(*app);
        for (int i = 0; i < 60; ++i) {
            app->world().resource_mut<engine::ButtonInput<KeyCode>>()->clear();
            app->update();
        }
        EXPECT_EQ(settings_of(*app), after_press);
        // Shows that the press did change something. Without this line a switch that ignored the
        // key would pass the check above.
        EXPECT_NE(after_press, open_on_row(row));
    }
}

// Closing with any of the three keys writes the file once the panel shuts, and the key is used up
// so that the same press cannot also start a race or quit from the menu.
TEST(SettingsPanel, ClosingSavesAndConsumesTheClosingKey) {
    struct Case {
        const char* name;
        KeyCode key;
        bool starts_open;
    };
    const Case cases[] = {
        {"Enter", KeyCode::Enter, true},
        {"Esc", KeyCode::Escape, true},
        {"F1", KeyCode::F1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so a file written by an earlier case cannot satisfy the checks.
        support::ScratchSettings folder;
        GameSettings s = open_on_row(2);
        // Drift and laps are set to known values that are looked for by text in the saved file
        // below.
        s.drift = 0.5f;
        s.laps = Count{7};
        auto app = settings_app(s);
        // A later system of the same frame sees whether the key is still pressed this frame.
        bool seen_later = false;
        // The explicit order matters: without it this probe could run before the panel's input
        // system and see the key before it was consumed.
        app->add_systems(engine::Update,
                         engine::system([&seen_later](engine::Res<engine::ButtonInput<KeyCode>> keys) {
                             seen_later = keys->just_pressed(KeyCode::Enter) || keys->just_pressed(KeyCode::Escape);
                         }).after(handle_settings_input));
        game_test::tap_keys(*app, {c.key});
        EXPECT_FALSE(settings_of(*app).panel_open);
        EXPECT_TRUE(settings_of(*app).panel_toggled);
        EXPECT_FALSE(seen_later);
        // The file must equal the text form of the live settings, so the two lines looked up next
        // are only spot checks on its format.
        EXPECT_EQ(folder.read("settings.ini"), settings_text(settings_of(*app)));
        EXPECT_NE(folder.read("settings.ini")->find("drift=0.5\n"), std::string::npos);
        EXPECT_NE(folder.read("settings.ini")->find("laps=7\n"), std::string::npos);
        // No key is tapped here. The extra frame shows that the toggled mark goes away by itself.
        app->update();
        EXPECT_FALSE(settings_of(*app).panel_toggled);  // only in the frame of the change
    }
}

// Both ways of opening lead to the same state. When they arrive in one frame they must count as
// one request, since two toggles would open the panel and close it again.
TEST(SettingsPanel, F1AndTheButtonOpenOnceAndOpeningSavesNothing) {
    struct Case {
        const char* name;
        bool f1;
        bool button;
    };
    const Case cases[] = {{"F1", true, false}, {"button", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ScratchSettings folder;
        auto app = settings_app(GameSettings{});
        const engine::Entity button =
            app->world().spawn(engine::Button{}, engine::Interaction::None, SettingsButton{});
        // Lets the app see the button at rest first, so that the change to Pressed below is a real
        // change.
        app->update();
        if (c.button) *app->world().get_mut<engine::Interaction>(button) = engine::Interaction::Pressed;
        if (c.f1) {
            game_test::tap_keys(*app, {KeyCode::F1});
        } else {
            // The key tap already runs a frame, so only the button case needs its own update. In
            // the "both" case the button change and the key meet in that one frame.
            app->update();
        }
        EXPECT_TRUE(settings_of(*app).panel_open);
        EXPECT_TRUE(settings_of(*app).panel_toggled);
        // No file exists yet, because settings are written on closing and not on opening.
        EXPECT_FALSE(folder.read("settings.ini"));
        app->update();  // a button still held is no new press
        EXPECT_TRUE(settings_of(*app).panel_open);
    }
}

// The panel starts open so that the connection has something to close. This forced close differs
// from a player's close in that it writes no file.
TEST(SettingsPanel, AServerConnectionKeepsThePanelClosedWithoutSaving) {
    support::ScratchSettings folder;
    auto app = settings_app(open_on_row(0));
    {
        auto client = app->world().resource_mut<NetworkClient>();
        auto transport = dunevar::network::ClientTransport::bind();
        // The transport's value is moved out just below, so the test must stop here if binding
        // failed.
        ASSERT_TRUE(transport.ok());
        dunevar::network::ClientSession session(std::move(transport).value());
        // Gives the session a race configuration, which makes this a connection in use and not an
        // empty one.
        session.config = dunevar::network::RaceConfig{};
        client->connection.emplace(std::move(session));
    }
    app->update();
    EXPECT_FALSE(settings_of(*app).panel_open);
    // The key is tried while the connection is still in place, so F1 must be ignored and not
    // merely undone by a later frame.
    game_test::tap_keys(*app, {KeyCode::F1});
    EXPECT_FALSE(settings_of(*app).panel_open);
    EXPECT_FALSE(folder.read("settings.ini"));
}

// Follows one step from the settings into the sequencer: 0.5 less 0.1 must arrive as 0.4.
TEST(SettingsPanel, StepsSetTheMusicVolumeOfTheMusicPlayers) {
    support::ScratchSettings folder;
    GameSettings s = open_on_row(4);
    s.music = 0.5f;
    GameSetup setup;
    setup.settings = s;
    setup.audio.sequencer.emplace(
        dunevar::audio::new_sequencer(std::make_shared<dunevar::audio::SoundData>(), 48000.0f));
    // Copied out before the setup is moved into the app. The copy refers to the same sequencer, so
    // the app's volume change can be read through it.
    auto audio = *setup.audio.sequencer;
    auto app = game_test::make_game_app(std::move(setup));
    game_test::tap_keys(*app, {KeyCode::ArrowLeft});
    // Holds the lock for the rest of the test while the players are read, so no frame may be run
    // after this point.
    auto seq = audio.lock();
    // Players 0, 1 and 3 carry music and take the new volume together.
    EXPECT_FLOAT_EQ(seq->players[0].volume, 0.4f);
    EXPECT_FLOAT_EQ(seq->players[1].volume, 0.4f);
    EXPECT_FLOAT_EQ(seq->players[3].volume, 0.4f);
    EXPECT_NE(seq->players[2].volume, 0.4f);  // the effects keep theirs
}

// Compares the whole text, so a change to a label, its padding or the help lines has to be made
// here too. Fields not set above show their defaults, such as 400 MPH and 80% music.
TEST(SettingsPanel, TextShowsEveryRowAndMarksTheSelectedOne) {
    GameSettings s;
    s.selected_row = 2;
    s.drift = 0.5f;
    s.laps = Count{12};
    s.ai_difficulty = AiDifficulty::Expert;
    EXPECT_EQ(settings_panel_text(s),
              "SETTINGS\n\n"
              "  Speed cap       400 MPH\n                [200-20,000]\n"
              "  Road lock       ON\n"
              "> Drift strength  50%\n"
              "  Stunt boost     100%\n"
              "  Music volume    80%\n"
              "  Victory music   ON\n"
              "  Performance mode OFF  [F7]\n"
              "  Permanent Star  Off\n"
              "  Single-player laps 12\n"
              "  AI difficulty   Expert\n"
              "\nUp/Down select\nLeft/Right change (hold to repeat)\nEnter / Esc save and close");
}

TEST(SettingsPanel, PanelShowsWhileOpenAndHidesThePreview) {
    support::ScratchSettings folder;
    auto app = settings_app(GameSettings{});
    engine::World& w = app->world();
    // The menu spawns the settings panel and the title panel with its preview.
    const auto visibility_of = [&](auto marker) {
        std::vector<engine::Visibility> out;
        for (const engine::Visibility& v : engine::Query<const engine::Visibility, engine::With<decltype(marker)>>(w))
            out.push_back(v);
        return out;
    };
    // An empty list counts as a failure. Otherwise a panel that was never spawned would pass both
    // the hidden and the shown checks.
    const auto all = [](std::vector<engine::Visibility> v, engine::Visibility want) {
        return !v.empty() && std::all_of(v.begin(), v.end(), [&](engine::Visibility x) { return x == want; });
    };
    app->update();
    // The panel and the preview are opposites: one is hidden exactly when the other is shown, and
    // F1 swaps them.
    EXPECT_TRUE(all(visibility_of(SettingsPanel{}), engine::Visibility::Hidden));
    EXPECT_TRUE(all(visibility_of(Preview{}), engine::Visibility::Inherited));
    game_test::tap_keys(*app, {KeyCode::F1});
    EXPECT_TRUE(all(visibility_of(SettingsPanel{}), engine::Visibility::Inherited));
    EXPECT_TRUE(all(visibility_of(Preview{}), engine::Visibility::Hidden));
    std::size_t texts = 0;
    for (const engine::Text& text : engine::Query<const engine::Text, engine::With<SettingsText>>(w)) {
        EXPECT_EQ(text.value, settings_panel_text(settings_of(*app)));
        ++texts;
    }
    // The comparison sits inside a loop, so this count proves that it ran, and that it ran for one
    // node.
    EXPECT_EQ(texts, 1u);
}

TEST(PerformanceToggle, F7OnTheRaceScreenTogglesAndSaves) {
    support::ScratchSettings folder;
    auto app = settings_app(GameSettings{});
    // Setting the next state only asks for the change; the update that follows carries it out, so
    // F7 is pressed on the race screen.
    app->world().resource_mut<engine::NextState<Screen>>()->set(Screen::Race);
    app->update();
    game_test::tap_keys(*app, {KeyCode::F7});
    EXPECT_TRUE(settings_of(*app).performance);
    // The following line reads through the optional, so a missing file has to end the test here.
    ASSERT_TRUE(folder.read("settings.ini"));
    EXPECT_NE(folder.read("settings.ini")->find("performance=1\n"), std::string::npos);
    game_test::tap_keys(*app, {KeyCode::F7});
    EXPECT_FALSE(settings_of(*app).performance);
    // The second press must write again, otherwise the file would keep the 1 from the first.
    EXPECT_NE(folder.read("settings.ini")->find("performance=0\n"), std::string::npos);
}

}  // namespace
