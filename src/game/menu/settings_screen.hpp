#pragma once
// The settings panel over the menu: the ten persistent settings as rows of
// text, changed with the arrow keys or a gamepad's D-pad (the stepping rows
// repeat while held), opened and closed with F1 or the title panel's
// settings button, and saved each time it closes. F7 toggles performance
// mode on every screen and saves at once.

#include <cstdint>
#include <string>

#include "engine/button.hpp"
#include "engine/commands.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/visibility.hpp"
#include "engine/text.hpp"
#include "game/widgets/hold_repeat.hpp"
#include "game/common/network_client.hpp"
#include "game/common/resources.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"

namespace dunevar::game {

struct SettingsPanel {};   // the panel node
struct SettingsText {};    // the panel's text
struct SettingsButton {};  // the title panel's settings button
struct Preview {};         // the title panel's car picture and car name

inline constexpr std::uint64_t settings_row_count = 10;

// Rows 0, 2, 3, 4 and 8 step by a number; the others step once per press.
bool settings_row_repeats(std::uint64_t row);

// Changes the row's setting by `steps` (not 0): numbers move by their step
// on their grid and stay within their bounds, switches flip once, the Star
// target, lap rule and AI level cycle. True when a row was changed.
bool step_setting(GameSettings& settings, std::uint64_t row, std::int32_t steps);

// "SETTINGS", the ten rows with ">" before the selected one, and the help.
std::string settings_panel_text(const GameSettings& settings);

// The hidden panel with its empty text, removed when `screen` is left.
void spawn_settings_panel(engine::Commands& commands, Screen screen);

using SettingsButtonPresses =
    engine::Query<const engine::Interaction, engine::Changed<engine::Interaction>, engine::With<SettingsButton>>;

// Every frame on the menu: opens and closes the panel (never while a
// server connection exists), moves the selection, steps the selected row,
// writes the music volume into the sequencer and saves on closing; a close
// by Enter or Esc consumes those keys.
void handle_settings_input(engine::ResMut<GameSettings> settings, engine::ResMut<engine::ButtonInput<engine::KeyCode>> keys,
                           engine::OptRes<engine::Gamepads> pads, SettingsButtonPresses button,
                           engine::Res<engine::Time> time, engine::OptRes<NetworkClient> client,
                           engine::OptRes<SharedAudio> audio, engine::Local<HoldRepeat> hold);

// Every frame on the menu: shows the panel while it is open and hides the
// car preview meanwhile; writes the panel's text.
void update_settings_text(engine::Res<GameSettings> settings,
                          engine::Query<engine::Visibility, engine::With<SettingsPanel>> panels,
                          engine::Query<engine::Visibility, engine::With<Preview>, engine::Without<SettingsPanel>> previews,
                          engine::Query<engine::Text, engine::With<SettingsText>> texts);

// Every frame on every screen: F7 flips performance mode, saves and
// consumes the key.
void toggle_performance_mode(engine::ResMut<GameSettings> settings,
                             engine::ResMut<engine::ButtonInput<engine::KeyCode>> keys);

}  // namespace dunevar::game
