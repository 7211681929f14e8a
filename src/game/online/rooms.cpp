/*
 * Runs the room browser, the full-screen list of the server's rooms shown while the client is
 * connected but in no room. update_room_browser_layout derives from the window how many rows fit,
 * handle_room_browser_input turns keys and clicks into one action for step_room_browser_input, and
 * update_room_browser_text shows the result. They share RoomBrowserState, in which `selected` is
 * an index into the whole directory and the page follows from it. No action is taken until the
 * layout has set rows_per_page.
 */
#include "game/online/rooms.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/ui_node.hpp"
#include "engine/log.hpp"
#include "engine/state.hpp"
#include "game/widgets/menu_button.hpp"
#include "game/widgets/menu_keys.hpp"
#include "game/online/multiplayer_client.hpp"
#include "game/common/screen.hpp"
#include "network/client_step.hpp"

namespace dunevar::game {

namespace {

using engine::GamepadButton;
using engine::KeyCode;
using rooms::Action;
using rooms::ActionKind;

constexpr engine::Color panel_background = engine::Color::srgb(0.015f, 0.025f, 0.065f);
constexpr engine::Color heading_colour = engine::Color::srgb(1.0f, 0.82f, 0.3f);
constexpr engine::Color row_background = engine::Color::srgb(0.08f, 0.14f, 0.24f);
const MenuButtonStyle bar_button_style{engine::UiRect::px(14.0f, 14.0f, 12.0f, 12.0f),
                                       engine::Color::srgb(0.13f, 0.22f, 0.38f), 18.0f};
constexpr float row_height = 82.0f;  // logical pixels a room row takes with its gap

// Counts the rooms of the directory, with 0 standing for no connection and for a list that has not
// arrived, so an index below this count implies that both exist.
std::uint64_t room_count(const NetworkClient& client) {
    return client.connection && client.connection->directory ? client.connection->directory->size() : 0;
}

}  // namespace

// Needs the directory as well as the connection, so after a true answer both may be dereferenced.
bool browsing_rooms(const NetworkClient& client) {
    return client.connection && !client.connection->session.room && client.connection->directory;
}

// Takes off the height kept for the other parts of the panel, with more reserved below a width of
// 1000. At 900 by 700 that leaves (700 - 300) / 82 = 4.87, so 4 rows, if room_rows allows as many.
// The result is at least 1, also for a tiny window or a NaN, because callers divide by it.
std::uint64_t room_rows_per_page(float width, float height) {
    const float reserve = width < 1000.0f ? 300.0f : 230.0f;
    const float rows = std::floor((height - reserve) / row_height);
    if (!(rows >= 1.0f)) return 1;
    return rows >= static_cast<float>(room_rows) ? room_rows : static_cast<std::uint64_t>(rows);
}

void step_room_browser_input(NetworkClient& client, RoomBrowserState& state, const RoomBrowserKeys& keys,
                             std::optional<Action> clicked) {
    if (!browsing_rooms(client)) return;
    // Set before the early return below, so the browser claims the panel keys even before the
    // layout is known.
    client.panel_active = true;
    // The layout has not measured the window yet; the directory comes frames later in practice.
    if (state.rows_per_page == 0) return;
    const std::uint64_t n = room_count(client);
    const std::uint64_t per_page = state.rows_per_page;
    // The directory can shrink between frames, so the selection is pulled back to the last room: 7
    // becomes 4 when five rooms are left.
    state.selected = n == 0 ? 0 : std::min(state.selected, n - 1);
    if (n > 0) {
        // Both directions wrap round. With five rooms, down from 4 gives 0, and up from 0 gives (0
        // + 5 - 1) % 5 = 4; adding n first keeps the unsigned value from going below zero.
        if (keys.down) state.selected = (state.selected + 1) % n;
        if (keys.up) state.selected = (state.selected + n - 1) % n;
        state.page = state.selected / per_page;
    }

    // One action at most is carried out per frame, and later assignments override earlier ones: a
    // click beats disconnect, then join, then create, then quick join.
    std::optional<Action> action;
    if (keys.create) {
        action = Action{ActionKind::CreateRoom, 0};
    } else if (keys.quick_join) {
        action = Action{ActionKind::QuickJoin, 0};
    }
    // The row is relative to the page, as it is for a clicked row. With 5 rows per page, selection
    // 7 is page 1, row 2, and JoinRow turns that back into 1 * 5 + 2 = 7.
    if (keys.join) action = Action{ActionKind::JoinRow, state.selected % per_page};
    if (keys.disconnect) action = Action{ActionKind::Disconnect, 0};
    if (clicked) action = clicked;
    if (!action) return;

    network::ClientSession& s = client.connection->session;
    switch (action->kind) {
        case ActionKind::QuickJoin: (void)network::send_quick_join(s); break;
        case ActionKind::CreateRoom: (void)network::send_create_room(s); break;
        case ActionKind::JoinRow: {
            const std::uint64_t i = state.page * per_page + action->row;
            // Covers an empty directory and a click on a row that no longer has a room; both are
            // ignored.
            if (i < n) (void)network::send_join_room(s, (*client.connection->directory)[i].id);
            break;
        }
        // Paging moves only the selection, to the first room of the target page; state.page
        // follows on the next layout update or input step. From the first page it goes to room 0.
        case ActionKind::PreviousPage: state.selected = (state.page == 0 ? 0 : state.page - 1) * per_page; break;
        // Capped at the last room. With 12 rooms and 5 per page, page 1 leads to room 10, while
        // page 2 leads to room 11 and so stays on the last page.
        case ActionKind::NextPage: state.selected = n == 0 ? 0 : std::min(per_page * (state.page + 1), n - 1); break;
        case ActionKind::Disconnect:
            // `s` refers into the connection, so it must not be used after the reset below.
            s.transport.disconnect("left the room browser");
            client.connection.reset();
            client.status = "Disconnected.";
            client.launched = false;
            break;
    }
}

std::string room_browser_heading(const NetworkClient& client) {
    if (!client.connection) return {};
    return fmt::format("DUNEVAR | ROOMS {}/{} | {}", room_count(client), client.connection->max_rooms,
                       client.connection->session.name);
}

std::string room_row_text(const NetworkClient& client, const RoomBrowserState& state, const GameContent& content,
                          std::uint64_t row) {
    // Turns the row on the page into a directory index. An index past the end gives an empty text,
    // and because room_count is 0 without a directory, the access below is only reached when there
    // is one.
    const std::uint64_t i = state.page * state.rows_per_page + row;
    if (i >= room_count(client)) return {};
    const network::RoomInfo& room = (*client.connection->directory)[i];
    const std::string course =
        room.course < content.track_names.size() ? content.track_names[room.course] : "Update required";
    return fmt::format("{} #{}  {}  |  {}/8 humans  |  {}{}\n    {}", i == state.selected ? ">" : " ", room.id,
                       room.name, room.humans, room.racing ? "Racing | join in progress" : "Lobby",
                       room.infinite ? " | Infinite" : "", course);
}

std::string room_browser_footer(const NetworkClient& client, const RoomBrowserState& state) {
    if (!client.connection) return {};
    // A pending notice replaces the whole footer, including the page and the ping.
    if (!client.connection->notice.empty()) return client.connection->notice;
    const std::uint64_t per_page = std::max<std::uint64_t>(state.rows_per_page, 1);
    // Rounds up, so 12 rooms at 5 per page make (12 + 4) / 5 = 3 pages. An empty directory still
    // counts as one page, and the lower bound on per_page avoids dividing by zero before the
    // layout has run.
    const std::uint64_t pages = std::max<std::uint64_t>((room_count(client) + per_page - 1) / per_page, 1);
    return fmt::format("Up/Down selects | Enter joins | Page {}/{} | Ping {} ms", state.page + 1, pages,
                       ping_ms(client.connection->session.transport.rtt()));
}

void spawn_room_browser_panel(engine::Commands& commands) {
    engine::UiNode root;
    root.position_type = engine::PositionType::Absolute;
    root.left = root.right = root.top = root.bottom = engine::Val::percent(0.0f);
    root.padding = engine::UiRect::all(engine::Val::px(24.0f));
    root.flex_direction = engine::FlexDirection::Column;
    root.row_gap = engine::Val::px(12.0f);
    commands
        .spawn(root, engine::BackgroundColor{panel_background}, engine::ZIndex{35}, engine::Visibility::Hidden,
               rooms::Panel{}, engine::StateScoped<Screen>{Screen::Menu})
        .with_children([](engine::ChildBuilder& panel) {
            panel.spawn(engine::UiNode{}, engine::Text("DUNEVAR | ROOMS"), engine::TextFont{{}, 30.0f},
                        engine::TextColor{heading_colour}, rooms::Heading{});
            panel.spawn(engine::UiNode{}, engine::Text("Choose a race, or create your own. Each room has up to eight human players."),
                        engine::TextFont{{}, 18.0f});
            // All the rows a page can ever hold are created once and later shown or hidden. The
            // button's action and its text child carry the same `r`, a position on the page rather
            // than a room, so they need no change when the page turns.
            for (std::uint64_t r = 0; r < room_rows; ++r) {
                engine::UiNode row;
                row.width = engine::Val::percent(100.0f);
                row.min_height = engine::Val::px(52.0f);
                row.padding = engine::UiRect::all(engine::Val::px(12.0f));
                panel
                    .spawn(row, engine::Button{}, engine::Interaction::None, engine::BackgroundColor{row_background},
                           Action{ActionKind::JoinRow, r})
                    .with_children([r](engine::ChildBuilder& b) {
                        b.spawn(engine::UiNode{}, engine::Text(), engine::TextFont{{}, 19.0f}, rooms::Row{r});
                    });
            }
            engine::UiNode bar;
            bar.column_gap = engine::Val::px(12.0f);
            panel.spawn(bar).with_children([](engine::ChildBuilder& b) {
                spawn_menu_button(b, "Quick Join [Q]", bar_button_style, Action{ActionKind::QuickJoin, 0});
                spawn_menu_button(b, "Create Room [N]", bar_button_style, Action{ActionKind::CreateRoom, 0});
                spawn_menu_button(b, "Previous", bar_button_style, Action{ActionKind::PreviousPage, 0});
                spawn_menu_button(b, "Next", bar_button_style, Action{ActionKind::NextPage, 0});
                spawn_menu_button(b, "Disconnect [Esc]", bar_button_style, Action{ActionKind::Disconnect, 0});
            });
            panel.spawn(engine::UiNode{}, engine::Text(), engine::TextFont{{}, 18.0f}, rooms::Notice{});
        });
}

void update_room_browser_layout(engine::ResMut<RoomBrowserState> state, engine::OptRes<engine::UiScale> ui_scale,
                                engine::Query<const engine::Window, engine::With<engine::PrimaryWindow>> windows) {
    auto window = windows.single();
    // Without exactly one primary window the former row count and page stay in place.
    if (!window) return;
    const engine::WindowResolution& res = window->resolution;
    const float raw = ui_scale ? ui_scale->scale : 1.0f;
    const float scale = raw > 0.0f && std::isfinite(raw) ? raw : 1.0f;
    // Physical pixels are divided by the window's scale factor and then by the interface scale,
    // giving the units the panel is laid out in: 2560 physical pixels at factor 2 and interface
    // scale 1 are 1280.
    const float width = static_cast<float>(res.physical_width()) / res.scale_factor() / scale;
    const float height = static_cast<float>(res.physical_height()) / res.scale_factor() / scale;
    const std::uint64_t rows = room_rows_per_page(width, height);
    if (rows != state.get().rows_per_page) {
        state->rows_per_page = rows;
        engine::log_info(rooms_log_target, "Room browser layout: {} rows per page at {}x{}", rows,
                         base::fixed(width, 0), base::fixed(height, 0));
    }
    // Keeps the selected room on the shown page after a resize. With room 7 selected, going from
    // 10 rows to 5 moves the page from 0 to 1. The row count is at least 1, so the division is
    // defined.
    const std::uint64_t page = state.get().selected / rows;
    if (page != state.get().page) state->page = page;
}

void handle_room_browser_input(engine::ResMut<NetworkClient> client, engine::ResMut<RoomBrowserState> state,
                               engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                               engine::OptResMut<engine::Gamepads> pads,
                               engine::Query<engine::Ref<engine::Interaction>, const Action> buttons) {
    // Tested before any key is read, so outside the browser no key is consumed.
    if (!browsing_rooms(client.get())) return;
    MenuKeys k{keys ? &keys.bypass_change_detection() : nullptr, pads ? &pads.bypass_change_detection() : nullptr};
    RoomBrowserKeys pressed;
    pressed.up = k.just_pressed(KeyCode::ArrowUp, GamepadButton::DPadUp);
    pressed.down = k.just_pressed(KeyCode::ArrowDown, GamepadButton::DPadDown);
    pressed.join = k.just_pressed(KeyCode::Enter) || k.pad_just_pressed(GamepadButton::South);
    pressed.disconnect = k.just_pressed(KeyCode::Escape, GamepadButton::Select);
    pressed.quick_join = k.just_pressed(KeyCode::KeyQ);
    pressed.create = k.just_pressed(KeyCode::KeyN);
    std::optional<Action> last_click;
    for (auto [interaction, action] : buttons) {
        // If several buttons report a click in one frame, the last one visited counts.
        if (game::clicked(interaction)) last_click = action;
    }
    // The step may drop the connection, so nothing after this call may rely on it.
    step_room_browser_input(*client, *state, pressed, last_click);
    // Consumed whether or not they were pressed or led to an action, so a later reader of these
    // keys does not react to them while the browser is open.
    for (KeyCode key : {KeyCode::Enter, KeyCode::Escape, KeyCode::F1, KeyCode::ArrowUp, KeyCode::ArrowDown,
                        KeyCode::KeyQ, KeyCode::KeyN}) {
        k.consume(key);
    }
}

void update_room_browser_text(
    engine::Res<NetworkClient> client, engine::Res<RoomBrowserState> state, engine::Res<GameContent> content,
    engine::Query<engine::Visibility, engine::With<rooms::Panel>> panels,
    engine::Query<engine::Text, engine::With<rooms::Heading>> headings,
    engine::Query<const rooms::Row, engine::Text> rows,
    engine::Query<engine::Text, engine::With<rooms::Notice>> notices,
    engine::Query<const Action, engine::UiNode> buttons) {
    const bool shown = browsing_rooms(*client);
    const engine::Visibility visibility = shown ? engine::Visibility::Visible : engine::Visibility::Hidden;
    for (auto v : panels) {
        if (v.get() != visibility) *v = visibility;
    }
    // While the panel is hidden its texts are left as they are; they are renewed in the same pass
    // that makes it visible.
    if (!shown) return;
    auto set = [](auto& text, const std::string& value) {
        if (text.get().value != value) text->value = value;
    };
    const std::string heading = room_browser_heading(*client);
    for (auto t : headings) set(t, heading);
    for (auto [row, t] : rows) set(t, room_row_text(*client, *state, *content, row.index));
    const std::string footer = room_browser_footer(*client, *state);
    for (auto t : notices) set(t, footer);
    const std::uint64_t n = room_count(*client);
    for (auto [action, node] : buttons) {
        // The same query also finds the buttons of the bottom bar, which stay shown whatever the
        // page holds.
        if (action.kind != ActionKind::JoinRow) continue;
        // A row is shown if it fits the window and has a room. With 12 rooms at 5 per page, page 2
        // shows only rows 0 and 1, for rooms 10 and 11. The others leave the layout entirely, so
        // the bar moves up beneath the last shown row.
        const bool on_page = action.row < state->rows_per_page && state->page * state->rows_per_page + action.row < n;
        const engine::Display display = on_page ? engine::Display::Flex : engine::Display::None;
        if (node.get().display != display) node->display = display;
    }
}

}  // namespace dunevar::game
