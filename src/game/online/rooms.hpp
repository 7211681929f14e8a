#pragma once
// The room browser: while connected outside a room, a page of the server's
// rooms, each a button, and a bar to quick-join, create a room, page
// through the list or disconnect. A refusal from the server shows in the
// footer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/button.hpp"
#include "engine/commands.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"

namespace dunevar::game {

inline constexpr std::string_view rooms_log_target = "dunevar::game::rooms";
inline constexpr std::uint64_t room_rows = 6;  // row buttons of a page at most

// Lives for the whole run, so the selection survives leaving the browser.
struct RoomBrowserState {
    std::uint64_t selected = 0;       // index in the directory
    std::uint64_t page = 0;           // selected / rows_per_page
    std::uint64_t rows_per_page = 0;  // 1 to 6; 0 until the layout has run
};

namespace rooms {

struct Panel {};
struct Heading {};
struct Row {
    std::uint64_t index = 0;  // 0 to 5
};
struct Notice {};

enum class ActionKind : std::uint8_t {
    QuickJoin = 0,
    CreateRoom = 1,
    JoinRow = 2,
    PreviousPage = 3,
    NextPage = 4,
    Disconnect = 5,
};
struct Action {
    ActionKind kind = ActionKind::QuickJoin;
    std::uint64_t row = 0;  // JoinRow only: the row of the page
    friend bool operator==(const Action&, const Action&) = default;
};

}  // namespace rooms

// The browser's keys of one frame (just pressed).
struct RoomBrowserKeys {
    bool up = false, down = false, join = false, disconnect = false, quick_join = false, create = false;
};

// Connected, in no room, and a directory received.
bool browsing_rooms(const NetworkClient& client);

// Room rows that fit a window of this logical size, 1 to 6.
std::uint64_t room_rows_per_page(float width, float height);

// One frame of the browser's input; `clicked` is the last button clicked.
void step_room_browser_input(NetworkClient& client, RoomBrowserState& state, const RoomBrowserKeys& keys,
                             std::optional<rooms::Action> clicked);

std::string room_browser_heading(const NetworkClient& client);
// The text of row `row` of the shown page; empty when no room is there.
std::string room_row_text(const NetworkClient& client, const RoomBrowserState& state, const GameContent& content,
                          std::uint64_t row);
std::string room_browser_footer(const NetworkClient& client, const RoomBrowserState& state);

// The panel with its contents, hidden, removed when the menu is left.
void spawn_room_browser_panel(engine::Commands& commands);

void update_room_browser_layout(engine::ResMut<RoomBrowserState> state, engine::OptRes<engine::UiScale> ui_scale,
                                engine::Query<const engine::Window, engine::With<engine::PrimaryWindow>> windows);

void handle_room_browser_input(engine::ResMut<NetworkClient> client, engine::ResMut<RoomBrowserState> state,
                               engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                               engine::OptResMut<engine::Gamepads> pads,
                               engine::Query<engine::Ref<engine::Interaction>, const rooms::Action> buttons);

void update_room_browser_text(
    engine::Res<NetworkClient> client, engine::Res<RoomBrowserState> state, engine::Res<GameContent> content,
    engine::Query<engine::Visibility, engine::With<rooms::Panel>> panels,
    engine::Query<engine::Text, engine::With<rooms::Heading>> headings,
    engine::Query<const rooms::Row, engine::Text> rows,
    engine::Query<engine::Text, engine::With<rooms::Notice>> notices,
    engine::Query<const rooms::Action, engine::UiNode> buttons);

}  // namespace dunevar::game
