/*
 * Turns keys, gamepad buttons and clicks into changes of GameSettings and renders those settings
 * as one block of text. handle_settings_input picks a row and a signed step count, step_setting
 * applies them, and update_settings_text writes the result into the node made by
 * spawn_settings_panel. Input and display share state through GameSettings, which holds the open
 * flag and the selected row beside the values. The row number ties the parts together: row_text,
 * settings_row_repeats and step_setting must agree on it, so adding or moving a row means changing
 * all three, and settings_row_count if the number of rows changes.
 */
#include "game/menu/settings_screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/color.hpp"
#include "engine/state.hpp"
#include "engine/ui_node.hpp"
#include "race/race_config.hpp"

namespace dunevar::game {
namespace {

using engine::GamepadButton;
using engine::KeyCode;

// The sequence players that carry music (player 2 carries the effects).
constexpr std::array<std::size_t, 3> music_players{0, 1, 3};

// A control: the keyboard key together with the matching button of every
// connected gamepad.
struct Control {
    KeyCode key;
    GamepadButton button;
};
constexpr Control up{KeyCode::ArrowUp, GamepadButton::DPadUp};
constexpr Control down{KeyCode::ArrowDown, GamepadButton::DPadDown};
constexpr Control left{KeyCode::ArrowLeft, GamepadButton::DPadLeft};
constexpr Control right{KeyCode::ArrowRight, GamepadButton::DPadRight};
// Start doubles as Enter and Select as Escape; in handle_settings_input either control saves and
// closes the panel.
constexpr Control enter{KeyCode::Enter, GamepadButton::Start};
constexpr Control escape{KeyCode::Escape, GamepadButton::Select};

// Borrows the input of the current call and must not outlive it. A null `pads` leaves the keyboard
// alone in effect. `pressed` holds for as long as a key is down, `just_pressed` only for the fresh
// press.
struct ControlState {
    const engine::ButtonInput<KeyCode>& keys;
    const engine::Gamepads* pads;

    bool pressed(Control c) const { return keys.pressed(c.key) || (pads && pads->any_pressed(c.button)); }
    bool just_pressed(Control c) const {
        return keys.just_pressed(c.key) || (pads && pads->any_just_pressed(c.button));
    }
};

const char* on_off(bool v) { return v ? "ON" : "OFF"; }

const char* star_target_name(StarTarget t) {
    switch (t) {
        case StarTarget::Off: return "Off";
        case StarTarget::Everyone: return "Everyone";
        case StarTarget::Humans: return "Only singleplayer";
        case StarTarget::Ai: return "Only AI";
        case StarTarget::Host: return "Only host";
    }
    // Reached only by a value outside the enumerators, which then reads as "Off".
    return "Off";
}

const char* ai_difficulty_name(AiDifficulty d) {
    switch (d) {
        case AiDifficulty::Easy: return "Easy";
        case AiDifficulty::Normal: return "Normal";
        case AiDifficulty::Hard: return "Hard";
        case AiDifficulty::Expert: return "Expert";
    }
    return "Normal";
}

// Factors are stored as fractions and shown as percentages, so a drift of 0.75 reads "75%". Row 0
// takes two lines of the panel, the second giving the same bounds that step_setting clamps to. Row
// 9 and anything above it fall to the AI difficulty.
std::string row_text(const GameSettings& s, std::uint64_t row) {
    switch (row) {
        case 0:
            return fmt::format("Speed cap       {} MPH\n                [200-20,000]", base::fixed(s.speed_mph, 0));
        case 1: return fmt::format("Road lock       {}", on_off(s.road_lock));
        case 2: return fmt::format("Drift strength  {}%", base::fixed(s.drift * 100.0f, 0));
        case 3: return fmt::format("Stunt boost     {}%", base::fixed(s.stunt_boost * 100.0f, 0));
        case 4: return fmt::format("Music volume    {}%", base::fixed(s.music * 100.0f, 0));
        case 5: return fmt::format("Victory music   {}", on_off(s.finish_music));
        case 6: return fmt::format("Performance mode {}  [F7]", on_off(s.performance));
        case 7: return fmt::format("Permanent Star  {}", star_target_name(s.permanent_star));
        case 8: return fmt::format("Single-player laps {}", race::lap_rule_label(s.laps));
        default: return fmt::format("AI difficulty   {}", ai_difficulty_name(s.ai_difficulty));
    }
}

// A factor on a grid of 1/`per_unit`: the stepped value rounded to the grid
// (halves away from zero) and kept within 0..`max_units` grid steps, so a
// value read from the file off the grid lands on it with the first step.
float step_on_grid(float value, float step, std::int32_t steps, float per_unit, float max_units) {
    // With step 0.25 and per_unit 4, one step up from an off-grid 0.3 gives 0.55 * 4 = 2.2,
    // rounded to 2, hence 0.5. Working in whole grid units also keeps repeated steps of 0.1 from
    // piling up rounding error.
    const float units = std::round((value + step * static_cast<float>(steps)) * per_unit);
    return std::clamp(units, 0.0f, max_units) / per_unit;
}

// Without audio, without a sequencer or when the lock fails, nothing is written and the setting
// itself keeps its new value. The effects player is left out, so its volume does not follow the
// music row.
void apply_music_volume(const SharedAudio* audio, float music) {
    if (!audio || !audio->sequencer) return;
    auto seq = audio->sequencer->lock();
    if (!seq.ok()) return;
    for (std::size_t player : music_players) seq->players[player].volume = music;
}

}  // namespace

// Must name the rows that respond to holding a key. The switches and the two remaining choices are
// left out because a held key would keep flipping them.
bool settings_row_repeats(std::uint64_t row) { return row == 0 || row == 2 || row == 3 || row == 4 || row == 8; }

// A known row returns true even when clamping leaves its value as it was. Zero steps must leave
// early, since the switches flip whatever the count or its sign.
bool step_setting(GameSettings& s, std::uint64_t row, std::int32_t steps) {
    if (steps == 0) return false;
    switch (row) {
        case 0:
            // Speed is clamped but not snapped to a grid: 250 steps to 350, and 19,950 stops at
            // 20,000.
            s.speed_mph = std::clamp(s.speed_mph + 100.0f * static_cast<float>(steps), 200.0f, 20000.0f);
            return true;
        case 1: s.road_lock = !s.road_lock; return true;
        // The last argument is the upper bound in grid units: 6 / 4 caps drift at 150%, 8 / 4 caps
        // the stunt boost at 200%, and 10 / 10 caps music at 100%.
        case 2: s.drift = step_on_grid(s.drift, 0.25f, steps, 4.0f, 6.0f); return true;
        case 3: s.stunt_boost = step_on_grid(s.stunt_boost, 0.25f, steps, 4.0f, 8.0f); return true;
        case 4: s.music = step_on_grid(s.music, 0.1f, steps, 10.0f, 10.0f); return true;
        case 5: s.finish_music = !s.finish_music; return true;
        case 6: s.performance = !s.performance; return true;
        case 7: s.permanent_star = race::cycle_star_target(s.permanent_star, steps, false); return true;
        case 8: s.laps = race::cycle_lap_rule(s.laps, steps); return true;
        case 9: s.ai_difficulty = race::cycle_ai_difficulty(s.ai_difficulty, steps); return true;
        default: return false;
    }
}

std::string settings_panel_text(const GameSettings& settings) {
    std::string text = "SETTINGS\n\n";
    for (std::uint64_t row = 0; row < settings_row_count; ++row) {
        if (row > 0) text += '\n';
        // Both prefixes are two characters long, so the selection mark replaces the indent.
        text += row == settings.selected_row ? "> " : "  ";
        text += row_text(settings, row);
    }
    text += "\n\nUp/Down select\nLeft/Right change (hold to repeat)\nEnter / Esc save and close";
    return text;
}

// Starts hidden and empty; update_settings_text finds the two nodes by their markers, then fills
// and shows them. The right offset and width equal those of the title panel's right column, whose
// preview is hidden while this panel is open.
void spawn_settings_panel(engine::Commands& commands, Screen screen) {
    engine::UiNode panel;
    panel.position_type = engine::PositionType::Absolute;
    panel.right = engine::Val::px(40.0f);
    panel.top = engine::Val::px(80.0f);
    panel.width = engine::Val::px(560.0f);
    panel.padding = engine::UiRect::all(engine::Val::px(18.0f));
    commands
        .spawn(std::move(panel), engine::BackgroundColor{engine::Color::srgba(0.02f, 0.03f, 0.08f, 0.94f)},
               engine::ZIndex{10}, engine::Visibility::Hidden, SettingsPanel{}, engine::StateScoped<Screen>{screen})
        .with_children([](engine::ChildBuilder& children) {
            children.spawn(engine::UiNode{}, engine::Visibility::Inherited, engine::Text(),
                           engine::TextFont{{}, 24.0f}, engine::TextColor{engine::Color::white()}, SettingsText{});
        });
}

void handle_settings_input(engine::ResMut<GameSettings> settings, engine::ResMut<engine::ButtonInput<KeyCode>> keys,
                           engine::OptRes<engine::Gamepads> pads, SettingsButtonPresses button,
                           engine::Res<engine::Time> time, engine::OptRes<NetworkClient> client,
                           engine::OptRes<SharedAudio> audio, engine::Local<HoldRepeat> hold) {
    // Cleared at the start of each call, so the flag lasts until the next one. The forced close
    // while connected leaves it unset.
    if (settings.get().panel_toggled) settings->panel_toggled = false;
    // Online the room's rules hold; nothing is saved on this close.
    if (client && client->connection) {
        if (settings.get().panel_open) settings->panel_open = false;
        hold->clear();
        return;
    }
    const ControlState controls{keys.get(), pads ? &*pads : nullptr};

    bool clicked = false;
    // The query yields only interactions that changed, so a button held down counts once. A click
    // and F1 in the same frame also toggle just once.
    for (const engine::Interaction& interaction : button) clicked |= interaction == engine::Interaction::Pressed;
    if (clicked || keys.get().just_pressed(KeyCode::F1)) {
        settings->panel_open = !settings.get().panel_open;
        settings->panel_toggled = true;
        if (!settings.get().panel_open) save_settings(settings.get());
    }
    // Also ends the call in which F1 or a click has just closed the panel, so that frame neither
    // steps a row nor saves twice.
    if (!settings.get().panel_open) {
        hold->clear();
        return;
    }

    // Adding 9 modulo ten rows is one step back: row 0 goes to 9 and row 5 to 4. Up and down
    // pressed together cancel out.
    if (controls.just_pressed(up)) settings->selected_row = (settings.get().selected_row + 9) % settings_row_count;
    if (controls.just_pressed(down)) settings->selected_row = (settings.get().selected_row + 1) % settings_row_count;

    const std::uint64_t row = settings.get().selected_row;
    std::int32_t steps = 0;
    if (settings_row_repeats(row)) {
        // Left and right held together give 0, so neither wins.
        const int direction = int{controls.pressed(right)} - int{controls.pressed(left)};
        steps = hold->step(row, static_cast<std::int8_t>(direction), time->delta_secs());
    } else {
        hold->clear();
        steps = int{controls.just_pressed(right)} - int{controls.just_pressed(left)};
    }
    // The volume is written after a change to any row; for rows other than music this just repeats
    // the current value.
    if (steps != 0 && step_setting(*settings, row, steps)) apply_music_volume(audio ? &*audio : nullptr, settings.get().music);

    // Comes after the stepping, so a change made in the same frame is included in the save.
    if (controls.just_pressed(enter) || controls.just_pressed(escape)) {
        settings->panel_open = false;
        settings->panel_toggled = true;
        save_settings(settings.get());
        // The menu must not start a race or quit on the key that closed the panel.
        keys->clear_just_pressed(KeyCode::Enter);
        keys->clear_just_pressed(KeyCode::Escape);
    }
}

void update_settings_text(engine::Res<GameSettings> settings,
                          engine::Query<engine::Visibility, engine::With<SettingsPanel>> panels,
                          engine::Query<engine::Visibility, engine::With<Preview>, engine::Without<SettingsPanel>> previews,
                          engine::Query<engine::Text, engine::With<SettingsText>> texts) {
    const bool open = settings->panel_open;
    for (engine::Mut<engine::Visibility> v : panels)
        v.set_if_neq(open ? engine::Visibility::Inherited : engine::Visibility::Hidden);
    for (engine::Mut<engine::Visibility> v : previews)
        v.set_if_neq(open ? engine::Visibility::Hidden : engine::Visibility::Inherited);
    // Built even while the panel is closed, so the text is already current when it opens; the
    // comparison below avoids rewriting an identical string.
    const std::string text = settings_panel_text(*settings);
    for (engine::Mut<engine::Text> t : texts) {
        if (t.get().value != text) t->value = text;
    }
}

// Flips the same field as row 6 of the panel, whether or not the panel is open.
void toggle_performance_mode(engine::ResMut<GameSettings> settings,
                             engine::ResMut<engine::ButtonInput<KeyCode>> keys) {
    if (!keys.get().just_pressed(KeyCode::F7)) return;
    settings->performance = !settings.get().performance;
    save_settings(settings.get());
    keys->clear_just_pressed(KeyCode::F7);
}

}  // namespace dunevar::game
