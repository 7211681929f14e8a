#pragma once
// The lobby panel: while the player sits in a room whose race has not
// started, the room's rules, the eight racer slots and four buttons. The
// host edits the rules from the keyboard or a gamepad; each change goes to
// the server as a full rule set, and the panel shows the server's answer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/button.hpp"
#include "engine/commands.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"
#include "game/online/multiplayer_client.hpp"
#include "game/widgets/hold_repeat.hpp"

namespace dunevar::game {

inline constexpr std::uint64_t lobby_rule_rows = 9;

struct LobbyPanel {};
struct LobbyOptionsText {};
struct LobbyRosterText {
    std::uint64_t slot = 0;  // 0 to 7
};
enum class LobbyButton : std::uint8_t { Rooms = 0, ToggleReady = 1, StartRace = 2, Disconnect = 3 };

// The lobby's actions of one frame, from the keys and the buttons.
struct LobbyActions {
    bool up = false, down = false;  // just pressed
    bool left = false, right = false;  // held
    bool left_pressed = false, right_pressed = false;  // just pressed
    bool ready = false, start = false, rooms = false, leave = false;
};

// Connected, a lobby known and its race not launched.
bool in_lobby(const NetworkClient& client);

// One frame of the lobby's input over the client; sends what the actions
// ask for. `frame_time` in seconds.
void step_lobby_input(NetworkClient& client, const GameContent& content, HoldRepeat& hold,
                      const LobbyActions& actions, float frame_time);

// The nine rule lines, unmarked.
std::vector<std::string> lobby_rule_lines(const ServerConnection& connection, const GameContent& content);
// "> line" on the selected row for the host, "  line" on every other one.
std::vector<std::string> mark_selected_lines(std::span<const std::string> lines, std::uint64_t selected, bool host);
// The whole rules text of the panel.
std::string lobby_options_text(const NetworkClient& client, const GameContent& content,
                               std::string_view server_address);
// A roster row's text, or nothing when no member holds the slot.
std::optional<std::string> lobby_roster_line(const NetworkClient& client, const GameContent& content,
                                             std::uint64_t slot);

// The panel root with its contents, removed when the menu is left.
void spawn_lobby_contents(engine::Commands& commands);

struct LobbyInputState {
    HoldRepeat hold;
};

void handle_lobby_input(engine::ResMut<NetworkClient> client, engine::Res<GameContent> content,
                        engine::OptRes<engine::Time> time,
                        engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::OptResMut<engine::Gamepads> pads,
                        engine::Query<engine::Ref<engine::Interaction>, const LobbyButton> buttons,
                        engine::Local<LobbyInputState> state);

void update_lobby_text(engine::Res<NetworkClient> client, engine::Res<GameContent> content,
                       engine::OptRes<ServerEndpoint> endpoint,
                       engine::Query<engine::Visibility, engine::With<LobbyPanel>> panels,
                       engine::Query<engine::Text, engine::With<LobbyOptionsText>> options,
                       engine::Query<const LobbyRosterText, engine::Text, engine::UiNode> roster);

}  // namespace dunevar::game
